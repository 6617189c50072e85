#pragma once

#include "core/common/action_type.h"
#include "core/config/service_hotkey.h"

#include <QKeySequenceEdit>
#include <QList>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <tsl/ordered_map.h>

// The Hotkeys tab of the settings dialog: one row per action with its name
// and an editor that records one key combination. The table remembers the
// hotkeys it was last given and reports every change of a row's dirty,
// enabled and valid state as a signal; it counts nothing itself. The dialog
// counts the changes and writes each row's count back (setChangesCount).
//
// A row is dirty while its sequence differs from the given one and invalid
// while another row holds the same non-empty sequence (enabled or not).
// While an editor has the focus the global hotkeys are paused, so a
// combination that is itself a global hotkey can be recorded.
class HotkeyTableWidget : public QTableWidget
{
    Q_OBJECT

public:
    enum Role {
        ActionRole = Qt::UserRole + 1,
        SavedSequenceRole,
        EnabledRole,
        DirtyRole,
        ValidRole,
        ChangesCountRole
    };

    class HotkeyEdit;
    class HotkeyDelegate;

    explicit HotkeyTableWidget(QWidget *parent = nullptr);
    ~HotkeyTableWidget() override;

    // Rebuilds every row: the actions Quit to ReloadConfig always, in that
    // order, then the other actions of the list; a later entry of an action
    // wins over an earlier one.
    void setHotkeys(const QList<ServiceHotkey> &hotkeys);
    // One entry per row with a non-empty sequence, dirty and invalid rows
    // included.
    QList<ServiceHotkey> hotkeys() const;

    void setRowEnabled(int row, bool isEnabled);
    bool isRowEnabled(int row) const;
    bool isRowDirty(int row) const;
    bool isRowValid(int row) const;
    ActionType rowAction(int row) const;
    bool isRowSavedEnabled(int row) const;
    int changesCount(int row) const;
    void setChangesCount(int row, int count);
    void addChangesCount(int row, int delta);
    HotkeyEdit *editor(int row) const;

signals:
    void hotkeyDirtyChanged(int row, bool isDirty);
    void hotkeyEnabledChanged(int row, bool isEnabled);
    void hotkeyShortcutChanged(int row, QKeySequence sequence);
    void hotkeyValidChanged(int row, bool isValid);

public slots:
    void resetRow(int row);
    void resetAll();
    void onKeySequenceChanged(QKeySequence sequence);
    void validateAllRows();

private:
    void setupRow(int row, const ServiceHotkey &hotkey);
    void setRowValid(int row, bool isValid);
    // Writes a row state into both cells; readers take column 0.
    void setRowData(int row, int role, const QVariant &value);
    QVariant rowData(int row, int role) const;

    tsl::ordered_map<ActionType, ServiceHotkey> m_savedHotkeys;
};

// Records one key combination. Escape puts back the sequence the editor was
// created with and leaves the editor.
class HotkeyTableWidget::HotkeyEdit : public QKeySequenceEdit
{
    Q_OBJECT

public:
    HotkeyEdit(const QKeySequence &sequence, QWidget *parent);
    ~HotkeyEdit() override;

    QKeySequence savedSequence() const { return m_savedSequence; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void pauseGlobalHotkeys(bool pause);

    QKeySequence m_savedSequence;
    // True from this editor's focus-in to its focus-out; an editor deleted
    // in between gets no focus-out and resumes the hotkeys itself.
    bool m_pausedGlobalHotkeys = false;
};

// Paints a row's changed sequence amber and dims a disabled row.
class HotkeyTableWidget::HotkeyDelegate : public QStyledItemDelegate
{
public:
    explicit HotkeyDelegate(HotkeyTableWidget *table);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    HotkeyTableWidget *m_table;
};
