/*
 * Turns each step of one exchange into a value the caller acts on: the request looked up and then
 * rendered over variables the caller builds, the reply rendered with a selector, the chat bubbles,
 * and the settings dialog's decision on the service configuration. Each step returns an Outcome
 * whose status stays unset unless the step decides one. FindRequest runs before RenderRequest, and
 * TemplateReach lets the caller's AddVariables skip conversions no template could read.
 */
#include "core/request_cycle.h"

#include "core/log/secrets/log_secrets.h"
#include "core/config/request_renderer.h"
#include "core/config_manager.h"

#include <algorithm>

namespace RequestCycle {

// QMap iterates in ascending key order, so ids 1, 2 (failed) and 3 give two elements, for 1 and
// then 3.
QVariantList CollectMessages(const QMap<int, RequestEntry> &entries)
{
    QVariantList messages;
    for (const RequestEntry &entry : entries) {
        if (!entry.failed)
            messages.append(RequestEntryToVariant(entry));
    }
    return messages;
}

TemplateReach::TemplateReach(QStringList templates)
    : m_templates(std::move(templates))
{
}

bool TemplateReach::mayRead(QStringView name) const
{
    return std::any_of(m_templates.cbegin(), m_templates.cend(), [name](const QString &templ) {
        // This is a plain substring test, so it errs towards making a variable: "Id" is also found
        // inside "Hidden", and a template with "exists" anywhere in it makes every name readable.
        return templ.contains(name) || templ.contains(u"exists");
    });
}

Outcome<ServiceConfig::HttpRequest> FindRequest(const ServiceConfig::ConstConfigPtr &config,
                                                const ServiceRequestLookUpData &selected)
{
    Outcome<ServiceConfig::HttpRequest> outcome;
    if (!config) {
        outcome.errors << QStringLiteral("Cannot create request with an empty config");
        outcome.status = OperationStatus::Failed;
        return outcome;
    }
    outcome.value = config->findRequest(selected);
    // A lookup miss adds an error but sets no status, unlike the null config above, so the overlay
    // keeps its status.
    if (!outcome.value)
        outcome.errors << QStringLiteral("Failed to find http request. Try reloading config (Ctr+R)");
    return outcome;
}

Outcome<HttpServiceRequest> RenderRequest(const ServiceConfig::ConstConfigPtr &config,
                                          const ServiceConfig::HttpRequest &request, nlohmann::json &data,
                                          const AddVariables &addVariables, const std::atomic<bool> *cancel)
{
    Outcome<HttpServiceRequest> outcome;
    // Expects a non-null config, the same condition FindRequest already required.
    const std::shared_ptr<ServiceConfig::RenderingContext> context = config->createRenderingContext();
    if (!context) {
        outcome.errors << QStringLiteral("Cannot render the request: the configuration gave no rendering context");
        outcome.status = OperationStatus::Failed;
        return outcome;
    }
    context->cancel = cancel;
    // Every template text of the request goes into the reach, the two flags included, so a
    // variable named in any one of them is still made.
    addVariables(data, TemplateReach({request.url, request.method, request.headers, request.body,
                                      request.ignoreSslErrors, request.useProxies,
                                      request.display.request.selector}));
    outcome.value = ServiceConfig::RenderHttpRequest(request, *context, data);
    return outcome;
}

Outcome<RenderedReply> RenderReply(const ServiceConfig::ConstConfigPtr &config, const QString &selector,
                                   const HttpServiceReply &reply, nlohmann::json &data,
                                   const AddVariables &addVariables, const std::atomic<bool> *cancel)
{
    Outcome<RenderedReply> outcome;
    // Starts as Failed so that each early return reports failure.
    outcome.status = OperationStatus::Failed;
    const std::shared_ptr<ServiceConfig::RenderingContext> context = config->createRenderingContext();
    if (!context) {
        outcome.errors << QStringLiteral("Cannot render the reply: the configuration gave no rendering context");
        return outcome;
    }
    context->cancel = cancel;
    addVariables(data, TemplateReach({selector}));
    const std::optional<QString> text = ServiceConfig::RenderTemplate(selector, *context, data);
    if (!text) {
        outcome.errors << QStringLiteral("Failed to render http reply. Change the configuration");
        return outcome;
    }
    outcome.value = RenderedReply{reply.statusCode, *text};
    outcome.status.reset(); // the caller shows the reply first, then reports success
    return outcome;
}

std::optional<QString> BlankReplyWarning(const RequestEntry &entry, const HttpServiceReply &reply,
                                         const QString &text)
{
    // Looked at where it is: a copy of a reply of tens of MiB would hold up the GUI thread.
    if (!std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    return QStringLiteral("Request %1 (%2): the reply (HTTP %3) holds no text for its selector, the answer is empty. "
                          "Reply body: %4")
        .arg(QString::number(entry.id), entry.request.name, QString::number(reply.statusCode),
             LogSecrets::instance().excerpt(reply.body, HttpApiController::kLoggedErrorBodySize));
}

ChatMessage UserMessage(const QString &displayText, const QList<MimeData> &files)
{
    ChatMessage message;
    message.text = displayText;
    // An alpha of 25 out of 255 keeps the user bubble a faint blue; a file without an icon shows
    // no attachment.
    message.color = QColor(0, 120, 215, 25);
    message.role = ChatMessage::Role_User;
    for (const MimeData &mime : files) {
        if (mime.icon)
            message.attachments.append(ChatAttachment{*mime.icon, mime.sourceName, false});
    }
    message.time = QDateTime::currentDateTime();
    return message;
}

ChatMessage ReplyMessage(const RenderedReply &reply)
{
    ChatMessage message;
    message.text = reply.text;
    message.color = QColor(50, 50, 50, 10);
    message.role = ChatMessage::Role_Reply;
    message.time = QDateTime::currentDateTime();
    return message;
}

ServiceConfigChange ServiceConfigChangeFor(const SettingsView &view, const ServiceConfig::ConstConfigPtr &current)
{
    // A null current configuration differs from any text, so whichever view is present first
    // always yields a change.
    const auto differs = [&](const QString &text) { return !current || text != current->rawData(); };
    const auto publishable = [](const QString &text) { return !text.trimmed().isEmpty(); };

    // The checked configuration wins over the raw text; the raw text decides only when there is no
    // checked one or it matches the current one. For example, a checked one equal to the current
    // one and a raw text edited to "  " gives RefuseEmpty.
    if (view.serviceConfig && differs(view.serviceConfig->rawData()))
        return publishable(view.serviceConfig->rawData()) ? ServiceConfigChange::PublishChecked
                                                          : ServiceConfigChange::RefuseEmpty;
    if (view.serviceConfigRaw && differs(*view.serviceConfigRaw))
        return publishable(*view.serviceConfigRaw) ? ServiceConfigChange::LoadText : ServiceConfigChange::RefuseEmpty;
    return ServiceConfigChange::Keep;
}

QString ServiceConfigFailureText(int reason)
{
    switch (reason) {
    case ConfigManager::Reason_WrongArgument:
        return QStringLiteral("wrong argument");
    case ConfigManager::Reason_ConfigNotSet:
        return QStringLiteral("the text gives no valid configuration");
    case ConfigManager::Reason_AlreadyLoading:
        return QStringLiteral("another load is running");
    case ConfigManager::Reason_Canceled:
        return QStringLiteral("the load was cancelled");
    case ConfigManager::Reason_ExceptionRaised:
        return QStringLiteral("the text is not valid YAML");
    // Any other reason code, including those this switch does not name, falls here.
    default:
        // The loader has logged what in the text is wrong.
        return QStringLiteral("the text is not a valid service configuration");
    }
}

} // namespace RequestCycle
