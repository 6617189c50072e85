// The settings dialog: filling from configurations, dirty marks and tab
// titles, the hotkey counters, what Ok/Apply/Save hand out, the resets, the
// context menus, "Open Config Folder" and capture exclusion.

#include "core/widgets/settings.h"

#include "core/hotkey/global_hotkey.h"
#include "core/widgets/overlay_menu.h"
#include "core/widgets/private/hotkey_table_widget.h"
#include "tests/support/settings_entries.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/url_catcher.h"
#include "tests/support/widget_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// One user edit; the test class reaches the dialog's fields.
using Edit = std::function<void(Settings &)>;

} // namespace

// Registers the std::function alias with the meta-type system, which QTest::addColumn needs to
// store Edit values in a data row.
Q_DECLARE_METATYPE(Edit)

class TestSettings : public QObject, SettingsFixture
{
    Q_OBJECT

public:
    // The name pattern handed to the fixture holds '#' and '?', which openConfigFolder uses to
    // check that the folder path survives the trip through a file URL.
    TestSettings()
        : SettingsFixture(QDir::tempPath() + QStringLiteral("/settings #?XXXXXX"))
    {
    }

private:
    // Reads the tab captions in order; an edited tab's caption ends with " *", which the tests
    // compare against.
    static QStringList tabTitles(const Settings &dialog)
    {
        QStringList titles;
        for (int tab = 0; tab < dialog.m_tabWidget->count(); ++tab)
            titles << dialog.m_tabWidget->tabText(tab);
        return titles;
    }

    static QString status(const Settings &dialog) { return dialog.m_statusLabel->text(); }
    static HotkeyTableWidget *table(const Settings &dialog) { return dialog.m_hotkeyTable; }
    // Total changes over all hotkey rows; editsMarkFieldsAndTabs checks that it equals the sum of
    // each row's changesCount.
    static int dirtyHotkeys(const Settings &dialog) { return dialog.m_hotkeysDirtyCount; }
    // Counts every row whose combination clashes, so one duplicate pair gives 2.
    static int invalidHotkeys(const Settings &dialog) { return dialog.m_invalidHotkeysCount; }

    // Recording keys and pressing Escape need an active window, so tests that type wait for
    // activation rather than just showing the dialog.
    static void showAndFocus(Settings &dialog)
    {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
    }

    // Records a combination into a row as a user would.
    static void record(Settings &dialog, int row, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // The editor lives on the Hotkeys tab; making that tab current shows the editor before it
        // takes focus and gets the key click.
        dialog.m_tabWidget->setCurrentIndex(Settings::HotkeysTab);
        auto *editor = dialog.m_hotkeyTable->editor(row);
        editor->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(editor, key, modifiers);
    }

    // The open menu of that name; closed ones wait for their deletion.
    static OverlayMenu *openMenu(Settings &dialog, const QString &name)
    {
        // Menus that are closed but not yet deleted are still children with the same name, so only
        // a visible one is returned, or nullptr when there is none.
        for (OverlayMenu *menu : dialog.findChildren<OverlayMenu *>(name)) {
            if (menu->isVisible())
                return menu;
        }
        return nullptr;
    }

    static QStringList actionTexts(const QMenu *menu)
    {
        QStringList texts;
        for (const QAction *action : menu->actions())
            texts << action->text();
        return texts;
    }

private slots:
    void initTestCase() { QVERIFY(startFixture()); }
    void cleanupTestCase() { stopFixture(); }

    // Each test checks the log starting from empty.
    void init() { m_log.clear(); }

    void cleanup()
    {
        // Deleting closed menus here keeps openMenu from seeing them in the next test. Each test
        // must also leave the global hotkeys active, whatever its dialog did while recording
        // combinations.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(GlobalHotkey::isGlobalHotkeysActive());
    }

    // Right after construction the status already reads as after a reset. The exclusion box is
    // checked from the settings while the dialog, never shown here, is not yet excluded;
    // showExcludesWhenTheSettingsSaySo covers the shown case.
    void buildsFiveTabsFromTheSettings()
    {
        auto settings = config();
        settings->saveScreenshots = false;
        settings->minLevel = LogLevel_Warning;
        Settings dialog(settings, nullptr, nullptr, false);
        QCOMPARE(dialog.objectName(), QStringLiteral("Settings"));
        QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!dialog.isModal());
        QCOMPARE(tabTitles(dialog), (QStringList{"General", "Logging", "Proxies", "Hotkeys", "Service Config"}));
        QCOMPARE(status(dialog), QStringLiteral("Config has been reset"));
        QVERIFY(dialog.m_excludeFromCaptureCheck->isChecked());
        QVERIFY(!dialog.m_saveScreenshotsCheck->isChecked());
        QCOMPARE(dialog.m_maxQueueSizeSpin->value(), 8192);
        QCOMPARE(dialog.m_minLogLevelCombo->currentText(), QStringLiteral("Warning"));
        QCOMPARE(dialog.m_minLogLevelCombo->count(), 6);
        QCOMPARE(table(dialog)->rowCount(), 13);
        QCOMPARE(table(dialog)->editor(0)->keySequence(), QKeySequence(QStringLiteral("Ctrl+Q")));
        QCOMPARE(dialog.configFolderPath(), m_dir.path());
        QVERIFY(!dialog.isExcludedFromCapture());
    }

    // Each row gives an edit, the tab titles expected after it and the number of hotkey changes,
    // and with(tab) marks one tab with " *". An undone change leaves everything clean: a box
    // toggled twice, a value set back, the saved combination recorded again, Escape, re-enabling
    // or resetRow. A new combination and a disabled row count 1 each, so both on one row count 2.
    void editsMarkFieldsAndTabs_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("hotkeyChanges");

        const QStringList clean{"General", "Logging", "Proxies", "Hotkeys", "Service Config"};
        auto with = [clean](int tab) {
            QStringList titles = clean;
            titles[tab] += QStringLiteral(" *");
            return titles;
        };
        QTest::newRow("exclusion toggled") << Edit([](Settings &d) { d.m_excludeFromCaptureCheck->toggle(); })
                                           << with(0) << 0;
        QTest::newRow("exclusion toggled twice") << Edit([](Settings &d) {
            d.m_excludeFromCaptureCheck->toggle();
            d.m_excludeFromCaptureCheck->toggle();
        }) << clean << 0;
        QTest::newRow("queue size changed") << Edit([](Settings &d) { d.m_maxQueueSizeSpin->setValue(2000); })
                                            << with(1) << 0;
        QTest::newRow("queue size set back") << Edit([](Settings &d) {
            d.m_maxQueueSizeSpin->setValue(2000);
            d.m_maxQueueSizeSpin->setValue(8192);
        }) << clean << 0;
        // The level alone keeps Logging marked after the queue size is set back, so a tab's mark
        // follows all of its fields, not just the last one edited.
        QTest::newRow("queue size set back, level still changed") << Edit([](Settings &d) {
            d.m_minLogLevelCombo->setCurrentIndex(LogLevel_Error);
            d.m_maxQueueSizeSpin->setValue(2000);
            d.m_maxQueueSizeSpin->setValue(8192);
        }) << with(1) << 0;
        QTest::newRow("new combination") << Edit([](Settings &d) { record(d, 0, Qt::Key_J, Qt::ControlModifier); })
                                         << with(3) << 1;
        QTest::newRow("saved combination again") << Edit([](Settings &d) {
            record(d, 0, Qt::Key_J, Qt::ControlModifier);
            record(d, 0, Qt::Key_Q, Qt::ControlModifier);
        }) << clean << 0;
        QTest::newRow("escape after a new combination") << Edit([](Settings &d) {
            record(d, 0, Qt::Key_J, Qt::ControlModifier);
            QTest::keyClick(d.m_hotkeyTable->editor(0), Qt::Key_Escape);
        }) << clean << 0;
        QTest::newRow("disabled") << Edit([](Settings &d) { d.m_hotkeyTable->setRowEnabled(1, false); }) << with(3)
                                  << 1;
        QTest::newRow("disabled and enabled") << Edit([](Settings &d) {
            d.m_hotkeyTable->setRowEnabled(1, false);
            d.m_hotkeyTable->setRowEnabled(1, true);
        }) << clean << 0;
        QTest::newRow("new combination and disabled") << Edit([](Settings &d) {
            record(d, 0, Qt::Key_J, Qt::ControlModifier);
            d.m_hotkeyTable->setRowEnabled(0, false);
        }) << with(3) << 2;
        QTest::newRow("both changes reset") << Edit([](Settings &d) {
            record(d, 0, Qt::Key_J, Qt::ControlModifier);
            d.m_hotkeyTable->setRowEnabled(0, false);
            d.m_hotkeyTable->resetRow(0);
        }) << clean << 0;
    }

    // The dialog is shown so that recording can take focus. Beyond the titles, the total counter
    // must equal the sum of the per-row counts, and each row's name must end with '*' exactly when
    // that row has changes. The exclusion box also carries an isDirty property that must match the
    // General tab's mark.
    void editsMarkFieldsAndTabs()
    {
        QFETCH(Edit, edit);
        QFETCH(QStringList, titles);
        QFETCH(int, hotkeyChanges);
        Settings dialog(config(), nullptr, nullptr, false);
        showAndFocus(dialog);
        edit(dialog);
        QCOMPARE(tabTitles(dialog), titles);
        QCOMPARE(dirtyHotkeys(dialog), hotkeyChanges);
        int rowCounts = 0;
        for (int row = 0; row < table(dialog)->rowCount(); ++row) {
            rowCounts += table(dialog)->changesCount(row);
            QCOMPARE(table(dialog)->item(row, 0)->text().endsWith(u'*'), table(dialog)->changesCount(row) != 0);
        }
        QCOMPARE(rowCounts, hotkeyChanges);
        QCOMPARE(dialog.m_excludeFromCaptureCheck->property("isDirty").toBool(),
                 titles.first().endsWith(QStringLiteral(" *")));
    }

    // An edit of each kind must appear in what retrieveSettings hands out, including a combination
    // recorded on row 5 and a disabled row 1; with no clashing rows nothing is logged.
    void editsReachTheHandedOutSettings()
    {
        Settings dialog(config(), nullptr, nullptr, false);
        showAndFocus(dialog);
        dialog.m_saveScreenshotsCheck->setChecked(false);
        dialog.m_maxQueueSizeSpin->setValue(3000);
        dialog.m_minLogLevelCombo->setCurrentIndex(LogLevel_Info);
        record(dialog, 5, Qt::Key_P, Qt::ControlModifier);
        table(dialog)->setRowEnabled(1, false);

        const SettingsView view = dialog.retrieveSettings();
        QVERIFY(view.appConfig);
        QVERIFY(!view.appConfig->saveScreenshots);
        QCOMPARE(view.appConfig->maxQueueSize, 3000);
        QCOMPARE(view.appConfig->minLevel, LogLevel_Info);
        QCOMPARE(view.appConfig->hotkeys.at(5), Entry(ActionType::Crop, "Ctrl+P"));
        QVERIFY(!view.appConfig->hotkeys.at(1).enabled);
        QVERIFY(m_log.messages.isEmpty());
    }

    // Duplicate hotkeys hand out the previous hotkeys with every other edit,
    // and the dialog says so where the user looks.
    void invalidHotkeysKeepThePreviousOnes()
    {
        const auto settings = config();
        Settings dialog(settings, nullptr, nullptr, false);
        showAndFocus(dialog);
        dialog.m_saveScreenshotsCheck->setChecked(false);
        record(dialog, 0, Qt::Key_H, Qt::ControlModifier); // Quit takes ToggleVisibility's combination
        // The clash is counted on both rows that share the combination.
        QCOMPARE(invalidHotkeys(dialog), 2);

        QSignalSpy applied(&dialog, &Settings::applyClicked);
        // Apply hands out the original hotkeys in place of the clashing ones, while the unchecked
        // screenshot box still passes through.
        dialog.m_buttonBox->button(QDialogButtonBox::Apply)->click();
        QCOMPARE(applied.count(), 1);
        const auto view = applied.first().first().value<SettingsView>();
        QCOMPARE(view.appConfig->hotkeys, settings->hotkeys);
        QVERIFY(!view.appConfig->saveScreenshots);
        const QString warning =
            QStringLiteral("There're 2 invalid hotkeys, defaulting to original config hotkeys.");
        // The warning is logged once and also put in the status line.
        QCOMPARE(m_log.messages, QStringList{warning});
        QCOMPARE(status(dialog), warning);
        // The published settings come back; the reset keeps the note in view.
        dialog.resetAll(view);
        QVERIFY(status(dialog).startsWith(QStringLiteral("Config has been reset")));
        QVERIFY(status(dialog).contains(warning));
        // The handed-back hotkeys are the originals, which do not clash, so the count drops to 0.
        QCOMPARE(invalidHotkeys(dialog), 0);

        // Fixing the hotkeys hands them out and drops the note.
        record(dialog, 0, Qt::Key_J, Qt::ControlModifier);
        // Row 0 now holds the unique Ctrl+J, so the handed-out view carries it and the reset
        // status loses the warning.
        dialog.resetAll(dialog.retrieveSettings());
        QCOMPARE(status(dialog), QStringLiteral("Config has been reset"));
        QCOMPARE(table(dialog)->editor(0)->keySequence(), QKeySequence(QStringLiteral("Ctrl+J")));
    }

    // Settings that already hold a sequence twice count as invalid after any
    // refill, so they are not handed out as if they were fine.
    void refillCountsInvalidRows()
    {
        // Rows 0 and 1 share a shortcut in the settings themselves, before any edit.
        auto settings = config();
        settings->hotkeys[1].shortcut = settings->hotkeys[0].shortcut;
        Settings dialog(settings, nullptr, nullptr, false);
        QCOMPARE(invalidHotkeys(dialog), 2);
        // A single-tab reset and a full reset both recount the clash instead of clearing the
        // counter.
        dialog.resetGeneralTab();
        dialog.resetAll(SettingsView(settings, nullptr));
        QCOMPARE(invalidHotkeys(dialog), 2);
        // Making one of them unique clears both.
        showAndFocus(dialog);
        // Giving row 1 its own combination ends the clash for both rows at once.
        record(dialog, 1, Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(invalidHotkeys(dialog), 0);
    }

    // Resetting one tab leaves the unsent edits of the others alone.
    void tabResetsKeepOtherTabs_data()
    {
        // Hotkeys is left out here; resetTabOfTheHotkeys covers that tab.
        QTest::addColumn<int>("tab");
        QTest::newRow("General") << int(Settings::GeneralTab);
        QTest::newRow("Logging") << int(Settings::LoggingTab);
        QTest::newRow("Proxies") << int(Settings::ProxiesTab);
    }

    // There is one edit each on General, Logging and Hotkeys. Resetting General restores the
    // checked exclusion box, resetting Logging restores 8192, and resetting Proxies leaves all
    // three edits; the recorded Ctrl+J and its marks survive every case.
    void tabResetsKeepOtherTabs()
    {
        QFETCH(int, tab);
        Settings dialog(config(), nullptr, nullptr, false);
        showAndFocus(dialog);
        dialog.m_excludeFromCaptureCheck->toggle();
        dialog.m_maxQueueSizeSpin->setValue(2000);
        record(dialog, 0, Qt::Key_J, Qt::ControlModifier);

        // Opens the tab bar's menu directly for the given tab, at a global position inside the
        // dialog.
        dialog.onShowTabBarContextMenu(dialog.mapToGlobal(QPoint(10, 10)), tab);
        QMenu *menu = openMenu(dialog, QStringLiteral("TabBarMenu"));
        QVERIFY(menu);
        Trigger(menu, QStringLiteral("Reset Tab"));

        QCOMPARE(dialog.m_excludeFromCaptureCheck->isChecked(), tab == Settings::GeneralTab);
        QCOMPARE(dialog.m_maxQueueSizeSpin->value(), tab == Settings::LoggingTab ? 8192 : 2000);
        QCOMPARE(table(dialog)->editor(0)->keySequence(), QKeySequence(QStringLiteral("Ctrl+J")));
        QCOMPARE(dirtyHotkeys(dialog), 1);
        QCOMPARE(table(dialog)->item(0, 0)->text(), QStringLiteral("Quit*"));
        QVERIFY(tabTitles(dialog).at(Settings::HotkeysTab).endsWith(QStringLiteral(" *")));
    }

    // Resetting the Hotkeys tab drops both a recorded combination and a disabled row: the counter
    // goes to 0, the title mark goes and row 2 is enabled again.
    void resetTabOfTheHotkeys()
    {
        Settings dialog(config(), nullptr, nullptr, false);
        showAndFocus(dialog);
        record(dialog, 0, Qt::Key_J, Qt::ControlModifier);
        table(dialog)->setRowEnabled(2, false);
        QCOMPARE(dirtyHotkeys(dialog), 2);
        dialog.onShowTabBarContextMenu(QPoint(), Settings::HotkeysTab);
        Trigger(openMenu(dialog, QStringLiteral("TabBarMenu")), QStringLiteral("Reset Tab"));
        QCOMPARE(dirtyHotkeys(dialog), 0);
        QCOMPARE(tabTitles(dialog).at(Settings::HotkeysTab), QStringLiteral("Hotkeys"));
        QVERIFY(table(dialog)->isRowEnabled(2));
    }

    // Index 7 is past the five tabs; the menu still opens, and Reset Tab logs the failure message.
    void unknownTabIsReported()
    {
        Settings dialog(config(), nullptr, nullptr, false);
        dialog.show();
        dialog.onShowTabBarContextMenu(QPoint(), 7);
        Trigger(openMenu(dialog, QStringLiteral("TabBarMenu")), QStringLiteral("Reset Tab"));
        QCOMPARE(m_log.messages, QStringList{"Failed to recognized tab at index 7. Contact developers."});
    }

    // A right press past the bar's right edge, at a tab's height, opens nothing; the same press on
    // a tab's centre opens the menu.
    void tabBarRightPressOpensTheMenuOnlyOnATab()
    {
        Settings dialog(config(), nullptr, nullptr, false);
        showAndFocus(dialog);
        QTabBar *bar = dialog.m_tabWidget->tabBar();
        const QPoint onTab = bar->tabRect(Settings::LoggingTab).center();
        QTest::mousePress(bar, Qt::RightButton, {}, QPoint(bar->width() + 5, onTab.y()));
        QVERIFY(!openMenu(dialog, QStringLiteral("TabBarMenu")));
        QTest::mousePress(bar, Qt::RightButton, {}, onTab);
        QVERIFY(openMenu(dialog, QStringLiteral("TabBarMenu")));
    }

    void hotkeyMenuOffersRowOrTableActions()
    {
        Settings dialog(config(), nullptr, nullptr, false);
        dialog.resize(600, 1000); // room below the last row
        showAndFocus(dialog);
        dialog.m_tabWidget->setCurrentIndex(Settings::HotkeysTab);
        HotkeyTableWidget *hotkeys = table(dialog);
        // visualRect gives viewport coordinates, which is what the test passes to
        // onShowHotkeyContextMenu.
        const QPoint onRow = hotkeys->visualRect(hotkeys->model()->index(2, 0)).center();

        // On a row the menu offers Disable and Reset; the first entry follows the row's state and
        // reads Enable once the row is disabled.
        dialog.onShowHotkeyContextMenu(onRow);
        QMenu *menu = openMenu(dialog, QStringLiteral("HotkeyContextMenu"));
        QVERIFY(menu);
        QCOMPARE(actionTexts(menu), (QStringList{"Disable", "Reset"}));
        Trigger(menu, QStringLiteral("Disable"));
        // Delivers the deferred deletion of the triggered menu before the next one opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!hotkeys->isRowEnabled(2));

        dialog.onShowHotkeyContextMenu(onRow);
        menu = openMenu(dialog, QStringLiteral("HotkeyContextMenu"));
        QCOMPARE(actionTexts(menu), (QStringList{"Enable", "Reset"}));
        menu->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // Two pixels above the viewport's bottom, which the tall dialog puts below the last of the
        // 13 rows. No row is hit, so only Reset All is offered, and it re-enables row 2.
        dialog.onShowHotkeyContextMenu(QPoint(5, hotkeys->viewport()->height() - 2));
        menu = openMenu(dialog, QStringLiteral("HotkeyContextMenu"));
        QCOMPARE(actionTexts(menu), QStringList{"Reset All"});
        Trigger(menu, QStringLiteral("Reset All"));
        QVERIFY(hotkeys->isRowEnabled(2));
        QCOMPARE(dirtyHotkeys(dialog), 0);
    }

    // A context menu event on the dialog opens the settings menu, which is deleted when closed.
    // Reset All Tabs restores the exclusion box, and the status ends on the service config's
    // message.
    void settingsMenuActions()
    {
        Settings dialog(config(), nullptr, nullptr, false);
        showAndFocus(dialog);
        dialog.m_excludeFromCaptureCheck->toggle();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dialog.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&dialog, &event);
        QMenu *menu = openMenu(dialog, QStringLiteral("SettingsMenu"));
        QVERIFY(menu);
        QVERIFY(menu->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(actionTexts(menu),
                 (QStringList{"Reset All Tabs", "Open Config Folder", "Reset App Config", "Reset Service Config"}));
        Trigger(menu, QStringLiteral("Reset All Tabs"));
        QVERIFY(dialog.m_excludeFromCaptureCheck->isChecked());
        QCOMPARE(status(dialog), QStringLiteral("Service config has been reset"));
    }

    void openConfigFolder()
    {
        UrlCatcher catcher;
        // Routes QDesktopServices::openUrl for file URLs to the catcher's open slot, so the opened
        // URL can be inspected.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        // Built-in defaults name no file; the folder is learnt from the next
        // settings that do.
        auto defaults = AppConfig::CreateDefaultConfig(QString(), AppConfig::LoadMode_Strict);
        Settings dialog(defaults, nullptr, nullptr, false);
        // Handing over the fixture's configuration gives the dialog the folder that the defaults
        // lacked.
        dialog.resetAll(SettingsView(config(), nullptr));
        dialog.show();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dialog.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(&dialog, &event);
        Trigger(openMenu(dialog, QStringLiteral("SettingsMenu")), QStringLiteral("Open Config Folder"));
        // Removed before the checks, so a failed comparison does not leave the handler set for
        // later tests.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // The folder's name holds "#" and "?", which a URL parse would cut.
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(m_dir.path())});
        // Converting back must give the same path, so neither character was lost.
        QCOMPARE(catcher.urls.first().toLocalFile(), m_dir.path());
    }

    void configFolderMustBeADirectory()
    {
        Settings dialog(config(), nullptr, nullptr, false);
        const QString file = m_dir.filePath(QStringLiteral("settings.toml"));
        // A path naming a file is refused: the folder stays the fixture's directory and the
        // refusal is logged with the path.
        dialog.setConfigFolderPath(file);
        QCOMPARE(dialog.configFolderPath(), m_dir.path());
        QCOMPARE(m_log.messages,
                 QStringList{QStringLiteral("Cannot set config folder path in settings, %1 is not a directory.").arg(file)});
    }

    // Apply and Save emit their signals and keep the dialog open. Ok hides the dialog before
    // okClicked is emitted, and Cancel hides it too. Each signal fires once, and Ok's signal
    // carries a view with an app configuration.
    void okCancelApplySave()
    {
        Settings dialog(config(), nullptr, nullptr, false);
        QSignalSpy ok(&dialog, &Settings::okClicked);
        QSignalSpy apply(&dialog, &Settings::applyClicked);
        QSignalSpy save(&dialog, &Settings::saveClicked);
        QSignalSpy cancel(&dialog, &Settings::cancelClicked);
        bool hiddenAtOk = false;
        // Connected after the spies, this runs during the okClicked emission and records whether
        // the dialog was already hidden.
        connect(&dialog, &Settings::okClicked, this, [&] { hiddenAtOk = !dialog.isVisible(); });

        dialog.show();
        dialog.m_buttonBox->button(QDialogButtonBox::Apply)->click();
        QVERIFY(dialog.isVisible());
        // Save is found by its caption in the button box.
        for (QAbstractButton *button : dialog.m_buttonBox->buttons()) {
            if (button->text() == QStringLiteral("Save"))
                button->click();
        }
        QVERIFY(dialog.isVisible());
        dialog.m_buttonBox->button(QDialogButtonBox::Ok)->click();
        QVERIFY(hiddenAtOk);
        dialog.show();
        dialog.m_buttonBox->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE((QList<int>{int(ok.count()), int(apply.count()), int(save.count()), int(cancel.count())}),
                 (QList<int>{1, 1, 1, 1}));
        QVERIFY(ok.first().first().value<SettingsView>().appConfig);
    }

    // Escape hides the dialog without emitting cancelClicked. The unsent edit is still there when
    // the dialog is shown again, and its tab is still marked.
    void escapeHidesAndKeepsEdits()
    {
        Settings dialog(config(), nullptr, nullptr, false);
        QSignalSpy cancel(&dialog, &Settings::cancelClicked);
        showAndFocus(dialog);
        dialog.m_asyncLoggingCheck->toggle();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(cancel.count(), 0);
        dialog.show();
        QVERIFY(!dialog.m_asyncLoggingCheck->isChecked());
        QVERIFY(tabTitles(dialog).at(Settings::LoggingTab).endsWith(QStringLiteral(" *")));
    }

    void handOverReplacesTheBaseline()
    {
        Settings dialog(config(), nullptr, nullptr, false);
        dialog.m_saveScreenshotsCheck->toggle();
        const SettingsView view = dialog.retrieveSettings();
        // Handing back the dialog's own view makes it the new baseline, so the unchecked box now
        // counts as clean.
        dialog.resetAll(view);
        QVERIFY(!dialog.m_saveScreenshotsCheck->isChecked());
        QCOMPARE(tabTitles(dialog).at(Settings::GeneralTab), QStringLiteral("General"));
        // The baseline is a copy: later edits do not move it.
        dialog.m_saveScreenshotsCheck->toggle();
        QVERIFY(tabTitles(dialog).at(Settings::GeneralTab).endsWith(QStringLiteral(" *")));
        // resetAll with no view returns to that baseline, so the box is unchecked again.
        dialog.resetAll();
        QVERIFY(!dialog.m_saveScreenshotsCheck->isChecked());
        QCOMPARE(status(dialog), QStringLiteral("Config has been reset"));
        // resetAppConfig writes its own status text.
        dialog.resetAppConfig();
        QCOMPARE(status(dialog), QStringLiteral("App Config has been reset"));
    }

    // A Save that could not write its file is named with the reason until
    // that configuration is handed back; other hand-overs and Cancel keep it.
    void notSavedStaysUntilHandedBack()
    {
        Settings dialog(config(), nullptr, nullptr, false);
        dialog.m_saveScreenshotsCheck->toggle();
        // The settings note and the advice together form the status; the edit stays marked because
        // nothing was handed back.
        dialog.showNotSaved(Settings::SavedFile::Settings, QStringLiteral("No space left on device"));
        const QString settingsNote = QStringLiteral("Not saved: settings.toml could not be written (No space left "
                                                    "on device).");
        const QString advice = QStringLiteral("The changes are in use until the program ends; Save again to keep them.");
        QCOMPARE(status(dialog), settingsNote + u' ' + advice);
        QVERIFY(tabTitles(dialog).at(Settings::GeneralTab).endsWith(QStringLiteral(" *")));

        // A second failure's note goes between the first note and the advice.
        dialog.showNotSaved(Settings::SavedFile::Services, QStringLiteral("File too large"));
        const QString servicesNote = QStringLiteral("Not saved: services.yaml could not be written (File too large).");
        QCOMPARE(status(dialog), settingsNote + u' ' + servicesNote + u' ' + advice);
        // A view with neither configuration hands nothing back and keeps both notes.
        dialog.resetAll(SettingsView(nullptr, nullptr));
        QCOMPARE(status(dialog), settingsNote + u' ' + servicesNote + u' ' + advice);

        // Settings handed back: their note goes, the other stays.
        const SettingsView view = dialog.retrieveSettings();
        // The General mark clears too, and a later resetAll() without a view still keeps the
        // services note.
        dialog.resetAll(view);
        QCOMPARE(status(dialog), servicesNote + u' ' + advice);
        QCOMPARE(tabTitles(dialog).at(Settings::GeneralTab), QStringLiteral("General"));
        dialog.resetAll();
        QCOMPARE(status(dialog), servicesNote + u' ' + advice);
    }

    // What the reader skipped is shown above its tab's table, with the
    // reason, and handed out again so that a save writes it back; an
    // unreadable file is named in the status line whatever else was reset.
    void skippedEntriesAndUnreadableFileAreShown()
    {
        // One skipped proxy, one skipped hotkey and a read error are set on the configuration
        // before the dialog is built.
        auto settings = config();
        settings->skippedProxies = {{QStringLiteral("{ endpoint = 'proxy.example.test:3128', name = 'corp' }"),
                                     QStringLiteral("the host is not an IPv4 address")}};
        settings->skippedHotkeys = {{QStringLiteral("{ action = 'Crop', shortcut = 'Ctrl+Rjturn' }"),
                                     QStringLiteral("the shortcut names a key that does not exist")}};
        settings->readError = QStringLiteral("line 2: unexpected 'f'");
        Settings dialog(settings, nullptr, nullptr, false);
        auto *proxiesNote = dialog.findChild<QLabel *>(QStringLiteral("skippedProxiesNote"));
        auto *hotkeysNote = dialog.findChild<QLabel *>(QStringLiteral("skippedHotkeysNote"));
        QVERIFY(proxiesNote && hotkeysNote);
        QVERIFY(!proxiesNote->isHidden() && !hotkeysNote->isHidden());
        QVERIFY(proxiesNote->text().contains(QStringLiteral("proxy.example.test:3128")));
        QVERIFY(proxiesNote->text().contains(QStringLiteral("the host is not an IPv4 address")));
        QVERIFY(hotkeysNote->text().contains(QStringLiteral("Ctrl+Rjturn")));
        // The read error fills the status in place of the usual reset text.
        QCOMPARE(status(dialog), QStringLiteral("settings.toml could not be read: line 2: unexpected 'f'; the "
                                                "program runs on the defaults until you save"));
        // An empty view leaves the read error in the status.
        dialog.resetAll(SettingsView(nullptr, nullptr));
        QVERIFY(status(dialog).startsWith(QStringLiteral("settings.toml could not be read")));

        // The skipped entries are handed out unchanged, so a save writes them back.
        const SettingsView view = dialog.retrieveSettings();
        QCOMPARE(view.appConfig->skippedProxies, settings->skippedProxies);
        QCOMPARE(view.appConfig->skippedHotkeys, settings->skippedHotkeys);

        // Fresh settings without skipped entries or a read error hide both notes and restore the
        // usual status.
        dialog.resetAll(SettingsView(config(), nullptr));
        QVERIFY(proxiesNote->isHidden() && hotkeysNote->isHidden());
        QCOMPARE(status(dialog), QStringLiteral("Config has been reset"));
    }

    // Texts from outside that a label shows are abridged: a reason or a skipped entry of a
    // mebibyte would be laid out whole. What is handed out keeps the entry whole.
    void longOutsideTextsShowAbridged()
    {
        // 16 characters repeated 65536 times give a 1,048,576-character name.
        const QString blob = QStringLiteral("0123456789abcdef").repeated(1 << 16);
        auto settings = config();
        settings->skippedProxies = {{QStringLiteral("{ name = '%1' }").arg(blob), QStringLiteral("no endpoint")}};
        Settings dialog(settings, nullptr, nullptr, false);
        auto *note = dialog.findChild<QLabel *>(QStringLiteral("skippedProxiesNote"));
        // The note stays under 512 characters, yet it keeps the entry's start and ends with the
        // reason.
        QVERIFY(note->text().size() < 512);
        QVERIFY(note->text().contains(QStringLiteral("{ name = '0123")));
        QVERIFY(note->text().endsWith(QStringLiteral("no endpoint")));
        // The handed-out entry is the whole unabridged one.
        QCOMPARE(dialog.retrieveSettings().appConfig->skippedProxies, settings->skippedProxies);

        // The service-config failure text is cut to at most 256 characters in the status, with an
        // ellipsis marking the cut.
        dialog.showServiceConfigFailure(blob);
        QVERIFY(status(dialog).size() <= 256);
        QVERIFY(status(dialog).startsWith(QStringLiteral("Service config not applied: 0123")));
        QVERIFY(status(dialog).contains(QChar(0x2026)));
    }

    void outOfRangeValuesShowWithoutMarks()
    {
        auto settings = config();
        // 5 is below the queue spin's range, and LogLevel_Max is past the combo's entries.
        settings->maxQueueSize = 5;
        settings->minLevel = LogLevel_Max;
        Settings dialog(settings, nullptr, nullptr, false);
        // The spin clamps to its minimum of 1000 and the combo selects nothing. Even so, the
        // Logging tab stays unmarked and the out-of-range 5 is handed out as it was.
        QCOMPARE(dialog.m_maxQueueSizeSpin->value(), 1000);
        QCOMPARE(dialog.m_minLogLevelCombo->currentIndex(), -1);
        QCOMPARE(tabTitles(dialog).at(Settings::LoggingTab), QStringLiteral("Logging"));
        QCOMPARE(dialog.retrieveSettings().appConfig->maxQueueSize, 5);
    }

    // At start-up the viewer may build the dialog before any configuration
    // is published.
    void worksWithoutConfigurations()
    {
        // With no configuration the dialog still shows, is not excluded and survives the resets.
        // It hands out no app configuration until one is handed over; after that the 13 rows and
        // the config folder appear.
        Settings dialog(nullptr, nullptr, nullptr, false);
        dialog.show();
        QVERIFY(!dialog.isExcludedFromCapture());
        dialog.m_excludeFromCaptureCheck->toggle();
        dialog.onResetAllTabs();
        dialog.resetAppConfig();
        QCOMPARE(status(dialog), QStringLiteral("App Config has been reset"));
        QVERIFY(!dialog.retrieveSettings().appConfig);
        dialog.resetAll(SettingsView(config(), nullptr));
        QCOMPARE(table(dialog)->rowCount(), 13);
        QCOMPARE(dialog.configFolderPath(), m_dir.path());
    }

    void showExcludesWhenTheSettingsSaySo_data()
    {
        QTest::addColumn<bool>("exclude");
        QTest::newRow("exclude") << true;
        QTest::newRow("do not exclude") << false;
    }

    void showExcludesWhenTheSettingsSaySo()
    {
        QFETCH(bool, exclude);
        auto settings = config();
        settings->excludeFromCapture = exclude;
        QWidget parent;
        // The parent widget owns the dialog and deletes it at the end of the test.
        auto *dialog = new Settings(settings, nullptr, &parent, false);
        dialog->show();
        QCOMPARE(dialog->isExcludedFromCapture(), exclude);
        // m_platform, from the fixture, reports the window's exclusion as the platform sees it,
        // and that must agree with the dialog's own answer.
        QCOMPARE(m_platform.isWindowExcludedFromCapture(dialog->winId()), exclude);
        // Showing again without the setting leaves an excluded dialog as it was.
        dialog->hide();
        settings->excludeFromCapture = false;
        dialog->resetAll(SettingsView(settings, nullptr));
        dialog->show();
        QCOMPARE(dialog->isExcludedFromCapture(), exclude);
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
