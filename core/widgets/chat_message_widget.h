#pragma once

#include "core/common/chat_message.h"

#include <QColor>
#include <QWidget>

class AutoResizingTextBrowser;

namespace CodeHighlight {
class CodeHighlighter;
}

// The text colour of every chat bubble.
extern const QColor messageTextColor;

// One turn of the chat: the message's Markdown text with highlighted code blocks and the
// thumbnails of its attachments, on a rounded bubble painted in the message's colour. A
// user's message sits on the right, a reply spans the whole width. The bubble keeps its own
// copy of the message and paints from it, so a colour changed through message() shows at
// the next repaint; text, thumbnails and layout never change after construction.
class ChatMessageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ChatMessageWidget(const ChatMessage &message, QWidget *parent = nullptr);
    ~ChatMessageWidget() override;

    ChatMessage &message() { return m_message; }
    const ChatMessage &message() const { return m_message; }

    QSize minimumSizeHint() const override;

signals:
    // The user chose "Delete Message" in the bubble's context menu.
    void deleteRequested();

public slots:
    void onContextMenuRequested(const QPoint &pos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUi();
    void addThumbnails();
    int expectedTextWidth(const QWidget &column) const;

    ChatMessage m_message;
    AutoResizingTextBrowser *m_textBrowser = nullptr;
    QWidget *m_attachmentsWidget = nullptr;
    QWidget *m_bubbleWidget = nullptr;
    CodeHighlight::CodeHighlighter *m_highlighter = nullptr;
};
