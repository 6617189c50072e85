// The Service Config tab of the settings dialog.

#include "core/widgets/settings.h"

#include "core/widgets/private/service_config_page.h"

#include <QDir>

namespace {

// An empty folder gives an empty path instead of a bare services.yaml resolved against the working
// directory.
QString ServicesFilePath(const QString &configFolder)
{
    return configFolder.isEmpty() ? QString() : QDir(configFolder).filePath(QStringLiteral("services.yaml"));
}

} // namespace

QWidget *Settings::createServiceConfigTab()
{
    // Every method below except isServiceConfigDirty uses m_serviceConfigPage without a null
    // check, so each relies on this tab having been created first.
    m_serviceConfigPage = new ServiceConfigPage;
    // Until a configuration arrives the editor shows the file: when it failed
    // to load, that is the text the user has to mend.
    m_serviceConfigPage->setFilePath(ServicesFilePath(m_configFolderPath));
    m_serviceConfigPage->refresh();
    // The page's status text goes to the dialog's status line, and its change mark goes to the tab
    // titles.
    connect(m_serviceConfigPage, &ServiceConfigPage::statusTextChanged, this, &Settings::setStatus);
    connect(m_serviceConfigPage, &ServiceConfigPage::changeMarkUpdated, this, &Settings::updateTabTitles);
    return m_serviceConfigPage;
}

void Settings::setUiServiceConfigRaw(QString data)
{
    m_serviceConfigPage->showText(data);
}

void Settings::setUiServiceConfig(ServiceConfig::ConstConfigPtr config)
{
    m_serviceConfigPage->showConfig(std::move(config));
}

void Settings::resetServiceConfig()
{
    // The path and the saved config are set before reset() is called, so the reset sees both.
    m_serviceConfigPage->setFilePath(ServicesFilePath(m_configFolderPath));
    m_serviceConfigPage->setSavedConfig(m_savedServiceConfig);
    m_serviceConfigPage->reset();
    setStatus(tr("Service config has been reset"));
}

void Settings::fillServiceConfig(SettingsView &view)
{
    m_serviceConfigPage->fillView(view);
}

bool Settings::isServiceConfigDirty() const
{
    // False while the tab has not been created yet.
    return m_serviceConfigPage && m_serviceConfigPage->isChanged();
}

void Settings::onCheckServiceConfig()
{
    m_serviceConfigPage->onCheckServiceConfig();
}

void Settings::onServiceConfigLoaderStatusChanged(OperationStatus status)
{
    m_serviceConfigPage->onLoaderStatusChanged(status);
}

void Settings::showServiceConfigFailure(const QString &reason)
{
    // Only the status line changes; the page keeps what it shows.
    setStatus(tr("Service config not applied: %1").arg(reason));
}
