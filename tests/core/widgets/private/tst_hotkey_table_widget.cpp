// HotkeyTableWidget: rows from the settings, recording one combination with
// the global hotkeys paused, duplicates, dirty marks, resets and the context
// menu positions the table reports.

#include "core/widgets/private/hotkey_table_widget.h"

#include "core/hotkey/global_hotkey.h"
#include "core/platform/fake_platform.h"
#include "core/platform/platform.h"
#include "tests/support/settings_entries.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using HotkeyEdit = HotkeyTableWidget::HotkeyEdit;

// Tests HotkeyTableWidget through its public calls, with a fake platform made current for the
// whole run. Each slot builds a fresh table, fills it with setHotkeys, then drives it with key
// clicks on row editors, direct setters or resets, and checks row state, editor properties and the
// signals emitted. Giving an editor the focus pauses the global hotkeys, so cleanup turns them
// back on after every slot. The metatype declaration lets QList<ServiceHotkey> serve as a QTest
// data column and be read back with QFETCH.
Q_DECLARE_METATYPE(QList<ServiceHotkey>)

namespace {

// Quit and ToggleVisibility are enabled; Crop is saved with a third argument of false, which makes
// it a disabled entry.
QList<ServiceHotkey> Defaults()
{
    return {Entry(ActionType::Quit, "Ctrl+Q"), Entry(ActionType::ToggleVisibility, "Ctrl+H"),
            Entry(ActionType::Crop, "Ctrl+O", false)};
}

// "signal(row, value)" for each emission, in order, across several spies.
class SignalLog : public QObject
{
public:
    // Puts all four row signals into one ordered list, so a test can check the order across
    // signals, which separate QSignalSpy objects cannot show.
    explicit SignalLog(HotkeyTableWidget *table)
    {
        // Each connection uses this as its context, so it ends when the log is destroyed; the bool
        // goes through the integer arg overload and prints as 1 or 0.
        connect(table, &HotkeyTableWidget::hotkeyDirtyChanged, this,
                [this](int row, bool v) { entries << QStringLiteral("dirty(%1,%2)").arg(row).arg(v); });
        connect(table, &HotkeyTableWidget::hotkeyEnabledChanged, this,
                [this](int row, bool v) { entries << QStringLiteral("enabled(%1,%2)").arg(row).arg(v); });
        connect(table, &HotkeyTableWidget::hotkeyValidChanged, this,
                [this](int row, bool v) { entries << QStringLiteral("valid(%1,%2)").arg(row).arg(v); });
        connect(table, &HotkeyTableWidget::hotkeyShortcutChanged, this,
                [this](int row, const QKeySequence &s) {
                    entries << QStringLiteral("shortcut(%1,%2)").arg(row).arg(s.toString());
                });
    }
    QStringList entries;
};

} // namespace

class TestHotkeyTableWidget : public QObject
{
    Q_OBJECT

private:
    // A member, so the platform stays alive as long as any slot can reach it through
    // Platform::SetCurrent.
    Platform::FakePlatform m_platform;

    // Shows the table and gives the editor of the row the focus.
    static void focusEditor(HotkeyTableWidget &table, int row)
    {
        // Only the first call shows the table, and it waits for activation because keyboard focus
        // lands only in an active window.
        if (!table.isVisible()) {
            table.resize(400, 500);
            table.show();
            QVERIFY(QTest::qWaitForWindowActive(&table));
        }
        table.editor(row)->setFocus(Qt::OtherFocusReason);
        // The focus change may not be applied at once, so the check is polled.
        QTRY_VERIFY(table.editor(row)->hasFocus());
    }

    static void record(HotkeyTableWidget &table, int row, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // Sends a press and release to the row's editor, which must already have the focus for the
        // key to be recorded.
        QTest::keyClick(table.editor(row), key, modifiers);
    }

private slots:
    void initTestCase() { Platform::SetCurrent(&m_platform); }
    // Restores the global hotkeys after every slot, so a slot that fails while an editor holds the
    // focus does not leave the next one paused.
    void cleanup() { GlobalHotkey::setGlobalHotkeysActive(true); }

    void rowsFollowTheDefaultActionsThenTheList_data()
    {
        QTest::addColumn<QList<ServiceHotkey>>("hotkeys");
        QTest::addColumn<QStringList>("extraRows");
        QTest::addColumn<QString>("quitSequence");
        QTest::addColumn<bool>("quitEnabled");
        // With no entries the 13 fixed rows remain, and Quit has an empty sequence and is
        // disabled.
        QTest::newRow("empty") << QList<ServiceHotkey>{} << QStringList{} << QString() << false;
        // Test2 is not among the fixed actions, so it becomes an extra row after row 12, while
        // Quit still fills row 0 even though it comes second in the list.
        QTest::newRow("Test2 then Quit")
            << QList<ServiceHotkey>{Entry(ActionType::Test2, "Ctrl+2"), Entry(ActionType::Quit, "Ctrl+Q")}
            << QStringList{QStringLiteral("Test2")} << QStringLiteral("Ctrl+Q") << true;
        // Two Quit entries: the second overrides the first, sequence and disabled state both.
        QTest::newRow("later entry wins")
            << QList<ServiceHotkey>{Entry(ActionType::Quit, "Ctrl+Q"), Entry(ActionType::Quit, "Alt+Q", false)}
            << QStringList{} << QStringLiteral("Alt+Q") << false;
    }

    void rowsFollowTheDefaultActionsThenTheList()
    {
        QFETCH(QList<ServiceHotkey>, hotkeys);
        QFETCH(QStringList, extraRows);
        QFETCH(QString, quitSequence);
        QFETCH(bool, quitEnabled);

        HotkeyTableWidget table;
        table.setHotkeys(hotkeys);
        // 13 fixed rows, then one row per extra action in the list.
        QCOMPARE(table.rowCount(), 13 + extraRows.size());
        QStringList names;
        for (int row = 0; row < table.rowCount(); ++row) {
            names << table.item(row, 0)->text();
            QVERIFY(!table.isRowDirty(row));
            QVERIFY(table.isRowValid(row));
            QVERIFY(!(table.item(row, 0)->flags() & Qt::ItemIsEditable));
            // The state is mirrored into the hotkey cell.
            QCOMPARE(table.model()->index(row, 1).data(HotkeyTableWidget::EnabledRole).toBool(),
                     table.isRowEnabled(row));
        }
        QCOMPARE(names.mid(0, 3), (QStringList{"Quit", "ToggleVisibility", "TogglePageMode"}));
        QCOMPARE(names.at(12), QStringLiteral("ReloadConfig"));
        QCOMPARE(names.mid(13), extraRows);
        QCOMPARE(table.editor(0)->keySequence().toString(), quitSequence);
        // The editor's objectName mirrors its sequence text.
        QCOMPARE(table.editor(0)->objectName(), quitSequence);
        QCOMPARE(table.isRowEnabled(0), quitEnabled);
        QCOMPARE(table.rowAction(0), ActionType::Quit);
        // Untouched fixed rows are not reported, so an empty input gives an empty list back.
        if (hotkeys.isEmpty())
            QVERIFY(table.hotkeys().isEmpty());
    }

    void recordingOneCombinationWithHotkeysPaused()
    {
        HotkeyTableWidget table;
        table.setHotkeys(Defaults());
        QSignalSpy dirty(&table, &HotkeyTableWidget::hotkeyDirtyChanged);
        focusEditor(table, 0);
        QVERIFY(!GlobalHotkey::isGlobalHotkeysActive());

        // One combination finishes the recording at once: no wait for more keys.
        record(table, 0, Qt::Key_J, Qt::ControlModifier);
        QCOMPARE(table.editor(0)->keySequence(), QKeySequence(QStringLiteral("Ctrl+J")));
        QVERIFY(table.isRowDirty(0));
        // The spy's last emission carries the arguments row 0 and true.
        QCOMPARE(dirty.last(), (QList<QVariant>{0, true}));
        QCOMPARE(table.editor(0)->property("isDirty"), QVariant(true));

        // A second combination replaces the first instead of extending it.
        record(table, 0, Qt::Key_K, Qt::AltModifier);
        QCOMPARE(table.editor(0)->keySequence(), QKeySequence(QStringLiteral("Alt+K")));
        QCOMPARE(table.hotkeys().first(), Entry(ActionType::Quit, "Alt+K"));

        // Recording the saved combination again makes the row clean.
        record(table, 0, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!table.isRowDirty(0));
        QCOMPARE(dirty.last(), (QList<QVariant>{0, false}));

        // Moving the focus to another editor keeps the hotkeys paused; only losing the focus
        // altogether resumes them.
        table.editor(1)->setFocus(Qt::TabFocusReason); // focus moves between editors
        QVERIFY(!GlobalHotkey::isGlobalHotkeysActive());
        table.editor(1)->clearFocus();
        QVERIFY(GlobalHotkey::isGlobalHotkeysActive());
    }

    void recordingIntoADefaultRowKeepsItDisabled()
    {
        HotkeyTableWidget table;
        table.setHotkeys({});
        focusEditor(table, 5);
        record(table, 5, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(table.isRowDirty(5));
        // Row 5 is Crop; with no saved entry, recording gives a new entry that stays disabled.
        QCOMPARE(table.hotkeys(), (QList<ServiceHotkey>{Entry(ActionType::Crop, "Ctrl+P", false)}));
    }

    void escapeRestoresTheConfiguredSequence()
    {
        HotkeyTableWidget table;
        table.setHotkeys(Defaults());
        focusEditor(table, 0);
        record(table, 0, Qt::Key_J, Qt::ControlModifier);
        record(table, 0, Qt::Key_M, Qt::ControlModifier);
        // Escape cancels even with Shift held: the saved Ctrl+Q comes back, the focus leaves and
        // the hotkeys resume.
        record(table, 0, Qt::Key_Escape, Qt::ShiftModifier);
        QCOMPARE(table.editor(0)->keySequence(), QKeySequence(QStringLiteral("Ctrl+Q")));
        QVERIFY(!table.editor(0)->hasFocus());
        QVERIFY(!table.isRowDirty(0));
        QVERIFY(GlobalHotkey::isGlobalHotkeysActive());
    }

    // A refill deletes the focused editor, which never sees its focus-out.
    void deletingAFocusedEditorResumesHotkeys()
    {
        HotkeyTableWidget table;
        table.setHotkeys(Defaults());
        focusEditor(table, 2);
        QVERIFY(!GlobalHotkey::isGlobalHotkeysActive());
        table.setHotkeys(Defaults());
        // Runs the pending deferred deletions, so an old editor removed with deleteLater is
        // destroyed before the check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(GlobalHotkey::isGlobalHotkeysActive());
    }

    void duplicatesAreInvalidUntilOneChanges()
    {
        HotkeyTableWidget table;
        SignalLog log(&table);
        // A disabled row counts like an enabled one.
        table.setHotkeys({Entry(ActionType::Quit, "Ctrl+Q"), Entry(ActionType::Crop, "Ctrl+Q", false)});
        // Quit on row 0 and Crop on row 5 share Ctrl+Q, so both rows turn invalid, emitted in row
        // order.
        QCOMPARE(log.entries, (QStringList{"valid(0,0)", "valid(5,0)"}));
        QVERIFY(!table.isRowValid(0));
        QCOMPARE(table.editor(5)->property("isValid"), QVariant(false));

        log.entries.clear();
        focusEditor(table, 5);
        record(table, 5, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(table.isRowValid(0));
        QVERIFY(table.isRowValid(5));
        // The filter drops the dirty and shortcut entries that the recording also emits.
        QCOMPARE(log.entries.filter(QStringLiteral("valid")), (QStringList{"valid(0,1)", "valid(5,1)"}));
    }

    void resetRowUndoesEnabledThenSequence()
    {
        HotkeyTableWidget table;
        table.setHotkeys(Defaults());
        focusEditor(table, 0);
        // Row 1 is ToggleVisibility with Ctrl+H, so both rows turn invalid.
        record(table, 0, Qt::Key_H, Qt::ControlModifier); // also makes rows 0 and 1 duplicates
        table.setRowEnabled(0, false);
        table.setChangesCount(0, 2);
        QCOMPARE(table.item(0, 0)->text(), QStringLiteral("Quit*"));

        SignalLog log(&table);
        table.resetRow(0);
        // The reset restores the enabled state first, then clears the dirty mark, then revalidates
        // both formerly clashing rows, and only then reports the sequence.
        QCOMPARE(log.entries, (QStringList{"enabled(0,1)", "dirty(0,0)", "valid(0,1)", "valid(1,1)",
                                           "shortcut(0,Ctrl+Q)"}));
        QCOMPARE(table.item(0, 0)->text(), QStringLiteral("Quit"));
        QCOMPARE(table.changesCount(0), 0);
    }

    void resetAllOnACleanTableEmitsNothing()
    {
        HotkeyTableWidget table;
        table.setHotkeys(Defaults());
        SignalLog log(&table);
        table.resetAll();
        // Rows that already match their saved state emit no signal when reset.
        QVERIFY(log.entries.isEmpty());
    }

    void setRowEnabledSignalsOnlyChanges()
    {
        HotkeyTableWidget table;
        table.setHotkeys(Defaults());
        QSignalSpy enabled(&table, &HotkeyTableWidget::hotkeyEnabledChanged);
        // Setting the value the row already has emits nothing.
        table.setRowEnabled(0, true);
        QCOMPARE(enabled.count(), 0);
        table.setRowEnabled(0, false);
        QCOMPARE(enabled.count(), 1);
        QVERIFY(!table.isRowEnabled(0));
        // The saved enabled state stays true; only the current one changes.
        QVERIFY(table.isRowSavedEnabled(0));
        QVERIFY(!table.model()->index(0, 1).data(HotkeyTableWidget::EnabledRole).toBool());
    }

    void disabledRowsAreDimmed()
    {
        HotkeyTableWidget table;
        table.setHotkeys(Defaults());
        table.resize(400, 500);
        table.setRowEnabled(3, true);
        table.setRowEnabled(4, false);
        const QImage image = table.grab().toImage();
        auto cellPixel = [&](int row) {
            const QRect cell = table.visualRect(table.model()->index(row, 0));
            // Samples 3 pixels inside the top right corner of the name cell, mapped from viewport
            // to table coordinates to match the grab.
            return image.pixelColor(table.viewport()->mapTo(&table, cell.topRight() + QPoint(-3, 3)));
        };
        // The table's own background is transparent: only the shade is drawn.
        QCOMPARE(cellPixel(3).alpha(), 0);
        // A disabled row gets black at alpha 70 over the transparent background.
        QCOMPARE(cellPixel(4), QColor(0, 0, 0, 70));
    }

    void changesCountLabel()
    {
        HotkeyTableWidget table;
        table.setHotkeys({});
        table.setChangesCount(0, 2);
        // A nonzero count adds a star to the name.
        QCOMPARE(table.item(0, 0)->text(), QStringLiteral("Quit*"));
        // Adds a delta: 2 plus -2 gives 0, and the star goes.
        table.addChangesCount(0, -2);
        QCOMPARE(table.item(0, 0)->text(), QStringLiteral("Quit"));
    }

    // Right clicks on the editor's line edit and the keyboard's Menu key on
    // a focused editor both report a position on that editor's row.
    void contextMenuPositionsAreOnTheEditorsRow_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("right click on the line edit") << false;
        QTest::newRow("menu key on the focused editor") << true;
    }

    void contextMenuPositionsAreOnTheEditorsRow()
    {
        QFETCH(bool, keyboard);
        HotkeyTableWidget table;
        table.setHotkeys(Defaults());
        focusEditor(table, 7);
        QSignalSpy requested(&table, &QWidget::customContextMenuRequested);
        HotkeyEdit *edit = table.editor(7);
        if (keyboard) {
            QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
            // A keyboard context menu event goes to the editor itself.
            QApplication::sendEvent(edit, &event);
        } else {
            auto *lineEdit = edit->findChild<QLineEdit *>();
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), lineEdit->mapToGlobal(QPoint(5, 5)));
            // A mouse context menu event goes to the line edit inside the editor; sendEvent
            // returning true means it was accepted.
            QVERIFY(QApplication::sendEvent(lineEdit, &event));
        }
        QCOMPARE(requested.count(), 1);
        const QPoint pos = requested.first().first().toPoint();
        // indexAt reads the point as viewport coordinates, and that point must fall on row 7.
        QCOMPARE(table.indexAt(pos).row(), 7);
    }
};

QTEST_MAIN(TestHotkeyTableWidget)
#include "tst_hotkey_table_widget.moc"
