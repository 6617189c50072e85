#pragma once

#include "core/common/chat_message.h"
#include "core/common/operation_status.h"
#include "core/config/service_config.h"
#include "core/request_entry.h"
#include "core/config/settings_view.h"

#include <QMap>
#include <QStringList>
#include <QVariantList>

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <optional>

// The decisions of one exchange with the AI service, apart from the wiring
// that carries them out: which request and which template variables, what
// the reply shows, which status the overlay takes and what is reported.
// Nothing here touches a window, the network or the configuration manager.
namespace RequestCycle {

// What a step came to: its value, the status the overlay takes (none leaves
// it as it is) and the critical messages to write, in order.
template <typename T>
struct Outcome
{
    std::optional<T> value;
    std::optional<OperationStatus> status;
    QStringList errors;
};

// What a template sees, made the plain way: QVariant values converted whole
// for each render. The launcher does not render over these (it shows
// CollectMessages' count only): it lends the kept JSON of the record
// (RenderVariables, conversation_json.h), and this plain form is the
// reference that way is checked against, by the tests and the benchmarks.
// The two must give every template the same values.

// The exchanges that reached the templates as "Messages": every one that did
// not fail, oldest first.
QVariantList CollectMessages(const QMap<int, RequestEntry> &entries);

// The launcher's variables over the configuration's globals; a global of the
// same name keeps its place and takes the launcher's value.
void AddRequestVariables(ServiceConfig::RenderingContext &context, const QList<MimeData> &files,
                         const QVariantList &messages, const std::optional<QString> &prompt);
void AddReplyVariables(ServiceConfig::RenderingContext &context, const RequestEntry &entry,
                       const HttpServiceReply &reply, const QVariantList &messages);

// Which variables the templates of one request can read. A template reaches
// a variable only by spelling its name, so a variable whose name no template
// holds need not be made; a template that names one by a computed text
// ("exists") may reach any.
class TemplateReach
{
public:
    explicit TemplateReach(QStringList templates);
    bool mayRead(QStringView name) const;

private:
    QStringList m_templates;
};

// Puts the caller's variables, converted, into data; those the templates
// cannot reach may be left out.
using AddVariables = std::function<void(nlohmann::json &data, const TemplateReach &reach)>;

// The selected request rendered over the attachments, the conversation so
// far and the prompt, converted the plain way (the reference, see above).
Outcome<HttpServiceRequest> CreateRequest(const ServiceConfig::ConstConfigPtr &config,
                                          const ServiceRequestLookUpData &selected, const QList<MimeData> &files,
                                          const QVariantList &messages, const std::optional<QString> &prompt);
// The same over variables the caller converts itself into data, which it
// gets back after the render (to take back what it lent), as the launcher
// does through FindRequest and RenderRequest on its renderer's thread.
Outcome<HttpServiceRequest> CreateRequest(const ServiceConfig::ConstConfigPtr &config,
                                          const ServiceRequestLookUpData &selected, nlohmann::json &data,
                                          const AddVariables &addVariables);

// CreateRequest in its two steps, so that the render can run on another
// thread: the request selected in the configuration (quick, and what fails
// is told at once), then the render, which stops without a result once
// *cancel turns true.
Outcome<ServiceConfig::HttpRequest> FindRequest(const ServiceConfig::ConstConfigPtr &config,
                                                const ServiceRequestLookUpData &selected);
Outcome<HttpServiceRequest> RenderRequest(const ServiceConfig::ConstConfigPtr &config,
                                          const ServiceConfig::HttpRequest &request, nlohmann::json &data,
                                          const AddVariables &addVariables, const std::atomic<bool> *cancel = nullptr);

// The reply rendered with the selector of the request selected now (not the
// one the exchange was sent with), over a context filled the plain way
// (AddReplyVariables: the reference).
Outcome<RenderedReply> CreateServiceReply(const ServiceConfig::ConstConfigPtr &config,
                                          const ServiceRequestLookUpData &selected, const HttpServiceReply &reply,
                                          const std::shared_ptr<ServiceConfig::RenderingContext> &context);
// The same over variables the caller converts itself, as above (the launcher
// renders its replies through RenderReply on its renderer's thread).
Outcome<RenderedReply> CreateServiceReply(const ServiceConfig::ConstConfigPtr &config,
                                          const ServiceRequestLookUpData &selected, const HttpServiceReply &reply,
                                          nlohmann::json &data, const AddVariables &addVariables);
// Its render alone, of the selector FindRequest found (with the reply's
// status when it fails), as RenderRequest above.
Outcome<RenderedReply> RenderReply(const ServiceConfig::ConstConfigPtr &config, const QString &selector,
                                   const HttpServiceReply &reply, nlohmann::json &data,
                                   const AddVariables &addVariables, const std::atomic<bool> *cancel = nullptr);

// The warning for a reply whose selector rendered no text (a refusal, or a
// body the selector's path does not fit): which request, and the start of the
// body, redacted and cut as an error body is. None when there is text.
std::optional<QString> BlankReplyWarning(const RequestEntry &entry, const HttpServiceReply &reply,
                                         const QString &text);

// The chat bubbles of an exchange; the chat page gives them their ids.
ChatMessage UserMessage(const QString &displayText, const QList<MimeData> &files);
ChatMessage ReplyMessage(const RenderedReply &reply);

// What the settings dialog's Ok, Apply or Save does with the service
// configuration, given the one in force (may be null).
enum class ServiceConfigChange {
    Keep,           // unchanged: nothing is published again
    PublishChecked, // the dialog's checked configuration is published
    LoadText,       // the edited text is loaded, and published if it loads
    RefuseEmpty,    // an empty text would drop every service: refused
};
ServiceConfigChange ServiceConfigChangeFor(const SettingsView &view, const ServiceConfig::ConstConfigPtr &current);

// Why the dialog's service configuration text did not load.
QString ServiceConfigFailureText(int reason);

} // namespace RequestCycle
