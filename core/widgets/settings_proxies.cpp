// The Proxies tab of the settings dialog: the proxy table and the edited
// proxy list kept in step, the change marks and the proxy context menu.

#include "core/widgets/settings.h"

#include "core/config/proxy_endpoint.h"
#include "core/log/log.h"
#include "core/log/qt_fmt.h"
#include "core/network/proxy_checker.h"
#include "core/widgets/overlay_menu.h"
#include "core/widgets/private/proxy_table_widget.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

ProxyChecker *GetProxyChecker(ProxyTableWidget *table, int row)
{
    return table->checker(row);
}

// The enabled state of a row is kept only on its header item under EnabledRole. The viewport
// repaint makes the change show at once. A row without a header item only gets the repaint.
void SetProxyRowEnabled(QTableWidget *table, int row, bool enabled)
{
    if (QTableWidgetItem *header = table->verticalHeaderItem(row))
        header->setData(ProxyTableWidget::EnabledRole, enabled);
    table->viewport()->update();
}

// Each row's count of marked changes lives on its header item. A row with no header counts as 0
// changes.
int ProxyChangesCount(QTableWidget *table, int row)
{
    const QTableWidgetItem *header = table->verticalHeaderItem(row);
    return header ? header->data(ProxyTableWidget::ChangesCountRole).toInt() : 0;
}

void AddProxyChangesCount(ProxyTableWidget *table, int row, int delta)
{
    table->setChangesCount(row, ProxyChangesCount(table, row) + delta);
}

// A list that still shares its data with the baseline is unchanged without comparing any entries.
// Otherwise the lists are compared entry by entry, in order, so a reordered list counts as
// different.
bool SameProxies(const QList<ServiceProxy> &a, const QList<ServiceProxy> &b)
{
    return a.isSharedWith(b) || a == b;
}

} // namespace

// Builds the page from top to bottom: the note on skipped entries, the proxy table, then the Add /
// Remove / Reset bar.
QWidget *Settings::createProxiesTab()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_proxyTable = new ProxyTableWidget(this);
    m_proxyTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_proxyTable, &QWidget::customContextMenuRequested, this, &Settings::onShowProxyContextMenu);
    // The direct connections run the handlers inside the emitting call, so the edited list is
    // updated before the table goes on. Using the table as context drops the connections when the
    // table is destroyed.
    connect(m_proxyTable, &ProxyTableWidget::cellMoved, m_proxyTable,
            [this](int prevRow, int currRow) { onProxyMoved(prevRow, currRow); }, Qt::DirectConnection);
    connect(m_proxyTable, &QTableWidget::cellChanged, m_proxyTable,
            [this](int row, int column) { onProxyCellChanged(row, column); }, Qt::DirectConnection);

    auto *bar = new QWidget;
    bar->setStyleSheet(QStringLiteral("QWidget { background-color: rgb(55, 55, 55); border-top: 1px solid #444; }\n"
                                      "QPushButton { font-weight: bold; font-size: 12pt; padding: 2px 10px; }"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(5, 5, 5, 5);
    auto *add = new QPushButton(QStringLiteral("\uFF0B Add"), this);
    auto *remove = new QPushButton(QStringLiteral("\uFF0D Remove"), this);
    auto *reset = new QPushButton(QStringLiteral("\u27F3 Reset"), this);
    // workingProxyCount is the length of the list, so Add always appends after the last row.
    connect(add, &QPushButton::clicked, this, [this] { addNewProxy(workingProxyCount()); });
    connect(remove, &QPushButton::clicked, this, [this] {
        // currentRow is -1 when no row is current. In that case nothing is removed and only a
        // warning is logged.
        const int row = m_proxyTable->currentRow();
        if (row >= 0)
            removeProxy(row);
        else
            LOG_WARNING("Nothing is selected. Please, select a row to remove");
    });
    connect(reset, &QPushButton::clicked, this, &Settings::resetProxiesTab);
    barLayout->addWidget(add);
    barLayout->addWidget(remove);
    barLayout->addStretch();
    barLayout->addWidget(reset);

    m_skippedProxiesNote = newSkippedNote(QStringLiteral("skippedProxiesNote"), page);
    layout->addWidget(m_skippedProxiesNote);
    layout->addWidget(m_proxyTable);
    layout->addWidget(bar);
    return page;
}

// Returns 0 while there are no edited settings, so Add then inserts at row 0.
int Settings::workingProxyCount() const
{
    return m_workingAppConfig ? int(m_workingAppConfig->proxies.size()) : 0;
}

// SavedIndexRole holds an index into the baseline proxy list, and -1 for a row added here. An
// index outside the baseline also gives null. For example, saved index 2 against a baseline of 2
// proxies returns null.
const ServiceProxy *Settings::savedProxy(int row) const
{
    const QTableWidgetItem *header = m_proxyTable->verticalHeaderItem(row);
    if (!header || !m_savedAppConfig)
        return nullptr;
    const int savedIndex = header->data(ProxyTableWidget::SavedIndexRole).toInt();
    if (savedIndex < 0 || savedIndex >= m_savedAppConfig->proxies.size())
        return nullptr;
    return &m_savedAppConfig->proxies[savedIndex];
}

// Refills the proxy table from the edited settings. Rows keep the saved
// proxy they came from: after a hand-over or a reset row i is saved proxy
// i; a refill while the list is edited (a reset of another tab) keeps each
// row's saved index and marks what still differs.
void Settings::updateProxiesTab()
{
    if (!m_proxyTable)
        return;
    // A copy, so the refill works from a fixed list while rows are rebuilt.
    const QList<ServiceProxy> proxies = m_workingAppConfig ? m_workingAppConfig->proxies : QList<ServiceProxy>();
    QList<int> savedIndexes;
    // The saved indexes are kept only when the list is edited and the table still has one row per
    // entry. Otherwise savedIndexes stays empty, and value(i, i) pairs row i with saved proxy i.
    // For example, a list reordered from [A, B] to [B, A] keeps indexes 1 and 0, so row 0 is still
    // compared with B.
    const bool edited = m_savedAppConfig && !SameProxies(proxies, m_savedAppConfig->proxies);
    if (edited && m_proxyTable->rowCount() == proxies.size()) {
        for (int row = 0; row < m_proxyTable->rowCount(); ++row)
            savedIndexes << m_proxyTable->verticalHeaderItem(row)->data(ProxyTableWidget::SavedIndexRole).toInt();
    }
    {
        // Inserting rows emits cellChanged. Blocking it stops onProxyCellChanged from writing the
        // rows back into the list and marking them.
        const QSignalBlocker blocker(m_proxyTable);
        // Every row is rebuilt unmarked, so the count starts again from 0. markProxyRowFromSaved
        // then adds back whatever still differs.
        m_proxiesDirtyCount = 0;
        m_proxyTable->setRowCount(0); // cancels and releases every row's checker
        for (int i = 0; i < proxies.size(); ++i)
            m_proxyTable->insertProxy(i, i + 1, savedIndexes.value(i, i), proxies[i]);
        if (edited) {
            for (int row = 0; row < proxies.size(); ++row)
                markProxyRowFromSaved(row);
        }
    }
    updateProxiesDirtyState();
}

// A row with no saved proxy is marked whole. Otherwise each differing field marks its own cell. A
// differing enabled state adds one change to the row and the tab total, but no cell mark, since
// the row's enabled look shows it.
void Settings::markProxyRowFromSaved(int row)
{
    const ServiceProxy *saved = savedProxy(row);
    if (!saved) {
        setProxiesRowDirty(row);
        return;
    }
    const ServiceProxy &entry = m_workingAppConfig->proxies[row];
    if (entry.name != saved->name)
        setProxiesCellDirty(row, ProxyTableWidget::NameColumn, true);
    if (entry.proxy != saved->proxy)
        setProxiesCellDirty(row, ProxyTableWidget::EndpointColumn, true);
    if (entry.ignoreSslErrors != saved->ignoreSslErrors)
        setProxiesCellDirty(row, ProxyTableWidget::IgnoreSslColumn, true);
    if (entry.enabled != saved->enabled) {
        AddProxyChangesCount(m_proxyTable, row, 1);
        ++m_proxiesDirtyCount;
    }
}

// Reads the flag that updateProxiesDirtyState sets on the table.
bool Settings::isProxiesDirty() const
{
    return m_proxyTable && m_proxyTable->property("isDirty").toBool();
}

// currRow is the drop position counted before the row is taken out. When moving down, the rows
// below shift up by one. For example, prevRow 0 and currRow 3 take entry 0 and insert it at 2. A
// move adds no marks; the order change is caught by the list comparison in
// updateProxiesDirtyState.
void Settings::onProxyMoved(int prevRow, int currRow)
{
    const int insertPos = std::clamp(prevRow < currRow ? currRow - 1 : currRow, 0, m_proxyTable->rowCount());
    LOG_DEBUG("Prev row - {}, currRow - {}, insertPos - {}", prevRow, currRow, insertPos);
    if (!m_workingAppConfig || prevRow < 0 || prevRow >= m_workingAppConfig->proxies.size())
        return;
    QList<ServiceProxy> &proxies = m_workingAppConfig->proxies;
    const ServiceProxy entry = proxies.takeAt(prevRow);
    proxies.insert(std::min<qsizetype>(insertPos, proxies.size()), entry);
    updateProxiesDirtyState();
}

// Writes the edited cell back into its entry. The cell mark flips only when the result of the
// comparison with the saved proxy changes, so every +1 is later matched by a -1. A row with no
// saved proxy is already marked whole and is not touched.
void Settings::onProxyCellChanged(int row, int column)
{
    const QTableWidgetItem *header = m_proxyTable->verticalHeaderItem(row);
    const int savedIndex = header ? header->data(ProxyTableWidget::SavedIndexRole).toInt() : -1;
    LOG_TRACE("Proxy table widget cell changed({}, {}, {})", row, column, savedIndex);
    if (!m_workingAppConfig || row < 0 || row >= m_workingAppConfig->proxies.size())
        return;
    const QTableWidgetItem *cell = m_proxyTable->item(row, column);
    // Name and endpoint are items. The Ignore SSL column has no item, since its value is read from
    // the check box in that cell.
    if ((column == ProxyTableWidget::NameColumn || column == ProxyTableWidget::EndpointColumn) && !cell)
        return;
    ServiceProxy &entry = m_workingAppConfig->proxies[row];
    const ServiceProxy *saved = savedProxy(row);
    bool wasDirty = false;
    bool isDirty = false;
    switch (column) {
    case ProxyTableWidget::NameColumn: {
        const QString name = cell->text();
        wasDirty = saved && entry.name != saved->name;
        entry.name = name;
        isDirty = saved && entry.name != saved->name;
        break;
    }
    case ProxyTableWidget::EndpointColumn: {
        const QString text = cell->text();
        // Text that does not parse leaves the entry's previous endpoint and its mark as they were,
        // while the cell keeps the typed text.
        const std::optional<QNetworkProxy> proxy = ParseProxyEndpoint(text);
        if (!proxy) {
            LOG_ERROR("Failed to parse QNetworkProxy from table widget entry({}, {}) with text: {}.", row, column, text);
            return;
        }
        wasDirty = saved && entry.proxy != saved->proxy;
        entry.proxy = *proxy;
        isDirty = saved && entry.proxy != saved->proxy;
        break;
    }
    case ProxyTableWidget::IgnoreSslColumn:
        wasDirty = saved && entry.ignoreSslErrors != saved->ignoreSslErrors;
        entry.ignoreSslErrors = m_proxyTable->isIgnoreSslChecked(row);
        isDirty = saved && entry.ignoreSslErrors != saved->ignoreSslErrors;
        break;
    // Other columns hold nothing of the settings and change no entry.
    default:
        return;
    }
    if (saved && wasDirty != isDirty)
        setProxiesCellDirty(row, column, isDirty);
}

// The row number becomes one past the highest number shown, and at least 1. For example, rows
// numbered 1, 2 and 5 give 6. The name suffix starts at that number and counts up while the name
// is taken, so 6 becomes 7 if "New Proxy 6" exists.
void Settings::addNewProxy(int row)
{
    if (!m_workingAppConfig)
        return;
    int number = 1;
    for (int r = 0; r < m_proxyTable->rowCount(); ++r)
        number = std::max(number, m_proxyTable->verticalHeaderItem(r)->data(ProxyTableWidget::NumberRole).toInt() + 1);
    // Proxies are matched by name when the settings are read: a new name
    // must not be one the list already has.
    QList<ServiceProxy> &proxies = m_workingAppConfig->proxies;
    const auto nameTaken = [&proxies](const QString &name) {
        return std::any_of(proxies.cbegin(), proxies.cend(), [&name](const ServiceProxy &p) { return p.name == name; });
    };
    int suffix = number;
    while (nameTaken(tr("New Proxy %1").arg(suffix)))
        ++suffix;
    ServiceProxy proxy;
    proxy.name = tr("New Proxy %1").arg(suffix);
    proxy.ignoreSslErrors = false; // TLS checks stay on unless the user turns them off
    proxy.enabled = true;
    // The default endpoint. If it fails to parse, a default QNetworkProxy is used instead.
    proxy.proxy = ParseProxyEndpoint(QStringLiteral("127.0.0.1:8080")).value_or(QNetworkProxy());
    // An out-of-range position is clamped, so a large row appends and a negative row inserts
    // first.
    row = std::clamp(row, 0, int(proxies.size()));
    proxies.insert(row, proxy);
    {
        const QSignalBlocker blocker(m_proxyTable);
        // Saved index -1 means savedProxy returns null, so the whole row is marked as new.
        m_proxyTable->insertProxy(row, number, -1, proxy);
        setProxiesRowDirty(row);
    }
    // Opens the name cell for editing only after the blocker is gone.
    m_proxyTable->editItem(m_proxyTable->item(row, ProxyTableWidget::NameColumn));
}

void Settings::removeProxy(int row)
{
    if (!m_workingAppConfig || row < 0 || row >= m_workingAppConfig->proxies.size())
        return;
    m_workingAppConfig->proxies.removeAt(row);
    // The row's changes are subtracted before the row and its header item are removed. Otherwise
    // the total would keep marks from a row that no longer exists.
    m_proxiesDirtyCount -= ProxyChangesCount(m_proxyTable, row);
    m_proxyTable->removeProxy(row);
    updateProxiesDirtyState();
}

void Settings::setProxyEnabled(int row, bool enabled)
{
    if (!m_workingAppConfig || row < 0 || row >= m_workingAppConfig->proxies.size())
        return;
    const ServiceProxy *saved = savedProxy(row);
    ServiceProxy &entry = m_workingAppConfig->proxies[row];
    const bool old = entry.enabled;
    entry.enabled = enabled;
    SetProxyRowEnabled(m_proxyTable, row, enabled);
    // Changes are counted only when the value actually changes: +1 when it moves away from the
    // saved state, -1 when it returns. This keeps a repeated Enable All from counting twice. A row
    // without a saved proxy counts nothing, since it is already marked whole.
    if (saved && enabled != old) {
        const int delta = enabled != saved->enabled ? 1 : -1;
        AddProxyChangesCount(m_proxyTable, row, delta);
        m_proxiesDirtyCount += delta;
        updateProxiesDirtyState();
    }
}

// Each mark adds or takes one from both the tab total and the row's own count. The row's count is
// what removeProxy subtracts, so calls with true and false must come in pairs.
void Settings::setProxiesCellDirty(int row, int column, bool isDirty)
{
    LOG_TRACE("Set table cell dirty, row({}), column({}), isDirty({}), is cell widget: {}, is item: {}", row, column,
              isDirty, m_proxyTable->cellWidget(row, column) != nullptr, m_proxyTable->item(row, column) != nullptr);
    m_proxyTable->setCellDirty(row, column, isDirty);
    const int delta = isDirty ? 1 : -1;
    m_proxiesDirtyCount += delta;
    AddProxyChangesCount(m_proxyTable, row, delta);
    updateProxiesDirtyState();
}

void Settings::setProxiesRowDirty(int row)
{
    // Column -1 goes to setCellDirty as the row's own mark and is counted like a cell. A new row
    // with N columns therefore counts N + 1 changes.
    setProxiesCellDirty(row, -1, true);
    for (int column = 0; column < m_proxyTable->columnCount(); ++column)
        setProxiesCellDirty(row, column, true);
}

void Settings::updateProxiesDirtyState()
{
    const QList<ServiceProxy> working = m_workingAppConfig ? m_workingAppConfig->proxies : QList<ServiceProxy>();
    const QList<ServiceProxy> saved = m_savedAppConfig ? m_savedAppConfig->proxies : QList<ServiceProxy>();
    // A count of 0 alone is not enough. Removing a saved row or reordering the list leaves no
    // marks, but the list then differs from the baseline.
    const bool unchanged = m_proxiesDirtyCount == 0 && SameProxies(working, saved);
    m_proxyTable->setProperty("isDirty", !unchanged);
    updateTabTitles();
}

// Only a row with a saved proxy can be reset. A row added here stays as it is.
void Settings::resetProxyRow(int row)
{
    const ServiceProxy *saved = savedProxy(row);
    if (!saved)
        return;
    const ServiceProxy counterpart = *saved;
    // The enabled state goes through setProxyEnabled so that its change count is undone.
    setProxyEnabled(row, counterpart.enabled);
    if (ProxyChecker *checker = GetProxyChecker(m_proxyTable, row))
        checker->setProxy(counterpart);
    m_proxyTable->updateProxy(row, counterpart);
    updateProxiesDirtyState();
}

void Settings::onShowProxyContextMenu(QPoint pos)
{
    // WA_DeleteOnClose frees the menu once it closes. The actions below capture the row as it was
    // when the menu opened.
    auto *menu = new OverlayMenu(QStringLiteral("ProxyContextMenu"), this, isExcludedFromCapture());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QModelIndex index = m_proxyTable->indexAt(pos);
    if (index.isValid() && m_workingAppConfig && index.row() < m_workingAppConfig->proxies.size()) {
        const int row = index.row();
        const ServiceProxy &entry = m_workingAppConfig->proxies[row];
        connect(menu->addAction(tr("Check Proxy")), &QAction::triggered, this, [this, row] {
            ProxyChecker *checker = GetProxyChecker(m_proxyTable, row);
            // Checked again when the action fires, because the list may have been shortened after
            // the menu opened.
            if (!checker || !m_workingAppConfig || row >= m_workingAppConfig->proxies.size())
                return;
            checker->setProxy(m_workingAppConfig->proxies[row]);
            checker->check();
        });
        // Captured when the menu opens, so the action always sets the opposite of the state the
        // menu showed.
        const bool enabled = entry.enabled;
        connect(menu->addAction(enabled ? tr("Disable") : tr("Enable")), &QAction::triggered, this,
                [this, row, enabled] { setProxyEnabled(row, !enabled); });
        QAction *ignoreSsl = menu->addAction(tr("Ignore SSL Errors"));
        ignoreSsl->setCheckable(true);
        ignoreSsl->setChecked(entry.ignoreSslErrors);
        connect(ignoreSsl, &QAction::triggered, this, [this, row] {
            // Toggles the cell's own check box rather than the entry, so the change takes the same
            // path as a click in the table.
            if (QWidget *box = m_proxyTable->cellWidget(row, ProxyTableWidget::IgnoreSslColumn)) {
                if (auto *check = box->findChild<QCheckBox *>())
                    check->toggle();
            }
        });
        connect(menu->addAction(tr("Reset")), &QAction::triggered, this, [this, row] { resetProxyRow(row); });
        connect(menu->addAction(tr("Remove")), &QAction::triggered, this, [this, row] { removeProxy(row); });
        connect(menu->addAction(tr("Insert Above")), &QAction::triggered, this, [this, row] { addNewProxy(row); });
        connect(menu->addAction(tr("Insert Below")), &QAction::triggered, this, [this, row] { addNewProxy(row + 1); });
    } else {
        // A click away from any row offers actions on the whole list.
        connect(menu->addAction(tr("Add Proxy")), &QAction::triggered, this, [this] { addNewProxy(workingProxyCount()); });
        connect(menu->addAction(tr("Enable All")), &QAction::triggered, this, [this] {
            for (int row = 0; row < m_proxyTable->rowCount(); ++row)
                setProxyEnabled(row, true);
        });
        connect(menu->addAction(tr("Disable All")), &QAction::triggered, this, [this] {
            for (int row = 0; row < m_proxyTable->rowCount(); ++row)
                setProxyEnabled(row, false);
        });
        connect(menu->addAction(tr("Reset All")), &QAction::triggered, this, &Settings::resetProxiesTab);
    }
    // pos is in the viewport's coordinates, so it is mapped from the viewport to the screen.
    menu->popup(m_proxyTable->viewport()->mapToGlobal(pos));
}

void Settings::incProxySuccessCounter(QStringView proxyName, int delta)
{
    // Counters come from request reports by proxy name. An unknown name only logs a warning.
    if (const int row = reportedProxyRow(proxyName); row >= 0)
        m_proxyTable->incSuccessCounter(row, delta);
}

void Settings::incProxyFailedCounter(QStringView proxyName, int delta)
{
    if (const int row = reportedProxyRow(proxyName); row >= 0)
        m_proxyTable->incFailedCounter(row, delta);
}

int Settings::reportedProxyRow(QStringView proxyName) const
{
    // Without a table, every name is treated as not found.
    const int row = m_proxyTable ? m_proxyTable->findProxyRow(proxyName) : -1;
    if (row < 0)
        LOG_WARNING("Failed to find proxy {} in settings table", proxyName.toString());
    return row;
}
