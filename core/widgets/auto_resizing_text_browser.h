#pragma once

#include "core/widgets/safe_text_browser.h"

#include <QMetaObject>

// A text view whose preferred height is the height of its document, so that the layout
// around it grows with the text instead of the view scrolling. It states no preferred width.
class AutoResizingTextBrowser : public SafeTextBrowser
{
    Q_OBJECT

public:
    explicit AutoResizingTextBrowser(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

public slots:
    void updateGeometryAndSize();

private:
    void followDocumentLayout();

    QMetaObject::Connection m_sizeConnection;
};
