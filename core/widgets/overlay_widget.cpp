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

// Whoever shows a window the toggle hid, the toggle or anyone else, gets the
// windows the toggle hid below it back too, after the window itself.
void OverlayWidget::setVisible(bool visible)
{
    const bool comesBack = visible && isHidden() && m_toggledHidden;
    BaseWidget::setVisible(visible);
    if (comesBack)
        showToggledChildren();
}

void OverlayWidget::toggleVisibility(bool recursive)
{
    // The state is read once, before anything changes.
    const bool showing = isHidden() && m_toggledHidden;
    const bool hiding = !showing && isVisible();

    if (!recursive) {
        if (showing) {
            m_toggledHidden = false; // so the windows below stay as they are
            show();
        } else if (hiding) {
            hide();
            m_toggledHidden = true;
        }
        return;
    }

    if (showing) {
        show();
    } else if (hiding) {
        hideGroup();
    } else {
        // Not the toggle's window: the windows below it go their own way.
        for (OverlayWidget *child : childOverlays())
            child->toggleVisibility(true);
    }
}

QList<OverlayWidget *> OverlayWidget::childOverlays() const
{
    return findChildren<OverlayWidget *>(Qt::FindDirectChildrenOnly);
}

// A window unmapped while its child windows are still mapped can come back
// with a stale position under some X11 window managers (openbox reports it at
// 0,0), and the next move would then throw it into the corner: child windows
// are hidden before their window.
void OverlayWidget::hideGroup()
{
    for (OverlayWidget *child : childOverlays())
        child->hideGroup();
    if (isVisible()) {
        hide();
        m_toggledHidden = true;
    }
}

void OverlayWidget::showToggledChildren()
{
    for (OverlayWidget *child : childOverlays()) {
        if (child->isHidden() && child->m_toggledHidden)
            child->show(); // brings its own hidden children along
        else
            child->showToggledChildren();
    }
}

// Any showing ends "hidden by the toggle": a window shown from elsewhere and
// hidden again later is not the toggle's to bring back.
void OverlayWidget::showEvent(QShowEvent *event)
{
    BaseWidget::showEvent(event);
    m_toggledHidden = false;
}
