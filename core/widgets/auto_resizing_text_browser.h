#pragma once

#include "core/widgets/safe_text_browser.h"

#include <QMetaObject>

class QAbstractTextDocumentLayout;

// A text view whose preferred height is the height of its document, so that the layout
// around it grows with the text instead of the view scrolling. It states no preferred width.
//
// The height is the part of the document laid out so far: a long text is laid out a piece at
// a time while the event loop runs, and the view paints the lines in sight at once and grows
// as the rest is laid out, instead of laying the whole text out before its first paint.
class AutoResizingTextBrowser : public SafeTextBrowser
{
    Q_OBJECT

public:
    explicit AutoResizingTextBrowser(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void updateGeometryAndSize();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void aboutToShowDocument(QTextDocument *document) override;

private:
    void followLayout(QAbstractTextDocumentLayout *layout);
    void setLaidOutHeight(qreal height);

    QMetaObject::Connection m_layoutConnection;
    QMetaObject::Connection m_sizeConnection;
    int m_laidOutHeight = 0;
};
