#pragma once

#include "core/widgets/base_widget.h"

#include <QMenu>

#include <memory>

// The dark context menu of the settings dialog. It keeps itself, and the
// OverlayMenu submenus below it, out of screen captures whenever it is
// shown, whatever the application's exclusion setting says.
class OverlayMenu : public QMenu, public IBaseWidget
{
    Q_OBJECT
    Q_INTERFACES(IBaseWidget)

public:
    explicit OverlayMenu(QWidget *parent = nullptr, bool excludeFromCapture = false);
    // The title is also the object name.
    OverlayMenu(const QString &title, QWidget *parent, bool excludeFromCapture);
    ~OverlayMenu() override;

    // The style sheet every OverlayMenu carries.
    static QString darkStyleSheet();

public slots:
    void moveBy(int dx, int dy, bool recursive = true) override;
    bool setExcludeFromCapture(bool value, bool recursive = true) override;
    bool isExcludedFromCapture() const override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::unique_ptr<BaseWidgetImpl> m_impl;
};
