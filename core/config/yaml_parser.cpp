#include "core/config/yaml_parser.h"
#include "core/config/yaml_parser_p.h"

#include <QDebug>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ServiceConfig {

namespace {

// Lookups go through a const node: the non-const operator[] would insert the key.
YAML::Node Child(const YAML::Node &node, const char *key)
{
    return node[key];
}

// A missing key gives an invalid node, whose kind the library refuses to tell.
bool IsMap(const YAML::Node &node)
{
    return node.IsDefined() && node.IsMap();
}

bool Has(const YAML::Node &node, const char *key)
{
    return IsMap(node) && Child(node, key).IsDefined();
}

// A scalar's text as written; null reads "null". A map or sequence raises the
// library's conversion error, which fails the load.
QString Text(const YAML::Node &node)
{
    if (node.IsNull())
        return QStringLiteral("null");
    return QString::fromStdString(node.as<std::string>());
}

} // namespace

namespace {

// Template inheritance over one document. Every map is resolved at most once
// (a template named many times, or reached again through the "templates" section,
// reuses its first result), sequence elements are matched by name through an
// index, and every node built here lives in one node store, so that adding a
// child never copies another store (the library merges stores on insertion).
// Results share unchanged subtrees with the source and with each other; nothing
// changes a node in place afterwards, so sharing is safe.
class Resolver
{
public:
    struct Cycle
    {
    };
    struct Cancelled
    {
    };

    Resolver(const TemplateMap &templates, const std::function<bool()> &cancelled)
        : m_templates(templates)
        , m_cancelled(cancelled)
    {
    }

    YAML::Node resolve(const YAML::Node &node);

private:
    struct Memo
    {
        YAML::Node source;
        YAML::Node result;
        bool resolving = false;
        bool done = false;
    };

    YAML::Node resolveMap(const YAML::Node &node);
    YAML::Node mergeNodes(const YAML::Node &base, const YAML::Node &overlay);
    YAML::Node mergeSequences(const YAML::Node &base, const YAML::Node &overlay);
    YAML::Node mergeScalars(const YAML::Node &base, const YAML::Node &overlay);
    YAML::Node newNode(YAML::NodeType::value type);
    YAML::Node newMap(const std::vector<std::pair<YAML::Node, YAML::Node>> &entries);
    Memo &memoFor(const YAML::Node &node);
    void checkCancelled();

    const TemplateMap &m_templates;
    const std::function<bool()> &m_cancelled;
    // Keyed by the node's place in the text; identity decides within a place.
    std::unordered_map<int, std::vector<Memo>> m_memo;
    // Holds the node store that every built node joins.
    YAML::Node m_store{YAML::NodeType::Sequence};
    unsigned m_steps = 0;
};

void Resolver::checkCancelled()
{
    // Asking costs a lock in the promise; every few thousand steps is prompt enough.
    if ((++m_steps & 1023u) == 0 && m_cancelled && m_cancelled())
        throw Cancelled();
}

Resolver::Memo &Resolver::memoFor(const YAML::Node &node)
{
    std::vector<Memo> &place = m_memo[node.Mark().pos];
    for (Memo &memo : place) {
        if (memo.source.is(node))
            return memo;
    }
    place.push_back({node, {}, false, false});
    return place.back();
}

YAML::Node Resolver::newNode(YAML::NodeType::value type)
{
    YAML::Node node(type);
    m_store.push_back(node);
    return node;
}

YAML::Node Resolver::newMap(const std::vector<std::pair<YAML::Node, YAML::Node>> &entries)
{
    YAML::Node result = newNode(YAML::NodeType::Map);
    for (const auto &[key, value] : entries)
        result.force_insert(key, value);
    return result;
}

YAML::Node Resolver::resolve(const YAML::Node &node)
{
    if (!node.IsMap())
        return node;
    checkCancelled();
    // The memo entry may move while the map is resolved: find it again after.
    {
        Memo &memo = memoFor(node);
        if (memo.done)
            return memo.result;
        // A map met again on the way to its own result inherits from itself.
        if (memo.resolving)
            throw Cycle();
        memo.resolving = true;
    }
    const YAML::Node result = resolveMap(node);
    Memo &memo = memoFor(node);
    memo.result = result;
    memo.done = true;
    return result;
}

YAML::Node Resolver::resolveMap(const YAML::Node &node)
{
    if (Has(node, "extends")) {
        const QString name = Text(Child(node, "extends"));
        YAML::Node base;
        if (const auto it = m_templates.find(name); it != m_templates.end())
            base = resolve(it->second);
        return mergeNodes(base, node);
    }

    // A subtree that inherits nothing is kept as it is.
    std::vector<std::pair<YAML::Node, YAML::Node>> entries;
    bool changed = false;
    for (auto it = node.begin(); it != node.end(); ++it) {
        const YAML::Node value = it->second;
        YAML::Node resolved = value;
        if (value.IsMap()) {
            resolved.reset(resolve(value));
        } else if (value.IsSequence()) {
            std::vector<YAML::Node> elements;
            bool elementChanged = false;
            for (const YAML::Node &element : value) {
                elements.push_back(resolve(element));
                elementChanged = elementChanged || !elements.back().is(element);
            }
            if (elementChanged) {
                resolved.reset(newNode(YAML::NodeType::Sequence));
                for (const YAML::Node &element : elements)
                    resolved.push_back(element);
            }
        }
        changed = changed || !resolved.is(value);
        entries.emplace_back(it->first, resolved);
    }
    return changed ? newMap(entries) : node;
}

YAML::Node Resolver::mergeNodes(const YAML::Node &base, const YAML::Node &overlay)
{
    if (!overlay.IsDefined())
        return base;
    if (base.IsScalar() && overlay.IsScalar())
        return mergeScalars(base, overlay);
    if (!base.IsMap() || !overlay.IsMap())
        return overlay;
    checkCancelled();

    // Keys of the base keep their places; keys only the overlay has follow. A key
    // written twice is found at its first place.
    std::vector<std::pair<YAML::Node, YAML::Node>> entries;
    std::unordered_map<QString, size_t> places;
    for (auto it = base.begin(); it != base.end(); ++it) {
        places.try_emplace(Text(it->first), entries.size());
        entries.emplace_back(it->first, it->second);
    }
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        const YAML::Node value = it->second;
        const auto [place, added] = places.try_emplace(Text(it->first), entries.size());
        if (added) {
            entries.emplace_back(it->first, value);
            continue;
        }
        YAML::Node &current = entries[place->second].second;
        // reset() rebinds the handle; assignment would rewrite the shared node.
        if (current.IsMap() && value.IsMap())
            current.reset(mergeNodes(current, value));
        else if (current.IsSequence() && value.IsSequence())
            current.reset(mergeSequences(current, value));
        else if (current.IsScalar() && value.IsScalar())
            current.reset(mergeScalars(current, value));
        else
            current.reset(value);
    }
    return newMap(entries);
}

YAML::Node Resolver::mergeSequences(const YAML::Node &base, const YAML::Node &overlay)
{
    // Elements match by their "name"; the first match takes the overlay. Only maps
    // have names. A name that is no scalar fails the load once a search reaches it.
    std::vector<YAML::Node> elements;
    std::unordered_map<QString, std::vector<size_t>> named;
    size_t firstBadName = SIZE_MAX;
    const auto nameOf = [](const YAML::Node &element) -> std::optional<QString> {
        const YAML::Node name = Child(element, "name");
        if (name.IsMap() || name.IsSequence())
            return std::nullopt;
        return Text(name);
    };
    const auto index = [&](size_t place) {
        if (!Has(elements[place], "name"))
            return;
        if (const std::optional<QString> name = nameOf(elements[place])) {
            std::vector<size_t> &places = named[*name];
            places.insert(std::lower_bound(places.begin(), places.end(), place), place);
        } else {
            firstBadName = std::min(firstBadName, place);
        }
    };
    const auto unindex = [&](size_t place) {
        if (!Has(elements[place], "name"))
            return;
        if (const std::optional<QString> name = nameOf(elements[place])) {
            std::vector<size_t> &places = named[*name];
            places.erase(std::find(places.begin(), places.end(), place));
        }
    };
    for (const YAML::Node &element : base) {
        elements.push_back(element);
        index(elements.size() - 1);
    }
    for (const YAML::Node &element : overlay) {
        const YAML::Node resolved = resolve(element);
        size_t match = SIZE_MAX;
        if (Has(element, "name")) {
            const QString text = Text(Child(element, "name"));
            if (const auto it = named.find(text); it != named.end() && !it->second.empty())
                match = it->second.front();
            if (firstBadName < match)
                Text(Child(elements[firstBadName], "name")); // raises the library's error
        }
        if (match == SIZE_MAX) {
            elements.push_back(resolved);
            index(elements.size() - 1);
        } else {
            unindex(match);
            elements[match].reset(mergeNodes(elements[match], resolved));
            index(match);
        }
    }
    YAML::Node result = newNode(YAML::NodeType::Sequence);
    for (const YAML::Node &element : elements)
        result.push_back(element);
    return result;
}

YAML::Node Resolver::mergeScalars(const YAML::Node &base, const YAML::Node &overlay)
{
    static const std::string append = "++append++";
    static const std::string prepend = "++prepend++";
    const std::string &baseText = base.Scalar();
    const std::string &text = overlay.Scalar();
    if (!text.starts_with(append) && !text.starts_with(prepend))
        return overlay;
    YAML::Node result = newNode(YAML::NodeType::Scalar);
    if (text.starts_with(append))
        result = baseText + text.substr(append.size());
    else
        result = text.substr(prepend.size()) + baseText;
    return result;
}

} // namespace

TemplateMap YamlParserPrivate::collectTemplates() const
{
    TemplateMap result;
    const YAML::Node node = Child(document, "templates");
    if (!node.IsDefined())
        return result;
    // A sequence with elements has no keys: reading one raises the library's error.
    for (auto it = node.begin(); it != node.end(); ++it)
        result.try_emplace(Text(it->first), it->second);
    return result;
}

QString YamlParserPrivate::toYamlText(const YAML::Node &node)
{
    YAML::Emitter emitter;
    emitter << node;
    if (!emitter.good())
        qDebug("Emitter failed state");
    return QString::fromUtf8(emitter.c_str(), qsizetype(emitter.size()));
}

// ---------------------------------------------------------------------------
// Decoding

namespace {

OrderedMap<GlobalVar> ReadGlobalVars(const YAML::Node &node, const char *key)
{
    OrderedMap<GlobalVar> result;
    const YAML::Node map = Child(node, key);
    if (!IsMap(map))
        return result;
    for (auto it = map.begin(); it != map.end(); ++it) {
        GlobalVar var;
        var.name = Text(it->first);
        // "KEY:" is YAML null: an unset value, not the text "null".
        var.value = it->second.IsNull() ? QString() : Text(it->second);
        result.try_emplace(var.name, std::move(var));
    }
    return result;
}

template <typename T>
OrderedMap<T> ReadNamedNodes(const YAML::Node &node, const char *key, const BaseNode *enclosing);

std::optional<Proxy> DecodeProxy(const YAML::Node &node, const QString &name, const BaseNode *)
{
    if (!IsMap(node))
        return std::nullopt;
    Proxy proxy;
    proxy.name = name;
    if (!Has(node, "endpoint")) {
        qCritical() << "Failed to parse proxy endpoint, name - " << name;
        return std::nullopt;
    }
    proxy.endpoint = Text(Child(node, "endpoint"));
    return proxy;
}

std::optional<Request> DecodeRequest(const YAML::Node &node)
{
    if (!IsMap(node))
        return std::nullopt;
    Request request;
    request.name = QStringLiteral("Request");
    if (!Has(node, "selector")) {
        qCritical("Failed to parse display request reply selector");
        return std::nullopt;
    }
    request.selector = Text(Child(node, "selector"));
    return request;
}

std::optional<Reply> DecodeReply(const YAML::Node &node)
{
    if (!IsMap(node))
        return std::nullopt;
    Reply reply;
    reply.name = QStringLiteral("Reply");
    if (!Has(node, "selector")) {
        qCritical("Failed to parse http request reply selector");
        return std::nullopt;
    }
    reply.selector = Text(Child(node, "selector"));
    return reply;
}

std::optional<Display> DecodeDisplay(const YAML::Node &node)
{
    if (!IsMap(node))
        return std::nullopt;
    Display display;
    display.name = QStringLiteral("Display");
    if (!Has(node, "request")) {
        qCritical("Failed to parse display request selector");
        return std::nullopt;
    }
    std::optional<Request> request = DecodeRequest(Child(node, "request"));
    if (!request)
        return std::nullopt;
    if (!Has(node, "reply")) {
        qCritical("Failed to parse display reply selector");
        return std::nullopt;
    }
    std::optional<Reply> reply = DecodeReply(Child(node, "reply"));
    if (!reply)
        return std::nullopt;
    display.request = std::move(*request);
    display.reply = std::move(*reply);
    return display;
}

std::optional<HttpRequest> DecodeHttpRequest(const YAML::Node &node, const QString &name,
                                             const BaseNode *enclosing)
{
    if (!IsMap(node))
        return std::nullopt;
    HttpRequest request;
    request.name = name;
    const auto required = [&](const char *key, QString &field, const char *message) {
        if (!Has(node, key)) {
            qCritical() << message << name;
            return false;
        }
        field = Text(Child(node, key));
        return true;
    };
    if (Has(node, "headers"))
        request.headers = Text(Child(node, "headers"));
    if (!required("body", request.body, "Failed to parse http request body, name - "))
        return std::nullopt;
    request.enabled = Has(node, "enabled") ? Text(Child(node, "enabled")) : QStringLiteral("true");
    if (!required("method", request.method, "Failed to parse http request method, name - ")
        || !required("useProxies", request.useProxies, "Failed to parse http request use proxies, name - ")
        || !required("ignoreSslErrors", request.ignoreSslErrors,
                     "Failed to parse http request ignore ssl errors, name - "))
        return std::nullopt;
    if (Has(node, "url")) {
        request.url = Text(Child(node, "url"));
    } else if (const auto *service = dynamic_cast<const Service *>(enclosing)) {
        request.url = service->baseUrl;
    } else {
        qCritical() << "Failed to parse http request url, name - " << name;
        return std::nullopt;
    }
    if (Has(node, "display")) {
        if (std::optional<Display> display = DecodeDisplay(Child(node, "display")))
            request.display = std::move(*display);
    }
    if (request.display.reply.name.isEmpty()) {
        qCritical() << "Failed to parse http request reply, name - " << name;
        return std::nullopt;
    }
    return request;
}

std::optional<Service> DecodeService(const YAML::Node &node, const QString &name, const BaseNode *)
{
    if (!IsMap(node))
        return std::nullopt;
    Service service;
    service.name = name;
    if (Has(node, "baseUrl"))
        service.baseUrl = Text(Child(node, "baseUrl"));
    service.requests = ReadNamedNodes<HttpRequest>(node, "requests", &service);
    return service;
}

std::optional<ServiceProvider> DecodeServiceProvider(const YAML::Node &node, const QString &name,
                                                     const BaseNode *)
{
    if (!IsMap(node))
        return std::nullopt;
    ServiceProvider provider;
    provider.name = name;
    provider.services = ReadNamedNodes<Service>(node, "services", &provider);
    return provider;
}

template <typename T>
std::optional<T> Decode(const YAML::Node &node, const QString &name, const BaseNode *enclosing)
{
    if constexpr (std::is_same_v<T, Proxy>)
        return DecodeProxy(node, name, enclosing);
    else if constexpr (std::is_same_v<T, ServiceProvider>)
        return DecodeServiceProvider(node, name, enclosing);
    else if constexpr (std::is_same_v<T, Service>)
        return DecodeService(node, name, enclosing);
    else
        return DecodeHttpRequest(node, name, enclosing);
}

template <typename T>
OrderedMap<T> ReadNamedNodes(const YAML::Node &node, const char *key, const BaseNode *enclosing)
{
    OrderedMap<T> result;
    const YAML::Node sequence = Child(node, key);
    if (!sequence.IsDefined() || !sequence.IsSequence())
        return result;
    for (const YAML::Node &element : sequence) {
        if (!Has(element, "name"))
            continue;
        const QString name = Text(Child(element, "name"));
        if (std::optional<T> decoded = Decode<T>(element, name, enclosing))
            result.try_emplace(name, std::move(*decoded));
    }
    return result;
}

QVariant ScalarToVariant(const std::string &scalar)
{
    const QString text = QString::fromStdString(scalar);
    if (text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    // Only an integer written in its plain decimal form becomes a number, so that
    // "007", "1.0" or a 20-digit id keep their text.
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok, 10);
    if (ok && QString::number(number) == text)
        return number;
    return text;
}

QVariant NodeToVariant(const YAML::Node &node)
{
    switch (node.Type()) {
    case YAML::NodeType::Scalar:
        return ScalarToVariant(node.Scalar());
    case YAML::NodeType::Sequence: {
        QVariantList list;
        for (const YAML::Node &element : node)
            list.append(NodeToVariant(element));
        return list;
    }
    case YAML::NodeType::Map: {
        QVariantHash hash;
        for (auto it = node.begin(); it != node.end(); ++it)
            hash.insert(Text(it->first), NodeToVariant(it->second));
        return hash;
    }
    default:
        return {};
    }
}

} // namespace

YamlParser::YamlParser()
    : d(std::make_unique<YamlParserPrivate>())
{
}

YamlParser::~YamlParser() = default;

bool YamlParser::load(QString text)
{
    try {
        d->document = YAML::Load(text.toStdString());
    } catch (const YAML::ParserException &e) {
        qDebug().noquote() << QStringLiteral("YAML Parser Exception: ") + QString::fromStdString(e.what());
        return false;
    }
    d->emittedText = std::move(text);
    d->textPending = false;
    return true;
}

bool YamlParser::preprocess()
{
    const TemplateMap templates = d->collectTemplates();
    YAML::Node result;
    try {
        result = Resolver(templates, d->cancelled).resolve(d->document);
    } catch (const Resolver::Cycle &) {
        qDebug("Failed to preprocess");
        return false;
    } catch (const Resolver::Cancelled &) {
        return false;
    }
    d->document = result;
    d->textPending = true;
    return true;
}

void YamlParser::setCancellationCheck(std::function<bool()> cancelled)
{
    d->cancelled = std::move(cancelled);
}

std::optional<Root> YamlParser::extractRoot()
{
    Root root;
    root.globals = ReadGlobalVars(d->document, "globals");
    root.proxies = ReadNamedNodes<Proxy>(d->document, "proxies", nullptr);
    root.serviceProviders = ReadNamedNodes<ServiceProvider>(d->document, "serviceProviders", nullptr);
    return root;
}

QVariant YamlParser::parse(const QString &text) const
{
    try {
        return NodeToVariant(YAML::Load(text.toStdString()));
    } catch (const YAML::Exception &e) {
        qWarning() << "Failed to parse YAML:" << e.what();
        return {};
    }
}

std::any YamlParser::data()
{
    d->text();
    return d.get();
}

std::shared_ptr<IConfigParser> YamlParser::clone() const
{
    auto copy = std::make_shared<YamlParser>();
    copy->d->emittedText = d->emittedText;
    copy->d->textPending = d->textPending;
    copy->d->document = d->document;
    return copy;
}

const QString &YamlParser::text() const
{
    return d->text();
}

} // namespace ServiceConfig
