#include "core/config/yaml_parser.h"
#include "core/config/yaml_parser_p.h"

#include <QDebug>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>

#include <yaml-cpp/yaml.h>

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

// Results share unchanged subtrees with their sources; nothing here changes a
// node in place, so sharing is safe.
YAML::Node YamlParserPrivate::resolveNode(const YAML::Node &node)
{
    if (cycle || !node.IsMap())
        return node;

    if (Has(node, "extends")) {
        const QString name = Text(Child(node, "extends"));
        YAML::Node base;
        if (const auto it = templates.find(name); it != templates.end()) {
            if (chain.contains(name)) {
                cycle = true;
                return {};
            }
            chain.append(name);
            base = resolveNode(it->second);
            chain.removeLast();
            if (cycle)
                return {};
        }
        return mergeNodes(base, node);
    }

    // A subtree that inherits nothing is kept as it is: rebuilding it would only
    // cost allocations (the library merges node stores on every insertion).
    std::vector<std::pair<YAML::Node, YAML::Node>> entries;
    bool changed = false;
    for (auto it = node.begin(); it != node.end(); ++it) {
        const YAML::Node value = it->second;
        YAML::Node resolved = value;
        if (value.IsMap()) {
            resolved.reset(resolveNode(value));
        } else if (value.IsSequence()) {
            std::vector<YAML::Node> elements;
            bool elementChanged = false;
            for (const YAML::Node &element : value) {
                elements.push_back(resolveNode(element));
                elementChanged = elementChanged || !elements.back().is(element);
            }
            if (elementChanged) {
                resolved.reset(YAML::Node(YAML::NodeType::Sequence));
                for (const YAML::Node &element : elements)
                    resolved.push_back(element);
            }
        }
        if (cycle)
            return {};
        changed = changed || !resolved.is(value);
        entries.emplace_back(it->first, resolved);
    }
    if (!changed)
        return node;
    YAML::Node result(YAML::NodeType::Map);
    for (const auto &[key, value] : entries)
        result.force_insert(key, value);
    return result;
}

YAML::Node YamlParserPrivate::mergeNodes(const YAML::Node &base, const YAML::Node &overlay)
{
    if (!overlay.IsDefined())
        return base;
    if (base.IsScalar() && overlay.IsScalar())
        return mergeScalars(base, overlay);
    if (!base.IsMap() || !overlay.IsMap())
        return overlay;

    // Keys of the base keep their places; keys only the overlay has follow.
    std::vector<std::pair<YAML::Node, YAML::Node>> entries;
    QStringList keys;
    for (auto it = base.begin(); it != base.end(); ++it) {
        entries.emplace_back(it->first, it->second);
        keys.append(Text(it->first));
    }
    for (auto it = overlay.begin(); it != overlay.end(); ++it) {
        const YAML::Node value = it->second;
        const qsizetype index = keys.indexOf(Text(it->first));
        if (index < 0) {
            entries.emplace_back(it->first, value);
            keys.append(Text(it->first));
            continue;
        }
        YAML::Node &current = entries[size_t(index)].second;
        // reset() rebinds the handle; assignment would rewrite the shared node.
        if (current.IsMap() && value.IsMap())
            current.reset(mergeNodes(current, value));
        else if (current.IsSequence() && value.IsSequence())
            current.reset(mergeSequences(current, value));
        else if (current.IsScalar() && value.IsScalar())
            current.reset(mergeScalars(current, value));
        else
            current.reset(value);
        if (cycle)
            return {};
    }

    YAML::Node result(YAML::NodeType::Map);
    for (const auto &[key, value] : entries)
        result.force_insert(key, value);
    return result;
}

YAML::Node YamlParserPrivate::mergeSequences(const YAML::Node &base, const YAML::Node &overlay)
{
    std::vector<YAML::Node> elements(base.begin(), base.end());
    for (const YAML::Node &element : overlay) {
        const YAML::Node resolved = resolveNode(element);
        if (cycle)
            return {};
        // Elements match by their "name"; the first match takes the overlay.
        // Only maps have names: subscripting a scalar element would throw.
        auto match = elements.end();
        if (Has(element, "name")) {
            const QString text = Text(Child(element, "name"));
            for (auto it = elements.begin(); it != elements.end(); ++it) {
                if (Has(*it, "name") && Text(Child(*it, "name")) == text) {
                    match = it;
                    break;
                }
            }
        }
        if (match == elements.end()) {
            elements.push_back(resolved);
        } else {
            match->reset(mergeNodes(*match, resolved));
        }
    }
    YAML::Node result(YAML::NodeType::Sequence);
    for (const YAML::Node &element : elements)
        result.push_back(element);
    return result;
}

YAML::Node YamlParserPrivate::mergeScalars(const YAML::Node &base, const YAML::Node &overlay)
{
    static const std::string append = "++append++";
    static const std::string prepend = "++prepend++";
    const std::string &baseText = base.Scalar();
    const std::string &text = overlay.Scalar();
    if (text.starts_with(append))
        return YAML::Node(baseText + text.substr(append.size()));
    if (text.starts_with(prepend))
        return YAML::Node(text.substr(prepend.size()) + baseText);
    return overlay;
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
    d->templates = d->collectTemplates();
    d->chain.clear();
    d->cycle = false;
    const YAML::Node result = d->resolveNode(d->document);
    d->templates.clear();
    d->chain.clear();
    if (d->cycle || !result.IsDefined()) {
        qDebug("Failed to preprocess");
        return false;
    }
    d->document = result;
    d->textPending = true;
    return true;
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
