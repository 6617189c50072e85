#include "core/widgets/overlay_widget.h"

#include <QShowEvent>

OverlayWidget::OverlayWidget(QWidget *parent, bool excludeFromCapture)
    : OverlayWidget(QStringLiteral("OverlayWidget"), parent, excludeFromCapture)
{
}

OverlayWidget::OverlayWidget(const QString &objectName, QWidget *parent, bool excludeFromCapture)
    : BaseWidget(objectName, parent, excludeFromCapture)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                   | Qt::CustomizeWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
}

void OverlayWidget::toggleVisibility(bool recursive)
{
    // The state is read once, before anything changes.
    const bool showing = isHidden() && m_toggledHidden;
    const bool hiding = !showing && isVisible();

    // A window unmapped while its child windows are still mapped can come
    // back with a stale position under some X11 window managers (openbox
    // reports it at 0,0), and the next move would then throw it into the
    // corner: children go first when hiding and last when showing.
    if (recursive && !showing)
        toggleChildren();
    if (showing) {
        show();
    } else if (hiding) {
        hide();
        m_toggledHidden = true;
    }
    if (recursive && showing)
        toggleChildren();
}

void OverlayWidget::toggleChildren()
{
    const QList<OverlayWidget *> children = findChildren<OverlayWidget *>(Qt::FindDirectChildrenOnly);
    for (OverlayWidget *child : children)
        child->toggleVisibility(true);
}

// Any showing ends "hidden by the toggle": a window shown from elsewhere and
// hidden again later is not the toggle's to bring back.
void OverlayWidget::showEvent(QShowEvent *event)
{
    BaseWidget::showEvent(event);
    m_toggledHidden = false;
}
