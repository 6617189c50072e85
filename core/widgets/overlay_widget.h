#pragma once

#include "core/widgets/base_widget.h"

// The base of every overlay window: a frameless, translucent, always-on-top
// tool window. toggleVisibility() hides a group of overlay windows and, on
// the next call, shows again exactly the windows it hid itself; a window
// hidden or shown by anything else is left to whoever did that.
class OverlayWidget : public BaseWidget
{
    Q_OBJECT

public:
    explicit OverlayWidget(QWidget *parent = nullptr, bool excludeFromCapture = false);
    OverlayWidget(const QString &objectName, QWidget *parent, bool excludeFromCapture);

public slots:
    // Hides a visible window, shows one this toggle hid; with recursive, the
    // same for every OverlayWidget reached through a chain of OverlayWidget
    // children.
    virtual void toggleVisibility(bool recursive = true);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void toggleChildren();

    bool m_toggledHidden = false;
};
