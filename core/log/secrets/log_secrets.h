#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <memory>
#include <optional>

// The secrets the log must never show, and their masking: the entry point of
// this folder. A record goes through these passes, in order:
//   1. forms: each known value is turned into the spellings it is looked for
//      by, once, when it becomes known (SecretSpellings);
//   2. reading back: the record is read back through the escapes writers
//      apply, layer by layer, each unit remembering where it came from
//      (SecretReadBack);
//   3. matching: the record and each layer are scanned for whole spellings
//      (SecretMatcher);
//   4. shortened runs: the same scan finds a spelling's first or last units
//      where a writer cut it (SecretMatcher);
//   5. spans: what was found in a layer is mapped down to the record, and
//      the stretches are merged and masked as "***".
//
// The configuration feeds it the values of its credentials as soon as it
// reads them, each request the credentials of its URL and headers;
// LogManager masks every record with it before a sink sees the record, and
// code that cuts a text for the log (a reply's body) masks before it cuts.
//
// A record is searched as it stands and read back through the escapes
// writers apply (SecretReadBack), up to kReadBackLayers times while a pass
// changes something: a secret is found under JSON, HTML, a URL's encoding
// and QDebug's quoting, stacked in any order, with few forms of its own.
// What is found in a text read back is masked where it stands in the record.
//
// The set is bounded whatever a service or a file sends. The configuration
// in use pins its values: they stay known however many come later. Other
// configurations' values (a text checked in the settings dialog, the one in
// use before) stay known while they fit, up to kMaxConfigurationValues
// values and kMaxConfigurationUnits code units of forms, the least recently
// fed going first. A request's own values stay known while one of the
// kRequestWindow newest reports carried them and they fit in
// kMaxRequestUnits, the oldest reports' going first; a request reports when
// it is made and when its reply comes.
//
// Adding builds a new matcher and publishes it whole; masking takes no lock
// but the first time a thread masks after a change, to pick the new matcher
// up. A large set is kept as two matchers, the configurations' bulk built
// once and what came since beside it, so that a request does not rebuild
// the configurations' values.
class LogSecrets
{
public:
    static constexpr qsizetype kMaxConfigurationValues = 4096;
    static constexpr qsizetype kMaxConfigurationUnits = qsizetype(1) << 20;
    static constexpr qsizetype kRequestWindow = 128;
    // Values one report may bring, and the units of forms they may take.
    static constexpr qsizetype kMaxRequestValues = 32;
    static constexpr qsizetype kMaxReportUnits = qsizetype(1) << 18;
    static constexpr qsizetype kMaxRequestUnits = qsizetype(1) << 20;
    static constexpr int kReadBackLayers = 5;
    // Scratch a thread keeps from one record to the next: each of its
    // buffers holds no more than this many code units (of a layer read
    // back), origins or bytes (of the stretches found); a larger one is
    // given back after the record, so that a record of megabytes leaves
    // nothing behind.
    static constexpr qsizetype kKeptScratchUnits = qsizetype(1) << 16;

    static LogSecrets &instance();

    // A value with what the start and the end of its text trimmed share with
    // every other of its kind where only names tell (SecretSpellings::Of):
    // the configuration knows them for a connection string or a key file's
    // JSON.
    struct Value
    {
        QString text;
        qsizetype lead = 0;
        qsizetype trail = 0;
    };

    void addConfigurationSecrets(const QStringList &values);
    void addConfigurationSecrets(const QList<Value> &values);
    // The values of the configuration now in use: known from now on whatever
    // comes later. Those pinned before become like any other configuration's.
    void pinConfigurationSecrets(const QStringList &values);
    void pinConfigurationSecrets(const QList<Value> &values);
    void addRequestSecrets(const QStringList &values);

    // The text with every known secret masked as "***"; none when it holds
    // none; withheldText() when masking failed (memory ran out) or came back
    // here on the same thread. Never throws.
    std::optional<QString> maskedText(QStringView text) const noexcept;
    // The same, written over the text itself; true when it changed.
    bool maskInPlace(QString &text) const noexcept;
    QString masked(const QString &text) const;

    // The start of a text for the log, masked, with its full size when cut.
    // No piece of kCutPiece or more characters of a known secret shows at
    // the cut.
    QString excerpt(const QByteArray &text, qsizetype shown) const;
    // The part kept of a text that was cut, masked with its end counting as
    // the cut: a secret whose first kCutPiece or more characters end it is
    // masked as far as it goes. The text itself when it holds none.
    QString maskedStart(QStringView kept) const;

    // What a record that could not be masked is written as.
    static QString withheldText();

    // What is known, for benchmarks and tests.
    struct Extent
    {
        qsizetype configurationValues = 0;
        qsizetype configurationUnits = 0;
        qsizetype requestValues = 0;
        qsizetype requestUnits = 0;
        qsizetype matcherUnits = 0; // forms in the published matchers
    };
    Extent extent() const;
    // Forgets every secret: tests only.
    void resetForTests();
    // The most any buffer of this thread's scratch holds now, in the units
    // kKeptScratchUnits bounds: tests only.
    static qsizetype keptScratchForTests();

private:
    LogSecrets();
    ~LogSecrets();
    struct Snapshot;
    struct State;

    enum class Found { None, Some, Failed };
    Found findSpans(QStringView text, bool cut) const noexcept;
    std::optional<QString> maskedText(QStringView text, bool cut) const noexcept;
    const Snapshot &current() const;
    bool feedConfiguration(const QList<Value> &values, bool pin);
    void evictConfiguration();
    void rebuild();

    mutable QMutex m_publishLock; // guards m_snapshot alone, held for a pointer copy
    std::shared_ptr<const Snapshot> m_snapshot;
    std::atomic<quint64> m_generation{0};
    mutable QMutex m_changeLock; // serialises changes and the builds they cause
    std::unique_ptr<State> m_state;
};
