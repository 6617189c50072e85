// The Proxies tab of the settings dialog.

#include "core/widgets/settings.h"

#include <QWidget>

QWidget *Settings::createProxiesTab()
{
    return new QWidget;
}

// Refills the proxy table from the edited settings.
void Settings::updateProxiesTab()
{
    m_proxiesDirtyCount = 0;
    updateTabTitles();
}

bool Settings::isProxiesDirty() const
{
    return m_proxiesDirtyCount != 0;
}

void Settings::onShowProxyContextMenu(QPoint) {}

void Settings::incProxySuccessCounter(QStringView, int) {}

void Settings::incProxyFailedCounter(QStringView, int) {}
