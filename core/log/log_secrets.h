#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <memory>
#include <optional>

// The secrets the log must never show, and their masking. The configuration
// feeds it the values of its credentials as soon as it reads them, each
// request the credentials of its URL and headers; LogManager masks every
// record with it before a sink sees the record, and code that cuts a text
// for the log (a reply's body) masks before it cuts.
//
// A configuration's secrets stay known for the life of the process (a late
// reply to an old request may echo them), up to kMaxConfigurationValues
// values and kMaxSpellingUnits code units of their spellings, beyond which
// the oldest go first. A request's own secrets (not the configuration's)
// stay known while one of the kRequestWindow newest reports carried them; a
// request reports its credentials when it is made and again when its reply
// comes, so those of the 64 newest requests at least are known, and one
// request is in flight at a time.
//
// Adding builds a new matcher and publishes it whole; masking takes no lock
// but the first time a thread masks after a change, to pick the new matcher
// up. A large set is kept as two matchers, the bulk built once and the few
// added since beside it, so that adding one value does not rebuild them all.
class LogSecrets
{
public:
    static constexpr qsizetype kMaxConfigurationValues = 4096;
    static constexpr qsizetype kMaxSpellingUnits = qsizetype(1) << 20;
    static constexpr qsizetype kRequestWindow = 128;
    // Values one report may bring.
    static constexpr qsizetype kMaxRequestValues = 32;

    static LogSecrets &instance();

    void addConfigurationSecrets(const QStringList &values);
    void addRequestSecrets(const QStringList &values);

    // The text with every known secret masked as "***"; none when it holds
    // none; withheldText() when masking failed (memory ran out) or came back
    // here on the same thread. Never throws.
    std::optional<QString> maskedText(QStringView text) const noexcept;
    // The same, written over the text itself; true when it changed.
    bool maskInPlace(QString &text) const noexcept;
    QString masked(const QString &text) const;

    // The start of a text for the log, with its full size when cut. The part
    // masked is longer than the part shown, so that a secret at the edge is
    // masked whole rather than cut.
    QString excerpt(const QByteArray &text, qsizetype shown) const;

    // What a record that could not be masked is written as.
    static QString withheldText();

    // Values known, for benchmarks and tests.
    qsizetype configurationValueCount() const;
    // Forgets every secret: tests only.
    void resetForTests();

private:
    LogSecrets();
    ~LogSecrets();
    struct Snapshot;
    struct State;

    enum class Found { None, Some, Failed };
    Found findSpans(QStringView text) const noexcept;
    const Snapshot &current() const;
    void rebuild(bool configurationChanged);

    mutable QMutex m_publishLock; // guards m_snapshot alone, held for a pointer copy
    std::shared_ptr<const Snapshot> m_snapshot;
    std::atomic<quint64> m_generation{0};
    mutable QMutex m_changeLock; // serialises changes and the builds they cause
    std::unique_ptr<State> m_state;
};
