#include "core/widgets/auto_resizing_text_browser.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

AutoResizingTextBrowser::AutoResizingTextBrowser(QWidget *parent)
    : SafeTextBrowser(parent)
{
    // A text browser expands by default and would take the chat column's spare
    // room, leaving a short message in a tall bubble: never grow past the text.
    setSizePolicy(sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    followLayout(document()->documentLayout());
    setLaidOutHeight(document()->size().height());
}

void AutoResizingTextBrowser::aboutToShowDocument(QTextDocument *document)
{
    // The layout reports its first size as soon as the view takes the document: follow it
    // from then on, and a layout the document gets later too.
    disconnect(m_layoutConnection);
    m_laidOutHeight = 0;
    followLayout(document->documentLayout());
    m_layoutConnection = connect(document, &QTextDocument::documentLayoutChanged, this,
                                 [this, document] { followLayout(document->documentLayout()); });
}

void AutoResizingTextBrowser::followLayout(QAbstractTextDocumentLayout *layout)
{
    disconnect(m_sizeConnection);
    // The size reported is that of the part laid out so far; the last report is the whole.
    m_sizeConnection = connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this,
                               [this](const QSizeF &size) { setLaidOutHeight(size.height()); });
}

void AutoResizingTextBrowser::setLaidOutHeight(qreal height)
{
    // A layout started again (a new width) reports only its first piece: the view keeps its
    // height until the layout is through, rather than shrink and grow back, which could take
    // a scroll bar away and bring it back at every step.
    const QTextBlock last = document()->lastBlock();
    const bool complete = last.layout() && last.layout()->lineCount() > 0;
    const int newHeight = complete ? int(height) : std::max(int(height), m_laidOutHeight);
    if (newHeight == m_laidOutHeight)
        return;
    m_laidOutHeight = newHeight;
    updateGeometryAndSize();
}

QSize AutoResizingTextBrowser::sizeHint() const
{
    // Asking the document for its size would lay all of it out first.
    return QSize(-1, m_laidOutHeight);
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
