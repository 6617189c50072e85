// Private to Launcher: for launcher.cpp and tst_launcher only.
#pragma once

#include "core/common/action_type.h"
#include "core/common/chat_message.h"
#include "core/common/operation_status.h"
#include "core/config/app_config.h"
#include "core/config/service_config.h"
#include "core/config/service_proxy.h"
#include "core/attachment_reader.h"
#include "core/conversation_renderer.h"
#include "core/log/log_component.h"
#include "core/mime_data.h"
#include "core/request_entry.h"
#include "core/config/settings_view.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <memory>
#include <optional>

class HttpApiController;
class MarkdownViewer;
struct HttpServiceError;
struct HttpServiceReply;

// The proxies of the list that are switched on, in order.
QList<ServiceProxy> EnabledProxies(const QList<ServiceProxy> &proxies);

// The launcher's state and handlers: the conversation record, the pending
// attachments, and what happens on every signal the core listens to.
class LauncherPrivate : public QObject
{
public:
    explicit LauncherPrivate(QObject *parent);
    ~LauncherPrivate() override;

    // Configuration.
    void handleAppConfigLoaded(const AppConfig::ConstConfigPtr &config);
    void handleServiceConfigLoaded(const ServiceConfig::ConstConfigPtr &config);
    void handleServiceConfigFailed(int reason);
    // Says in every log sink what start-up found wrong with the settings
    // file: that it could not be read.
    void reportStartUpFindings();
    // Says once, for the first configuration read from services.yaml, when
    // the file gives keys to its globals and other users can read it.
    void reportReadableKeys(const ServiceConfig::Config &config);
    void handleSettingsOk(const SettingsView &view);
    void handleSettingsApply(const SettingsView &view);
    void handleSettingsSave(const SettingsView &view);
    void handleSettingsCancel();
    // Publishes what the dialog handed out; Apply, Ok and Save share it.
    void applySettings(const SettingsView &view);
    // Writes the service configuration in force; the reason, also shown in
    // the settings dialog, when it could not be written.
    std::optional<QString> writeServiceConfig();
    void reloadConfig();
    void handleActionTriggered(ActionType action);

    // Requests and replies. Sends go out one after another, in the order the
    // user made them, and each one carries those before it. A send waits for
    // the files chosen before it to be read and for a reply being rendered to
    // be shown (both go with it), and for the sends before it to go out; then
    // its request is rendered on the renderer's thread, sent and recorded.
    // Undo can call it off at each of these stages.
    void sendCurrentRequest(int mode, const std::optional<QString> &prompt);
    void handleRequestRendered(quint64 render, const RequestCycle::Outcome<HttpServiceRequest> &outcome);
    void handleReplyReady(const HttpServiceReply &reply);
    void handleReplyRendered(quint64 render, const RequestCycle::Outcome<RenderedReply> &outcome);
    void handleErrorOccurred(const HttpServiceError &error);
    void handleMessageSent(const QString &prompt);
    void handleMessageRemoved(const ChatMessage &message);
    void handleProxySucceeded(const QString &name);
    void handleProxyFailed(const QString &name);
    bool undoLastAction();
    // Calls off the latest send that has not gone out; false when none.
    bool cancelSendUnderWay();
    // The record as "Messages" shows it, without the sent bodies: the
    // renderer keeps those, on its thread.
    QVariantList collectMessages();
    ChatMessage createUserMessage(const QString &displayText, const QList<MimeData> &files);
    ChatMessage createReplyMessage(const RenderedReply &reply);

    // Attachments.
    void handleFilesChosen(const QStringList &paths);
    void handleFileRead(const QString &path, const std::optional<MimeData> &mime);
    void handleAttachmentReady(const MimeData &mime);
    void handleScreenshotReady(const QPixmap &screenshot);
    void handleScreenshotPreviewClicked(int index);
    void handleFileMenuItemClicked(const QString &name);
    void addScreenshot(const QPixmap &screenshot);
    void addMimeData(const MimeData &mime);
    bool removeMimeData(int index);

    MarkdownViewer *viewer = nullptr;
    HttpApiController *apiController = nullptr;
    std::unique_ptr<ILogComponent> consoleLogComponent;
    std::unique_ptr<ILogComponent> fileLogComponent;
    QMap<int, RequestEntry> entries;
    // Renders requests and replies off the GUI thread, over the record as the
    // templates read it, its sent bodies converted once and kept there.
    ConversationRenderer renderer;
    // A send that has not gone out yet.
    struct PendingSend
    {
        int mode = 0;
        std::optional<QString> prompt;
        // What the status goes back to when no request can be made.
        OperationStatus statusBefore = OperationStatus::Idle;
        // The files given to the reader before the send (AttachmentReader::mark).
        quint64 reads = 0;
        // Once its render has started: the render, and the attachments it
        // is rendered with, which go with the request.
        quint64 render = 0;
        QList<MimeData> files;
    };
    // The sends under way, oldest first; only the first is ever rendered.
    QList<PendingSend> sends;
    // The reply being rendered (its exchange is in flight until it is shown).
    struct ReplyRender
    {
        quint64 render = 0;
        HttpServiceReply reply;
    };
    std::optional<ReplyRender> replyRender;
    int requestCounter = 0;
    bool saveAppConfigAfterLoad = false;
    bool saveServiceConfigAfterLoad = false;
    // The last write of services.yaml a Save asked for failed: the next Save
    // writes the configuration in force even when its text is unchanged.
    bool serviceConfigUnwritten = false;
    // An edited service configuration text from the settings dialog is being
    // loaded: its failure must reach the status.
    bool loadingEditedServiceConfig = false;
    bool readableKeysChecked = false;
    QString servicesPath;
    QString settingsPath;
    QList<MimeData> pendingFiles;
    // Reads chosen files off the GUI thread; their attachments join
    // pendingFiles when read, and a screenshot taken after them waits there
    // for them.
    AttachmentReader attachmentReader;

private:
    void setStatus(OperationStatus status);
    void markFailed(RequestEntry &entry, bool report);
    // Reports a request that could not be made; the status goes back to
    // statusBefore unless the failed step gives one.
    void requestNotMade(std::optional<OperationStatus> status, OperationStatus statusBefore);
    // Starts rendering the first send waiting when nothing holds it any more.
    void advanceSends();
    // Starts rendering the first send; false when its request cannot be found.
    bool renderFirstSend();
    // Sends the request just rendered and records its exchange.
    void sendRendered(const PendingSend &pending, HttpServiceRequest request);
    // Calls off the reply being rendered, as undo calls off a request in
    // flight; false when none is.
    bool cancelReplyRender();
};
