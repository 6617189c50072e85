/*
 * Builds and runs the Proxies table: each row shows one proxy's status, name, endpoint, Ignore SSL
 * box and two counters, and owns a ProxyChecker whose status reports land in the row's status
 * label. The row's bookkeeping (enabled flag, saved index, number, changes count, a UUID and the
 * checker's address) is kept as data of its vertical-header item, so it travels with that item.
 * Status reports find their row by the UUID, and the Ignore SSL box finds its row by the box
 * widget, so both still reach the right row after a drag moves it. Removing rows, by any path,
 * cancels and disposes of their checkers through the model's rowsAboutToBeRemoved signal. The
 * delegate gives Name and Endpoint line-edit editors that check their text as it is typed and
 * commit only text that passed.
 */
#include "core/widgets/private/proxy_table_widget.h"

#include "core/config/proxy_endpoint.h"
#include "core/log/log.h"
#include "core/log/qt_fmt.h"
#include "core/network/proxy_checker.h"
#include "core/widgets/private/abridged.h"
#include "core/widgets/private/widget_marks.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDebug>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QValidator>

namespace {

const QColor kHeaderTextColor(QStringLiteral("#e0e0e0"));
const QColor kDirtyTextColor(QStringLiteral("#c8a032"));
const QColor kCleanTextColor(QStringLiteral("#d4d4d4"));
const QColor kDisabledShade(0, 0, 0, 70);

// Name of the dynamic property on which each line-edit editor keeps the persistent index of the
// cell it edits.
constexpr char kEditorIndexProperty[] = "proxyTableIndex";

// The symbol of a status; empty for Max and values outside the enumeration,
// which leave the shown symbol as it is.
QString StatusSymbol(OperationStatus status)
{
    switch (status) {
    case OperationStatus::Idle:
        return QStringLiteral("\u26AA");
    case OperationStatus::Processing:
        return QString::fromUtf8("\U0001F535");
    case OperationStatus::Canceled:
        return QString::fromUtf8("\U0001F7E1");
    case OperationStatus::Failed:
        return QString::fromUtf8("\U0001F534");
    case OperationStatus::Succeeded:
        return QString::fromUtf8("\U0001F7E2");
    default:
        return {};
    }
}

QString HeaderText(int number, int changesCount)
{
    QString text = QString::number(number);
    if (changesCount != 0)
        text += QLatin1Char('*');
    return text;
}

// Accepts exactly the endpoints the settings reader accepts, so that the
// editor can never commit an endpoint that would then be refused. Anything
// else is only Intermediate: the user may type through it.
class EndpointValidator : public QValidator
{
public:
    using QValidator::QValidator;

    // Returns Intermediate rather than Invalid, so the line edit still takes each keystroke of a
    // half-typed endpoint; only the trimmed, non-empty, accepted text counts as Acceptable.
    State validate(QString &input, int &) const override
    {
        const QString text = input.trimmed();
        return !text.isEmpty() && IsValidProxyEndpoint(text) ? Acceptable : Intermediate;
    }
};

} // namespace

// Where a drag over the table points: the hovered row, whether the pointer is in its lower half,
// and the pointer moved onto that row's top or bottom edge.
struct ProxyTableWidget::DropTarget
{
    int row = -1;
    bool below = false;
    QPoint snapped;
};

ProxyTableWidget::ProxyTableWidget(QWidget *parent)
    : QTableWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDragDropOverwriteMode(false);
    setCornerButtonEnabled(false);

    QHeaderView *rowHeader = verticalHeader();
    rowHeader->setFixedWidth(30);
    rowHeader->setDefaultAlignment(Qt::AlignLeft);
    rowHeader->setSectionsMovable(true);
    rowHeader->setDragDropMode(QAbstractItemView::InternalMove);

    setColumnCount(ColumnCount);
    setHorizontalHeaderLabels({tr("Status"), tr("Name"), tr("Endpoint"), tr("Ignore SSL"), tr("Success"), tr("Fail")});
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int column : {StatusColumn, NameColumn, EndpointColumn})
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);

    // The background matches the corner button's below, so the row header and the corner look like
    // one strip.
    rowHeader->setStyleSheet(QStringLiteral("\n        QHeaderView {\n            background-color: rgb(35, 35, 35);\n        }\n    "));
    // The corner button is looked up among the table's direct children by type; when there is
    // none, nothing is styled.
    if (auto *corner = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly))
        corner->setStyleSheet(QStringLiteral("background-color: rgb(35, 35, 35);"));

    setItemDelegate(new ProxyDelegate(this));

    // However a row goes (removeProxy, removeRow, setRowCount), its check
    // stops and its checker goes with it.
    m_rowsRemovedConnection = connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                      [this](const QModelIndex &, int first, int last) { releaseCheckers(first, last); });
}

ProxyTableWidget::~ProxyTableWidget()
{
    // The checkers are children and outlive this part of the table; a check
    // cancelled on their way out must not reach a half-destroyed table.
    disconnect(m_rowsRemovedConnection);
    for (ProxyChecker *checker : findChildren<ProxyChecker *>(QString(), Qt::FindDirectChildrenOnly)) {
        disconnect(checker, nullptr, this, nullptr);
        checker->cancel();
    }
}

// The UUID, not the row number, ties the checker's reports to this row, because the row number
// changes when rows are inserted, removed or dragged. The checker's parent is the table, and its
// address is kept as a number in the header item under CheckerRole.
void ProxyTableWidget::insertProxy(int row, int number, int savedIndex, const ServiceProxy &proxy)
{
    insertRow(row);
    const QUuid uuid = QUuid::createUuid();
    auto *checker = new ProxyChecker(proxy, this);
    LOG_TRACE("Insert row {} with uuid {}", row, uuid.toString(QUuid::WithBraces));
    connect(checker, &ProxyChecker::statusChanged, this,
            [this, uuid](OperationStatus status, const QString &details) { showStatus(uuid, int(status), details); });

    auto *header = new QTableWidgetItem(HeaderText(number, 0));
    header->setData(EnabledRole, proxy.enabled);
    header->setData(ChangesCountRole, 0);
    header->setData(SavedIndexRole, savedIndex);
    header->setData(NumberRole, number);
    header->setData(UuidRole, uuid);
    header->setData(CheckerRole, quint64(reinterpret_cast<quintptr>(checker)));
    header->setForeground(QBrush(kHeaderTextColor));
    setVerticalHeaderItem(row, header);

    // The Status and Ignore SSL cells are widgets without items, so takeItem and item() give null
    // for those two columns.
    setStatusCell(row, StatusSymbol(OperationStatus::Idle), QVariant());
    setItem(row, NameColumn, new QTableWidgetItem(proxy.name));
    setItem(row, EndpointColumn, new QTableWidgetItem(ProxyEndpointToString(proxy.proxy)));
    setIgnoreSslCell(row, proxy.ignoreSslErrors, QVariant());
    for (int column : {SuccessColumn, FailColumn}) {
        auto *counter = new QTableWidgetItem(QStringLiteral("0"));
        // Counters are not editable. They change only through addToCounter and updateProxy.
        counter->setFlags(counter->flags() & ~Qt::ItemIsEditable);
        counter->setTextAlignment(Qt::AlignCenter);
        setItem(row, column, counter);
    }
}

void ProxyTableWidget::removeProxy(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    removeRow(row); // releaseCheckers cancels and disposes of the checker
}

// The header's checker value is reset to 0, so checker(row) gives null for any later call on the
// same row. A row whose header was taken beforehand, as moveProxyRow does, gives a null checker
// here and is skipped, so its checker survives. When the checker is non-null the header exists, so
// header is never null where it is used.
void ProxyTableWidget::releaseCheckers(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        QTableWidgetItem *header = verticalHeaderItem(row);
        ProxyChecker *rowChecker = checker(row);
        if (!rowChecker)
            continue;
        // Cancelling reports Idle while the row still stands.
        rowChecker->cancel();
        // The disconnect comes after cancel, so the cancel's own report still reaches showStatus,
        // but nothing the checker emits later does.
        disconnect(rowChecker, nullptr, this, nullptr);
        header->setData(CheckerRole, quint64(0));
        // Deletion waits for the event loop instead of happening inside this model notification.
        rowChecker->deleteLater();
    }
}

ProxyChecker *ProxyTableWidget::checker(int row) const
{
    const QTableWidgetItem *header = verticalHeaderItem(row);
    if (!header)
        return nullptr;
    // A header without CheckerRole data, or with the 0 written by releaseCheckers, converts to 0
    // and so to nullptr.
    return reinterpret_cast<ProxyChecker *>(quintptr(header->data(CheckerRole).toULongLong()));
}

// Only cells that exist are touched. The status label and the header's data stay as they are.
// Changing the check box's state through setChecked still produces a queued cellChanged through
// onIgnoreSslToggled, because the table's signals are not blocked here.
void ProxyTableWidget::updateProxy(int row, const ServiceProxy &proxy)
{
    if (QTableWidgetItem *name = item(row, NameColumn))
        name->setText(proxy.name);
    if (QTableWidgetItem *endpoint = item(row, EndpointColumn))
        endpoint->setText(ProxyEndpointToString(proxy.proxy));
    if (QWidget *box = ignoreSslBox(row)) {
        if (auto *check = box->findChild<QCheckBox *>())
            check->setChecked(proxy.ignoreSslErrors);
    }
    for (int column : {SuccessColumn, FailColumn}) {
        if (QTableWidgetItem *counter = item(row, column))
            counter->setText(QStringLiteral("0"));
    }
}

// Exact, case-sensitive comparison. The first matching row wins, and -1 means no row has that
// name.
int ProxyTableWidget::findProxyRow(QStringView name) const
{
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem *nameItem = item(row, NameColumn);
        if (nameItem && QStringView(nameItem->text()) == name)
            return row;
    }
    return -1;
}

void ProxyTableWidget::incSuccessCounter(int row, int delta)
{
    addToCounter(row, SuccessColumn, delta);
}

void ProxyTableWidget::incFailedCounter(int row, int delta)
{
    addToCounter(row, FailColumn, delta);
}

void ProxyTableWidget::addToCounter(int row, int column, int delta)
{
    QTableWidgetItem *counter = item(row, column);
    if (!counter)
        return;
    // Text that is not a number counts as 0.
    counter->setText(QString::number(counter->text().toInt(nullptr, 10) + delta));
}

void ProxyTableWidget::setChangesCount(int row, int count)
{
    QTableWidgetItem *header = verticalHeaderItem(row);
    if (!header)
        return;
    header->setData(ChangesCountRole, count);
    // Number 3 with count 2 gives "3*", and count 0 gives back "3".
    header->setText(HeaderText(header->data(NumberRole).toInt(), count));
    LOG_DEBUG << "set Changes count: " << QString::number(count);
}

void ProxyTableWidget::setCellDirty(int row, int column, bool isDirty)
{
    switch (column) {
    // The row header, which is an item, is coloured through its foreground, like ordinary cells in
    // the default branch.
    case -1:
        if (QTableWidgetItem *header = verticalHeaderItem(row))
            header->setForeground(QBrush(isDirty ? kDirtyTextColor : kHeaderTextColor));
        break;
    // Status and Ignore SSL are widgets, so their dirty mark is set on the widget, not as an item
    // colour.
    case StatusColumn:
        if (QWidget *label = cellWidget(row, StatusColumn))
            SetDirtyProperty(label, isDirty);
        break;
    case IgnoreSslColumn:
        if (QWidget *box = ignoreSslBox(row)) {
            if (auto *check = box->findChild<QCheckBox *>())
                SetDirtyProperty(check, isDirty);
        }
        break;
    default:
        if (QTableWidgetItem *cell = item(row, column))
            cell->setForeground(QBrush(isDirty ? kDirtyTextColor : kCleanTextColor));
        break;
    }
}

bool ProxyTableWidget::isIgnoreSslChecked(int row) const
{
    QWidget *box = ignoreSslBox(row);
    auto *check = box ? box->findChild<QCheckBox *>() : nullptr;
    // False when the row has no box or the box has no check box.
    return check && check->isChecked();
}

QString ProxyTableWidget::statusSymbol(int row) const
{
    auto *label = qobject_cast<QLabel *>(cellWidget(row, StatusColumn));
    return label ? label->text() : QString();
}

QWidget *ProxyTableWidget::ignoreSslBox(int row) const
{
    return cellWidget(row, IgnoreSslColumn);
}

// setCellWidget replaces, and deletes, any label already in the cell. An invalid isDirty leaves
// the property unset instead of setting it to false.
void ProxyTableWidget::setStatusCell(int row, const QString &symbol, const QVariant &isDirty)
{
    auto *label = new QLabel(symbol);
    label->setAlignment(Qt::AlignCenter);
    if (isDirty.isValid())
        label->setProperty("isDirty", isDirty);
    setCellWidget(row, StatusColumn, label);
}

void ProxyTableWidget::setIgnoreSslCell(int row, bool checked, const QVariant &isDirty)
{
    // The check box sits between two stretches inside a plain widget so that it is centred in the
    // cell. That wrapper, not the check box, is the cell widget that ignoreSslBox returns.
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *check = new QCheckBox;
    check->setChecked(checked);
    if (isDirty.isValid())
        check->setProperty("isDirty", isDirty);
    layout->addStretch();
    layout->addWidget(check);
    layout->addStretch();
    // Queued: the report follows the finished change of state.
    connect(check, &QCheckBox::toggled, check, [this, box] { onIgnoreSslToggled(box); }, Qt::QueuedConnection);
    setCellWidget(row, IgnoreSslColumn, box);
}

// The check box is a cell widget and not an item, so the model never reports its change. The
// table's cellChanged is emitted here by hand so the dialog handles it like any other edit. A box
// that no longer stands in any row emits nothing.
void ProxyTableWidget::onIgnoreSslToggled(QWidget *box)
{
    // The row where the box stands now: rows may have moved since the toggle.
    for (int row = 0; row < rowCount(); ++row) {
        if (cellWidget(row, IgnoreSslColumn) == box) {
            emit cellChanged(row, IgnoreSslColumn);
            return;
        }
    }
}

void ProxyTableWidget::showStatus(const QUuid &uuid, int status, const QString &details)
{
    const auto operationStatus = OperationStatus(status);
    int found = -1;
    for (int row = 0; row < rowCount(); ++row) {
        const QTableWidgetItem *header = verticalHeaderItem(row);
        if (header && header->data(UuidRole).toUuid() == uuid) {
            found = row;
            break;
        }
    }
    // An empty symbol, for Max or an unknown value, leaves the label as it was.
    if (found >= 0) {
        const QString symbol = StatusSymbol(operationStatus);
        auto *label = qobject_cast<QLabel *>(cellWidget(found, StatusColumn));
        if (label && !symbol.isEmpty())
            label->setText(symbol);
    } else {
        LOG_ERROR("Couldn't find row {} with id {}", -1, uuid.toString(QUuid::WithBraces));
    }
    LOG_DEBUG("Proxy status changed: {}, {}", operationStatus, details);
}

void ProxyTableWidget::mousePressEvent(QMouseEvent *event)
{
    // A press on empty space clears the selection first. The base handler then runs as usual, so
    // drags and edits still start from item presses.
    if (!itemAt(event->position().toPoint()))
        clearSelection();
    QTableWidget::mousePressEvent(event);
}

bool ProxyTableWidget::dropTarget(const QPointF &position, DropTarget *target) const
{
    const QPoint p = position.toPoint();
    const QModelIndex index = indexAt(p);
    if (!index.isValid())
        return false;
    const QRect rect = visualRect(index);
    target->row = index.row();
    // With a row whose top is 100 and height is 30, y 114 gives above (14 < 15) and y 115 gives
    // below. The snapped point is then at y 129 (rect.bottom()) or at y 100.
    target->below = !(p.y() - rect.top() < rect.height() / 2);
    target->snapped = QPoint(p.x(), target->below ? rect.bottom() : rect.top());
    return true;
}

void ProxyTableWidget::dragMoveEvent(QDragMoveEvent *event)
{
    DropTarget target;
    if (!dropTarget(event->position(), &target)) {
        event->ignore();
        return;
    }
    // The indicator always sits on an edge of the hovered row, never on it.
    QDragMoveEvent snapped(target.snapped, event->proposedAction(), event->mimeData(), event->buttons(),
                           event->modifiers(), event->type());
    QTableWidget::dragMoveEvent(&snapped);
    // The base handler accepts or ignores the copy it was given, so that verdict is copied back to
    // the real event.
    event->setAccepted(snapped.isAccepted());
}

void ProxyTableWidget::dropEvent(QDropEvent *event)
{
    // The base dropEvent is never called. Ending the drag's auto-scroll and view state, and
    // repainting away the drop indicator, is therefore done here on every path out.
    const auto finish = [this] {
        stopAutoScroll();
        setState(NoState);
        viewport()->update();
    };
    // Only rows of this table are moved; a drop from elsewhere, or one
    // without a selected row to move, changes nothing.
    const QStringList formats = model()->mimeTypes();
    // A drop that has no source widget is still treated as this table's own rows when it carries
    // the model's first MIME format.
    const bool ownRows = (!event->source() || event->source() == this) && !formats.isEmpty()
                         && event->mimeData() && event->mimeData()->hasFormat(formats.first());
    DropTarget target;
    const QModelIndexList selected = selectionModel()->selectedRows();
    if (!ownRows || selected.isEmpty() || !dropTarget(event->position(), &target)) {
        event->ignore();
        finish();
        return;
    }
    const int source = selected.first().row();
    // Dropping just below the row above the source, or just above the row below it, leaves the row
    // where it stands.
    const bool stays = (target.row == source - 1 && target.below) || (target.row == source + 1 && !target.below);
    if (!stays) {
        const int before = target.below ? target.row + 1 : target.row;
        emit cellMoved(source, before);
        // For a source of 2 dropped below row 5: before is 6, cellMoved(2, 6) is emitted, and
        // since removing the source shifts later rows up, to is 5. Dropped above row 1: before is
        // 1 and to is 1.
        const int to = source < before ? before - 1 : before;
        moveProxyRow(source, to);
        selectRow(to);
    }
    // The row is in place already. Accepted as a copy, so the drag's origin
    // (this table) removes nothing afterwards.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    finish();
}

void ProxyTableWidget::moveProxyRow(int from, int to)
{
    // to is the row's final index. It is counted after the source row is removed, so it must be
    // below rowCount as things stand before the move.
    if (from == to || from < 0 || to < 0 || from >= rowCount() || to >= rowCount())
        return;
    // Nothing of the move is an edit: the items are only carried.
    const bool signalsWereBlocked = blockSignals(true);
    // The header item carries the row's bookkeeping and its checker; taking
    // it keeps the checker alive through removeRow.
    QTableWidgetItem *header = takeVerticalHeaderItem(from);
    // Items are taken out so that removeRow does not delete them. Entries for the widget columns
    // are null and are skipped when the row is rebuilt.
    QList<QTableWidgetItem *> items;
    for (int column = 0; column < columnCount(); ++column)
        items.append(takeItem(from, column));
    // Cell widgets are deleted with the row, so only their state (symbol, checked state and dirty
    // marks) is kept, and new widgets are built from it.
    QWidget *label = cellWidget(from, StatusColumn);
    const QString symbol = statusSymbol(from);
    const QVariant labelDirty = label ? label->property("isDirty") : QVariant();
    const QWidget *box = ignoreSslBox(from);
    const QCheckBox *check = box ? box->findChild<QCheckBox *>() : nullptr;
    const bool checked = check && check->isChecked();
    const QVariant checkDirty = check ? check->property("isDirty") : QVariant();

    removeRow(from);
    // Inserted at to on the table that is one row shorter, so the row ends at index to of the
    // final order.
    insertRow(to);
    setVerticalHeaderItem(to, header);
    for (int column = 0; column < items.size(); ++column) {
        if (items[column])
            setItem(to, column, items[column]);
    }
    setStatusCell(to, symbol, labelDirty);
    setIgnoreSslCell(to, checked, checkDirty);
    blockSignals(signalsWereBlocked);
}

ProxyTableWidget::ProxyDelegate::ProxyDelegate(ProxyTableWidget *table)
    : QStyledItemDelegate(table)
{
}

ProxyTableWidget::ProxyDelegate::~ProxyDelegate() = default;

ProxyTableWidget *ProxyTableWidget::ProxyDelegate::owner() const
{
    // Null when the delegate's parent is not a ProxyTableWidget. Every caller checks for that.
    return qobject_cast<ProxyTableWidget *>(parent());
}

void ProxyTableWidget::ProxyDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                            const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const ProxyTableWidget *table = owner();
    const QTableWidgetItem *header = table ? table->verticalHeaderItem(index.row()) : nullptr;
    // The shade is drawn over what the base painted, so a disabled proxy's whole row looks dimmed.
    // Cells of a row without a header item are painted as normal.
    if (header && !header->data(EnabledRole).toBool()) {
        painter->save();
        painter->fillRect(option.rect, kDisabledShade);
        painter->restore();
    }
}

void ProxyTableWidget::ProxyDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // A name or an endpoint from the settings file is shown abridged, and sized so; the cell
    // and its editor keep the whole text.
    option->text = Abridged(option->text);
}

QWidget *ProxyTableWidget::ProxyDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                       const QModelIndex &index) const
{
    // The other columns get the default editor. Counters are not editable, and Status and Ignore
    // SSL are widgets, so those defaults are seldom reached.
    if (index.column() != NameColumn && index.column() != EndpointColumn)
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto *editor = new QLineEdit(parent);
    // A persistent index follows the cell if rows are inserted or removed while the editor is
    // open, so the uniqueness check can skip the right row.
    editor->setProperty(kEditorIndexProperty, QVariant::fromValue(QPersistentModelIndex(index)));
    if (index.column() == EndpointColumn)
        editor->setValidator(new EndpointValidator(editor));
    // Connected before setEditorData fills the editor, so the text put in by setEditorData is
    // checked like typed text.
    connect(editor, &QLineEdit::textChanged, this, &ProxyDelegate::onEditorTextChanged);
    return editor;
}

void ProxyTableWidget::ProxyDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *lineEdit = qobject_cast<QLineEdit *>(editor)) {
        lineEdit->setText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void ProxyTableWidget::ProxyDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                                   const QModelIndex &index) const
{
    auto *lineEdit = qobject_cast<QLineEdit *>(editor);
    if (!lineEdit) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // This reads the mark left by the last check of the text. A property that was never set reads
    // as false, and then nothing is committed.
    if (!lineEdit->property("isValid").toBool())
        return;
    if (const QValidator *validator = lineEdit->validator()) {
        QString text = lineEdit->text();
        int position = 0;
        // The validator is run again at commit time, so endpoint text that the stored mark let
        // through is still refused when it is not Acceptable.
        if (validator->validate(text, position) != QValidator::Acceptable)
            return;
    }
    // The text is trimmed when stored, and the stored text is what other rows' names are compared
    // with.
    model->setData(index, lineEdit->text().trimmed(), Qt::EditRole);
}

void ProxyTableWidget::ProxyDelegate::onEditorTextChanged(const QString &text)
{
    auto *editor = qobject_cast<QLineEdit *>(sender());
    const ProxyTableWidget *table = owner();
    if (!editor || !table)
        return;
    const QModelIndex index = editor->property(kEditorIndexProperty).value<QPersistentModelIndex>();
    bool isValid = true;
    // A name is valid when its trimmed text is non-empty and no other row's Name cell holds
    // exactly that text. The editor's own row is skipped, so leaving a name unchanged stays valid.
    if (index.column() == NameColumn) {
        const QString name = text.trimmed();
        isValid = !name.isEmpty();
        for (int row = 0; isValid && row < table->rowCount(); ++row) {
            const QTableWidgetItem *other = table->item(row, NameColumn);
            if (row == index.row() || !other || other->text() != name)
                continue;
            qDebug() << "Invalid editor text at index " << row;
            qDebug() << "Text itself: " << text;
            isValid = false;
        }
    } else if (index.column() == EndpointColumn) {
        if (const QValidator *validator = editor->validator()) {
            QString current = editor->text();
            int position = 0;
            // The non-empty test repeats what the validator already requires. Columns other than
            // Name and Endpoint always count as valid.
            isValid = validator->validate(current, position) == QValidator::Acceptable && !current.trimmed().isEmpty();
        }
    }
    SetValidProperty(editor, isValid);
}
