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

// The exchanges that reach the templates as "Messages": every one that did
// not fail, oldest first, in their QVariant form. The launcher renders over
// the record's kept JSON instead (RenderVariables, conversation_json.h),
// which holds the same values.
QVariantList CollectMessages(const QMap<int, RequestEntry> &entries);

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

// A request is made in two steps, so that the render can run on another
// thread: the request selected in the configuration (quick, and what fails
// is told at once), then the render over the attachments, the conversation
// so far and the prompt, which the caller converts itself into data (and
// gets back after the render, to take back what it lent). The render stops
// without a result once *cancel turns true.
Outcome<ServiceConfig::HttpRequest> FindRequest(const ServiceConfig::ConstConfigPtr &config,
                                                const ServiceRequestLookUpData &selected);
Outcome<HttpServiceRequest> RenderRequest(const ServiceConfig::ConstConfigPtr &config,
                                          const ServiceConfig::HttpRequest &request, nlohmann::json &data,
                                          const AddVariables &addVariables, const std::atomic<bool> *cancel = nullptr);

// The reply rendered with the selector of the request selected now (not the
// one the exchange was sent with: the caller finds it with FindRequest), over
// variables the caller converts itself, as above; with the reply's status
// when it fails.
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
