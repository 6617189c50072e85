#pragma once

#include "core/common/action_type.h"
#include "core/common/chat_message.h"
#include "core/common/optional_ref.h"
#include "core/common/operation_status.h"
#include "core/config/service_config.h"
#include "core/widgets/overlay_widget.h"
#include "core/widgets/settings.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>

class QLabel;
class QPushButton;
class QStackedWidget;

class ChatWindow;
class FileListMenu;
class InteractiveLabel;
class LogPanel;
class RequestInfoMenu;
class SafeTextBrowser;
class ScreenshotTool;

namespace CodeHighlight {
class CodeHighlighter;
}

// The overlay window: a status light and three buttons on top, the answer as a Markdown
// page or the chat page in the middle, the attachment counter and the selected request
// below. It owns every other overlay window and the settings dialog. The application core
// talks to those only through the slots here and hears from them only through the
// signals here; the hotkey actions that concern the overlay itself it offers to
// handleAction() first.
class MarkdownViewer : public OverlayWidget
{
    Q_OBJECT

public:
    enum Mode { MarkdownMode = 0, ChatMode = 1 };
    Q_ENUM(Mode)

    explicit MarkdownViewer(QWidget *parent = nullptr);
    ~MarkdownViewer() override;

    // The service configuration text handed out last did not load: the
    // settings dialog says so and why.
    void showServiceConfigFailure(const QString &reason);
    // A Save could not write the file: the settings dialog says so and why,
    // and keeps the edits marked.
    void showNotSaved(Settings::SavedFile file, const QString &reason);

signals:
    void statusChanged(OperationStatus oldStatus, OperationStatus newStatus);
    void filesChosen(const QStringList &filePaths);
    void messageSent(const QString &prompt);
    void messageRemoved(const ChatMessage &message);
    void screenshotPreviewClicked(int index);
    void screenshotReady(const QPixmap &screenshot);
    void screenshotCancelled();
    void fileMenuItemClicked(const QString &fileName);
    void settingsOkClicked(const SettingsView &data);
    void settingsApplyClicked(const SettingsView &data);
    void settingsSaveClicked(const SettingsView &data);
    void settingsCancelClicked();

public slots:
    void setLastOperationStatus(OperationStatus status);
    OperationStatus getLastOperationStatus() const;
    void showSettings();
    void switchMode(MarkdownViewer::Mode mode);
    void toggleMode();
    void clearText();
    void clearChatMessages();
    void clearChatPreviews();
    int appendChatMessage(const ChatMessage &msg);
    void addScreenshotPreview(const QPixmap &screenshot);
    bool deleteScreenshotPreview(int index);
    bool deleteScreenshotPreview();
    void takeCroppedScreenshot();
    void addFileMenuItem(const QString &fileName);
    bool deleteFileMenuItem(const QString &fileName);
    void resetSettings();
    void resetSettings(const SettingsView &data);
    void setMarkdownText(const QString &text);
    void setCounter(int value);
    void setRequestInfo(const ServiceRequestLookUpData &item);
    void setRequestsData(const QList<ServiceRequestLookUpData> &items);
    void setMoveStep(std::pair<int, int> moveStep);
    void incProxySuccessCounter(QStringView proxyName, int delta);
    void incProxyFailedCounter(QStringView proxyName, int delta);
    bool isEmpty() const;
    int counter() const;
    OptionalRef<ChatMessage> findChatMessage(qlonglong id) const;
    ServiceRequestLookUpData requestInfo() const;
    const std::pair<int, int> &moveStep() const;
    qsizetype screenshotPreviewsSize() const;
    qsizetype fileMenuListSize() const;
    bool handleAction(ActionType action);

private slots:
    void onCropButtonClicked();
    void onScreenshotReady(const QPixmap &screenshot);
    void onScreenshotCancelled();

private:
    void setupUi();
    void createSettings();
    void connectParts();
    void toggleFileListMenu();
    void toggleRequestInfoMenu();

    QLabel *m_statusIndicator = nullptr;
    QPushButton *m_toggleModeButton = nullptr;
    QPushButton *m_cropButton = nullptr;
    QPushButton *m_settingsButton = nullptr;
    Settings *m_settings = nullptr;
    QStackedWidget *m_pages = nullptr;
    ChatWindow *m_chatWindow = nullptr;
    SafeTextBrowser *m_textBrowser = nullptr;
    QWidget *m_bottomBar = nullptr;
    InteractiveLabel *m_counterLabel = nullptr;
    InteractiveLabel *m_requestInfoLabel = nullptr;
    FileListMenu *m_fileListMenu = nullptr;
    RequestInfoMenu *m_requestInfoMenu = nullptr;
    LogPanel *m_logPanel = nullptr;
    Mode m_mode = MarkdownMode;
    ScreenshotTool *m_screenshotTool = nullptr;
    std::pair<int, int> m_step{0, 0};
    ServiceRequestLookUpData m_selectedRequest;
    OperationStatus m_lastStatus = OperationStatus::Idle;
    CodeHighlight::CodeHighlighter *m_highlighter = nullptr;
};
