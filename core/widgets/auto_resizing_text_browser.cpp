#include "core/widgets/auto_resizing_text_browser.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QTextDocument>

AutoResizingTextBrowser::AutoResizingTextBrowser(QWidget *parent)
    : SafeTextBrowser(parent)
{
    // A text browser expands by default and would take the chat column's spare
    // room, leaving a short message in a tall bubble: never grow past the text.
    setSizePolicy(sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    followDocumentLayout();
    connect(this, &SafeTextBrowser::documentReplaced, this, [this] {
        followDocumentLayout();
        updateGeometryAndSize();
    });
}

void AutoResizingTextBrowser::followDocumentLayout()
{
    disconnect(m_sizeConnection);
    m_sizeConnection = connect(document()->documentLayout(),
                               &QAbstractTextDocumentLayout::documentSizeChanged,
                               this, &AutoResizingTextBrowser::updateGeometryAndSize);
}

QSize AutoResizingTextBrowser::sizeHint() const
{
    return QSize(-1, int(document()->size().height()));
}

QSize AutoResizingTextBrowser::minimumSizeHint() const
{
    return sizeHint();
}

void AutoResizingTextBrowser::updateGeometryAndSize()
{
    updateGeometry();
}

void AutoResizingTextBrowser::resizeEvent(QResizeEvent *event)
{
    // A text view lays its whole document out again whenever its width changes, and on its
    // first resize even at the width it had. When the document is already set to this width
    // (the bubble sets it), that layout would only repeat the last one.
    const int width = event->size().width();
    if (lineWrapMode() == WidgetWidth && width != event->oldSize().width() && document()->textWidth() == width) {
        QResizeEvent sameWidth(event->size(), QSize(width, event->oldSize().height()));
        SafeTextBrowser::resizeEvent(&sameWidth);
        return;
    }
    SafeTextBrowser::resizeEvent(event);
}
