/*
 * Shows one row per action: column 0 holds a read-only item carrying the row's state in custom
 * roles, and column 1 holds a HotkeyEdit cell widget that records the sequence. setHotkeys fills
 * the saved map and builds the rows. Every sequence change from any editor reruns validateAllRows,
 * which recomputes dirty and duplicate state for all rows and signals only where a state flips.
 * The delegate reads that state back through the table when painting.
 */
#include "core/widgets/private/hotkey_table_widget.h"

#include "core/hotkey/global_hotkey.h"
#include "core/widgets/private/widget_marks.h"

#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

namespace {

constexpr int kActionColumn = 0;
constexpr int kHotkeyColumn = 1;
// Hotkeys() reserves room for every action but Max.
constexpr qsizetype kActionCount = static_cast<qsizetype>(ActionType::Max);

// The same amber as the isDirty rule of the table's style sheet, so a changed row's name and its
// editor text match.
const QColor kDirtyTextColor(QStringLiteral("#c8a032"));
const QColor kDisabledShade(0, 0, 0, 70);

// Any non-zero count, negative too, marks the name: a count of 2 gives the name followed by '*', a
// count of 0 the bare name.
QString RowLabel(ActionType action, int changesCount)
{
    QString label = ActionTypeToString(action);
    if (changesCount != 0)
        label += QLatin1Char('*');
    return label;
}

} // namespace

HotkeyTableWidget::HotkeyTableWidget(QWidget *parent)
    : QTableWidget(parent)
{
    setObjectName(QStringLiteral("HotkeyTableWidget"));
    setColumnCount(2);
    setHorizontalHeaderLabels({tr("Action"), tr("Hotkey")});
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    horizontalHeader()->setSectionResizeMode(kActionColumn, QHeaderView::ResizeToContents);
    horizontalHeader()->setSectionResizeMode(kHotkeyColumn, QHeaderView::Stretch);
    // The editor rules match dynamic properties on each HotkeyEdit; Qt applies a changed property
    // only after a repolish, which is why each property write below is followed by
    // RepolishLineEdit.
    setStyleSheet(QStringLiteral(
        "* { background: transparent; }\n"
        "QKeySequenceEdit[isValid=\"false\"] QLineEdit { border: 1px solid #BE5050; }\n"
        "QKeySequenceEdit[isDirty=\"true\"] QLineEdit { color: #c8a032; }\n"));
    setItemDelegate(new HotkeyDelegate(this));
}

HotkeyTableWidget::~HotkeyTableWidget()
{
    // Closing a window that holds a focused editor makes that editor report a
    // finished recording after this part of the table is gone.
    // Editors of an earlier fill may still wait for their deferred deletion.
    for (HotkeyEdit *edit : findChildren<HotkeyEdit *>())
        edit->disconnect(this);
}

void HotkeyTableWidget::setHotkeys(const QList<ServiceHotkey> &hotkeys)
{
    m_savedHotkeys.clear();
    // Seeds every action from the first through ReloadConfig with an empty, disabled entry, so
    // these rows exist even when the list omits them.
    for (int action = 0; action <= static_cast<int>(ActionType::ReloadConfig); ++action) {
        const auto type = static_cast<ActionType>(action);
        m_savedHotkeys.insert({type, ServiceHotkey{type, QKeySequence(), false}});
    }
    // insert_or_assign keeps a key's first position: given Quit with Ctrl+Q, Quit stays in its
    // seeded place with the new value, while an action past ReloadConfig is appended in list
    // order.
    for (const ServiceHotkey &hotkey : hotkeys)
        m_savedHotkeys.insert_or_assign(hotkey.action, hotkey);

    setRowCount(0);
    for (const auto &[action, hotkey] : m_savedHotkeys) {
        const int row = rowCount();
        insertRow(row);
        setupRow(row, hotkey);
    }
    // Run once every row exists, so duplicates within the given list come out invalid at once; no
    // row is dirty yet, since each editor starts at its saved sequence.
    validateAllRows();
}

QList<ServiceHotkey> HotkeyTableWidget::hotkeys() const
{
    QList<ServiceHotkey> result;
    result.reserve(kActionCount);
    for (int row = 0; row < rowCount(); ++row) {
        const HotkeyEdit *edit = editor(row);
        if (!edit || edit->keySequence().isEmpty())
            continue;
        // The enabled flag is the row's current one, not the saved one.
        result.append({rowAction(row), edit->keySequence(), isRowEnabled(row)});
    }
    return result;
}

void HotkeyTableWidget::setupRow(int row, const ServiceHotkey &hotkey)
{
    auto *actionItem = new QTableWidgetItem(ActionTypeToString(hotkey.action));
    actionItem->setFlags(actionItem->flags() & ~Qt::ItemIsEditable);
    actionItem->setData(ActionRole, QVariant::fromValue(hotkey.action));
    actionItem->setData(SavedSequenceRole, hotkey.shortcut);
    actionItem->setData(EnabledRole, hotkey.enabled);
    actionItem->setData(DirtyRole, false);
    actionItem->setData(ValidRole, true);
    actionItem->setData(ChangesCountRole, 0);
    setItem(row, kActionColumn, actionItem);
    // Gives the hotkey cell the same starting states that setRowData later keeps in step with
    // column 0.
    for (const int role : {EnabledRole, DirtyRole, ValidRole})
        model()->setData(model()->index(row, kHotkeyColumn), actionItem->data(role), role);

    auto *edit = new HotkeyEdit(hotkey.shortcut, this);
    // CustomContextMenu makes the editor emit customContextMenuRequested instead of opening a
    // menu; its event filter emits the same for its inner line edit.
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    setCellWidget(row, kHotkeyColumn, edit);
    connect(edit, &QKeySequenceEdit::keySequenceChanged, this, &HotkeyTableWidget::onKeySequenceChanged);
    // The editor reports positions in its own coordinates; the table's
    // listeners read them as viewport positions.
    connect(edit, &QWidget::customContextMenuRequested, this, [this, edit](const QPoint &pos) {
        emit customContextMenuRequested(edit->mapTo(viewport(), pos));
    });
}

void HotkeyTableWidget::validateAllRows()
{
    // Counts each non-empty sequence across all rows, enabled or not: two rows on Ctrl+K give 2
    // and both turn invalid, and clearing one leaves the other valid on the next pass.
    QHash<QKeySequence, int> uses;
    for (int row = 0; row < rowCount(); ++row) {
        if (const HotkeyEdit *edit = editor(row); edit && !edit->keySequence().isEmpty())
            ++uses[edit->keySequence()];
    }

    for (int row = 0; row < rowCount(); ++row) {
        HotkeyEdit *edit = editor(row);
        if (!edit)
            continue;
        const QKeySequence sequence = edit->keySequence();
        // Dirty compares with the sequence stored at setup, not the previous value, so typing the
        // saved sequence back clears the mark.
        const bool isDirty = sequence != rowData(row, SavedSequenceRole).value<QKeySequence>();
        if (isDirty != isRowDirty(row)) {
            setRowData(row, DirtyRole, isDirty);
            SetDirtyProperty(edit, isDirty);
            RepolishLineEdit(edit);
            emit hotkeyDirtyChanged(row, isDirty);
        }
        setRowValid(row, sequence.isEmpty() || uses.value(sequence) < 2);
    }
}

void HotkeyTableWidget::setRowValid(int row, bool isValid)
{
    // Returning early keeps hotkeyValidChanged, the property write and the repolish to real flips.
    if (isRowValid(row) == isValid)
        return;
    setRowData(row, ValidRole, isValid);
    if (HotkeyEdit *edit = editor(row)) {
        SetValidProperty(edit, isValid);
        RepolishLineEdit(edit);
    }
    emit hotkeyValidChanged(row, isValid);
}

void HotkeyTableWidget::setRowEnabled(int row, bool isEnabled)
{
    const bool wasEnabled = isRowEnabled(row);
    setRowData(row, EnabledRole, isEnabled);
    if (wasEnabled != isEnabled)
        emit hotkeyEnabledChanged(row, isEnabled);
}

bool HotkeyTableWidget::isRowEnabled(int row) const
{
    return rowData(row, EnabledRole).toBool();
}

bool HotkeyTableWidget::isRowDirty(int row) const
{
    return rowData(row, DirtyRole).toBool();
}

bool HotkeyTableWidget::isRowValid(int row) const
{
    return rowData(row, ValidRole).toBool();
}

ActionType HotkeyTableWidget::rowAction(int row) const
{
    return rowData(row, ActionRole).value<ActionType>();
}

bool HotkeyTableWidget::isRowSavedEnabled(int row) const
{
    const auto it = m_savedHotkeys.find(rowAction(row));
    return it != m_savedHotkeys.end() && it->second.enabled;
}

int HotkeyTableWidget::changesCount(int row) const
{
    return rowData(row, ChangesCountRole).toInt();
}

void HotkeyTableWidget::setChangesCount(int row, int count)
{
    QTableWidgetItem *actionItem = item(row, kActionColumn);
    // A row without a name item, such as one out of range, is left alone.
    if (!actionItem)
        return;
    actionItem->setData(ChangesCountRole, count);
    actionItem->setText(RowLabel(rowAction(row), count));
}

void HotkeyTableWidget::addChangesCount(int row, int delta)
{
    setChangesCount(row, changesCount(row) + delta);
}

HotkeyTableWidget::HotkeyEdit *HotkeyTableWidget::editor(int row) const
{
    return qobject_cast<HotkeyEdit *>(cellWidget(row, kHotkeyColumn));
}

void HotkeyTableWidget::resetRow(int row)
{
    setRowEnabled(row, isRowSavedEnabled(row));
    // A different value makes setKeySequence emit keySequenceChanged, which reruns validateAllRows
    // and clears the dirty mark before hotkeyShortcutChanged goes out.
    if (HotkeyEdit *edit = editor(row); edit && edit->keySequence() != edit->savedSequence()) {
        edit->setKeySequence(edit->savedSequence());
        emit hotkeyShortcutChanged(row, edit->savedSequence());
    }
    setChangesCount(row, 0);
}

void HotkeyTableWidget::resetAll()
{
    for (int row = 0; row < rowCount(); ++row)
        resetRow(row);
}

void HotkeyTableWidget::onKeySequenceChanged(QKeySequence)
{
    // The argument is ignored: a change in one row can make another row a duplicate or end its
    // duplication, so every row is checked.
    validateAllRows();
}

void HotkeyTableWidget::setRowData(int row, int role, const QVariant &value)
{
    if (QTableWidgetItem *actionItem = item(row, kActionColumn))
        actionItem->setData(role, value);
    // The model creates the hotkey cell's item on the first write.
    model()->setData(model()->index(row, kHotkeyColumn), value, role);
}

QVariant HotkeyTableWidget::rowData(int row, int role) const
{
    const QTableWidgetItem *actionItem = item(row, kActionColumn);
    // An empty QVariant reads as false and as 0, so a missing row counts as disabled, clean,
    // invalid and unchanged.
    return actionItem ? actionItem->data(role) : QVariant();
}

// HotkeyEdit

HotkeyTableWidget::HotkeyEdit::HotkeyEdit(const QKeySequence &sequence, QWidget *parent)
    : QKeySequenceEdit(sequence, parent)
    , m_savedSequence(sequence)
{
    setObjectName(sequence.toString(QKeySequence::PortableText));
    // Sets both marks up front so the style sheet's selectors match from the first paint.
    SetDirtyProperty(this, false);
    SetValidProperty(this, true);
    // QKeySequenceEdit already filters its line edit's events; installing
    // again only moves the filter to the front, so this holds either way.
    if (auto *lineEdit = findChild<QLineEdit *>())
        lineEdit->installEventFilter(this);
}

HotkeyTableWidget::HotkeyEdit::~HotkeyEdit()
{
    pauseGlobalHotkeys(false);
}

bool HotkeyTableWidget::HotkeyEdit::eventFilter(QObject *watched, QEvent *event)
{
    // A context menu on the inner line edit is consumed and reported in this editor's coordinates,
    // which the table's connection maps to its viewport; returning true keeps the line edit's own
    // menu closed.
    if (event->type() == QEvent::ContextMenu) {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        auto *source = qobject_cast<QWidget *>(watched);
        const QPoint pos = source ? source->mapTo(this, menuEvent->pos()) : menuEvent->pos();
        emit customContextMenuRequested(pos);
        return true;
    }
    return QKeySequenceEdit::eventFilter(watched, event);
}

void HotkeyTableWidget::HotkeyEdit::keyPressEvent(QKeyEvent *event)
{
    // Dropping the focus lets focusOutEvent resume the global hotkeys.
    if (event->key() == Qt::Key_Escape) {
        setKeySequence(m_savedSequence);
        clearFocus();
        event->accept();
        return;
    }
    QKeySequenceEdit::keyPressEvent(event);
    // One combination is a whole hotkey: end the recording at once instead
    // of waiting for more keys or for the base's one-second pause.
    if (keySequence().count() >= 1) {
        setKeySequence(keySequence()); // stops the recording; same value, so no signal
        // Emitted by hand because the call above emits nothing, so the table still revalidates.
        emit keySequenceChanged(keySequence());
        emit editingFinished();
    }
}

void HotkeyTableWidget::HotkeyEdit::focusInEvent(QFocusEvent *event)
{
    pauseGlobalHotkeys(true);
    QKeySequenceEdit::focusInEvent(event);
}

void HotkeyTableWidget::HotkeyEdit::focusOutEvent(QFocusEvent *event)
{
    pauseGlobalHotkeys(false);
    QKeySequenceEdit::focusOutEvent(event);
}

void HotkeyTableWidget::HotkeyEdit::pauseGlobalHotkeys(bool pause)
{
    // The flag stops repeated calls from switching the global state twice; setGlobalHotkeysActive
    // runs only on a real change.
    if (m_pausedGlobalHotkeys == pause)
        return;
    m_pausedGlobalHotkeys = pause;
    // The hotkey manager's pause is this flag of the native hotkeys.
    GlobalHotkey::setGlobalHotkeysActive(!pause);
}

// HotkeyDelegate

HotkeyTableWidget::HotkeyDelegate::HotkeyDelegate(HotkeyTableWidget *table)
    : QStyledItemDelegate(table)
    , m_table(table)
{
}

void HotkeyTableWidget::HotkeyDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    // A copy keeps the amber brush within this paint call.
    QStyleOptionViewItem copy(option);
    const bool isEnabled = m_table->isRowEnabled(index.row());
    if (m_table->isRowDirty(index.row()))
        copy.palette.setBrush(QPalette::All, QPalette::Text, QBrush(kDirtyTextColor));
    QStyledItemDelegate::paint(painter, copy, index);
    // The shade goes over what the base painted, within option.rect; save and restore leave the
    // painter's state as it was for the next cell.
    if (!isEnabled) {
        painter->save();
        painter->fillRect(option.rect, kDisabledShade);
        painter->restore();
    }
}
