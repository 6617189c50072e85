/*
 * Builds one chat message as a bubble holding a text view of the message's Markdown and a grid of
 * attachment thumbnails, set in a row whose stretch depends on the role. This widget paints the
 * rounded bubble itself, in the message colour, at the bubble widget's geometry, behind its
 * transparent children. The text view's width is driven from here: before any layout from an
 * estimate of the parent column, and on each resize from the bubble's width, so the document is
 * laid out at the width it keeps. The context menu gains a delete action and gets the configured
 * capture exclusion before it is shown.
 */
#include "core/widgets/chat_message_widget.h"

#include "core/platform/platform.h"
#include "core/widgets/base_widget.h"
#include "core/widgets/auto_resizing_text_browser.h"
#include "core/widgets/running_settings.h"
#include "highlighter/code_highlighter.h"

#include <QAction>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QVBoxLayout>

const QColor messageTextColor(QStringLiteral("#FFFFFF"));

namespace {

constexpr int kBubbleMargin = 10;
constexpr int kBubbleRadius = 15;
constexpr int kThumbnailsPerRow = 3;
constexpr int kThumbnailSpacing = 5;
const QSize kPreviewBox(300, 300);
const QSize kFileIconBox(48, 48);

QLabel *makeThumbnail(const ChatAttachment &attachment, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setMinimumSize(150, 150);
    label->setStyleSheet(QStringLiteral("background-color: #464646; padding: 0px; border-radius: 5px;"));
    label->setAlignment(Qt::AlignCenter);
    const bool hasPreview = !attachment.preview.isNull();
    // An attachment without a preview shows the file icon from the program's resources, scaled
    // into a 48x48 box instead of 300x300.
    const QPixmap picture = hasPreview ? attachment.preview
                                       : QPixmap(QStringLiteral(":/images/file_icon.png"));
    // Without a picture the label stays an empty box; scaling a null pixmap only warns.
    if (!picture.isNull())
        label->setPixmap(picture.scaled(hasPreview ? kPreviewBox : kFileIconBox,
                                        Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return label;
}

} // namespace

ChatMessageWidget::ChatMessageWidget(const ChatMessage &message, QWidget *parent)
    : QWidget(parent)
    , m_message(message)
{
    setupUi();
}

ChatMessageWidget::~ChatMessageWidget() = default;

void ChatMessageWidget::setupUi()
{
    m_textBrowser = new AutoResizingTextBrowser(this);
    m_textBrowser->setReadOnly(true);
    m_textBrowser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textBrowser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textBrowser->setFrameShape(QFrame::NoFrame);
    m_textBrowser->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; color: %1; border: none; }")
                                     .arg(messageTextColor.name()));
    m_textBrowser->document()->setDocumentMargin(0);
    m_textBrowser->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_textBrowser, &QWidget::customContextMenuRequested,
            this, &ChatMessageWidget::onContextMenuRequested);
    // A long text laid out at a new widget's default width costs as much as laying it out at
    // its real width; start at the width the text will have in the chat column.
    if (const QWidget *column = parentWidget())
        m_textBrowser->resize(expectedTextWidth(*column), m_textBrowser->height());
    // The text is read and coloured before the view lays it out; a long one on a worker,
    // the bubble growing when it is ready.
    connect(m_textBrowser, &SafeTextBrowser::documentReplaced, this, [this] {
        // ColourCodeBlocks makes the highlighter on the document it colours, so it is looked up
        // again each time the view gets a new document.
        m_highlighter = m_textBrowser->document()->findChild<CodeHighlight::CodeHighlighter *>();
    });
    // ColourCodeBlocks is handed over as the step run on the document before the view shows it.
    m_textBrowser->setMarkdownDocument(m_message.text, ColourCodeBlocks);

    m_attachmentsWidget = new QWidget(this);
    m_attachmentsWidget->setObjectName(QStringLiteral("attachments"));
    auto *attachmentsLayout = new QVBoxLayout(m_attachmentsWidget);
    attachmentsLayout->setContentsMargins(0, 0, 0, 0);
    attachmentsLayout->setSpacing(kThumbnailSpacing);
    addThumbnails();

    auto *bubbleLayout = new QVBoxLayout;
    bubbleLayout->setContentsMargins(kBubbleMargin, kBubbleMargin, kBubbleMargin, kBubbleMargin);
    // A message with no text keeps the view hidden and out of the layout, leaving a bubble of
    // thumbnails alone.
    if (m_message.text.isEmpty())
        m_textBrowser->hide();
    else
        bubbleLayout->addWidget(m_textBrowser);
    bubbleLayout->addWidget(m_attachmentsWidget);

    m_bubbleWidget = new QWidget(this);
    m_bubbleWidget->setObjectName(QStringLiteral("bubble"));
    m_bubbleWidget->setLayout(bubbleLayout);
    m_bubbleWidget->setStyleSheet(QStringLiteral("background: transparent;"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Role_None and Role_User take 8 of 10 parts of the row, the stretch on the right for the
    // first and on the left for the second; any other role fills the row. expectedTextWidth
    // follows the same split.
    switch (m_message.role) {
    case ChatMessage::Role_None:
        row->addWidget(m_bubbleWidget, 8);
        row->addStretch(2);
        break;
    case ChatMessage::Role_User:
        row->addStretch(2);
        row->addWidget(m_bubbleWidget, 8);
        break;
    default:
        row->addWidget(m_bubbleWidget, 0);
        break;
    }
}

int ChatMessageWidget::expectedTextWidth(const QWidget &column) const
{
    int rowWidth = column.contentsRect().width();
    if (const QLayout *layout = column.layout())
        rowWidth -= layout->contentsMargins().left() + layout->contentsMargins().right();
    const bool besideStretch = m_message.role == ChatMessage::Role_None || m_message.role == ChatMessage::Role_User;
    // For example, a column 600 wide with layout margins of 10 and 10 gives a row of 580; a user
    // bubble gets 580 * 8 / 10 = 464, and its text 464 - 20 = 444.
    const int bubbleWidth = besideStretch ? rowWidth * 8 / 10 : rowWidth;
    return std::max(0, bubbleWidth - 2 * kBubbleMargin);
}

void ChatMessageWidget::addThumbnails()
{
    QList<ChatAttachment> shown;
    for (const ChatAttachment &attachment : std::as_const(m_message.attachments)) {
        if (!attachment.hidden)
            shown.append(attachment);
    }
    if (shown.isEmpty()) {
        m_attachmentsWidget->hide();
        return;
    }
    // The layout is the QVBoxLayout setupUi gave the widget before calling this.
    auto *attachmentsLayout = static_cast<QVBoxLayout *>(m_attachmentsWidget->layout());
    QHBoxLayout *row = nullptr;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Indices count only the shown attachments: seven of them give rows of 3, 3 and 1.
        if (i % kThumbnailsPerRow == 0) {
            row = new QHBoxLayout;
            row->setSpacing(kThumbnailSpacing);
            attachmentsLayout->addLayout(row);
        }
        row->addWidget(makeThumbnail(shown[i], m_attachmentsWidget));
    }
}

QSize ChatMessageWidget::minimumSizeHint() const
{
    // No minimum width: the chat column decides how wide a bubble is.
    return QSize(0, QWidget::minimumSizeHint().height());
}

void ChatMessageWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    if (!m_bubbleWidget)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The shape follows the bubble widget inside the row, not the whole row, so the stretch beside
    // it stays unpainted.
    path.addRoundedRect(QRectF(m_bubbleWidget->geometry()), kBubbleRadius, kBubbleRadius);
    painter.fillPath(path, QBrush(m_message.color));
}

void ChatMessageWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_textBrowser->document() || !m_bubbleWidget)
        return;
    // The width left inside the bubble's layout margins on both sides.
    const qreal textWidth = m_bubbleWidget->width() - 2 * kBubbleMargin;
    // Set only on a change: a new text width lays the whole document out again, and
    // AutoResizingTextBrowser skips its own relayout when the document already has the view's
    // width.
    if (m_textBrowser->document()->textWidth() != textWidth)
        m_textBrowser->document()->setTextWidth(textWidth);
}

void ChatMessageWidget::onContextMenuRequested(const QPoint &pos)
{
    QMenu *menu = m_textBrowser->createStandardContextMenu(pos);
    menu->setStyleSheet(QStringLiteral("background: yellow;"));
    // The menu deletes itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);

    // Before the first settings are published the default applies: excluded.
    const AppConfig::ConstConfigPtr config = RunningSettings::CurrentAppConfig();
    // A null config means none has been published yet, and a default-built config gives the
    // default.
    const bool exclude = config ? config->excludeFromCapture : AppConfig::Config().excludeFromCapture;
    // NativeWindowId gives the menu a handle before it is shown without making its siblings
    // native; when the exclusion cannot be set, the menu is deleted rather than shown.
    if (!SetWindowExcludeFromCapture(NativeWindowId(menu), exclude)) {
        qCritical() << "Failed to set NoCapture_Flag to menu, not gonna show it";
        menu->deleteLater();
        return;
    }

    menu->addSeparator();
    QAction *deleteAction = menu->addAction(QStringLiteral("Delete Message"));
    // Only the signal is emitted; whoever holds the message removes it.
    connect(deleteAction, &QAction::triggered, this, &ChatMessageWidget::deleteRequested);
    // exec runs a nested event loop and returns once the menu closes.
    menu->exec(m_textBrowser->mapToGlobal(pos));
}
