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
    const bool hidden = isHidden();
    const bool visible = isVisible();
    if (hidden && m_toggledHidden) {
        show();
    } else if (visible) {
        hide();
        m_toggledHidden = true;
    }

    if (!recursive)
        return;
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
