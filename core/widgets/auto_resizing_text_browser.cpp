#include "core/widgets/auto_resizing_text_browser.h"

#include <QAbstractTextDocumentLayout>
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
