/*
 * Holds a loaded service configuration and carries it through its stages. resolve takes the model
 * from the parser, renderGlobalVariables renders the globals in order, renderProxies turns proxy
 * templates into QNetworkProxy entries, and collectRequestsLookUpData lists the path of each
 * request. Each stage after resolve refuses to run until a root exists. All state sits in
 * ConfigPrivate behind d, and clone copies the model while giving the copy its own parser and
 * engine. Credentials in the globals go to LogSecrets at resolve and again as each global renders,
 * so the log knows them before anything can print them.
 */
#include "core/config/service_config.h"
#include "core/config/service_config_p.h"

#include "core/config/inja_renderer.h"
#include "core/config/proxy_endpoint.h"
#include "core/config/request_renderer.h"
#include "core/common/credential_leaves.h"
#include "core/log/secrets/log_secrets.h"

#include <nlohmann/json.hpp>

QString ServiceRequestLookUpData::toString() const
{
    // For example, provider "p", service "s" and request "r" give "p > s > r".
    return providerName + QStringLiteral(" > ") + serviceName + QStringLiteral(" > ") + requestName;
}

QDebug operator<<(QDebug debug, const ServiceRequestLookUpData &data)
{
    // The saver restores the stream's spacing once this returns, so nospace affects only this
    // item.
    const QDebugStateSaver saver(debug);
    debug.nospace() << data.toString();
    return debug;
}

namespace ServiceConfig {

void RenderingContext::setVariable(const QString &name, const QVariant &value)
{
    GlobalVar var;
    var.name = name;
    var.value = value;
    // The new GlobalVar has quoted set to false, so replacing a global also drops its quoted flag;
    // insert_or_assign keeps the replaced entry's position.
    variables.insert_or_assign(name, std::move(var));
}

Config::Config()
    : d(std::make_unique<ConfigPrivate>())
{
}

// Defined here, where ConfigPrivate is complete, because unique_ptr needs the full type to destroy
// it.
Config::~Config() = default;

std::shared_ptr<Config> Config::create(std::shared_ptr<IConfigParser> parser,
                                       std::shared_ptr<ITemplateEngine> renderer,
                                       std::optional<QString> path)
{
    // The constructor is private, so std::make_shared cannot reach it and plain new is used
    // instead.
    std::shared_ptr<Config> config(new Config);
    config->d->parser = std::move(parser);
    config->d->renderer = std::move(renderer);
    if (path)
        config->d->path = *path;
    return config;
}

std::shared_ptr<Config> Config::clone() const
{
    std::shared_ptr<Config> copy(new Config);
    copy->d->path = d->path;
    copy->d->rawData = d->rawData;
    copy->d->root = d->root;
    copy->d->proxies = d->proxies;
    copy->d->requestsLookUpData = d->requestsLookUpData;
    // A clone shares no parser or engine with its source: it gets its own copy of each, or none
    // where the source had none.
    if (d->parser)
        copy->d->parser = d->parser->clone();
    if (d->renderer)
        copy->d->renderer = d->renderer->clone();
    return copy;
}

bool Config::resolve()
{
    if (!d->parser) {
        qDebug("Have no parser in config");
        return false;
    }
    if (!d->renderer) {
        qDebug("Have no renderer in config");
        return false;
    }
    std::optional<Root> root = d->parser->extractRoot();
    if (!root) {
        qDebug("Parser failed to extract raw data");
        return false;
    }
    // The globals as inheritance and appending made them.
    LogSecrets::instance().addConfigurationSecrets(ForTheLog(CredentialValues(root->globals)));
    // The root is stored only after its credentials are registered; a failed extraction returns
    // earlier and leaves any previous root in place.
    d->root = std::move(root);
    return true;
}

std::shared_ptr<RenderingContext> Config::createRenderingContext() const
{
    // Needs a resolved root plus both a parser and an engine, and otherwise returns none; the
    // context starts with a copy of the root's current globals.
    if (!d->root || !d->parser || !d->renderer)
        return nullptr;
    auto context = std::make_shared<RenderingContext>();
    context->renderer = d->renderer;
    context->parser = d->parser;
    context->variables = d->root->globals;
    return context;
}

bool Config::renderGlobalVariables(const std::function<bool()> &cancelled)
{
    qDebug("Started rendering global variables");
    if (!d->root) {
        qDebug("Cannot render global variables before resolving config");
        return false;
    }
    const std::shared_ptr<RenderingContext> context = createRenderingContext();
    if (!context) {
        qDebug("Failed to create rendering context");
        return false;
    }
    // Each global sees the ones before it rendered. The variables are converted
    // once and each rendered global replaces its own entry, so a render costs
    // what its template costs, not what all the globals do. Values are never
    // logged: globals hold API keys.
    nlohmann::json data = VariablesToJson(context->variables);
    // A running count of JSON values across all rendered globals; with kMaxGlobalValues at 256 <<
    // 10, reaching the 262,145th value fails the whole render.
    size_t values = 0;
    for (const auto &[name, var] : d->root->globals) {
        if (cancelled && cancelled())
            return false;
        std::optional<GlobalVar> rendered = RenderGlobalVar(var, *context, data);
        if (!rendered) {
            qDebug().noquote() << QStringLiteral("Failed to render %1 variables").arg(name);
            return false;
        }
        nlohmann::json value = VariantToJson(rendered->value);
        values += MeasureJson(value).values;
        if (values > kMaxGlobalValues) {
            qWarning().noquote() << QStringLiteral("Failed to render global variables: with %1 they hold more than "
                                                   "%2 values, the most a configuration's globals may hold")
                                        .arg(name)
                                        .arg(kMaxGlobalValues);
            return false;
        }
        // Known to the log before anything can quote it.
        const QStringList secrets = CredentialLeaves::ofGlobal(name, rendered->value, rendered->quoted);
        // Registered only when ofGlobal finds any, and before the global enters data or the
        // context.
        if (!secrets.isEmpty())
            LogSecrets::instance().addConfigurationSecrets(ForTheLog(secrets));
        qDebug().noquote() << QStringLiteral("Rendered %1 variable").arg(name);
        data[name.toStdString()] = std::move(value);
        context->variables.insert_or_assign(name, std::move(*rendered));
    }
    // Only a full pass replaces the root's globals; any early return leaves them as resolve left
    // them.
    d->root->globals = std::move(context->variables);
    return true;
}

bool Config::renderProxies(const std::function<bool()> &cancelled)
{
    if (!d->root) {
        qDebug("Cannot render proxies before resolving config");
        return false;
    }
    const std::shared_ptr<RenderingContext> context = createRenderingContext();
    if (!context) {
        qDebug("Failed to create rendering context");
        return false;
    }
    // One conversion of the globals serves every proxy.
    const nlohmann::json data = VariablesToJson(context->variables);
    QList<ServiceProxy> proxies;
    for (const auto &[name, proxy] : d->root->proxies) {
        if (cancelled && cancelled())
            return false;
        // Every proxy renders over the same globals data, and a failed render fails the whole
        // call.
        const std::optional<QByteArray> endpoint = d->renderer->renderJson(proxy.endpoint, data);
        if (!endpoint) {
            qDebug().noquote() << QStringLiteral("Failed to render proxy %1").arg(name);
            return false;
        }
        // Nothing sends through these proxies; the flags only need fixed values.
        ServiceProxy entry;
        entry.name = name;
        entry.enabled = true;
        // When ParseProxyEndpoint refuses the text (it logs a warning), the entry's proxy stays
        // default-constructed and the entry is still listed under its name.
        if (const std::optional<QNetworkProxy> parsed = ParseProxyEndpoint(QString::fromUtf8(*endpoint)))
            entry.proxy = *parsed;
        proxies.append(entry);
    }
    // The list is replaced only after every proxy has rendered, so a cancelled or failed call
    // keeps the previous list.
    d->proxies = std::move(proxies);
    return true;
}

bool Config::collectRequestsLookUpData()
{
    if (!d->root) {
        qDebug("Cannot collect requests look up data before resolving config");
        return false;
    }
    // Visits providers, services and requests in the order the YAML gave them, and appends to
    // whatever the list already holds.
    for (const auto &[providerName, provider] : d->root->serviceProviders)
        for (const auto &[serviceName, service] : provider.services)
            for (const auto &[requestName, request] : service.requests)
                d->requestsLookUpData.append({providerName, serviceName, requestName});
    return true;
}

std::optional<HttpRequest> Config::findRequest(const ServiceRequestLookUpData &data) const
{
    if (!d->root) {
        qCritical("Cannot find request as there's no root (config is not properly parsed)");
        return std::nullopt;
    }
    // Each level is looked up by name, and the first one missing is named in the log.
    const auto provider = d->root->serviceProviders.find(data.providerName);
    if (provider == d->root->serviceProviders.end()) {
        qCritical().noquote() << QStringLiteral("Failed to find service provider ") + data.providerName;
        return std::nullopt;
    }
    const auto service = provider->second.services.find(data.serviceName);
    if (service == provider->second.services.end()) {
        qCritical().noquote() << QStringLiteral("Failed to find service ") + data.serviceName;
        return std::nullopt;
    }
    const auto request = service->second.requests.find(data.requestName);
    if (request == service->second.requests.end()) {
        qCritical().noquote() << QStringLiteral("Failed to find request ") + data.requestName;
        return std::nullopt;
    }
    // Returns a copy of the unrendered request.
    return request->second;
}

const QString &Config::path() const
{
    return d->path;
}

void Config::setPath(const QString &path)
{
    d->path = path;
}

const QString &Config::rawData() const
{
    return d->rawData;
}

void Config::setRawData(const QString &data)
{
    d->rawData = data;
}

const std::shared_ptr<IConfigParser> &Config::parser() const
{
    return d->parser;
}

const std::shared_ptr<ITemplateEngine> &Config::renderer() const
{
    return d->renderer;
}

const std::optional<Root> &Config::root() const
{
    return d->root;
}

const QList<ServiceProxy> &Config::proxies() const
{
    return d->proxies;
}

// Returned by value, unlike the other accessors, which hand out references into d.
QList<ServiceRequestLookUpData> Config::requestsLookUpData() const
{
    return d->requestsLookUpData;
}

} // namespace ServiceConfig
