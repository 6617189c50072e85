#include "core/log/secrets/log_secrets.h"

#include "core/log/secrets/secret_matcher.h"
#include "core/log/secrets/secret_read_back.h"
#include "core/log/secrets/secret_spellings.h"

#include <QHash>
#include <QMutexLocker>

#include <algorithm>
#include <array>
#include <map>

namespace {

// Up to this many values, and units of their forms, every change rebuilds one
// matcher of them all: it costs well under a millisecond, and a record is
// then scanned once a layer.
constexpr qsizetype kSmallSetValues = 256;
constexpr qsizetype kSmallSetUnits = qsizetype(1) << 16;

struct KnownValue
{
    QList<SecretSpelling> spellings;
    qsizetype units = 0;
};

KnownValue MakeKnownValue(QStringView text, qsizetype lead = 0, qsizetype trail = 0)
{
    KnownValue value;
    value.spellings = SecretSpellings::Of(text, lead, trail);
    value.units = SecretSpellings::UnitsOf(value.spellings);
    return value;
}

// The text of a value as it is known: trimmed; empty when too short to look for.
QString KeyOf(const QString &raw)
{
    QString text = raw.trimmed();
    if (text.size() < SecretSpellings::kMinimumLength)
        return {};
    return text;
}

// Values given as text: nothing of them but their own shape tells their ends.
QList<LogSecrets::Value> PlainValues(const QStringList &texts)
{
    QList<LogSecrets::Value> values;
    values.reserve(texts.size());
    for (const QString &text : texts)
        values.append({text});
    return values;
}

// One text read back, and where each of its units came from in the record.
struct Layer
{
    QString text;
    SecretReadBack::Origins origins;
};

// This thread's scratch: the stretches the last search found, and the two
// layers a search keeps at a time, the one read back and the one below it.
thread_local SecretMatcher::Spans t_spans;
thread_local std::array<Layer, 2> t_layers;

// What each scratch buffer holds, in the units kKeptScratchUnits bounds: a
// layer's code units, its origins past the one for its end, the stretches'
// bytes.
qsizetype UnitsHeld(const Layer &layer)
{
    return std::max(layer.text.capacity(), qsizetype(layer.origins.capacity()) - 1);
}

qsizetype SpanBytesHeld()
{
    return t_spans.capacity() * qsizetype(sizeof(SecretMatcher::Span));
}

// Scratch past the bound is given back after each record.
void ReleaseLargeLayers() noexcept
{
    for (Layer &layer : t_layers) {
        if (layer.text.capacity() > LogSecrets::kKeptScratchUnits)
            layer.text = QString();
        if (qsizetype(layer.origins.capacity()) - 1 > LogSecrets::kKeptScratchUnits)
            SecretReadBack::Origins().swap(layer.origins);
    }
}

// The stretches found are used once the search is over: given back when
// the masking that used them ends.
struct SpansRelease
{
    ~SpansRelease()
    {
        if (SpanBytesHeld() > LogSecrets::kKeptScratchUnits) {
            t_spans.clear();
            t_spans.squeeze();
        }
    }
};

} // namespace

struct LogSecrets::Snapshot
{
    std::shared_ptr<const SecretMatcher> stable;
    std::shared_ptr<const SecretMatcher> recent;
    qsizetype units = 0;
};

struct LogSecrets::State
{
    // The configurations' values, with the order in which they were last
    // fed (oldest first): the least recently fed leave first, unless pinned.
    struct ConfigurationValue
    {
        KnownValue value;
        quint64 fed = 0;
        bool pinned = false;
        bool inStable = false; // the stable matcher holds its forms
    };
    QHash<QString, ConfigurationValue> configuration;
    std::map<quint64, QString> configurationOrder;
    quint64 feeds = 0;
    qsizetype configurationUnits = 0;
    qsizetype pinnedUnits = 0;
    qsizetype pinnedValues = 0;

    // The stable matcher, the units of the configurations' values it was
    // built of, and of those it still holds that have gone since.
    std::shared_ptr<const SecretMatcher> stable;
    qsizetype stableUnits = 0;
    qsizetype staleUnits = 0;
    bool stableHoldsAll = false;

    // Request values that are not the configurations', each with the number
    // of the last report that carried it.
    struct RequestValue
    {
        KnownValue value;
        quint64 lastReport = 0;
    };
    QHash<QString, RequestValue> requests;
    qsizetype requestUnits = 0;
    quint64 reports = 0;

    void feed(const QString &key, ConfigurationValue &known)
    {
        configurationOrder.erase(known.fed);
        known.fed = ++feeds;
        configurationOrder.emplace(known.fed, key);
    }

    void pin(ConfigurationValue &known)
    {
        if (known.pinned)
            return;
        known.pinned = true;
        pinnedUnits += known.value.units;
        ++pinnedValues;
    }

    // Whether a new value of `units` fits beside the pinned ones.
    bool fitsPinned(qsizetype units) const
    {
        return pinnedValues < kMaxConfigurationValues && pinnedUnits + units <= kMaxConfigurationUnits;
    }

    void insertConfiguration(const QString &key, KnownValue value, bool pinned)
    {
        ConfigurationValue &known = configuration[key];
        known.value = std::move(value);
        configurationUnits += known.value.units;
        feed(key, known);
        if (pinned)
            pin(known);
    }

    void removeConfiguration(QHash<QString, ConfigurationValue>::iterator it)
    {
        configurationUnits -= it->value.units;
        if (it->pinned) {
            pinnedUnits -= it->value.units;
            --pinnedValues;
        }
        if (it->inStable)
            staleUnits += it->value.units;
        configurationOrder.erase(it->fed);
        configuration.erase(it);
    }

    void removeRequest(QHash<QString, RequestValue>::iterator it)
    {
        requestUnits -= it->value.units;
        requests.erase(it);
    }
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

void LogSecrets::addConfigurationSecrets(const QStringList &values)
{
    addConfigurationSecrets(PlainValues(values));
}

void LogSecrets::addConfigurationSecrets(const QList<Value> &values)
{
    QMutexLocker lock(&m_changeLock);
    if (!feedConfiguration(values, false))
        return;
    evictConfiguration();
    rebuild();
}

void LogSecrets::pinConfigurationSecrets(const QStringList &values)
{
    pinConfigurationSecrets(PlainValues(values));
}

void LogSecrets::pinConfigurationSecrets(const QList<Value> &values)
{
    QMutexLocker lock(&m_changeLock);
    State &state = *m_state;
    for (State::ConfigurationValue &known : state.configuration)
        known.pinned = false;
    state.pinnedUnits = 0;
    state.pinnedValues = 0;
    if (feedConfiguration(values, true) || state.configurationUnits > kMaxConfigurationUnits) {
        evictConfiguration();
        rebuild();
    }
}

// Feeds the values as a configuration's, pinned as the one in use while
// they fit; true when one was new.
bool LogSecrets::feedConfiguration(const QList<Value> &values, bool pin)
{
    State &state = *m_state;
    bool added = false;
    // One feed makes no more forms than the set may hold: a file of
    // thousands of long values costs what the set keeps of it.
    qsizetype made = 0;
    for (const Value &raw : values) {
        const QString key = KeyOf(raw.text);
        if (key.isEmpty())
            continue;
        const auto known = state.configuration.find(key);
        if (known != state.configuration.end()) {
            if (pin && !state.fitsPinned(known->value.units))
                continue;
            if (pin)
                state.pin(*known);
            state.feed(key, *known);
            continue;
        }
        if (made > kMaxConfigurationUnits)
            continue;
        KnownValue value = MakeKnownValue(key, raw.lead, raw.trail);
        made += value.units;
        if (value.spellings.isEmpty() || (pin && !state.fitsPinned(value.units)))
            continue;
        state.insertConfiguration(key, std::move(value), pin);
        added = true;
    }
    return added;
}

// The least recently fed values that are not pinned go until the rest fit.
void LogSecrets::evictConfiguration()
{
    State &state = *m_state;
    auto it = state.configurationOrder.begin();
    while (it != state.configurationOrder.end()
           && (state.configuration.size() > kMaxConfigurationValues
               || state.configurationUnits > kMaxConfigurationUnits)) {
        const auto known = state.configuration.find(it->second);
        ++it;
        if (!known->pinned)
            state.removeConfiguration(known);
    }
}

void LogSecrets::addRequestSecrets(const QStringList &values)
{
    QMutexLocker lock(&m_changeLock);
    State &state = *m_state;
    bool changed = false;
    qsizetype taken = 0;
    qsizetype reportUnits = 0;
    const quint64 report = state.reports + 1;
    for (const QString &raw : values) {
        if (taken >= kMaxRequestValues)
            break;
        const QString key = KeyOf(raw);
        if (key.isEmpty() || state.configuration.contains(key))
            continue;
        ++taken;
        const auto known = state.requests.find(key);
        if (known != state.requests.end()) {
            known->lastReport = report;
            continue;
        }
        KnownValue value = MakeKnownValue(key);
        if (value.spellings.isEmpty() || reportUnits + value.units > kMaxReportUnits)
            continue;
        reportUnits += value.units;
        state.requestUnits += value.units;
        state.requests.insert(key, {std::move(value), report});
        changed = true;
    }
    if (taken == 0)
        return;
    state.reports = report;

    // What no report among the newest carried is forgotten; then the values
    // of the oldest reports, until the rest fit.
    for (auto it = state.requests.begin(); it != state.requests.end();) {
        if (it->lastReport + quint64(kRequestWindow) <= report) {
            state.requestUnits -= it->value.units;
            it = state.requests.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (state.requestUnits > kMaxRequestUnits) {
        std::vector<std::pair<quint64, QString>> byAge;
        byAge.reserve(size_t(state.requests.size()));
        for (auto it = state.requests.cbegin(); it != state.requests.cend(); ++it)
            byAge.emplace_back(it->lastReport, it.key());
        std::sort(byAge.begin(), byAge.end());
        for (const auto &[lastReport, key] : byAge) {
            if (state.requestUnits <= kMaxRequestUnits || lastReport == report)
                break;
            state.removeRequest(state.requests.find(key));
        }
        changed = true;
    }
    if (changed)
        rebuild();
}

void LogSecrets::rebuild()
{
    State &state = *m_state;
    QList<SecretSpelling> spellings;
    const auto takeRequests = [&] {
        for (const State::RequestValue &known : std::as_const(state.requests))
            spellings.append(known.value.spellings);
    };

    auto snapshot = std::make_shared<Snapshot>();
    const qsizetype total = state.configuration.size() + state.requests.size();
    if (total <= kSmallSetValues && state.configurationUnits + state.requestUnits <= kSmallSetUnits) {
        for (State::ConfigurationValue &known : state.configuration) {
            spellings.append(known.value.spellings);
            known.inStable = false;
        }
        takeRequests();
        state.stable = SecretMatcher::build(spellings);
        state.stableUnits = state.staleUnits = 0;
        state.stableHoldsAll = true;
        snapshot->stable = state.stable;
        snapshot->units = SecretSpellings::UnitsOf(spellings);
    } else {
        // The configurations' values the stable matcher lacks; it is built
        // anew when they are many beside it, or when it holds many gone.
        qsizetype outsideUnits = 0;
        for (const State::ConfigurationValue &known : std::as_const(state.configuration)) {
            if (!known.inStable) {
                spellings.append(known.value.spellings);
                outsideUnits += known.value.units;
            }
        }
        if (!state.stable || state.stableHoldsAll || state.staleUnits > kMaxConfigurationUnits / 4
            || outsideUnits > std::max(kSmallSetUnits, state.stableUnits / 8)) {
            spellings.clear();
            for (State::ConfigurationValue &known : state.configuration) {
                spellings.append(known.value.spellings);
                known.inStable = true;
            }
            state.stable = SecretMatcher::build(spellings);
            state.stableUnits = state.configurationUnits;
            state.staleUnits = 0;
            state.stableHoldsAll = false;
            spellings.clear();
        }
        takeRequests();
        snapshot->stable = state.stable;
        snapshot->units = state.stableUnits + state.staleUnits + SecretSpellings::UnitsOf(spellings);
        if (!spellings.isEmpty())
            snapshot->recent = SecretMatcher::build(spellings);
    }
    if (snapshot->stable && snapshot->stable->isEmpty())
        snapshot->stable.reset();
    if (snapshot->recent && snapshot->recent->isEmpty())
        snapshot->recent.reset();

    QMutexLocker lock(&m_publishLock);
    m_snapshot = std::move(snapshot);
    m_generation.fetch_add(1, std::memory_order_release);
}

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

bool LogSecrets::maskInPlace(QString &text) const noexcept
{
    const SpansRelease release;
    switch (findSpans(text, false)) {
    case Found::None:
        return false;
    case Found::Some:
        try {
            // A text shared with another would have to be copied first:
            // masked into a new one instead, where running out of memory
            // is caught like any other.
            if (!text.isDetached() || !SecretMatcher::maskInPlace(text, t_spans))
                text = SecretMatcher::masked(text, t_spans);
            return true;
        } catch (...) {
        }
        break;
    case Found::Failed:
        break;
    }
    // Assigning the literal takes no memory.
    text = withheldText();
    return true;
}

std::optional<QString> LogSecrets::maskedText(QStringView text) const noexcept
{
    return maskedText(text, false);
}

std::optional<QString> LogSecrets::maskedText(QStringView text, bool cut) const noexcept
{
    const SpansRelease release;
    switch (findSpans(text, cut)) {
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

// Where the known secrets stand in the text, left in t_spans: in the text as
// it stands and in each layer read back from it, mapped down to the text.
LogSecrets::Found LogSecrets::findSpans(QStringView text, bool cut) const noexcept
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
        // Spans come in order from one search; from several they are sorted
        // and merged at the end.
        bool unsorted = false;
        SecretMatcher::Spans more;
        const auto search = [&](QStringView layer, SecretMatcher::Spans &into, const SecretMatcher::Layer *from) {
            if (snapshot.stable)
                snapshot.stable->find(layer, into, cut, from);
            if (snapshot.recent) {
                more.clear();
                snapshot.recent->find(layer, into.isEmpty() ? into : more, cut, from);
                if (!more.isEmpty()) {
                    into.append(more.constData(), more.size());
                    unsorted = true;
                }
            }
        };
        search(text, spans, nullptr);
        // A pass changes nothing, at the cost of one scan, in a record
        // without escapes. Each layer's origins are turned from the layer
        // below into the record's once it has been searched, so that only
        // two layers are kept at a time.
        if (snapshot.stable || snapshot.recent) {
            SecretMatcher::Spans inLayer;
            QStringView below = text;
            const std::uint32_t *belowOrigins = nullptr;
            for (int depth = 0; depth < kReadBackLayers; ++depth) {
                Layer &layer = t_layers[size_t(depth % 2)];
                if (!SecretReadBack::Pass(below, cut, layer.text, layer.origins))
                    break;
                inLayer.clear();
                const SecretMatcher::Layer from{below, layer.origins.data(), belowOrigins, text};
                search(layer.text, inLayer, &from);
                std::uint32_t *origins = layer.origins.data();
                if (belowOrigins) {
                    for (size_t k = 0; k < layer.origins.size(); ++k)
                        origins[k] = belowOrigins[origins[k]];
                }
                for (const SecretMatcher::Span &span : std::as_const(inLayer)) {
                    const SecretMatcher::Span inRecord{qsizetype(origins[span.begin]), qsizetype(origins[span.end])};
                    if (inRecord.end > inRecord.begin) {
                        spans.append(inRecord);
                        unsorted = true;
                    }
                }
                below = layer.text;
                belowOrigins = origins;
            }
        }
        if (unsorted)
            SecretMatcher::mergeSpans(spans);
        found = spans.isEmpty() ? Found::None : Found::Some;
    } catch (...) {
        found = Found::Failed;
    }
    ReleaseLargeLayers();
    masking = false;
    return found;
}

QString LogSecrets::masked(const QString &text) const
{
    std::optional<QString> result = maskedText(text);
    return result ? std::move(*result) : text;
}

QString LogSecrets::excerpt(const QByteArray &text, qsizetype shown) const
{
    try {
        if (text.size() <= shown)
            return masked(QString::fromUtf8(text));
        // Enough of the text for `shown` characters in any script, ending
        // where a character does; a secret that the end of this part cuts is
        // masked as far as it goes, and the mask is what the cut may split.
        qsizetype taken = std::min(text.size(), 4 * shown);
        while (taken > 0 && taken < text.size() && (uchar(text[taken]) & 0xC0) == 0x80)
            --taken;
        const QString head = QString::fromUtf8(text.constData(), taken);
        QString part = taken < text.size() ? maskedStart(head) : masked(head);
        if (part.size() > shown) {
            part.truncate(shown);
            if (!part.isEmpty() && part.back().isHighSurrogate())
                part.chop(1);
        }
        // One arg() call: a '%' in the body is not a place marker.
        return QStringLiteral("%1... [cut, %2 bytes in all]").arg(part, QString::number(text.size()));
    } catch (...) {
        return withheldText();
    }
}

QString LogSecrets::maskedStart(QStringView kept) const
{
    try {
        std::optional<QString> result = maskedText(kept, true);
        return result ? std::move(*result) : kept.toString();
    } catch (...) {
        return withheldText();
    }
}

LogSecrets::Extent LogSecrets::extent() const
{
    QMutexLocker lock(&m_changeLock);
    Extent extent;
    extent.configurationValues = m_state->configuration.size();
    extent.configurationUnits = m_state->configurationUnits;
    extent.requestValues = m_state->requests.size();
    extent.requestUnits = m_state->requestUnits;
    QMutexLocker publish(&m_publishLock);
    extent.matcherUnits = m_snapshot->units;
    return extent;
}

qsizetype LogSecrets::keptScratchForTests()
{
    qsizetype most = SpanBytesHeld();
    for (const Layer &layer : t_layers)
        most = std::max(most, UnitsHeld(layer));
    return most;
}

void LogSecrets::resetForTests()
{
    QMutexLocker lock(&m_changeLock);
    m_state = std::make_unique<State>();
    rebuild();
}
