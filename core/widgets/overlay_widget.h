#pragma once

#include "core/widgets/base_widget.h"

// The base of every overlay window: a frameless, translucent, always-on-top
// tool window. toggleVisibility() hides a group of overlay windows and, on
// the next call, shows again exactly the windows it hid itself; a window
// hidden or shown by anything else is left to whoever did that.
//
// The mark "hidden by the toggle" follows the group: a window the toggle hid
// that is shown again from elsewhere (the viewer after a crop) brings back
// with it the windows below it that the same toggle hid, so the group never
// falls out of step.
class OverlayWidget : public BaseWidget
{
    Q_OBJECT

public:
    explicit OverlayWidget(QWidget *parent = nullptr, bool excludeFromCapture = false);
    OverlayWidget(const QString &objectName, QWidget *parent, bool excludeFromCapture);

    void setVisible(bool visible) override;

public slots:
    // Hides a visible window together with every visible OverlayWidget
    // reached through a chain of OverlayWidget children; shows a window this
    // toggle hid together with the windows it hid below it. Without
    // recursive, only this window changes.
    virtual void toggleVisibility(bool recursive = true);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QList<OverlayWidget *> childOverlays() const;
    void hideGroup();
    void showToggledChildren();

    bool m_toggledHidden = false;
};
