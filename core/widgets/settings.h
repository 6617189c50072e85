#pragma once

#include "core/common/operation_status.h"
#include "core/config/settings_view.h"
#include "core/widgets/base_widget.h"

#include <QDialog>
#include <QPoint>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

class HotkeyTableWidget;
class ProxyTableWidget;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QSpinBox;
class QTabWidget;
class ServiceConfigPage;
class TestSettings;

// Which members serve which tab (each tab answers is<Tab>Dirty, reset<Tab>Tab
// and, where the edited settings hold it, update<Tab>Tab):
//   General, Logging  m_fields: one row of {editor, settings member} per field,
//                     walked by fillFields, resetFields and isAnyFieldDirty
//   Proxies           m_proxyTable, m_proxiesDirtyCount (settings_proxies.cpp)
//   Hotkeys           m_hotkeyTable, m_hotkeysDirtyCount, m_invalidHotkeysCount
//   Service Config    m_serviceConfigPage, m_savedServiceConfig (settings_service_config.cpp)
// and all of them m_savedAppConfig (the baseline) and m_workingAppConfig (the edits).

// The settings dialog: a non-modal, always-on-top dialog that edits the
// application settings (General and Logging), the proxies, the hotkeys and
// the service configuration's text in five tabs.
//
// It keeps the settings it was last handed as the baseline and an edited
// copy, marks every field and tab that differs from the baseline, and hands
// the edits out through Ok, Apply and Save as a SettingsView. It changes no
// running configuration itself: the application core publishes what it
// hands out and hands the published result back (resetAll(SettingsView)),
// which becomes the new baseline.
class Settings : public QDialog, public IBaseWidget
{
    Q_OBJECT
    Q_INTERFACES(IBaseWidget)

public:
    enum Tab { GeneralTab, LoggingTab, ProxiesTab, HotkeysTab, ServiceConfigTab };
    // The files a Save writes.
    enum class SavedFile { Settings, Services };

    // Either configuration may be null; the dialog then shows what it has.
    Settings(AppConfig::ConstConfigPtr appConfig, ServiceConfig::ConstConfigPtr serviceConfig,
             QWidget *parent, bool excludeFromCapture);
    ~Settings() override;

    // The edited settings with the hotkeys of the table (unless some are
    // invalid, then the previous ones) and the service configuration.
    SettingsView retrieveSettings();
    // The folder "Open Config Folder" opens; ignored unless it is a directory.
    void setConfigFolderPath(const QString &path);
    QString configFolderPath() const { return m_configFolderPath; }

    void incProxySuccessCounter(QStringView proxyName, int delta);
    void incProxyFailedCounter(QStringView proxyName, int delta);

    void updateTabTitles();

    // A Save could not write the file: the status line says so and why until
    // that configuration is handed back (written, or applied without a save).
    // Nothing is handed back meanwhile, so the edits keep their marks and the
    // next Save writes them.
    void showNotSaved(SavedFile file, const QString &reason);

    void moveBy(int dx, int dy, bool recursive) override;
    bool setExcludeFromCapture(bool value, bool recursive) override;
    bool isExcludedFromCapture() const override;

signals:
    void okClicked(const SettingsView &data);
    void applyClicked(const SettingsView &data);
    void saveClicked(const SettingsView &data);
    void cancelClicked();

public slots:
    void setUiAppConfig(AppConfig::ConstConfigPtr config);
    void setUiServiceConfigRaw(QString data);
    void setUiServiceConfig(ServiceConfig::ConstConfigPtr config);
    void resetAppConfig();
    void resetServiceConfig();
    void resetAll();
    void resetAll(const SettingsView &newSettings);
    void resetGeneralTab();
    void resetLoggingTab();
    void resetProxiesTab();
    void resetHotkeysTab();
    void resetServiceConfigTab();
    void onResetAllTabs();
    void onCheckServiceConfig();
    void onServiceConfigLoaderStatusChanged(OperationStatus status);
    void onShowProxyContextMenu(QPoint pos);
    void onShowHotkeyContextMenu(QPoint pos);
    void onShowTabBarContextMenu(QPoint globalPos, int tabIndex);
    // The service configuration text handed out last did not load, so the
    // one in force stays: says so and why in the status line. The text stays
    // in the editor to be mended.
    void showServiceConfigFailure(const QString &reason);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    friend class TestSettings; // reaches the fields to edit them as a user would

    void setupUi();
    QWidget *createGeneralTab();
    QWidget *createLoggingTab();
    QWidget *createProxiesTab();
    QWidget *createHotkeysTab();
    QWidget *createServiceConfigTab();

    // Refills the General, Logging, Proxies and Hotkeys tabs from the edited
    // settings; each tab on its own for the per-tab resets.
    void updateUiFromAppConfig();
    void updateGeneralTab();
    void updateLoggingTab();
    void updateProxiesTab();
    void updateHotkeysTab();
    void updateHotkeysDirtyState();
    // Counts changed and invalid hotkey rows from the rows themselves.
    void recountHotkeys();
    void addHotkeyChanges(int row, int delta);

    // Whether a tab holds edits, as its title shows.
    bool isGeneralDirty() const;
    bool isLoggingDirty() const;
    bool isProxiesDirty() const;
    bool isHotkeysDirty() const;
    bool isServiceConfigDirty() const;

    // Service configuration tab: which configuration the edited text is.
    void fillServiceConfig(SettingsView &view);

    // Proxies tab: row r of the table is always entry r of the edited
    // proxy list.
    void addNewProxy(int row);
    void removeProxy(int row);
    void setProxyEnabled(int row, bool enabled);
    void resetProxyRow(int row);
    void setProxiesRowDirty(int row);
    void setProxiesCellDirty(int row, int column, bool isDirty);
    void updateProxiesDirtyState();
    void markProxyRowFromSaved(int row);
    void onProxyMoved(int prevRow, int currRow);
    void onProxyCellChanged(int row, int column);
    int workingProxyCount() const;
    // The saved proxy the row's entry came from; null for a row added here.
    const ServiceProxy *savedProxy(int row) const;
    // The first row showing the proxy a request report names; -1 (warned) for none.
    int reportedProxyRow(QStringView proxyName) const;

    // The General and Logging fields: a row binds an editor to the settings
    // member it edits; an edit is stored and marked as it happens.
    struct Field;
    template <typename Editor, typename Value>
    void bindField(Tab tab, Editor *editor, Value AppConfig::Config::*member);
    void fillFields(Tab tab);
    void resetFields(Tab tab);
    bool isAnyFieldDirty(Tab tab) const;
    void openConfigFolder();
    void setStatus(const QString &text);
    // Why the files a Save asked for were not written; empty when they were.
    QString notSavedText() const;
    static QLabel *newSkippedNote(const QString &objectName, QWidget *parent);

    std::vector<Field> m_fields;
    QCheckBox *m_excludeFromCaptureCheck = nullptr;
    QCheckBox *m_saveScreenshotsCheck = nullptr;
    QCheckBox *m_asyncLoggingCheck = nullptr;
    QSpinBox *m_maxQueueSizeSpin = nullptr;
    QComboBox *m_minLogLevelCombo = nullptr;
    ProxyTableWidget *m_proxyTable = nullptr;
    int m_proxiesDirtyCount = 0;
    int m_hotkeysDirtyCount = 0;
    int m_invalidHotkeysCount = 0;
    HotkeyTableWidget *m_hotkeyTable = nullptr;
    AppConfig::ConstConfigPtr m_savedAppConfig;
    std::shared_ptr<AppConfig::Config> m_workingAppConfig;
    ServiceConfig::ConstConfigPtr m_savedServiceConfig;
    ::ServiceConfigPage *m_serviceConfigPage = nullptr;
    std::unique_ptr<BaseWidgetImpl> m_impl;
    QString m_configFolderPath;
    QTabWidget *m_tabWidget = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    QLabel *m_statusLabel = nullptr;
    // Entries of settings.toml that the reader skipped, above their tables.
    QLabel *m_skippedProxiesNote = nullptr;
    QLabel *m_skippedHotkeysNote = nullptr;
    // Set when Ok, Apply or Save kept the previous hotkeys; the reset that
    // follows the hand-out repeats it so it stays in view.
    QString m_hotkeysNotApplied;
    // Why the last Save did not write settings.toml and services.yaml.
    QString m_settingsNotSaved;
    QString m_servicesNotSaved;
};
