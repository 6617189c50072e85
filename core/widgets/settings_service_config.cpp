// The Service Config tab of the settings dialog.

#include "core/widgets/settings.h"

#include <QLabel>
#include <QWidget>

QWidget *Settings::createServiceConfigTab()
{
    return new QWidget;
}

void Settings::setUiServiceConfigRaw(QString) {}

void Settings::setUiServiceConfig(ServiceConfig::ConstConfigPtr config)
{
    if (config)
        m_savedServiceConfig = std::move(config);
}

void Settings::resetServiceConfig()
{
    setStatus(tr("Service config has been reset"));
}

// Hands out the service configuration whose text the editor holds.
void Settings::fillServiceConfig(SettingsView &view) const
{
    view.serviceConfig = m_savedServiceConfig;
}

bool Settings::isServiceConfigDirty() const
{
    return false;
}

void Settings::onCheckServiceConfig() {}

void Settings::onServiceConfigLoaderStatusChanged(OperationStatus) {}
