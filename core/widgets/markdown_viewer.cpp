/*
 * Builds the main overlay window and lets the rest of the program drive it. The constructor runs
 * setupUi, which creates every child widget and then calls createSettings and connectParts, so all
 * member pointers are set before any signal is connected or any slot can run. Most public slots
 * forward straight to the chat window, the file menu, the request menu, the settings dialog or the
 * screenshot tool. Several child signals are connected to this class's own signals and relayed
 * unchanged. The viewer itself keeps only the page mode, the last status, the move step and the
 * selected request.
 */
#include "core/widgets/markdown_viewer.h"

#include "core/log/log.h"
#include "core/widgets/chat_window.h"
#include "core/widgets/file_list_menu.h"
#include "core/widgets/interactive_label.h"
#include "core/widgets/log_panel.h"
#include "core/widgets/private/abridged.h"
#include "core/widgets/request_info_menu.h"
#include "core/widgets/running_settings.h"
#include "core/widgets/safe_text_browser.h"
#include "core/widgets/screenshot_tool.h"
#include "highlighter/code_highlighter.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// %1 takes one of StatusColor's colours, so the light is a 16-pixel rounded square filled in the
// status colour.
const QString kStatusStyle = QStringLiteral("background-color: %1; border-radius: 8px; border: 1px solid #333;");

const QString kTopButtonStyle =
    QStringLiteral("QPushButton { background: transparent; font-size: 16px; border: none; color: #e0e0e0; }");

const QString kPageStyle = QStringLiteral(
    "QTextBrowser { background: rgba(30, 30, 30, 220); color: #e0e0e0; font-family: Consolas, monospace; "
    "padding: 15px; border: none; }"
    // Reaches no link: a widget's style sheet does not style document content. Links take the
    // page's palette link colour (#7ab8ff), which SafeTextBrowser writes onto them as it reads.
    "a { color: #4da6ff; }"
    "pre { background: rgba(0, 0, 0, 0.3); border-left: 3px solid #4da6ff; padding: 10px; margin: 5px 0; }"
    "code { font-family: Consolas, monospace; }");

// Maps each status to its light colour; a value outside the five listed is logged and drawn white,
// like Idle.
QString StatusColor(OperationStatus status)
{
    switch (status) {
    case OperationStatus::Idle:
        return QStringLiteral("#ffffff");
    case OperationStatus::Processing:
        return QStringLiteral("#648CC8");
    case OperationStatus::Canceled:
        return QStringLiteral("#D4A017");
    case OperationStatus::Failed:
        return QStringLiteral("#BE5050");
    case OperationStatus::Succeeded:
        return QStringLiteral("#64A064");
    default:
        qCritical() << "Failed to recognize operation status. Falling back to #ffffff. Contact developers.";
        return QStringLiteral("#ffffff");
    }
}

// Flat and fixed in size, so the top bar's layout never stretches it.
QPushButton *TopBarButton(const QString &text, const QString &style, QSize size, const QString &name)
{
    auto *button = new QPushButton(text);
    button->setFlat(true);
    button->setStyleSheet(style);
    button->setFixedSize(size);
    button->setObjectName(name);
    return button;
}

// Expands horizontally, so in a row of widgets it takes the spare width and pushes whatever
// follows to the far edge.
QWidget *Spacer(const QString &name)
{
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    spacer->setObjectName(name);
    return spacer;
}

} // namespace

MarkdownViewer::MarkdownViewer(QWidget *parent)
    : OverlayWidget(QStringLiteral("MarkdownViewer"), parent, false)
{
    setupUi();
    // Built on the browser's starting document, so setupUi must have run first.
    m_highlighter = new CodeHighlight::CodeHighlighter(m_textBrowser->document());
    // Each answer comes with a highlighter of its own; a new one starts at its top, as a new
    // import does.
    connect(m_textBrowser, &SafeTextBrowser::documentReplaced, this, [this] {
        // findChild picks the highlighter that came as a child of the new document, or null if
        // there is none.
        m_highlighter = m_textBrowser->document()->findChild<CodeHighlight::CodeHighlighter *>();
        m_textBrowser->verticalScrollBar()->setValue(0);
    });
    // m_mode already starts as MarkdownMode, so switchMode would return at once; that is why the
    // page and the icon are set directly here.
    m_pages->setCurrentWidget(m_textBrowser);
    m_toggleModeButton->setText(QStringLiteral("📄"));
    m_mode = MarkdownMode;
}

MarkdownViewer::~MarkdownViewer() = default;

void MarkdownViewer::setupUi()
{
    resize(700, 740);
    // Centres the window on the primary screen: on 1920 by 1080 the two centres are (959, 539) and
    // (349, 369), so it moves to (610, 170). With no primary screen it stays where it is.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *topBar = new QWidget(this);
    topBar->setStyleSheet(QStringLiteral(
        "background: rgba(50, 50, 50, 220); border-top-left-radius: 10px; border-top-right-radius: 10px;"));
    auto *topLayout = new QHBoxLayout(topBar);
    topLayout->setContentsMargins(10, 5, 10, 5);
    topBar->setObjectName(QStringLiteral("topBar"));

    m_statusIndicator = new QLabel;
    m_statusIndicator->setFixedSize(16, 16);
    m_lastStatus = OperationStatus::Idle;
    // The light starts as Idle, white, which matches m_lastStatus, so a first
    // setLastOperationStatus(Idle) does nothing.
    m_statusIndicator->setStyleSheet(kStatusStyle.arg(StatusColor(m_lastStatus)));

    QWidget *topSpacer = Spacer(QStringLiteral("topSpacer"));
    topSpacer->setStyleSheet(QStringLiteral("background-color: transparent;"));

    // Left without text: the constructor gives it the icon of the starting page.
    m_toggleModeButton = TopBarButton(QString(), kTopButtonStyle, QSize(28, 28), QStringLiteral("toggleModeButton"));
    m_cropButton = TopBarButton(QStringLiteral("✂"), kTopButtonStyle, QSize(28, 28), QStringLiteral("cropButton"));
    // Narrower than the other two buttons and without their text colour.
    m_settingsButton = TopBarButton(QStringLiteral("⚙"),
                                  QStringLiteral("QPushButton { background: transparent; font-size: 16px; border: none; }"),
                                  QSize(20, 28), QStringLiteral("settingsButton"));

    topLayout->addWidget(m_statusIndicator);
    topLayout->addWidget(topSpacer);
    topLayout->addWidget(m_toggleModeButton);
    topLayout->addWidget(m_cropButton);
    topLayout->addWidget(m_settingsButton);

    // Holds the answer page and the chat page; switchMode picks between them by widget, not by
    // index.
    m_pages = new QStackedWidget(this);

    // The answer is outside text: a clicked link neither replaces the page nor loads a file,
    // and resources come only from the text itself or from the program.
    m_textBrowser = new SafeTextBrowser(this);
    m_textBrowser->setStyleSheet(kPageStyle);
    m_textBrowser->setReadOnly(true);
    m_textBrowser->setFrameShape(QFrame::NoFrame);
    m_textBrowser->setLineWrapMode(QTextEdit::WidgetWidth);
    m_textBrowser->setWordWrapMode(QTextOption::WrapAnywhere);
    m_pages->addWidget(m_textBrowser);

    m_chatWindow = new ChatWindow(this);
    m_pages->addWidget(m_chatWindow);

    m_bottomBar = new QWidget;
    m_bottomBar->setStyleSheet(QStringLiteral(
        "background: rgba(50, 50, 50, 220); border-bottom-left-radius: 10px; border-bottom-right-radius: 10px;"));
    m_bottomBar->setObjectName(QStringLiteral("bottomBar"));
    auto *bottomLayout = new QHBoxLayout(m_bottomBar);
    bottomLayout->setContentsMargins(10, 5, 10, 5);

    // The label's text is the counter itself: counter() reads it back with toInt, which yields 0
    // for text that is not a number.
    m_counterLabel = new InteractiveLabel(QStringLiteral("0"), nullptr);
    m_counterLabel->setFixedSize(20, 20);
    m_counterLabel->setStyleSheet(QStringLiteral("color: gray; font-weight: bold; background: transparent;"));
    m_counterLabel->setAlignment(Qt::AlignCenter);
    m_counterLabel->setObjectName(QStringLiteral("counterLabel"));

    // The request names come from the service configuration: shown as typed, never as markup.
    m_requestInfoLabel = new InteractiveLabel;
    m_requestInfoLabel->setStyleSheet(QStringLiteral("color: gray; background: transparent;"));
    m_requestInfoLabel->setTextFormat(Qt::PlainText);
    m_requestInfoLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    m_requestInfoLabel->setOpenExternalLinks(false);
    // A placeholder until setRequestInfo or setRequestsData puts a request here.
    m_requestInfoLabel->setText(QStringLiteral("Default text"));
    m_requestInfoLabel->setObjectName(QStringLiteral("requestInfoLabel"));

    bottomLayout->addWidget(m_counterLabel);
    bottomLayout->addWidget(Spacer(QStringLiteral("bottomSpacer")));
    bottomLayout->addWidget(m_requestInfoLabel);

    layout->addWidget(topBar);
    layout->addWidget(m_pages);
    layout->addWidget(m_bottomBar);

    // Made after the window has been sized and centred, since the panel places itself beside its
    // parent as it is built; it is shown from the start.
    m_logPanel = new LogPanel(this);
    m_logPanel->show();

    // Starts hidden: toggleRequestInfoMenu tests isHidden() to decide whether to show or hide it.
    m_requestInfoMenu = new RequestInfoMenu(this, false);
    m_requestInfoMenu->hide();

    // Hidden too, for the same test in toggleFileListMenu.
    m_fileListMenu = new FileListMenu(this);
    m_fileListMenu->hide();

    // Shown by the crop button, by the Crop action or by takeCroppedScreenshot.
    m_screenshotTool = new ScreenshotTool(this, false);

    // Settings come before the connections: showSettings, reached through the settings button,
    // needs m_settings, and connectParts uses every child made above.
    createSettings();
    connectParts();
}

void MarkdownViewer::createSettings()
{
    // The configurations in force now (at start-up there is no service configuration yet).
    m_settings = new Settings(RunningSettings::CurrentAppConfig(), RunningSettings::CurrentServiceConfig(), this, false);
    // The dialog's buttons are relayed as this window's own signals, carrying the dialog's
    // SettingsView unchanged.
    connect(m_settings, &Settings::okClicked, this, &MarkdownViewer::settingsOkClicked);
    connect(m_settings, &Settings::applyClicked, this, &MarkdownViewer::settingsApplyClicked);
    connect(m_settings, &Settings::saveClicked, this, &MarkdownViewer::settingsSaveClicked);
    connect(m_settings, &Settings::cancelClicked, this, &MarkdownViewer::settingsCancelClicked);
}

void MarkdownViewer::connectParts()
{
    // Buttons and labels go to private handlers; chat-window signals go straight to this window's
    // signals of the same name, so the core hears them without knowing the chat window.
    connect(m_toggleModeButton, &QPushButton::clicked, this, &MarkdownViewer::toggleMode);
    connect(m_cropButton, &QPushButton::clicked, this, &MarkdownViewer::onCropButtonClicked);
    connect(m_settingsButton, &QPushButton::clicked, this, &MarkdownViewer::showSettings);
    connect(m_fileListMenu, &FileListMenu::itemSelected, this, &MarkdownViewer::fileMenuItemClicked);
    connect(m_requestInfoMenu, &RequestInfoMenu::itemSelected, this, &MarkdownViewer::setRequestInfo);
    connect(m_counterLabel, &InteractiveLabel::clicked, this, &MarkdownViewer::toggleFileListMenu);
    connect(m_requestInfoLabel, &InteractiveLabel::clicked, this, &MarkdownViewer::toggleRequestInfoMenu);
    connect(m_chatWindow, &ChatWindow::filesChosen, this, &MarkdownViewer::filesChosen);
    connect(m_chatWindow, &ChatWindow::messageSent, this, &MarkdownViewer::messageSent);
    connect(m_chatWindow, &ChatWindow::messageRemoved, this, &MarkdownViewer::messageRemoved);
    connect(m_chatWindow, &ChatWindow::screenshotPreviewClicked, this, &MarkdownViewer::screenshotPreviewClicked);
    connect(m_screenshotTool, &ScreenshotTool::screenshotTaken, this, &MarkdownViewer::onScreenshotReady);
    connect(m_screenshotTool, &ScreenshotTool::cancelled, this, &MarkdownViewer::onScreenshotCancelled);
}

void MarkdownViewer::setLastOperationStatus(OperationStatus status)
{
    // Repeating the current status does nothing, so statusChanged is emitted only on a real
    // change.
    if (status == m_lastStatus)
        return;
    const QString color = StatusColor(status);
    // The old status is kept before it is overwritten, so the signal can report both, for example
    // Processing and then Succeeded.
    const OperationStatus oldStatus = m_lastStatus;
    m_lastStatus = status;
    m_statusIndicator->setStyleSheet(kStatusStyle.arg(color));
    emit statusChanged(oldStatus, status);
}

OperationStatus MarkdownViewer::getLastOperationStatus() const
{
    return m_lastStatus;
}

// A dialog already open may sit under the always-on-top overlay after a click
// elsewhere: every press of the button brings it to the front.
void MarkdownViewer::showSettings()
{
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

void MarkdownViewer::switchMode(MarkdownViewer::Mode newMode)
{
    // Asking for the page already shown changes nothing, not even the icon.
    if (newMode == m_mode)
        return;
    if (newMode == MarkdownMode) {
        m_pages->setCurrentWidget(m_textBrowser);
        // The icon names the page now shown: 📄 for the answer, 💬 for the chat.
        m_toggleModeButton->setText(QStringLiteral("📄"));
    } else {
        m_pages->setCurrentWidget(m_chatWindow);
        m_toggleModeButton->setText(QStringLiteral("💬"));
    }
    m_mode = newMode;
}

void MarkdownViewer::toggleMode()
{
    // Flips between the two values: MarkdownMode 0 gives 1 - 0 = 1, which is ChatMode, and
    // ChatMode gives 0.
    switchMode(static_cast<Mode>(1 - m_mode));
}

void MarkdownViewer::clearText()
{
    // The pending answer is dropped as well as the shown one: isEmpty() counts a pending answer as
    // content, so both must go before the page can count as empty.
    m_textBrowser->dropPendingDocument();
    m_textBrowser->clear();
}

void MarkdownViewer::clearChatMessages()
{
    m_chatWindow->clearChatMessages();
}

void MarkdownViewer::clearChatPreviews()
{
    m_chatWindow->clearChatPreviews();
}

int MarkdownViewer::appendChatMessage(const ChatMessage &msg)
{
    return m_chatWindow->appendChatMessage(msg);
}

void MarkdownViewer::addScreenshotPreview(const QPixmap &screenshot)
{
    m_chatWindow->addScreenshotPreview(screenshot);
}

bool MarkdownViewer::deleteScreenshotPreview(int index)
{
    return m_chatWindow->deleteScreenshotPreview(index);
}

bool MarkdownViewer::deleteScreenshotPreview()
{
    return m_chatWindow->deleteScreenshotPreview(-1);
}

void MarkdownViewer::takeCroppedScreenshot()
{
    m_screenshotTool->show();
}

void MarkdownViewer::addFileMenuItem(const QString &fileName)
{
    m_fileListMenu->addItem(fileName);
}

bool MarkdownViewer::deleteFileMenuItem(const QString &fileName)
{
    return m_fileListMenu->deleteItem(fileName);
}

void MarkdownViewer::resetSettings()
{
    m_settings->resetAll();
}

void MarkdownViewer::resetSettings(const SettingsView &data)
{
    m_settings->resetAll(data);
}

void MarkdownViewer::setMarkdownText(const QString &text)
{
    // Reading into the shown document would lay it out again for every block read, and a
    // highlighter on it would colour every line as it arrives: the answer is read into a
    // document of its own, coloured once by a highlighter of its own (moving the old one
    // would first strip the colours of the answer being replaced) and only then shown; a
    // long answer is read and coloured on a worker meanwhile. The old highlighter goes with
    // its document.
    m_textBrowser->setMarkdownDocument(text, ColourCodeBlocks);
}

void MarkdownViewer::setCounter(int value)
{
    // counter() reads this text back, so the number shown is the only store of the count.
    m_counterLabel->setText(QString::number(value));
}

void MarkdownViewer::setRequestInfo(const ServiceRequestLookUpData &item)
{
    // The full item is kept for requestInfo(); only the label shows the Abridged form of its text.
    const QString text = item.toString();
    qTrace() << "Set request info" << text;
    m_selectedRequest = item;
    m_requestInfoLabel->setText(Abridged(text));
}

void MarkdownViewer::setRequestsData(const QList<ServiceRequestLookUpData> &items)
{
    // The first item becomes the selection; an empty list leaves the previous selection and label
    // as they were.
    m_requestInfoMenu->setItems(items);
    if (!items.isEmpty())
        setRequestInfo(items.first());
}

void MarkdownViewer::setMoveStep(std::pair<int, int> moveStep)
{
    // first is the horizontal step and second the vertical one, as handleAction uses them; until
    // they are set both are 0, and the move actions move nothing.
    m_step = moveStep;
}

void MarkdownViewer::incProxySuccessCounter(QStringView proxyName, int delta)
{
    m_settings->incProxySuccessCounter(proxyName, delta);
}

void MarkdownViewer::incProxyFailedCounter(QStringView proxyName, int delta)
{
    m_settings->incProxyFailedCounter(proxyName, delta);
}

void MarkdownViewer::showServiceConfigFailure(const QString &reason)
{
    m_settings->showServiceConfigFailure(reason);
}

void MarkdownViewer::showNotSaved(Settings::SavedFile file, const QString &reason)
{
    m_settings->showNotSaved(file, reason);
}

bool MarkdownViewer::isEmpty() const
{
    // An answer still being read is the page's content already.
    return !m_textBrowser->hasPendingDocument() && m_textBrowser->document()->isEmpty();
}

int MarkdownViewer::counter() const
{
    return m_counterLabel->text().toInt();
}

OptionalRef<ChatMessage> MarkdownViewer::findChatMessage(qlonglong id) const
{
    return m_chatWindow->findChatMessage(id);
}

ServiceRequestLookUpData MarkdownViewer::requestInfo() const
{
    return m_selectedRequest;
}

const std::pair<int, int> &MarkdownViewer::moveStep() const
{
    return m_step;
}

qsizetype MarkdownViewer::screenshotPreviewsSize() const
{
    return m_chatWindow->screenshotPreviewsSize();
}

qsizetype MarkdownViewer::fileMenuListSize() const
{
    return m_fileListMenu->size();
}

// Returns true for each action handled here and false for any other, so the caller can handle the
// rest. With a step of (20, 10), MoveUp moves by (0, -10) and MoveRight by (20, 0).
bool MarkdownViewer::handleAction(ActionType action)
{
    switch (action) {
    case ActionType::ToggleVisibility:
        toggleVisibility(true);
        return true;
    case ActionType::TogglePageMode:
        switchMode(static_cast<Mode>(1 - m_mode));
        return true;
    case ActionType::ToggleLogPanel:
        // Flips the log panel, which starts shown.
        m_logPanel->setVisible(!m_logPanel->isVisible());
        return true;
    case ActionType::Crop:
        m_screenshotTool->show();
        return true;
    case ActionType::MoveUp:
        moveBy(0, -m_step.second, true);
        return true;
    case ActionType::MoveDown:
        moveBy(0, m_step.second, true);
        return true;
    case ActionType::MoveLeft:
        moveBy(-m_step.first, 0, true);
        return true;
    case ActionType::MoveRight:
        moveBy(m_step.first, 0, true);
        return true;
    default:
        return false;
    }
}

void MarkdownViewer::onCropButtonClicked()
{
    m_screenshotTool->show();
}

void MarkdownViewer::onScreenshotReady(const QPixmap &screenshot)
{
    qDebug() << "Screenshot ready";
    // The window is brought back to the front and focused before the screenshot is passed on.
    show();
    raise();
    activateWindow();
    emit screenshotReady(screenshot);
}

void MarkdownViewer::onScreenshotCancelled()
{
    // The same return to the front happens when the capture is cancelled.
    qDebug() << "Screenshot cancelled";
    show();
    raise();
    activateWindow();
    emit screenshotCancelled();
}

void MarkdownViewer::toggleFileListMenu()
{
    // A press on the counter while the menu is open closes it.
    if (!m_fileListMenu->isHidden()) {
        m_fileListMenu->hide();
        return;
    }
    QPoint pos = m_counterLabel->mapToGlobal(QPoint(0, 0));
    // The menu opens above the counter, with its bottom 5 pixels over the label's top: a label at
    // (100, 700) and a menu 200 high give (100, 495). The height used is the menu's current
    // height, taken before the menu is shown.
    pos.ry() -= m_fileListMenu->height() + 5;
    m_fileListMenu->showAt(pos);
}

void MarkdownViewer::toggleRequestInfoMenu()
{
    // The menu opens just under the label's bottom edge: a label at (400, 700) that is 20 high
    // gives (400, 720). The position is worked out even when the press only hides the menu.
    QPoint pos = m_requestInfoLabel->mapToGlobal(QPoint(0, 0));
    pos.ry() += m_requestInfoLabel->height();
    qTrace() << "Request info label item selected " << m_requestInfoLabel->text();
    if (m_requestInfoMenu->isHidden())
        m_requestInfoMenu->showAt(pos);
    else
        m_requestInfoMenu->hide();
}
