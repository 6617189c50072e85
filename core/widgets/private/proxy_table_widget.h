#pragma once

#include "core/config/service_proxy.h"

#include <QMetaObject>
#include <QUuid>
#include <QStyledItemDelegate>
#include <QTableWidget>

class ProxyChecker;

// The Proxies tab's table: one row per proxy with a status symbol, the name
// and endpoint (edited in place with live validation), an "Ignore SSL" box
// and two request counters. Each row owns a ProxyChecker whose status it
// shows. The per-row bookkeeping of the dialog (saved index, display number,
// changes count, checker) lives in the row's vertical-header item.
//
// The table never reads or writes settings itself: the dialog fills it,
// reads its cells and marks changed cells through it. A row dropped at a new
// place is reported with cellMoved before the table moves it, together with
// its header item and cell widgets.
class ProxyTableWidget : public QTableWidget
{
    Q_OBJECT

public:
    enum Column { StatusColumn, NameColumn, EndpointColumn, IgnoreSslColumn, SuccessColumn, FailColumn, ColumnCount };

    enum Role {
        EnabledRole = Qt::UserRole + 1,
        SavedIndexRole = Qt::UserRole + 3,
        NumberRole = Qt::UserRole + 4,
        UuidRole = Qt::UserRole + 5,
        CheckerRole = Qt::UserRole + 6,
        ChangesCountRole = Qt::UserRole + 7,
    };

    class ProxyDelegate;

    explicit ProxyTableWidget(QWidget *parent = nullptr);
    ~ProxyTableWidget() override;

    // Inserts a row for the proxy; savedIndex is -1 for a proxy that is not
    // in the saved settings. The table's signals are not blocked here.
    void insertProxy(int row, int number, int savedIndex, const ServiceProxy &proxy);
    // Cancels the row's check and removes the row; rows out of range are ignored.
    void removeProxy(int row);
    // Name, endpoint and the Ignore SSL box from the proxy, both counters to 0.
    void updateProxy(int row, const ServiceProxy &proxy);
    int findProxyRow(QStringView name) const;
    void incSuccessCounter(int row, int delta);
    void incFailedCounter(int row, int delta);
    void setChangesCount(int row, int count);
    // Column -1 marks the row header.
    void setCellDirty(int row, int column, bool isDirty);

    // The row's checker, owned by the table; null for a row without one.
    ProxyChecker *checker(int row) const;
    bool isIgnoreSslChecked(int row) const;
    QString statusSymbol(int row) const;

signals:
    // prevRow is the dragged row, currRow the row it is to stand before,
    // counted while the dragged row is still in place (rowCount for the end).
    void cellMoved(int prevRow, int currRow);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct DropTarget;
    bool dropTarget(const QPointF &position, DropTarget *target) const;
    void moveProxyRow(int from, int to);
    void setStatusCell(int row, const QString &symbol, const QVariant &isDirty);
    void setIgnoreSslCell(int row, bool checked, const QVariant &isDirty);
    QWidget *ignoreSslBox(int row) const;
    void addToCounter(int row, int column, int delta);
    void releaseCheckers(int first, int last);
    void showStatus(const QUuid &uuid, int status, const QString &details);
    void onIgnoreSslToggled(QWidget *box);

    QMetaObject::Connection m_rowsRemovedConnection;
};

// Line-edit editors for the Name and Endpoint cells that mark what they hold
// as valid or not while it is typed and commit only valid text; dims the
// cells of disabled proxies.
class ProxyTableWidget::ProxyDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ProxyDelegate(ProxyTableWidget *table);
    ~ProxyDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

public slots:
    void onEditorTextChanged(const QString &text);
    ProxyTableWidget *owner() const;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
