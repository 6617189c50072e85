/*
 * Builds the chat page and keeps two collections in step with its widgets: m_messageWidgets maps
 * each id taken from s_lastMessageId to its bubble in the scrolling column, and
 * m_screenshotPreviews holds each pending screenshot with its label in the previews row. Adding,
 * deleting or clearing updates these collections and the layouts together, and widgets are freed
 * with deleteLater. Whenever the number of previews changes, updatePreviewsLayout resizes all of
 * them together, and each entry caches one scaled pixmap per size. Sending, attaching and dropping
 * only emit signals. m_followBottom is set after each appended message and cleared by a user
 * action on the scroll bar, and while it is set the column stays at its bottom.
 */
#include "core/widgets/chat_window.h"

#include "core/log/log.h"
#include "core/widgets/chat_message_widget.h"
#include "core/widgets/interactive_label.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <iterator>

namespace {

// Shared by every chat page and never reset, so that an id names one message for the
// whole run.
int s_lastMessageId = 0;

// How long the jump to the bottom waits after a bubble is added; it runs from the event loop
// rather than at once inside appendChatMessage.
constexpr int kScrollDelayMs = 50;
// Previews past the first 16 stay in the list and count in screenshotPreviewsSize(), but get
// NoneSize and are not shown.
constexpr qsizetype kMaxShownPreviews = 16;

// Indexed by ImageSize, so the order must match the enum: SmallSize is 0 and NoneSize is 3; used
// only to name a size in a log message.
const char *const kImageSizeNames[] = {"SmallSize", "AverageSize", "LargeSize", "NoneSize"};

QString ImageSizeName(ChatWindow::ImageSize size)
{
    // An out-of-range value, say 7 cast to ImageSize, gives an empty name instead of reading past
    // the array.
    return size < std::size(kImageSizeNames) ? QString::fromLatin1(kImageSizeNames[size]) : QString();
}

int ThumbnailSide(ChatWindow::ImageSize size)
{
    // The side of the square a thumbnail is scaled to fit in; NoneSize or any other value gives 0,
    // which updatePreviewImage logs as an error.
    switch (size) {
    case ChatWindow::SmallSize: return 32;
    case ChatWindow::AverageSize: return 48;
    case ChatWindow::LargeSize: return 64;
    default: return 0;
    }
}

// The size of every shown preview when there are count of them.
ChatWindow::ImageSize SizeForCount(qsizetype count)
{
    // The count is all previews, hidden ones included: with 10 every preview is AverageSize (48),
    // with 20 the first 16 are SmallSize and the rest are hidden.
    if (count <= 8)
        return ChatWindow::LargeSize;
    if (count <= 12)
        return ChatWindow::AverageSize;
    return ChatWindow::SmallSize;
}

} // namespace

ChatWindow::ChatWindow(QWidget *parent)
    : QWidget(parent)
{
    setupUi();
}

ChatWindow::~ChatWindow() = default;

void ChatWindow::setupUi()
{
    // Drops are taken on the whole page, not only on the scroll area.
    setAcceptDrops(true);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    // The container is stretched to the viewport's width, so bubbles follow the page's width, and
    // it grows in height as bubbles are added.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    m_scrollArea->setStyleSheet(QStringLiteral("QScrollArea { background-color: rgba(30, 30, 30, 220); border: none; }"));

    m_messagesContainer = new QWidget;
    m_messagesContainer->setObjectName(QStringLiteral("messagesContainer"));
    m_messagesContainer->setStyleSheet(QStringLiteral("background-color: transparent;"));
    m_messagesLayout = new QVBoxLayout(m_messagesContainer);
    // This stretch must stay the layout's last item: appendChatMessage inserts before it, and
    // clearChatMessages stops at it and puts it back.
    m_messagesLayout->addStretch(0);
    m_scrollArea->setWidget(m_messagesContainer);
    // A long reply is laid out a piece at a time and its bubble grows meanwhile: once the
    // column was sent to its bottom, it stays there as it grows, until the user scrolls.
    QScrollBar *bar = m_scrollArea->verticalScrollBar();
    connect(bar, &QAbstractSlider::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_followBottom)
            bar->setValue(maximum);
    });
    // actionTriggered comes from user actions on the bar such as dragging or clicking it, not from
    // setValue(), so the page's own jumps keep following.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this] { m_followBottom = false; });

    m_previewsBar = new QWidget;
    m_previewsBar->setObjectName(QStringLiteral("previewsBar"));
    m_previewsLayout = new QHBoxLayout(m_previewsBar);
    m_previewsLayout->setSpacing(5);
    m_previewsLayout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_previewsBar->setStyleSheet(QStringLiteral("background: rgba(30, 30, 30, 200);"));
    // Hidden until there is a preview; the preview methods show or hide it by the number of
    // previews.
    m_previewsBar->hide();

    // createInputRow creates m_attachButton, m_inputField and m_sendButton, so it must run before
    // the connects that use them.
    QWidget *inputRow = createInputRow();
    // The overlay is a direct child of the page and not in pageLayout, so it can lie over the
    // scroll area; resizeEvent keeps it there.
    createDropOverlay();

    connect(m_attachButton, &QPushButton::clicked, this, &ChatWindow::openAttachFileDialog);

    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    pageLayout->addWidget(m_scrollArea);
    pageLayout->addWidget(m_previewsBar);
    pageLayout->addWidget(inputRow);
    // The previews bar and input row become children when they are added to pageLayout, after the
    // overlay was created, so without this they would stack above it.
    m_dropOverlay->raise();

    connect(m_sendButton, &QPushButton::clicked, this, &ChatWindow::sendInput);
    // Both the Send button and Enter in the field go through sendInput.
    connect(m_inputField, &QLineEdit::returnPressed, this, &ChatWindow::sendInput);

    resize(500, 700);
}

QWidget *ChatWindow::createInputRow()
{
    auto *inputRow = new QWidget;
    inputRow->setStyleSheet(QStringLiteral("background: rgba(50, 50, 50, 220);"));
    auto *rowLayout = new QHBoxLayout(inputRow);
    rowLayout->setSpacing(5);

    m_attachButton = new QPushButton(QStringLiteral("+"));
    m_attachButton->setObjectName(QStringLiteral("attachButton"));
    m_attachButton->setFlat(true);
    m_attachButton->setFixedSize(30, 30);
    m_attachButton->setStyleSheet(QStringLiteral(
        "QPushButton {"
        " background: transparent;"
        " font-size: 20px;"
        " border: 2px solid #e0e0e0;"
        " color: #e0e0e0;"
        " border-radius: 15px;"
        " width: 30px;"
        " height: 30px;"
        " padding: 0px;"
        " text-align: center;"
        " padding-bottom: 4px;"
        " font-weight: bold;"
        " line-height: 26px;"
        " }"
        "QPushButton:hover {"
        " border-color: #4da6ff;"
        " color: #4da6ff;"
        " }"));

    m_inputField = new QLineEdit;
    m_inputField->setObjectName(QStringLiteral("inputField"));
    m_inputField->setPlaceholderText(QStringLiteral("Type your message... (Shift+Enter for newline, Enter to send)"));
    m_inputField->setMinimumHeight(30);
    m_inputField->setMaximumHeight(100);
    m_inputField->setStyleSheet(QStringLiteral(
        "QLineEdit {"
        " background: rgba(30, 30, 30, 220);"
        " color: #e0e0e0;"
        " border: 1px solid #666;"
        " border-bottom: 1px solid #666;"
        " border-radius: 5px;"
        " padding: 5px;"
        " }"
        "QLineEdit:focus {"
        " border: 1px solid #777;"
        " border-bottom: 1px solid #777;"
        " }"));

    m_sendButton = new QPushButton(QStringLiteral("Send"));
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setFixedSize(60, 30);
    m_sendButton->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #4da6ff; color: white; border: none; border-radius: 5px; padding: 8px 15px; }"
        "QPushButton:hover { background-color: #3b8fe0; }"
        "QPushButton:disabled { background-color: #666; color: #aaa; }"));

    rowLayout->addWidget(m_inputField);
    rowLayout->addWidget(m_attachButton);
    rowLayout->addWidget(m_sendButton);
    return inputRow;
}

void ChatWindow::createDropOverlay()
{
    m_dropOverlay = new QLabel(this);
    m_dropOverlay->setObjectName(QStringLiteral("dropOverlay"));
    m_dropOverlay->setAlignment(Qt::AlignCenter);
    m_dropOverlay->setStyleSheet(QStringLiteral("QLabel { background-color: rgba(0, 0, 0, 0.65); border-radius: 8px; }"));

    // An 80 x 80 plus sign, centred in the overlay by its alignment; the fill leaves everything
    // outside the strokes transparent.
    QPixmap plus(80, 80);
    plus.fill(Qt::transparent);
    QPainter painter(&plus);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    painter.drawLine(20, 40, 60, 40);
    painter.drawLine(40, 20, 40, 60);
    // The painter is ended before the pixmap is handed to the label, so the label gets the
    // finished drawing.
    painter.end();
    m_dropOverlay->setPixmap(plus);
    m_dropOverlay->hide();
}

void ChatWindow::sendInput()
{
    // A prompt of white space alone would replace the service's default prompt by nothing.
    const QString prompt = m_inputField->text().trimmed();
    if (prompt.isEmpty())
        return;
    emit messageSent(prompt);
    // Cleared only after a prompt was sent; a blank input returns early and stays in the field.
    m_inputField->clear();
}

int ChatWindow::appendChatMessage(const ChatMessage &message)
{
    // The bubble gets its own copy of the message; the id is written into that copy, so the
    // caller's message keeps whatever id it had.
    auto *widget = new ChatMessageWidget(message, m_messagesContainer);
    // The pre-increment makes the first id 1, so 0 never names a bubble.
    const qlonglong id = ++s_lastMessageId;
    widget->message().id = id;
    // The lambda captures the id, not the widget, so a request for a bubble no longer in
    // m_messageWidgets finds nothing and does nothing.
    connect(widget, &ChatMessageWidget::deleteRequested, this, [this, id] { deleteChatMessage(id); });
    // count() - 1 is the position of the trailing stretch, so the bubble goes just above it.
    m_messagesLayout->insertWidget(m_messagesLayout->count() - 1, widget);
    m_messageWidgets.insert(id, widget);
    // The timer is tied to this page, so it is dropped if the page is destroyed first; setting
    // m_followBottom here also resumes following after the user has scrolled away.
    QTimer::singleShot(kScrollDelayMs, this, [this] {
        m_followBottom = true;
        m_scrollArea->verticalScrollBar()->setValue(m_scrollArea->verticalScrollBar()->maximum());
    });
    // The qlonglong id is narrowed to int for the return value.
    return int(id);
}

void ChatWindow::deleteChatMessage(qlonglong id)
{
    // take() removes the entry and returns nullptr for an unknown or already removed id, so a
    // second request for the same bubble is ignored.
    ChatMessageWidget *widget = m_messageWidgets.take(id);
    if (!widget)
        return;
    // Emitted before deletion is scheduled, with the bubble's own copy, which carries the id it
    // was shown under.
    emit messageRemoved(widget->message());
    // deleteLater, not delete: this runs inside a slot called from the bubble's own signal.
    widget->deleteLater();
}

OptionalRef<ChatMessage> ChatWindow::findChatMessage(qlonglong id)
{
    ChatMessageWidget *widget = m_messageWidgets.value(id);
    if (!widget)
        return std::nullopt;
    // The reference points into the bubble and stays valid only as long as the bubble exists.
    return std::ref(widget->message());
}

void ChatWindow::clearChatMessages()
{
    // Takes items from the front until it meets the stretch, which it replaces with a fresh
    // stretch at the end; every bubble before it is freed with deleteLater.
    while (QLayoutItem *item = m_messagesLayout->takeAt(0)) {
        if (item->spacerItem()) {
            m_messagesLayout->addStretch(0);
            delete item;
            break;
        }
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // With the map empty, a delete request from a bubble still waiting for deletion finds no entry
    // and emits nothing.
    m_messageWidgets.clear();
}

void ChatWindow::openAttachFileDialog()
{
    // No directory and no filter are given, so the dialog opens where it chooses and lists all
    // files.
    QFileDialog dialog(this, QStringLiteral("Attach File"), QString(), QString());
    // ExistingFile allows only one existing file, so filesChosen gets a list of one path.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setModal(true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList selected = dialog.selectedFiles();
    // value(0) gives an empty string if nothing was selected, and the method returns below.
    const QString path = selected.value(0);
    if (path.isEmpty())
        return;
    qDebug() << "Selected file:" << path;
    emit filesChosen({path});
}

void ChatWindow::resizeEvent(QResizeEvent *event)
{
    // Keeps the drop overlay exactly over the scroll area, the only part of the page it covers.
    m_dropOverlay->setGeometry(m_scrollArea->geometry());
    QWidget::resizeEvent(event);
}

void ChatWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Drags without URLs are ignored, so no drop is delivered for them.
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_dropOverlay->show();
}

void ChatWindow::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dropOverlay->hide();
    event->accept();
}

void ChatWindow::dropEvent(QDropEvent *event)
{
    // Hidden first, so the overlay goes away on every drop, accepted or not.
    m_dropOverlay->hide();
    const QMimeData *data = event->mimeData();
    if (!data->hasUrls()) {
        qWarning() << "No urls in mime data for drop event";
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl &url : data->urls()) {
        // URLs that are not local files are skipped; if none is local, filesChosen still fires,
        // with an empty list.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    for (const QString &path : std::as_const(paths))
        qDebug() << path << " file chosen";
    emit filesChosen(paths);
    event->acceptProposedAction();
}

void ChatWindow::addScreenshotPreview(const QPixmap &screenshot)
{
    if (screenshot.isNull()) {
        qWarning() << "Screenshot preview is null. Unable to add a preview";
        return;
    }
    ScreenshotPreviewEntry entry;
    entry.image = screenshot;
    // Parented to the page until updatePreviewImage adds it to the previews layout, which moves it
    // into the bar.
    entry.label = new InteractiveLabel(this);
    entry.label->setScaledContents(true);
    auto *opacity = new QGraphicsOpacityEffect(this);
    opacity->setOpacity(0.7);
    // The label takes ownership of the effect, which draws it at 70 percent opacity.
    entry.label->setGraphicsEffect(opacity);
    entry.label->setStyleSheet(QStringLiteral("border: 1px solid #444; border-radius: 5px;"));
    // Out of sight until it has a place in the previews row.
    entry.label->hide();
    connect(entry.label, &InteractiveLabel::clicked, this, &ChatWindow::onScreenshotPreviewLabelClicked);
    m_screenshotPreviews.append(entry);
    // Every preview is sized again, because one more preview can move all of them to a smaller
    // size.
    updatePreviewsLayout();
}

void ChatWindow::updatePreviewsLayout()
{
    const qsizetype count = m_screenshotPreviews.size();
    const ImageSize shownSize = SizeForCount(count);
    for (qsizetype i = 0; i < count; ++i)
        updatePreviewImage(i < kMaxShownPreviews ? shownSize : NoneSize, m_screenshotPreviews[i]);
    m_previewsBar->setVisible(count > 0);
}

void ChatWindow::updatePreviewImage(ImageSize size, ScreenshotPreviewEntry &entry)
{
    // An unchanged size returns at once, so updatePreviewsLayout can call this for every entry on
    // every change.
    if (size == entry.currentSize)
        return;
    if (size != NoneSize)
        m_previewsLayout->addWidget(entry.label);
    entry.currentSize = size;
    // NoneSize takes the label out of the row and hides it; the cached pixmaps are kept for when
    // it is shown again.
    if (size == NoneSize) {
        m_previewsLayout->removeWidget(entry.label);
        entry.label->hide();
        return;
    }
    const int side = ThumbnailSide(size);
    if (side == 0) {
        LOG_ERROR << "Failed to identify image size. Contact developers." << ImageSizeName(size);
        return;
    }
    // SmallSize, AverageSize and LargeSize are 0 to 2 and index scaledImages directly; NoneSize
    // has already returned above.
    std::optional<QPixmap> &scaled = entry.scaledImages[size];
    if (!scaled)
        scaled = entry.image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    entry.label->setPixmap(*scaled);
    // The label is fixed to the pixmap's size, so its scaled contents fill it without distortion.
    entry.label->setFixedSize(scaled->size());
    entry.label->show();
}

void ChatWindow::onScreenshotPreviewLabelClicked()
{
    // The clicked label is found by comparing sender() with each entry's label; if none matches,
    // -1 is emitted.
    int index = -1;
    for (qsizetype i = 0; i < m_screenshotPreviews.size(); ++i) {
        if (m_screenshotPreviews[i].label == sender()) {
            index = int(i);
            break;
        }
    }
    LOG_TRACE("Screenshot preview at index {} has been clicked", index);
    emit screenshotPreviewClicked(index);
}

bool ChatWindow::deleteScreenshotPreview(int index)
{
    const qsizetype count = m_screenshotPreviews.size();
    if (count == 0) {
        qWarning() << "Screenshots preview widgets list is empty";
        return false;
    }
    // -1 stands for the last preview: with 3 previews, index becomes 2.
    if (index == -1)
        index = int(count - 1);
    if (index < 0 || index >= count) {
        qWarning() << QStringLiteral("Index %1 is out of range, must be: 0 <= %1 < %2").arg(index).arg(count);
        return false;
    }
    // The entry is taken out of the list first, so the signal and the resizing below see the new
    // count.
    const ScreenshotPreviewEntry entry = m_screenshotPreviews.takeAt(index);
    m_previewsLayout->removeWidget(entry.label);
    emit screenshotPreviewRemoved(index);
    releasePreviewLabel(entry.label);
    // If previews remain, all are resized: going from 9 to 8 raises them from AverageSize to
    // LargeSize, and a preview past the first 16 can come into view.
    if (m_screenshotPreviews.isEmpty())
        m_previewsBar->hide();
    else
        updatePreviewsLayout();
    return true;
}

void ChatWindow::clearChatPreviews()
{
    for (const ScreenshotPreviewEntry &entry : std::as_const(m_screenshotPreviews))
        releasePreviewLabel(entry.label);
    m_screenshotPreviews.clear();
    m_previewsBar->hide();
}

void ChatWindow::releasePreviewLabel(QLabel *label)
{
    // Out of the row it would otherwise sit on the page, in sight, until it is deleted.
    label->hide();
    label->deleteLater();
}

qsizetype ChatWindow::screenshotPreviewsSize() const
{
    return m_screenshotPreviews.size();
}
