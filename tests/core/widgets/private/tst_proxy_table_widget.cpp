// ProxyTableWidget: rows and their bookkeeping, the checker each row owns,
// the endpoint and name editors, counters and marks, and rows moved by drag
// and drop together with everything they carry.

#include "core/widgets/private/proxy_table_widget.h"

#include "core/config/proxy_endpoint.h"
#include "core/network/proxy_checker.h"
#include "tests/support/memory_sink.h"
#include "tests/support/settings_entries.h"
#include "tests/support/test_server.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

namespace {

// Row i gets the number i + 1 in its header and the saved index i.
void Fill(ProxyTableWidget &table, const QList<ServiceProxy> &proxies)
{
    for (int i = 0; i < proxies.size(); ++i)
        table.insertProxy(i, i + 1, i, proxies[i]);
}

// The rows' names in the order the name column shows them.
QStringList Names(const ProxyTableWidget &table)
{
    QStringList names;
    for (int row = 0; row < table.rowCount(); ++row)
        names << table.item(row, ProxyTableWidget::NameColumn)->text();
    return names;
}

// Keeps the test from ever leaving 127.0.0.1, whatever the proxy does.
void CheckLocally(ProxyChecker *checker)
{
    checker->setEchoEndpoint(QUrl(QStringLiteral("https://127.0.0.1:9/?format=json")));
}

// The symbols the status column shows for an idle, a running and a failed check.
const QString kIdle = QStringLiteral("\u26AA");
const QString kProcessing = QString::fromUtf8("\U0001F535");
const QString kFailed = QString::fromUtf8("\U0001F534");

// Drag events reach the table the way the view's viewport hands them on.
class DropTable : public ProxyTableWidget
{
public:
    using ProxyTableWidget::dragMoveEvent;
    using ProxyTableWidget::dropEvent;
};

} // namespace

class TestProxyTableWidget : public QObject
{
    Q_OBJECT

private:
    // Collects the run's log messages; init empties it before each test.
    MemorySink m_log;

    // Drops the selected row at the upper or lower half of a row, as a drag
    // from the table itself would.
    static bool dropOn(DropTable &table, int row, bool below)
    {
        // Aims 2 pixels inside the top or bottom edge of the target's name cell, the half deciding
        // whether the row goes above or below it.
        const QRect rect = table.visualRect(table.model()->index(row, ProxyTableWidget::NameColumn));
        const QPoint position(rect.center().x(), below ? rect.bottom() - 2 : rect.top() + 2);
        QMimeData mime;
        // The payload is empty; only the table's own MIME type makes the drop look like a drag
        // from the table itself.
        mime.setData(table.model()->mimeTypes().first(), QByteArray());
        QDropEvent drop(position, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        table.dropEvent(&drop);
        // A drop left as MoveAction would have QAbstractItemView's drag source remove the source
        // rows afterwards, so success also requires some other action.
        return drop.isAccepted() && drop.dropAction() != Qt::MoveAction;
    }

private slots:
    void initTestCase()
    {
        // Debug level, so the checker's status messages reach m_log, which
        // removedRowsReleaseTheirCheckers reads.
        LogManager::Settings settings = SyncSettings(LogLevel_Debug);
        settings.installQtMessageHandler = false;
        QVERIFY(LogManager::instance().initialize(settings));
        QVERIFY(LogManager::instance().addComponent(&m_log));
    }
    void init() { m_log.clear(); }

    void insertedRowCarriesItsBookkeeping()
    {
        ProxyTableWidget table;
        // Number 4 and saved index -1 are stored as given; the third argument shows as a ticked
        // ignore-SSL box.
        table.insertProxy(0, 4, -1, Proxy(QStringLiteral("edge"), "10.0.0.1:3128", true, false));
        QCOMPARE(table.columnCount(), 6);
        QTableWidgetItem *header = table.verticalHeaderItem(0);
        QCOMPARE(header->text(), QStringLiteral("4"));
        QCOMPARE(header->data(ProxyTableWidget::SavedIndexRole).toInt(), -1);
        // Each row gets a non-null UUID in its header item.
        QVERIFY(!header->data(ProxyTableWidget::UuidRole).toUuid().isNull());
        QVERIFY(table.checker(0));
        // The table is the checker's Qt parent, and the checker holds the parsed endpoint.
        QCOMPARE(table.checker(0)->parent(), &table);
        QCOMPARE(table.checker(0)->proxy().proxy, *ParseProxyEndpoint(QStringLiteral("10.0.0.1:3128")));
        QCOMPARE(table.statusSymbol(0), kIdle);
        QCOMPARE(table.item(0, ProxyTableWidget::NameColumn)->text(), QStringLiteral("edge"));
        QCOMPARE(table.item(0, ProxyTableWidget::EndpointColumn)->text(), QStringLiteral("10.0.0.1:3128"));
        QVERIFY(table.isIgnoreSslChecked(0));
        // Both counters start at 0 and are read-only cells.
        for (int column : {ProxyTableWidget::SuccessColumn, ProxyTableWidget::FailColumn}) {
            QCOMPARE(table.item(0, column)->text(), QStringLiteral("0"));
            QVERIFY(!(table.item(0, column)->flags() & Qt::ItemIsEditable));
        }
    }

    // A name of a mebibyte from the settings file: the cell keeps it whole, its column is
    // sized to the abridged text it shows.
    void longNameShowsAbridged()
    {
        ProxyTableWidget table;
        // 16 characters repeated 65536 times, 1048576 in all.
        const QString name = QStringLiteral("0123456789abcdef").repeated(1 << 16);
        table.insertProxy(0, 1, 0, Proxy(name, "10.0.0.1:3128"));
        table.resize(600, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QCOMPARE(table.item(0, ProxyTableWidget::NameColumn)->text(), name);
        // The lookup matches the full text, not what the cell shows.
        QCOMPARE(table.findProxyRow(name), 0);
        QVERIFY2(table.columnWidth(ProxyTableWidget::NameColumn) < 4000,
                 qPrintable(QString::number(table.columnWidth(ProxyTableWidget::NameColumn))));
    }

    void countersMarksAndLookups()
    {
        ProxyTableWidget table;
        Fill(table, {Proxy(QStringLiteral("a"), "10.0.0.1:1"), Proxy(QStringLiteral("A"), "10.0.0.2:2"),
                     Proxy(QStringLiteral("a"), "10.0.0.3:3")});
        // Lookup is case-sensitive and gives the first matching row: rows 0 and 2 are both named a
        // and row 0 wins, while no match gives -1.
        QCOMPARE(table.findProxyRow(u"a"), 0);
        QCOMPARE(table.findProxyRow(u"A"), 1);
        QCOMPARE(table.findProxyRow(u"b"), -1);

        table.incSuccessCounter(1, 3);
        table.incFailedCounter(1, 2);
        // A negative amount counts down: 2 and then -1 leave 1.
        table.incFailedCounter(1, -1);
        QCOMPARE(table.item(1, ProxyTableWidget::SuccessColumn)->text(), QStringLiteral("3"));
        QCOMPARE(table.item(1, ProxyTableWidget::FailColumn)->text(), QStringLiteral("1"));
        // A cell whose text is no number counts from 0, so adding 1 gives 1.
        table.item(2, ProxyTableWidget::SuccessColumn)->setText(QStringLiteral("n/a"));
        table.incSuccessCounter(2, 1);
        QCOMPARE(table.item(2, ProxyTableWidget::SuccessColumn)->text(), QStringLiteral("1"));

        // A nonzero change count adds an asterisk to the row's number, and 0 takes it off.
        table.setChangesCount(2, 2);
        QCOMPARE(table.verticalHeaderItem(2)->text(), QStringLiteral("3*"));
        table.setChangesCount(2, 0);
        QCOMPARE(table.verticalHeaderItem(2)->text(), QStringLiteral("3"));

        // A mark shows in a colour of its own, on a cell as on the row's number,
        // and taking it off brings the cell's clean colour back.
        const auto nameColor = [&] { return table.item(0, ProxyTableWidget::NameColumn)->foreground().color(); };
        table.setCellDirty(0, ProxyTableWidget::NameColumn, false);
        const QColor clean = nameColor();
        table.setCellDirty(0, ProxyTableWidget::NameColumn, true);
        const QColor dirty = nameColor();
        QVERIFY(dirty != clean);
        table.setCellDirty(0, ProxyTableWidget::NameColumn, false);
        QCOMPARE(nameColor(), clean);
        // The ignore-SSL cell holds a check box widget, so its mark goes to the box's isDirty
        // property instead of a colour.
        table.setCellDirty(0, ProxyTableWidget::IgnoreSslColumn, true);
        QCOMPARE(table.cellWidget(0, ProxyTableWidget::IgnoreSslColumn)->findChild<QCheckBox *>()->property("isDirty"),
                 QVariant(true));
        // Column -1 marks the row's number in the header, in the same colour as a dirty cell.
        table.setCellDirty(0, -1, true);
        QCOMPARE(table.verticalHeaderItem(0)->foreground().color(), dirty);

        // A reset rewrites the proxy's cells and the counters, nothing else.
        const QUuid uuid = table.verticalHeaderItem(1)->data(ProxyTableWidget::UuidRole).toUuid();
        // updateProxy rewrites the cells and zeroes the counters while the row's UUID stays.
        table.updateProxy(1, Proxy(QStringLiteral("B"), "10.9.9.9:99", true));
        QCOMPARE(table.item(1, ProxyTableWidget::NameColumn)->text(), QStringLiteral("B"));
        QCOMPARE(table.item(1, ProxyTableWidget::EndpointColumn)->text(), QStringLiteral("10.9.9.9:99"));
        QCOMPARE(table.item(1, ProxyTableWidget::SuccessColumn)->text(), QStringLiteral("0"));
        QCOMPARE(table.item(1, ProxyTableWidget::FailColumn)->text(), QStringLiteral("0"));
        QVERIFY(table.isIgnoreSslChecked(1));
        QCOMPARE(table.verticalHeaderItem(1)->data(ProxyTableWidget::UuidRole).toUuid(), uuid);
    }

    // The box's report follows the toggle through the event loop, once, with
    // the row the box stands in by then.
    void ignoreSslToggleReportsItsRow()
    {
        ProxyTableWidget table;
        Fill(table, {Proxy(QStringLiteral("a"), "10.0.0.1:1"), Proxy(QStringLiteral("b"), "10.0.0.2:2")});
        QSignalSpy changed(&table, &QTableWidget::cellChanged);
        // Row 1's box is ticked, and row 0 is removed before the event loop runs.
        table.cellWidget(1, ProxyTableWidget::IgnoreSslColumn)->findChild<QCheckBox *>()->setChecked(true);
        // The report is deferred: nothing has come yet.
        QCOMPARE(changed.count(), 0);
        table.removeProxy(0);
        // QTRY_COMPARE runs the event loop; the single report names row 0, where the box stands
        // after the removal.
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.first(), (QVariantList{0, int(ProxyTableWidget::IgnoreSslColumn)}));
        // A further pass of the event loop brings no second report.
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 1);
    }

    void statusFollowsTheChecker()
    {
        ProxyTableWidget table;
        table.insertProxy(0, 1, 0,
                          Proxy(QStringLiteral("closed"), QStringLiteral("127.0.0.1:%1").arg(TestServer::closedPort()).toLatin1()));
        ProxyChecker *checker = table.checker(0);
        CheckLocally(checker);
        // The status turns to processing at once, before any event is handled.
        checker->check();
        QCOMPARE(table.statusSymbol(0), kProcessing);
        // The refused connection gets up to 20 seconds to come back as a failure.
        QTRY_COMPARE_WITH_TIMEOUT(table.statusSymbol(0), kFailed, 20000);
        // Max shows nothing new.
        emit checker->statusChanged(OperationStatus::Max, QString());
        QCOMPARE(table.statusSymbol(0), kFailed);
    }

    // However a row goes, its check stops and its checker goes with it.
    void removedRowsReleaseTheirCheckers_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("removeProxy") << 0;
        QTest::newRow("removeRow") << 1;
        QTest::newRow("setRowCount") << 2;
    }
    void removedRowsReleaseTheirCheckers()
    {
        QFETCH(int, how);
        // The check against the silent server must still be running when the row goes, so that the
        // removal is what ends it.
        TestServer silent(TestServer::Mode::Silent);
        QVERIFY(silent.start());
        ProxyTableWidget table;
        Fill(table, {Proxy(QStringLiteral("silent"), QStringLiteral("127.0.0.1:%1").arg(silent.port()).toLatin1()),
                     Proxy(QStringLiteral("other"), "10.0.0.2:2")});
        // QPointer turns null once the checker is deleted, which shows it went with its row.
        QPointer<ProxyChecker> checker = table.checker(0);
        CheckLocally(checker);
        QSignalSpy status(checker.data(), &ProxyChecker::statusChanged);
        checker->check();
        QCOMPARE(table.statusSymbol(0), kProcessing);

        // The removals below are one each: removeProxy, QTableWidget::removeRow, and
        // setRowCount(0) for every row at once.
        table.removeProxy(5); // out of range: nothing happens
        QCOMPARE(table.rowCount(), 2);
        if (how == 0)
            table.removeProxy(0);
        else if (how == 1)
            table.removeRow(0);
        else
            table.setRowCount(0);
        // Each way cancels synchronously: before any event is handled, the last status report is
        // idle with the cancel message, and the log holds the same line.
        QCOMPARE(status.last().first().value<OperationStatus>(), OperationStatus::Idle);
        QCOMPARE(status.last().last().toString(), QStringLiteral("Check cancelled by user."));
        QVERIFY(m_log.messages.contains(QStringLiteral("Proxy status changed: Idle, Check cancelled by user.")));
        // No log line may show the table failing to find the removed checker's row.
        QVERIFY(!m_log.messages.join(u'\n').contains(QStringLiteral("Couldn't find row")));
        // Deletion may wait for the event loop, hence QTRY_VERIFY.
        QTRY_VERIFY(checker.isNull());
        // setRowCount(0) leaves no row to check; after the other two, "other" moves up to row 0
        // with its own checker.
        if (how != 2) {
            QCOMPARE(Names(table), QStringList{QStringLiteral("other")});
            QVERIFY(table.checker(0));
        }
    }

    // A check still running when the table goes cancels on the checker's
    // way out; the table must not handle that report (ASan watches).
    void teardownDuringACheck()
    {
        TestServer silent(TestServer::Mode::Silent);
        QVERIFY(silent.start());
        auto table = std::make_unique<ProxyTableWidget>();
        table->insertProxy(0, 1, 0, Proxy(QStringLiteral("silent"), QStringLiteral("127.0.0.1:%1").arg(silent.port()).toLatin1()));
        CheckLocally(table->checker(0));
        table->checker(0)->check();
        // Waits for the server to get a connection, so the check is truly under way when the table
        // goes.
        QTRY_VERIFY(silent.connectionCount > 0);
        QCOMPARE(table->statusSymbol(0), kProcessing);
        // Only messages from the teardown count.
        m_log.clear();
        // Destroying the table destroys its checker, which cancels the running check as it goes.
        table.reset();
        // Any queued report is delivered here, and none may log anything.
        QCoreApplication::processEvents();
        QCOMPARE(m_log.messages, QStringList());
    }

    // The editors accept exactly what the settings reader accepts, and an
    // invalid text is marked and never written into the cell.
    void editorsValidateAndCommit_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("cell"); // the cell's text after the editor closes

        const int name = ProxyTableWidget::NameColumn;
        const int endpoint = ProxyTableWidget::EndpointColumn;
        // Names are trimmed before they are judged and stored: " gamma " is stored as gamma.
        QTest::newRow("new name") << name << QStringLiteral(" gamma ") << true << QStringLiteral("gamma");
        // The row's own name is no clash.
        QTest::newRow("own name") << name << QStringLiteral("alpha") << true << QStringLiteral("alpha");
        // BETA is accepted beside beta: the clash check is case-sensitive, like findProxyRow.
        QTest::newRow("other case") << name << QStringLiteral("BETA") << true << QStringLiteral("BETA");
        QTest::newRow("blank name") << name << QStringLiteral("   ") << false << QStringLiteral("alpha");
        // Trimmed, "beta " is row 1's name and is refused, so the cell keeps alpha.
        QTest::newRow("other's name") << name << QStringLiteral("beta ") << false << QStringLiteral("alpha");
        QTest::newRow("address") << endpoint << QStringLiteral("10.1.2.3:3128") << true << QStringLiteral("10.1.2.3:3128");
        QTest::newRow("padded") << endpoint << QStringLiteral(" 10.1.2.3:1 ") << true << QStringLiteral("10.1.2.3:1");
        QTest::newRow("host name") << endpoint << QStringLiteral("proxyhost:8080") << false << QStringLiteral("127.0.0.1:8080");
        QTest::newRow("port 0") << endpoint << QStringLiteral("10.0.0.1:0") << false << QStringLiteral("127.0.0.1:8080");
        QTest::newRow("port 99999") << endpoint << QStringLiteral("10.0.0.1:99999") << false << QStringLiteral("127.0.0.1:8080");
        QTest::newRow("no port") << endpoint << QStringLiteral("10.0.0.1") << false << QStringLiteral("127.0.0.1:8080");
        QTest::newRow("empty") << endpoint << QString() << false << QStringLiteral("127.0.0.1:8080");
    }
    void editorsValidateAndCommit()
    {
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, cell);

        ProxyTableWidget table;
        Fill(table, {Proxy(QStringLiteral("alpha"), "127.0.0.1:8080"), Proxy(QStringLiteral("beta"), "10.0.0.2:2")});
        QAbstractItemDelegate *delegate = table.itemDelegate();
        const QModelIndex index = table.model()->index(0, column);
        const QString original = index.data().toString();
        // The table's own delegate builds the editor, as a real edit would, and it must be a
        // QLineEdit.
        std::unique_ptr<QWidget> editor(delegate->createEditor(table.viewport(), QStyleOptionViewItem(), index));
        auto *lineEdit = qobject_cast<QLineEdit *>(editor.get());
        QVERIFY(lineEdit);
        // Loading the cell's own text marks the editor valid.
        delegate->setEditorData(editor.get(), index);
        QCOMPARE(lineEdit->property("isValid"), QVariant(true)); // the cell's own text
        lineEdit->setText(text);
        // Validity follows the text as it changes, before anything is committed.
        QCOMPARE(lineEdit->property("isValid"), QVariant(valid));
        QSignalSpy changed(&table, &QTableWidget::cellChanged);
        // Committing an invalid text leaves the cell as it was.
        delegate->setModelData(editor.get(), table.model(), index);
        QCOMPARE(table.item(0, column)->text(), cell);
        // cellChanged fires once, and only when a valid text differs from the cell: "own name"
        // commits alpha over alpha and fires nothing.
        QCOMPARE(changed.count(), valid && cell != original ? 1 : 0);
    }

    void disabledRowsAreDimmed()
    {
        ProxyTableWidget table;
        // A transparent background on every widget leaves the dimming as the only paint at the
        // sampled pixel.
        table.setStyleSheet(QStringLiteral("* { background: transparent; }"));
        Fill(table, {Proxy(QStringLiteral("on"), "10.0.0.1:1"), Proxy(QStringLiteral("off"), "10.0.0.2:2", false, false)});
        table.resize(600, 300);
        // grab renders the table without showing it.
        const QImage image = table.grab().toImage();
        auto cellPixel = [&](int row) {
            const QRect cell = table.visualRect(table.model()->index(row, ProxyTableWidget::SuccessColumn));
            // 3 pixels into the row's success cell, mapped from viewport to table coordinates,
            // which the grabbed image uses.
            return image.pixelColor(table.viewport()->mapTo(&table, cell.topLeft() + QPoint(3, 3)));
        };
        // The enabled row paints nothing there, and the disabled one is overlaid with black at
        // alpha 70.
        QCOMPARE(cellPixel(0).alpha(), 0);
        QCOMPARE(cellPixel(1), QColor(0, 0, 0, 70));
    }

    void pressOutsideItemsClearsSelection()
    {
        ProxyTableWidget table;
        Fill(table, {Proxy(QStringLiteral("a"), "10.0.0.1:1")});
        table.resize(600, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        table.selectRow(0);
        QVERIFY(table.selectionModel()->hasSelection());
        const QRect status = table.visualRect(table.model()->index(0, ProxyTableWidget::StatusColumn));
        // The click lands in the status column 5 pixels above the viewport's bottom, below the
        // single row and on no item.
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(status.center().x(), table.viewport()->height() - 5));
        QVERIFY(!table.selectionModel()->hasSelection());
    }

    // Each drop is reported once, then the row stands at the reported place
    // with everything it carries; a working list reordered on the signal the
    // way the dialog does stays in step with the table.
    void dropMovesTheWholeRow_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("below");
        // cellMoved's two arguments: the source row and the insertion index, counted in rows
        // before the move and running from 0 to rowCount.
        QTest::addColumn<QVariantList>("moved"); // the signal, empty for none
        QTest::addColumn<QStringList>("order");

        const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        // Below row 2 is index 3, the end; once row 0 is taken out, a lands at position 2.
        QTest::newRow("first to end") << 0 << 2 << true << QVariantList{0, 3}
                                      << QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")};
        // Above row 0 is index 0.
        QTest::newRow("last to top") << 2 << 0 << false << QVariantList{2, 0}
                                     << QStringList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("middle below last") << 1 << 2 << true << QVariantList{1, 3}
                                           << QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")};
        // A drop onto the row itself is still reported, with index 1 above it or 2 below it, and
        // the order stays.
        QTest::newRow("onto itself above") << 1 << 1 << false << QVariantList{1, 1} << abc;
        QTest::newRow("onto itself below") << 1 << 1 << true << QVariantList{1, 2} << abc;
        // The gaps right above and right below the source row are accepted, yet no move is
        // reported and the order stays.
        QTest::newRow("below the row above") << 1 << 0 << true << QVariantList() << abc;
        QTest::newRow("above the row below") << 1 << 2 << false << QVariantList() << abc;
    }
    void dropMovesTheWholeRow()
    {
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(bool, below);
        QFETCH(QVariantList, moved);
        QFETCH(QStringList, order);

        DropTable table;
        // The rows differ in their ignore-SSL boxes, and c is disabled.
        const QList<ServiceProxy> proxies{Proxy(QStringLiteral("a"), "10.0.0.1:1", false),
                                          Proxy(QStringLiteral("b"), "10.0.0.2:2", true),
                                          Proxy(QStringLiteral("c"), "10.0.0.3:3", false, false)};
        Fill(table, proxies);
        table.resize(600, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));

        // What each row carries, by name.
        const auto carriedBy = [&table](int row) {
            const QTableWidgetItem *header = table.verticalHeaderItem(row);
            // All that is kept per row: the header's roles and text, the checker's address, the
            // endpoint, the success count and the box's state.
            return QList<QVariant>{header->data(ProxyTableWidget::UuidRole), header->data(ProxyTableWidget::NumberRole),
                                   header->data(ProxyTableWidget::SavedIndexRole),
                                   header->data(ProxyTableWidget::ChangesCountRole), header->text(),
                                   quint64(quintptr(table.checker(row))),
                                   table.item(row, ProxyTableWidget::EndpointColumn)->text(),
                                   table.item(row, ProxyTableWidget::SuccessColumn)->text(),
                                   table.isIgnoreSslChecked(row)};
        };
        QHash<QString, QList<QVariant>> carried;
        // Row b also gets a count, an asterisk and a dirty box, so any move must carry those too.
        table.incSuccessCounter(1, 5);
        table.setChangesCount(1, 2);
        table.setCellDirty(1, ProxyTableWidget::IgnoreSslColumn, true);
        for (int row = 0; row < 3; ++row)
            carried[proxies[row].name] = carriedBy(row);

        QList<ServiceProxy> working = proxies;
        // Mirrors the dialog: an index past the source shifts down by one once the source is taken
        // out, and clamping keeps it in range; {0, 3} takes a out and inserts it at 2.
        connect(&table, &ProxyTableWidget::cellMoved, this, [&](int prevRow, int currRow) {
            const int insertPos = std::clamp(prevRow < currRow ? currRow - 1 : currRow, 0, int(table.rowCount()));
            const ServiceProxy entry = working.takeAt(prevRow);
            working.insert(insertPos, entry);
        });
        QSignalSpy spy(&table, &ProxyTableWidget::cellMoved);
        table.selectRow(source);
        // The drop must be accepted whichever row it targets, even when nothing moves.
        QVERIFY(dropOn(table, target, below));
        QCOMPARE(spy.count(), moved.isEmpty() ? 0 : 1);
        if (!moved.isEmpty())
            QCOMPARE(spy.first(), moved);

        QCOMPARE(Names(table), order);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(working[row].name, order[row]);
            // Each row's carried data is found again under its name, wherever it stands now.
            QCOMPARE(carriedBy(row), carried[order[row]]);
        }
        const int bRow = order.indexOf(QStringLiteral("b"));
        // The dirty mark lives on the box widget, so it must follow the row as well.
        QCOMPARE(table.cellWidget(bRow, ProxyTableWidget::IgnoreSslColumn)->findChild<QCheckBox *>()->property("isDirty"),
                 QVariant(true));

        // The moved rows still hear their own checker and report their own box.
        const int cRow = order.indexOf(QStringLiteral("c"));
        // c's checker is pointed at the closed test port, with the echo endpoint set both before
        // and after setProxy so it is in place whatever setProxy does.
        CheckLocally(table.checker(cRow));
        table.checker(cRow)->setProxy(Proxy(QStringLiteral("c"), QStringLiteral("127.0.0.1:%1").arg(TestServer::closedPort()).toLatin1()));
        CheckLocally(table.checker(cRow));
        table.checker(cRow)->check();
        // The symbol in c's new row turns to processing, so the checker still reports to the row
        // it moved with.
        QCOMPARE(table.statusSymbol(cRow), kProcessing);
        // Cancelled before it ends, so no later report reaches the steps below.
        table.checker(cRow)->cancel();
        QSignalSpy changed(&table, &QTableWidget::cellChanged);
        // The moved box reports itself under its new row.
        table.cellWidget(cRow, ProxyTableWidget::IgnoreSslColumn)->findChild<QCheckBox *>()->toggle();
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.first(), (QVariantList{cRow, int(ProxyTableWidget::IgnoreSslColumn)}));
    }

    void dropsWithoutARowToMoveAreRefused()
    {
        DropTable table;
        Fill(table, {Proxy(QStringLiteral("a"), "10.0.0.1:1"), Proxy(QStringLiteral("b"), "10.0.0.2:2")});
        table.resize(600, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QSignalSpy spy(&table, &ProxyTableWidget::cellMoved);
        // With no row selected there is nothing to move, and the drop is refused.
        table.clearSelection();
        QVERIFY(!dropOn(table, 1, true));

        // Nor below the last row.
        table.selectRow(0);
        QMimeData mimeData;
        mimeData.setData(table.model()->mimeTypes().first(), QByteArray());
        QMimeData *mime = &mimeData;
        // 3 pixels above the viewport's bottom lies below the second and last row, on no item.
        const QPoint below(50, table.viewport()->height() - 3);
        QDragMoveEvent move(below, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        // The drag-move is refused already, and so is the drop itself.
        table.dragMoveEvent(&move);
        QVERIFY(!move.isAccepted());
        QDropEvent drop(below, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        table.dropEvent(&drop);
        QVERIFY(!drop.isAccepted());

        // Neither refusal reports a move or changes the order.
        QCOMPARE(spy.count(), 0);
        QCOMPARE(Names(table), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }
};

QTEST_MAIN(TestProxyTableWidget)
#include "tst_proxy_table_widget.moc"
