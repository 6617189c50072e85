/*
 * Keeps the secret values learned from the configuration and from request reports, and masks them
 * in text before it is logged. Changes go through addConfigurationSecrets() or addRequestSecrets()
 * under m_changeLock; these bound the stored values and call rebuild(), which turns the values'
 * spellings into one or two SecretMatcher objects and publishes them as a new Snapshot with a
 * higher generation. Masking takes that snapshot through current(), which each thread caches until
 * the generation moves, searches it in findSpans() and leaves the spans in a thread-local list for
 * the masking step. A search that throws replaces the whole text with withheldText().
 */
#include "core/log/log_secrets.h"

#include "core/log/secret_matcher.h"
#include "core/log/secret_spellings.h"

#include <QHash>
#include <QMutexLocker>
#include <QSet>

#include <deque>

namespace {

// Up to this many values every change rebuilds one matcher of them all: it
// costs well under a millisecond, and a record is then scanned once.
constexpr qsizetype kSmallSet = 256;

// A value with the spellings SecretSpellings made of it; units is the summed length of those
// spellings, counted against kMaxSpellingUnits.
struct KnownValue
{
    QString text;
    QList<SecretSpelling> spellings;
    qsizetype units = 0;
};

KnownValue MakeKnownValue(QString text)
{
    KnownValue value;
    value.spellings = SecretSpellings::Of(text);
    for (const SecretSpelling &spelling : std::as_const(value.spellings))
        value.units += spelling.text.size();
    value.text = std::move(text);
    return value;
}

// The stretches the last search on this thread found.
thread_local SecretMatcher::Spans t_spans;

} // namespace

// What a search uses: recent may be null, and stable is null when it would match nothing.
struct LogSecrets::Snapshot
{
    std::shared_ptr<const SecretMatcher> stable;
    std::shared_ptr<const SecretMatcher> recent;
};

// Read and changed only while m_changeLock is held.
struct LogSecrets::State
{
    // The configuration's values, oldest first; the first stableCount are
    // in the stable matcher.
    std::deque<KnownValue> configuration;
    QSet<QString> configurationTexts;
    qsizetype configurationUnits = 0;
    qsizetype stableCount = 0;
    // Set when the small-set path put request values into stable; the large path must then rebuild
    // stable from the configuration alone.
    bool stableHoldsRequests = false;
    std::shared_ptr<const SecretMatcher> stable;

    // Request secrets that are not the configuration's, each with the
    // number of the last report that carried it.
    struct RequestValue
    {
        KnownValue value;
        quint64 lastReport = 0;
    };
    QHash<QString, RequestValue> requests;
    quint64 reports = 0;
};

LogSecrets &LogSecrets::instance()
{
    // Never destroyed: records are masked until the very end of the process.
    static LogSecrets *const secrets = new LogSecrets;
    return *secrets;
}

LogSecrets::LogSecrets()
    : m_snapshot(std::make_shared<const Snapshot>())
    , m_state(std::make_unique<State>())
{
}

LogSecrets::~LogSecrets() = default;

QString LogSecrets::withheldText()
{
    return QStringLiteral("[record withheld: it could not be checked for secrets]");
}

// Values are trimmed; short ones, ones already known and ones with no spellings are skipped. The
// oldest values are evicted while either limit is exceeded.
void LogSecrets::addConfigurationSecrets(const QStringList &values)
{
    QMutexLocker lock(&m_changeLock);
    State &state = *m_state;
    bool changed = false;
    bool evicted = false;
    for (const QString &raw : values) {
        QString text = raw.trimmed();
        if (text.size() < SecretSpellings::kMinimumLength || state.configurationTexts.contains(text))
            continue;
        KnownValue value = MakeKnownValue(std::move(text));
        if (value.spellings.isEmpty())
            continue;
        state.configurationTexts.insert(value.text);
        state.configurationUnits += value.units;
        state.configuration.push_back(std::move(value));
        changed = true;
        // The size test keeps the newest value even when it alone exceeds kMaxSpellingUnits.
        while (state.configuration.size() > 1
               && (qsizetype(state.configuration.size()) > kMaxConfigurationValues
                   || state.configurationUnits > kMaxSpellingUnits)) {
            const KnownValue &oldest = state.configuration.front();
            state.configurationTexts.remove(oldest.text);
            state.configurationUnits -= oldest.units;
            state.configuration.pop_front();
            evicted = true;
        }
    }
    if (!changed)
        return;
    // After pop_front the first stableCount values are no longer the ones in stable, which also
    // still matches the evicted texts, so it must be built afresh.
    if (evicted)
        state.stable.reset();
    rebuild(true);
}

// Each call with at least one usable value counts as one report. Values already known only get the
// new report number.
void LogSecrets::addRequestSecrets(const QStringList &values)
{
    QMutexLocker lock(&m_changeLock);
    State &state = *m_state;
    bool changed = false;
    qsizetype taken = 0;
    const quint64 report = state.reports + 1;
    for (const QString &raw : values) {
        if (taken >= kMaxRequestValues)
            break;
        QString text = raw.trimmed();
        if (text.size() < SecretSpellings::kMinimumLength || state.configurationTexts.contains(text))
            continue;
        // Counted before the lookup, so values already known and values without spellings also use
        // up the kMaxRequestValues allowance.
        ++taken;
        const auto known = state.requests.find(text);
        if (known != state.requests.end()) {
            known->lastReport = report;
            continue;
        }
        KnownValue value = MakeKnownValue(std::move(text));
        if (value.spellings.isEmpty())
            continue;
        const QString key = value.text;
        state.requests.insert(key, {std::move(value), report});
        changed = true;
    }
    // A report with nothing usable gets no number and ages no value.
    if (taken == 0)
        return;
    state.reports = report;
    // What no report among the newest carried is forgotten.
    for (auto it = state.requests.begin(); it != state.requests.end();) {
        // A value last carried by report r is kept through report r + kRequestWindow - 1 and
        // dropped at report r + kRequestWindow.
        if (it->lastReport + quint64(kRequestWindow) <= report) {
            it = state.requests.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed)
        rebuild(false);
}

// Up to kSmallSet values, one matcher holds everything. Above that, stable holds the oldest
// stableCount configuration values and recent holds the newer ones plus all request values. stable
// is rebuilt only when it is missing, holds requests, or the configuration has grown by more than
// max(kSmallSet, stableCount / 8): with stableCount 4000 the limit is 500, so 600 new values
// rebuild it while 300 go to recent.
void LogSecrets::rebuild(bool configurationChanged)
{
    State &state = *m_state;
    QList<SecretSpelling> spellings;
    const auto take = [&spellings](const KnownValue &value) { spellings.append(value.spellings); };
    const auto takeRequests = [&] {
        for (const State::RequestValue &known : std::as_const(state.requests))
            take(known.value);
    };

    const qsizetype configurationCount = qsizetype(state.configuration.size());
    const qsizetype total = configurationCount + state.requests.size();
    auto snapshot = std::make_shared<Snapshot>();
    if (total <= kSmallSet) {
        for (const KnownValue &value : state.configuration)
            take(value);
        takeRequests();
        state.stable = SecretMatcher::build(spellings);
        state.stableCount = configurationCount;
        state.stableHoldsRequests = true;
        snapshot->stable = state.stable;
    } else {
        const qsizetype added = configurationCount - state.stableCount;
        if (!state.stable || state.stableHoldsRequests
            || (configurationChanged && added > std::max(kSmallSet, state.stableCount / 8))) {
            for (const KnownValue &value : state.configuration)
                take(value);
            state.stable = SecretMatcher::build(spellings);
            state.stableCount = configurationCount;
            state.stableHoldsRequests = false;
            // Emptied so that the configuration's spellings, now in stable, are not built into
            // recent as well.
            spellings.clear();
        }
        for (qsizetype i = state.stableCount; i < configurationCount; ++i)
            take(state.configuration[size_t(i)]);
        takeRequests();
        snapshot->stable = state.stable;
        if (!spellings.isEmpty())
            snapshot->recent = SecretMatcher::build(spellings);
    }
    if (snapshot->stable && snapshot->stable->isEmpty())
        snapshot->stable.reset();

    // The snapshot is replaced before the generation moves, and current() reads both under the
    // same lock, so a thread that sees the new generation gets this snapshot.
    QMutexLocker lock(&m_publishLock);
    m_snapshot = std::move(snapshot);
    m_generation.fetch_add(1, std::memory_order_release);
}

// The reference points into this thread's cache and holds until this thread's next call replaces
// it. The owner check keeps threads from reusing a snapshot cached from another instance.
const LogSecrets::Snapshot &LogSecrets::current() const
{
    // Each thread keeps the matcher it last used and looks for a newer one
    // only when the generation has moved on.
    struct Cache
    {
        const LogSecrets *owner = nullptr;
        quint64 generation = 0;
        std::shared_ptr<const Snapshot> snapshot;
    };
    thread_local Cache cache;
    const quint64 generation = m_generation.load(std::memory_order_acquire);
    if (cache.owner != this || cache.generation != generation || !cache.snapshot) {
        QMutexLocker lock(&m_publishLock);
        cache.snapshot = m_snapshot;
        cache.generation = m_generation.load(std::memory_order_relaxed);
        cache.owner = this;
    }
    return *cache.snapshot;
}

// Returns whether text changed; when the search fails the whole text is replaced by
// withheldText().
bool LogSecrets::maskInPlace(QString &text) const noexcept
{
    switch (findSpans(text)) {
    case Found::None:
        return false;
    case Found::Some:
        SecretMatcher::maskInPlace(text, t_spans);
        return true;
    case Found::Failed:
        break;
    }
    text = withheldText();
    return true;
}

// nullopt means nothing was found, so the caller keeps its own text; an exception while masking
// withholds the whole text.
std::optional<QString> LogSecrets::maskedText(QStringView text) const noexcept
{
    switch (findSpans(text)) {
    case Found::None:
        return std::nullopt;
    case Found::Some:
        try {
            return SecretMatcher::masked(text, t_spans);
        } catch (...) {
        }
        break;
    case Found::Failed:
        break;
    }
    return withheldText();
}

// Where the known secrets stand in the text, left in t_spans.
LogSecrets::Found LogSecrets::findSpans(QStringView text) const noexcept
{
    // Set while this thread masks: a record that arrives meanwhile could
    // only come from the masking itself, and is withheld rather than
    // written as it stands.
    thread_local bool masking = false;
    if (masking)
        return Found::Failed;
    masking = true;
    Found found = Found::None;
    try {
        SecretMatcher::Spans &spans = t_spans;
        spans.clear();
        const Snapshot &snapshot = current();
        if (snapshot.stable)
            snapshot.stable->find(text, spans);
        if (snapshot.recent) {
            // The recent matcher's stretches are added to stable's and merged, since the two
            // searches may find overlapping or out-of-order stretches.
            SecretMatcher::Spans more;
            snapshot.recent->find(text, more);
            if (!more.isEmpty()) {
                spans.append(more.constData(), more.size());
                SecretMatcher::mergeSpans(spans);
            }
        }
        found = spans.isEmpty() ? Found::None : Found::Some;
    } catch (...) {
        found = Found::Failed;
    }
    masking = false;
    return found;
}

QString LogSecrets::masked(const QString &text) const
{
    std::optional<QString> result = maskedText(text);
    return result ? std::move(*result) : text;
}

// Masks twice shown bytes before cutting, so a secret crossing the cut is found whole. With shown
// 100 and 500 bytes, the first 200 bytes are decoded and masked, 100 characters are kept and
// "[cut, 500 bytes in all]" is appended.
QString LogSecrets::excerpt(const QByteArray &text, qsizetype shown) const
{
    if (text.size() <= shown)
        return masked(QString::fromUtf8(text));
    const QString head = masked(QString::fromUtf8(text.left(2 * shown))).left(shown);
    return QStringLiteral("%1... [cut, %2 bytes in all]").arg(head).arg(text.size());
}

qsizetype LogSecrets::configurationValueCount() const
{
    QMutexLocker lock(&m_changeLock);
    return qsizetype(m_state->configuration.size());
}

// Publishes a snapshot built from the empty state under a new generation, so every thread drops
// its cached matchers on its next search.
void LogSecrets::resetForTests()
{
    QMutexLocker lock(&m_changeLock);
    m_state = std::make_unique<State>();
    rebuild(true);
}
