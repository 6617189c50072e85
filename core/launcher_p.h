// Private to Launcher: for launcher.cpp and tst_launcher only.
#pragma once

#include "core/common/action_type.h"
#include "core/common/chat_message.h"
#include "core/common/operation_status.h"
#include "core/config/app_config.h"
#include "core/config/service_config.h"
#include "core/config/service_proxy.h"
#include "core/attachment_reader.h"
#include "core/conversation_json.h"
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
    void reloadConfig();
    void handleActionTriggered(ActionType action);

    // Requests and replies.
    // Sends once the files chosen before have been read.
    void sendCurrentRequest(int mode, const std::optional<QString> &prompt);
    // Makes and sends the request with the pending attachments as they are;
    // false when no request could be made.
    bool sendWithPendingFiles(int mode, const std::optional<QString> &prompt);
    std::optional<HttpServiceRequest> createRequest(const QList<MimeData> &files,
                                                    const std::optional<QString> &prompt);
    void handleReplyReady(const HttpServiceReply &reply);
    void handleErrorOccurred(const HttpServiceError &error);
    void handleMessageSent(const QString &prompt);
    void handleMessageRemoved(const ChatMessage &message);
    void handleProxySucceeded(const QString &name);
    void handleProxyFailed(const QString &name);
    bool undoLastAction();
    QVariantList collectMessages();
    ChatMessage createUserMessage(const QString &displayText);
    ChatMessage createReplyMessage(const RenderedReply &reply);

    // Attachments.
    void handleFilesChosen(const QStringList &paths);
    void handleFileRead(const QString &path, const std::optional<MimeData> &mime);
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
    // The record as the templates read it, its large parts converted once.
    ConversationJson conversation;
    int requestCounter = 0;
    bool saveAppConfigAfterLoad = false;
    bool saveServiceConfigAfterLoad = false;
    // An edited service configuration text from the settings dialog is being
    // loaded: its failure must reach the status.
    bool loadingEditedServiceConfig = false;
    bool readableKeysChecked = false;
    QString servicesPath;
    QString settingsPath;
    QList<MimeData> pendingFiles;
    // Reads chosen files off the GUI thread; their attachments join
    // pendingFiles when read, and a screenshot or a send that comes after
    // them waits there for them.
    AttachmentReader attachmentReader;

private:
    void setStatus(OperationStatus status);
    void markFailed(RequestEntry &entry, bool report);
};
