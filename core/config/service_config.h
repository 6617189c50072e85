#pragma once

#include "core/config/service_proxy.h"

#include <QByteArray>
#include <QDebug>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <nlohmann/json_fwd.hpp>
#include <tsl/ordered_map.h>

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Names one configured request: provider, service and request, the map keys
// under which they sit in the service configuration.
struct ServiceRequestLookUpData
{
    QString providerName;
    QString serviceName;
    QString requestName;

    // "provider > service > request"
    QString toString() const;

    friend bool operator==(const ServiceRequestLookUpData &, const ServiceRequestLookUpData &) = default;
};
Q_DECLARE_METATYPE(ServiceRequestLookUpData)

QDebug operator<<(QDebug debug, const ServiceRequestLookUpData &data);

namespace ServiceConfig {

// Named children keep the order of the YAML text.
template <typename T>
using OrderedMap = tsl::ordered_map<QString, T>;

struct BaseNode
{
    QString name;

    virtual ~BaseNode() = default;
};

struct GlobalVar : BaseNode
{
    // The YAML text until the globals are rendered, then any JSON-like value.
    QVariant value;
    // The file wrote the value as a string (quoted, a block scalar, or built by
    // "++append++" or "++prepend++"), whatever it reads as once rendered: under
    // a credential's name, '12345678' is a secret where a plain 2000 is a count.
    bool quoted = false;
};

using Variables = OrderedMap<GlobalVar>;

// What a configuration's globals and proxies may print together, and what its
// globals may hold as values. Each global sees the ones before it, so a few
// lines that each print the one before twice would double at every line; and
// a short loop prints JSON of millions of values, each a QVariant once read.
// Real globals (keys, prompts) hold kilobytes and a handful of values; the
// last global's text is held in some six copies while it is rendered and
// read, so this keeps the stage within a few hundred MB.
inline constexpr size_t kMaxGlobalsText = size_t(32) << 20;
inline constexpr size_t kMaxGlobalValues = size_t(256) << 10;

struct Proxy : BaseNode
{
    QString endpoint;
};

struct Request : BaseNode
{
    QString selector;
};

struct Reply : BaseNode
{
    QString selector;
};

struct Display : BaseNode
{
    Request request;
    Reply reply;
};

// Every text field is an unrendered template.
struct HttpRequest : BaseNode
{
    QString url;
    QString headers;
    QString body;
    QString method;
    QString enabled;
    QString useProxies;
    QString ignoreSslErrors;
    Display display;
};

struct Service : BaseNode
{
    QString baseUrl;
    OrderedMap<HttpRequest> requests;
};

struct ServiceProvider : BaseNode
{
    OrderedMap<Service> services;
};

struct Root : BaseNode
{
    Variables globals;
    OrderedMap<Proxy> proxies;
    OrderedMap<ServiceProvider> serviceProviders;
};

// Reads service-configuration text into the model.
class IConfigParser
{
public:
    virtual ~IConfigParser() = default;
    virtual bool load(QString text) = 0;
    virtual bool preprocess() = 0;
    // Asked now and then during preprocessing; once it answers true, preprocessing
    // stops and fails. An empty function is never asked.
    virtual void setCancellationCheck(std::function<bool()> cancelled) { (void)cancelled; }
    virtual std::optional<Root> extractRoot() = 0;
    // A standalone text in the parser's language as a QVariant.
    virtual QVariant parse(const QString &text) const = 0;
    // The parser's own state; the concrete parser documents what it holds.
    virtual std::any data() = 0;
    virtual std::shared_ptr<IConfigParser> clone() const = 0;
};

// Renders the templates of a configuration.
class ITemplateEngine
{
public:
    virtual ~ITemplateEngine() = default;
    virtual bool initialize() = 0;
    virtual std::optional<QString> render(const QString &templ, const Variables &variables) = 0;
    virtual std::optional<QString> render(const QString &templ, const QString &jsonData,
                                          const Variables &variables) = 0;
    virtual QVariant parseJson(const QString &text) = 0;
    virtual std::shared_ptr<ITemplateEngine> clone() = 0;
    // Renders over variables already converted to JSON, so that several templates
    // of one request share a single conversion of large attachments. The result
    // is UTF-8; sizeHint is the output size expected, to spare regrowing a
    // body of megabytes. Once *cancel turns true (from any thread) the render
    // soon ends without a result, and says nothing: nobody waits for it.
    virtual std::optional<QByteArray> renderJson(const QString &templ, const nlohmann::json &data,
                                                 size_t sizeHint = 0, const std::atomic<bool> *cancel = nullptr) = 0;
    // The renders of a load's globals and proxies, from beginLoad() to
    // endLoad(), count their work together against the limits of one render
    // (its steps and built values), and print and build at most textBytes of
    // text in all: far below what a request body may need, so that neither a
    // template printing without end nor many templates that each loop long
    // hold the load up.
    virtual void beginLoad(size_t textBytes) { (void)textBytes; }
    virtual void endLoad() {}
};

// What one template sees: the configuration's rendered globals plus the
// caller's own variables (a caller's entry replaces a global of the same name).
struct RenderingContext
{
    std::shared_ptr<ITemplateEngine> renderer;
    std::shared_ptr<IConfigParser> parser;
    Variables variables;
    // Where the renders are called off, when someone may (ITemplateEngine::renderJson).
    const std::atomic<bool> *cancel = nullptr;

    // Adds or replaces a variable, keeping the place of a replaced one.
    void setVariable(const QString &name, const QVariant &value);
};

class ConfigPrivate;

class Config
{
public:
    static std::shared_ptr<Config> create(std::shared_ptr<IConfigParser> parser,
                                          std::shared_ptr<ITemplateEngine> renderer,
                                          std::optional<QString> path = std::nullopt);
    ~Config();

    Config(const Config &) = delete;
    Config &operator=(const Config &) = delete;

    std::shared_ptr<Config> clone() const;

    bool resolve();
    // Both ask `cancelled` before each global or proxy and fail once it
    // answers true; an empty function is never asked.
    bool renderGlobalVariables(const std::function<bool()> &cancelled = {});
    bool renderProxies(const std::function<bool()> &cancelled = {});
    bool collectRequestsLookUpData();

    std::shared_ptr<RenderingContext> createRenderingContext() const;
    std::optional<HttpRequest> findRequest(const ServiceRequestLookUpData &data) const;

    const QString &path() const;
    void setPath(const QString &path);
    const QString &rawData() const;
    void setRawData(const QString &data);
    const std::shared_ptr<IConfigParser> &parser() const;
    const std::shared_ptr<ITemplateEngine> &renderer() const;
    const std::optional<Root> &root() const;
    const QList<ServiceProxy> &proxies() const;
    QList<ServiceRequestLookUpData> requestsLookUpData() const;

private:
    Config();

    std::unique_ptr<ConfigPrivate> d;
};

using ConfigPtr = std::shared_ptr<Config>;
using ConstConfigPtr = std::shared_ptr<const Config>;

} // namespace ServiceConfig

Q_DECLARE_METATYPE(ServiceConfig::ConstConfigPtr)
