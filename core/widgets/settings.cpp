/*
 * Edits the program's settings as a working copy held against the saved copy, spread over five
 * tabs. The General and Logging editors are each bound through a Field record whose lambdas show,
 * compare and copy one member of AppConfig::Config. Hotkey edits are counted per row through
 * signals from the table. An editor differing from the saved value gets the "isDirty" property,
 * and its tab title gets " *". The constructor sets the config folder, builds the widgets and only
 * then fills them through resetAll. Ok, Apply and Save all hand the edited settings on through
 * retrieveSettings.
 */
#include "core/widgets/settings.h"

#include "core/log/log.h"
#include "core/widgets/overlay_menu.h"
#include "core/widgets/private/abridged.h"
#include "core/widgets/private/hotkey_table_widget.h"
#include "core/widgets/private/system_menu.h"
#include "core/widgets/private/widget_marks.h"
#include "core/widgets/style_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// resetAll(view) appends the note about hotkeys not applied to this text when there is one.
const QString kConfigResetText = QStringLiteral("Config has been reset");

// The folder the program keeps its settings in when a configuration does not
// say where it came from (the built-in defaults): the application's own
// configuration folder, as the launcher names it.
QString StandardConfigFolder()
{
    // Callers check that this folder exists before using it, so a folder not yet created is never
    // taken as the config folder.
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/config");
}

QString FolderOf(const AppConfig::ConstConfigPtr &config)
{
    // An empty result means no folder is known. Callers test for that rather than for a missing
    // config.
    if (!config || config->path.isEmpty())
        return {};
    return QFileInfo(config->path).absolutePath();
}

bool IsMarkedDirty(const QWidget *widget)
{
    // Reads the dynamic property that SetDirtyProperty and updateHotkeysDirtyState write. A null
    // widget counts as clean.
    return widget && widget->property("isDirty").toBool();
}

// Menus of the dialog live while they are open.
OverlayMenu *NewMenu(const char *title, Settings *dialog, bool excludeFromCapture)
{
    auto *menu = new OverlayMenu(Settings::tr(title), dialog, excludeFromCapture);
    // Each right-click builds a fresh menu, and this attribute frees it once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

// How each kind of editor shows a value and reports an edit.
void Show(QCheckBox *check, bool value)
{
    check->setChecked(value);
}
void Show(QSpinBox *spin, qint32 value)
{
    spin->setValue(value);
}
void Show(QComboBox *combo, LogLevel level)
{
    combo->setCurrentIndex(level); // an item's index is its level
}
// The overload is picked by the editor's pointer type and gives the signal that bindField connects
// to. The signal's argument (bool or int) is later cast to the member's type.
auto EditedSignal(QCheckBox *)
{
    return &QCheckBox::toggled;
}
auto EditedSignal(QSpinBox *)
{
    return &QSpinBox::valueChanged;
}
auto EditedSignal(QComboBox *)
{
    return &QComboBox::currentIndexChanged;
}

void ShowSkipped(QLabel *note, const QList<AppConfig::SkippedEntry> &entries)
{
    QStringList lines;
    // One bullet line per skipped entry, with both text and reason shortened by Abridged. The text
    // is set even when the note stays hidden.
    lines << Settings::tr("Not understood, so not used; kept in settings.toml as written until you correct it there:");
    for (const AppConfig::SkippedEntry &entry : entries)
        lines << QStringLiteral("\u2022 %1 \u2014 %2").arg(Abridged(entry.text), Abridged(entry.reason));
    note->setText(lines.join(u'\n'));
    note->setVisible(!entries.isEmpty());
}

} // namespace

// One record per General or Logging editor. tab lets fillFields, resetFields and isAnyFieldDirty
// work on one tab's records only.
struct Settings::Field
{
    Tab tab;
    QWidget *editor;
    // Shows the member of the settings in the editor.
    std::function<void(const AppConfig::Config &)> show;
    // Whether the member differs between two settings.
    std::function<bool(const AppConfig::Config &, const AppConfig::Config &)> differs;
    // Copies the member from the second settings into the first.
    std::function<void(AppConfig::Config &, const AppConfig::Config &)> copy;
};

// A note above a list's table naming the file's entries that the settings
// reader could not use; hidden while there are none.
QLabel *Settings::newSkippedNote(const QString &objectName, QWidget *parent)
{
    auto *note = new QLabel(parent);
    note->setObjectName(objectName);
    note->setWordWrap(true);
    // The entries come from the settings file, so plain text keeps them from being read as markup.
    note->setTextFormat(Qt::PlainText);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note->setStyleSheet(QStringLiteral("color: #E0A040; padding: 4px;"));
    note->hide();
    return note;
}

Settings::Settings(AppConfig::ConstConfigPtr appConfig, ServiceConfig::ConstConfigPtr serviceConfig,
                   QWidget *parent, bool excludeFromCapture)
    : QDialog(parent, Qt::WindowStaysOnTopHint)
    , m_impl(std::make_unique<BaseWidgetImpl>(this))
{
    // The loaded config's own folder wins. Failing that, the standard folder is used only if it
    // already exists, and setConfigFolderPath also refuses anything that is not a directory.
    const QString folder = FolderOf(appConfig);
    if (!folder.isEmpty())
        setConfigFolderPath(folder);
    else if (QFileInfo(StandardConfigFolder()).isDir())
        setConfigFolderPath(StandardConfigFolder());
    // The widgets must exist before resetAll fills them, and the capture exclusion is set up last.
    setupUi();
    resetAll(SettingsView(std::move(appConfig), std::move(serviceConfig)));
    m_impl->initialize(QStringLiteral("Settings"), excludeFromCapture);
}

Settings::~Settings()
{
    // Closing the window while an editor has the focus ends its recording,
    // which would reach the handlers below after this part is gone.
    m_hotkeyTable->disconnect(this);
}

void Settings::setupUi()
{
    setWindowTitle(tr("Settings"));
    setMinimumSize(600, 550);
    setWindowIcon(QIcon(QStringLiteral(":/icons/settings.png")));
    LoadStyleSheet(this, QStringLiteral(":/styles/settings.style"));

    auto *layout = new QVBoxLayout(this);
    m_tabWidget = new QTabWidget(this);
    m_tabWidget->addTab(createGeneralTab(), tr("General"));
    m_tabWidget->addTab(createLoggingTab(), tr("Logging"));
    m_tabWidget->addTab(createProxiesTab(), tr("Proxies"));
    m_tabWidget->addTab(createHotkeysTab(), tr("Hotkeys"));
    m_tabWidget->addTab(createServiceConfigTab(), tr("Service Config"));
    // Lets eventFilter catch a right-click on a tab and offer that tab's own Reset menu.
    m_tabWidget->tabBar()->installEventFilter(this);
    layout->addWidget(m_tabWidget);

    m_statusLabel = new QLabel(tr("Ready."), this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setStyleSheet(QStringLiteral("color: gray;"));
    // Long reasons (an unreadable settings file) wrap instead of widening the dialog.
    m_statusLabel->setWordWrap(true);
    layout->addWidget(m_statusLabel);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply,
                                       this);
    // Save gets its own handler only. The box's accepted signal is not connected, so Save emits
    // saveClicked and the dialog stays open.
    QPushButton *saveButton = m_buttonBox->addButton(tr("Save"), QDialogButtonBox::AcceptRole);
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, [this] {
        // The dialog hides before okClicked is emitted. A status note that retrieveSettings writes
        // then waits for the next showing.
        accept();
        emit okClicked(retrieveSettings());
    });
    connect(m_buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this, [this] {
        reject();
        emit cancelClicked();
    });
    connect(m_buttonBox->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            [this] { emit applyClicked(retrieveSettings()); });
    connect(saveButton, &QPushButton::clicked, this, [this] { emit saveClicked(retrieveSettings()); });
}

QWidget *Settings::createGeneralTab()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    m_excludeFromCaptureCheck = new QCheckBox(tr("Exclude application from screen capture"), page);
    m_saveScreenshotsCheck = new QCheckBox(tr("Save screenshots automatically"), page);
    auto *resetButton = new QPushButton(tr("Reset"), page);
    form->addRow(tr("Stealth Mode:"), m_excludeFromCaptureCheck);
    form->addRow(tr("Screenshots:"), m_saveScreenshotsCheck);
    form->addRow(resetButton);

    bindField(GeneralTab, m_excludeFromCaptureCheck, &AppConfig::Config::excludeFromCapture);
    bindField(GeneralTab, m_saveScreenshotsCheck, &AppConfig::Config::saveScreenshots);
    connect(resetButton, &QPushButton::clicked, this, &Settings::resetGeneralTab);
    return page;
}

QWidget *Settings::createLoggingTab()
{
    auto *page = new QWidget;
    auto *form = new QFormLayout(page);
    m_asyncLoggingCheck = new QCheckBox(tr("Enable asynchronous logging"), page);
    m_maxQueueSizeSpin = new QSpinBox(page);
    m_maxQueueSizeSpin->setRange(1000, 100000);
    m_minLogLevelCombo = new QComboBox(page);
    // An item's index is its level.
    for (int level = LogLevel_Trace; level < LogLevel_Max; ++level) {
        const std::string_view name = kLogLevelEnumNames[static_cast<size_t>(level)];
        // The enum's name loses its "LogLevel_" prefix, so "LogLevel_Trace" is listed as "Trace".
        // The item's data holds the LogLevel itself.
        m_minLogLevelCombo->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()))
                                        .remove(QStringLiteral("LogLevel_")),
                                    QVariant::fromValue(static_cast<LogLevel>(level)));
    }
    auto *resetButton = new QPushButton(tr("Reset"), page);
    form->addRow(tr("Performance:"), m_asyncLoggingCheck);
    form->addRow(tr("Max Queue Size:"), m_maxQueueSizeSpin);
    form->addRow(tr("Minimum Log Level:"), m_minLogLevelCombo);
    form->addRow(resetButton);

    bindField(LoggingTab, m_asyncLoggingCheck, &AppConfig::Config::asyncMode);
    // Out-of-range values show limited and stay unchanged in the settings.
    bindField(LoggingTab, m_maxQueueSizeSpin, &AppConfig::Config::maxQueueSize);
    // LogLevel_Max has no item: no current item then.
    bindField(LoggingTab, m_minLogLevelCombo, &AppConfig::Config::minLevel);
    connect(resetButton, &QPushButton::clicked, this, &Settings::resetLoggingTab);
    return page;
}

QWidget *Settings::createHotkeysTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_skippedHotkeysNote = newSkippedNote(QStringLiteral("skippedHotkeysNote"), page);
    layout->addWidget(m_skippedHotkeysNote);

    m_hotkeyTable = new HotkeyTableWidget(this);
    m_hotkeyTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_hotkeyTable, &QWidget::customContextMenuRequested, this, &Settings::onShowHotkeyContextMenu);
    // A row counts one change for an edited key and one for an enabled state differing from the
    // saved one, so a row holds 0 to 2 changes.
    connect(m_hotkeyTable, &HotkeyTableWidget::hotkeyDirtyChanged, this,
            [this](int row, bool isDirty) { addHotkeyChanges(row, isDirty ? 1 : -1); });
    connect(m_hotkeyTable, &HotkeyTableWidget::hotkeyEnabledChanged, this, [this](int row, bool isEnabled) {
        // Back at the saved state takes a change off.
        addHotkeyChanges(row, isEnabled == m_hotkeyTable->isRowSavedEnabled(row) ? -1 : 1);
    });
    // Kept up incrementally here. recountHotkeys rebuilds it from the rows after the table is
    // refilled.
    connect(m_hotkeyTable, &HotkeyTableWidget::hotkeyValidChanged, this,
            [this](int, bool isValid) { m_invalidHotkeysCount += isValid ? -1 : 1; });
    layout->addWidget(m_hotkeyTable);
    return page;
}

// The General and Logging fields

template <typename Editor, typename Value>
void Settings::bindField(Tab tab, Editor *editor, Value AppConfig::Config::*member)
{
    // show needs the editor, while differs and copy need only the member pointer, so all three
    // work on any two configs.
    m_fields.push_back({tab, editor, [editor, member](const AppConfig::Config &config) { Show(editor, config.*member); },
                        [member](const AppConfig::Config &a, const AppConfig::Config &b) { return a.*member != b.*member; },
                        [member](AppConfig::Config &to, const AppConfig::Config &from) { to.*member = from.*member; }});
    // The lambda is generic because the signals pass bool or int. An edit before any working
    // config exists is ignored. A combo index of 2 becomes LogLevel 2 through the cast. Without a
    // saved config the editor is never marked dirty.
    connect(editor, EditedSignal(editor), this, [this, editor, member](auto edited) {
        if (!m_workingAppConfig)
            return;
        const auto value = static_cast<Value>(edited);
        (*m_workingAppConfig).*member = value;
        SetDirtyProperty(editor, m_savedAppConfig && value != (*m_savedAppConfig).*member);
        updateTabTitles();
    });
}

void Settings::fillFields(Tab tab)
{
    if (!m_workingAppConfig)
        return;
    for (const Field &field : m_fields) {
        if (field.tab != tab)
            continue;
        // Filled without running the edit handler, and marked against the saved value.
        const QSignalBlocker blocker(field.editor);
        field.show(*m_workingAppConfig);
        // A field can come out dirty even after a reset, if the saved config is absent or differs.
        SetDirtyProperty(field.editor, m_savedAppConfig && field.differs(*m_workingAppConfig, *m_savedAppConfig));
    }
    updateTabTitles();
}

bool Settings::isAnyFieldDirty(Tab tab) const
{
    return std::any_of(m_fields.cbegin(), m_fields.cend(),
                       [tab](const Field &field) { return field.tab == tab && IsMarkedDirty(field.editor); });
}

void Settings::resetFields(Tab tab)
{
    // Both configs are needed. After the copy, differs is false for every field of the tab, so
    // fillFields clears their dirty marks.
    if (!m_workingAppConfig || !m_savedAppConfig)
        return;
    for (const Field &field : m_fields) {
        if (field.tab == tab)
            field.copy(*m_workingAppConfig, *m_savedAppConfig);
    }
    fillFields(tab);
}

bool Settings::isGeneralDirty() const
{
    return isAnyFieldDirty(GeneralTab);
}

bool Settings::isLoggingDirty() const
{
    return isAnyFieldDirty(LoggingTab);
}

bool Settings::isHotkeysDirty() const
{
    // The sum of every row's change count, kept by addHotkeyChanges and recountHotkeys.
    return m_hotkeysDirtyCount != 0;
}

void Settings::updateTabTitles()
{
    // Both arrays are indexed by the Tab value. Their order must match the enum and the order in
    // which setupUi adds the tabs, and the names must match the tr texts used there.
    const bool dirty[] = {isGeneralDirty(), isLoggingDirty(), isProxiesDirty(), isHotkeysDirty(),
                          isServiceConfigDirty()};
    static const char *const names[] = {"General", "Logging", "Proxies", "Hotkeys", "Service Config"};
    for (int tab = GeneralTab; tab <= ServiceConfigTab; ++tab) {
        QString title = tr(names[tab]);
        if (dirty[tab])
            title += QStringLiteral(" *");
        m_tabWidget->setTabText(tab, title);
    }
}

// Filling the tabs from the edited settings

void Settings::updateUiFromAppConfig()
{
    updateGeneralTab();
    updateLoggingTab();
    updateProxiesTab();
    updateHotkeysTab();
    // The skipped-entry notes keep their last text when there is no working config.
    if (m_workingAppConfig) {
        ShowSkipped(m_skippedProxiesNote, m_workingAppConfig->skippedProxies);
        ShowSkipped(m_skippedHotkeysNote, m_workingAppConfig->skippedHotkeys);
    }
}

void Settings::updateGeneralTab()
{
    fillFields(GeneralTab);
}

void Settings::updateLoggingTab()
{
    fillFields(LoggingTab);
}

void Settings::updateHotkeysTab()
{
    {
        // Signals are blocked so that refilling the table does not move the counts row by row.
        // recountHotkeys then rebuilds them from scratch.
        const QSignalBlocker blocker(m_hotkeyTable);
        m_hotkeyTable->setHotkeys(m_workingAppConfig ? m_workingAppConfig->hotkeys : QList<ServiceHotkey>());
    }
    recountHotkeys();
    updateHotkeysDirtyState();
}

void Settings::recountHotkeys()
{
    m_hotkeysDirtyCount = 0;
    m_invalidHotkeysCount = 0;
    for (int row = 0; row < m_hotkeyTable->rowCount(); ++row) {
        // For example, a row whose key was edited and that was also disabled against its saved
        // state counts 2.
        const int changes = int(m_hotkeyTable->isRowDirty(row))
                            + int(m_hotkeyTable->isRowEnabled(row) != m_hotkeyTable->isRowSavedEnabled(row));
        m_hotkeyTable->setChangesCount(row, changes);
        m_hotkeysDirtyCount += changes;
        if (!m_hotkeyTable->isRowValid(row))
            ++m_invalidHotkeysCount;
    }
}

void Settings::addHotkeyChanges(int row, int delta)
{
    // delta is +1 or -1 from the table's signals. The dialog total and the row's own count move
    // together, so they stay in step.
    m_hotkeysDirtyCount += delta;
    m_hotkeyTable->addChangesCount(row, delta);
    updateHotkeysDirtyState();
}

void Settings::updateHotkeysDirtyState()
{
    m_hotkeyTable->setProperty("isDirty", m_hotkeysDirtyCount != 0);
    updateTabTitles();
}

// Configurations in and out

void Settings::setUiAppConfig(AppConfig::ConstConfigPtr config)
{
    if (!config)
        return;
    // The existing object is overwritten in place, so a SettingsView handed out earlier by
    // retrieveSettings, which shares this pointer, sees the new values too.
    if (m_workingAppConfig)
        *m_workingAppConfig = *config;
    else
        m_workingAppConfig = std::make_shared<AppConfig::Config>(*config);
    updateUiFromAppConfig();
}

void Settings::resetAll(const SettingsView &newSettings)
{
    // A full service config replaces the saved one and clears its not-saved reason. Otherwise raw
    // text, when given, is shown instead.
    if (newSettings.serviceConfig) {
        m_savedServiceConfig = newSettings.serviceConfig;
        m_servicesNotSaved.clear();
        resetServiceConfig();
    } else if (newSettings.serviceConfigRaw) {
        setUiServiceConfigRaw(*newSettings.serviceConfigRaw);
    }
    if (newSettings.appConfig) {
        // The saved config is a private copy, and a new one also clears the settings file's
        // not-saved reason.
        m_savedAppConfig = std::make_shared<const AppConfig::Config>(*newSettings.appConfig);
        m_settingsNotSaved.clear();
        if (const QString folder = FolderOf(m_savedAppConfig); !folder.isEmpty())
            setConfigFolderPath(folder);
        resetAppConfig();
    }
    // What is not saved, or a file that cannot be read, the user must see
    // whatever else was reset.
    if (const QString notSaved = notSavedText(); !notSaved.isEmpty())
        setStatus(notSaved);
    else if (m_savedAppConfig && !m_savedAppConfig->readError.isEmpty())
        setStatus(AppConfig::UnreadableSettingsText(m_savedAppConfig->readError));
    else
        setStatus(m_hotkeysNotApplied.isEmpty() ? kConfigResetText
                                                : kConfigResetText + QStringLiteral(". ") + m_hotkeysNotApplied);
}

void Settings::resetAll()
{
    // Goes back to the configs already saved. The hotkeys note is dropped, since the edits it
    // spoke of are undone.
    m_hotkeysNotApplied.clear();
    resetAppConfig();
    resetServiceConfig();
    const QString notSaved = notSavedText();
    setStatus(notSaved.isEmpty() ? kConfigResetText : notSaved);
}

void Settings::showNotSaved(SavedFile file, const QString &reason)
{
    // One reason per file. notSavedText shows both when both failed, and resetAll(view) clears a
    // file's reason when a config for it arrives.
    const bool settings = file == SavedFile::Settings;
    (settings ? m_settingsNotSaved : m_servicesNotSaved) =
        tr("Not saved: %1 could not be written (%2).")
            .arg(settings ? QStringLiteral("settings.toml") : QStringLiteral("services.yaml"), reason);
    setStatus(notSavedText());
}

QString Settings::notSavedText() const
{
    QStringList reasons;
    for (const QString &reason : {m_settingsNotSaved, m_servicesNotSaved}) {
        if (!reason.isEmpty())
            reasons << reason;
    }
    if (reasons.isEmpty())
        return {};
    // An empty result tells callers that nothing is pending.
    return reasons.join(u' ') + u' ' + tr("The changes are in use until the program ends; Save again to keep them.");
}

void Settings::resetAppConfig()
{
    // Without a saved config, setUiAppConfig changes nothing, yet the status still reports the
    // reset.
    setUiAppConfig(m_savedAppConfig);
    setStatus(tr("App Config has been reset"));
}

void Settings::resetGeneralTab()
{
    resetFields(GeneralTab);
}

void Settings::resetLoggingTab()
{
    resetFields(LoggingTab);
}

void Settings::resetProxiesTab()
{
    if (!m_workingAppConfig || !m_savedAppConfig)
        return;
    // Only the proxies member is copied back. The other tabs keep their edits.
    m_workingAppConfig->proxies = m_savedAppConfig->proxies;
    updateProxiesTab();
}

void Settings::resetHotkeysTab()
{
    // The table's own signals then bring the change counts and the tab title up to date through
    // the connections made in createHotkeysTab.
    m_hotkeyTable->resetAll();
}

void Settings::resetServiceConfigTab()
{
    resetServiceConfig();
}

void Settings::onResetAllTabs()
{
    resetGeneralTab();
    resetLoggingTab();
    resetProxiesTab();
    resetHotkeysTab();
    resetServiceConfigTab();
}

SettingsView Settings::retrieveSettings()
{
    if (m_workingAppConfig) {
        // With any invalid row, the working hotkeys are left as they were and the table's edits
        // are not copied. The note is kept so that resetAll(view) can show it.
        if (m_invalidHotkeysCount != 0) {
            LOG_WARNING.format("There're {} invalid hotkeys, defaulting to original config hotkeys.",
                               m_invalidHotkeysCount);
            // Ok hides the dialog: the text waits in the status line.
            m_hotkeysNotApplied = tr("There're %1 invalid hotkeys, defaulting to original config hotkeys.")
                                      .arg(m_invalidHotkeysCount);
            setStatus(m_hotkeysNotApplied);
        } else {
            m_workingAppConfig->hotkeys = m_hotkeyTable->hotkeys();
            m_hotkeysNotApplied.clear();
        }
    }
    SettingsView view;
    // The view shares the working config rather than copying it, so later edits in the dialog
    // reach it.
    view.appConfig = m_workingAppConfig;
    fillServiceConfig(view);
    return view;
}

void Settings::setConfigFolderPath(const QString &path)
{
    // A path that is not a directory is logged and the previous folder is kept.
    if (!QFileInfo(path).isDir()) {
        LOG_WARNING.format("Cannot set config folder path in settings, {} is not a directory.", path);
        return;
    }
    m_configFolderPath = path;
}

void Settings::openConfigFolder()
{
    // Settings published before the folder existed (the built-in defaults)
    // name none; the program's own folder may exist by now.
    QString folder = m_configFolderPath;
    // The standard folder is taken up lazily, once it exists. When no folder is known, the log
    // names the standard one.
    if (folder.isEmpty() && QFileInfo(StandardConfigFolder()).isDir())
        setConfigFolderPath(folder = StandardConfigFolder());
    if (folder.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        LOG_ERROR.format("Failed to open folder at {}", folder.isEmpty() ? StandardConfigFolder() : folder);
}

void Settings::setStatus(const QString &text)
{
    // Its reasons come from outside (a file, the system).
    m_statusLabel->setText(Abridged(text));
}

// Menus

void Settings::contextMenuEvent(QContextMenuEvent *event)
{
    OverlayMenu *menu = NewMenu("SettingsMenu", this, false);
    connect(menu->addAction(tr("Reset All Tabs")), &QAction::triggered, this, &Settings::onResetAllTabs);
    connect(menu->addAction(tr("Open Config Folder")), &QAction::triggered, this, &Settings::openConfigFolder);
    connect(menu->addAction(tr("Reset App Config")), &QAction::triggered, this, &Settings::resetAppConfig);
    connect(menu->addAction(tr("Reset Service Config")), &QAction::triggered, this, &Settings::resetServiceConfig);
    menu->popup(event->globalPos());
    event->accept();
}

bool Settings::eventFilter(QObject *watched, QEvent *event)
{
    QTabBar *tabBar = m_tabWidget ? m_tabWidget->tabBar() : nullptr;
    if (watched == tabBar && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        const QPoint pos = press->position().toPoint();
        // Only a right press on a tab is consumed. Every other event goes on to the tab bar as
        // usual.
        if (const int index = tabBar->tabAt(pos); press->button() == Qt::RightButton && index >= 0) {
            onShowTabBarContextMenu(tabBar->mapToGlobal(pos), index);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Settings::onShowTabBarContextMenu(QPoint globalPos, int tabIndex)
{
    OverlayMenu *menu = NewMenu("TabBarMenu", this, isExcludedFromCapture());
    connect(menu->addAction(tr("Reset Tab")), &QAction::triggered, this, [this, tabIndex] {
        // The index is captured when the menu is built and maps onto Tab, as the tab order matches
        // the enum.
        switch (tabIndex) {
        case GeneralTab: resetGeneralTab(); break;
        case LoggingTab: resetLoggingTab(); break;
        case ProxiesTab: resetProxiesTab(); break;
        case HotkeysTab: resetHotkeysTab(); break;
        case ServiceConfigTab: resetServiceConfigTab(); break;
        default: LOG_ERROR.format("Failed to recognized tab at index {}. Contact developers.", tabIndex);
        }
    });
    menu->popup(globalPos);
}

void Settings::onShowHotkeyContextMenu(QPoint pos)
{
    OverlayMenu *menu = NewMenu("HotkeyContextMenu", this, isExcludedFromCapture());
    // On a row the menu toggles and resets that row; elsewhere it offers Reset All.
    if (const QModelIndex index = m_hotkeyTable->indexAt(pos); index.isValid()) {
        const int row = index.row();
        const bool isEnabled = m_hotkeyTable->isRowEnabled(row);
        connect(menu->addAction(isEnabled ? tr("Disable") : tr("Enable")), &QAction::triggered, this,
                [this, row, isEnabled] { m_hotkeyTable->setRowEnabled(row, !isEnabled); });
        connect(menu->addAction(tr("Reset")), &QAction::triggered, this, [this, row] { m_hotkeyTable->resetRow(row); });
    } else {
        connect(menu->addAction(tr("Reset All")), &QAction::triggered, m_hotkeyTable, &HotkeyTableWidget::resetAll);
    }
    // The position is in the viewport's coordinates, as an item view reports a custom context menu
    // request, so it is mapped from there.
    menu->popup(m_hotkeyTable->viewport()->mapToGlobal(pos));
}

// Window

void Settings::showEvent(QShowEvent *event)
{
    // Without saved settings the dialog is not excluded.
    if (m_savedAppConfig && m_savedAppConfig->excludeFromCapture)
        setExcludeFromCapture(true, true);
    QDialog::showEvent(event);
}

bool Settings::nativeEvent(const QByteArray &eventType, void *message, qintptr *result)
{
#ifdef Q_OS_WIN
    if (eventType == "windows_generic_MSG") {
        const auto *msg = static_cast<const MSG *>(message);
        // A message for which OpensSystemMenu holds is swallowed with a result of 0, so the
        // default window handling never sees it.
        if (OpensSystemMenu({msg->message, static_cast<quintptr>(msg->wParam)})) {
            *result = 0;
            return true;
        }
    }
#endif
    return QDialog::nativeEvent(eventType, message, result);
}

void Settings::moveBy(int dx, int dy, bool recursive)
{
    // Moving and capture exclusion are handled by BaseWidgetImpl, which the constructor
    // initialises last.
    m_impl->moveBy(dx, dy, recursive);
}

bool Settings::setExcludeFromCapture(bool value, bool recursive)
{
    return m_impl->setExcludeFromCapture(value, recursive);
}

bool Settings::isExcludedFromCapture() const
{
    return m_impl->isExcludedFromCapture();
}
