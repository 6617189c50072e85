// The settings dialog's Proxies tab: the edited proxy list kept in step with
// the table through adds, removes, edits and moves, the change counts and
// marks, resets, the context menu and the request counters.

#include "core/widgets/settings.h"

#include "core/network/proxy_checker.h"
#include "core/widgets/overlay_menu.h"
#include "core/widgets/private/proxy_table_widget.h"
#include "tests/support/settings_entries.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/test_server.h"
#include "tests/support/widget_parts.h"

#include <QCheckBox>
#include <QMimeData>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reaches the table's drop handling as its viewport would.
struct Dropper : ProxyTableWidget
{
    // Naming the protected handler through this derived struct gives a member pointer that can be
    // applied to any ProxyTableWidget, so the table's own drop code runs without a Dropper object
    // ever being made.
    static void drop(ProxyTableWidget *table, QDropEvent *event) { (table->*(&Dropper::dropEvent))(event); }
};

} // namespace

// The dialog names this class its friend.
class TestSettings : public QObject, SettingsFixture
{
    Q_OBJECT

private:
    // Starts from the fixture's settings and swaps in the given list, which the dialog then treats
    // as the saved state that every edit is compared with.
    AppConfig::ConfigPtr config(const QList<ServiceProxy> &proxies) const
    {
        auto settings = SettingsFixture::config();
        settings->proxies = proxies;
        return settings;
    }
    // Each call builds a fresh, equal list, so later tests can compare the dialog against it as
    // the saved state; only the second entry passes true, which fillsOneRowPerProxy reads back as
    // the ignore-SSL box of row 1.
    static QList<ServiceProxy> threeProxies()
    {
        return {Proxy(QStringLiteral("one"), "10.0.0.1:1"), Proxy(QStringLiteral("two"), "10.0.0.2:2", true),
                Proxy(QStringLiteral("three"), "10.0.0.3:3")};
    }

    static ProxyTableWidget *table(const Settings &dialog) { return dialog.m_proxyTable; }
    // The list that edits in the table are written into, as opposed to the config the dialog was
    // built from.
    static const QList<ServiceProxy> &working(const Settings &dialog) { return dialog.m_workingAppConfig->proxies; }
    // The title gains " *" while the working list differs from the saved one, as the tests below
    // check after each step.
    static QString proxiesTitle(const Settings &dialog) { return dialog.m_tabWidget->tabText(Settings::ProxiesTab); }
    static int changes(const Settings &dialog, int row)
    {
        // A row's change count lives on its vertical header item under a custom role; 0 means the
        // row matches its saved entry.
        return table(dialog)->verticalHeaderItem(row)->data(ProxyTableWidget::ChangesCountRole).toInt();
    }
    // Read row by row, so comparing it with workingNames checks that table and list hold the same
    // proxies in the same order.
    static QStringList tableNames(const Settings &dialog)
    {
        QStringList names;
        for (int row = 0; row < table(dialog)->rowCount(); ++row)
            names << table(dialog)->item(row, ProxyTableWidget::NameColumn)->text();
        return names;
    }
    static QStringList workingNames(const Settings &dialog)
    {
        QStringList names;
        for (const ServiceProxy &proxy : working(dialog))
            names << proxy.name;
        return names;
    }

    // Opens the menu as a right click at pos would, then acts on the visible ProxyContextMenu
    // only, because menus from earlier calls may still be children of the dialog.
    static void trigger(Settings &dialog, QPoint pos, const QString &text)
    {
        dialog.onShowProxyContextMenu(pos);
        for (OverlayMenu *menu : dialog.findChildren<OverlayMenu *>(QStringLiteral("ProxyContextMenu"))) {
            if (menu->isVisible())
                return Trigger(menu, text);
        }
        // QFAIL records the failure and returns from this helper only.
        QFAIL("no open menu");
    }
    static QPoint rowPos(const Settings &dialog, int row)
    {
        // visualRect is in viewport coordinates, which is what onShowProxyContextMenu is given
        // here.
        return table(dialog)->visualRect(table(dialog)->model()->index(row, ProxyTableWidget::NameColumn)).center();
    }
    static QPoint emptyPos(const Settings &dialog)
    {
        // Near the bottom-left of the viewport, below the last of the three rows once
        // showOnProxies has sized the dialog, so the menu opens for no row and offers the "All"
        // actions.
        return QPoint(5, table(dialog)->viewport()->height() - 2);
    }

    static void showOnProxies(Settings &dialog)
    {
        // The Proxies tab is made current before showing, so the table has real geometry for
        // visualRect, the menu position and drops.
        dialog.m_tabWidget->setCurrentIndex(Settings::ProxiesTab);
        dialog.resize(900, 600);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }

private slots:
    void initTestCase() { QVERIFY(startFixture()); }
    void cleanupTestCase() { stopFixture(); }
    // Each test's message checks see only what that test logged.
    void init() { m_log.clear(); }
    // Runs objects scheduled with deleteLater, such as menus, before the next test builds its
    // dialog.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void fillsOneRowPerProxy()
    {
        Settings dialog(config(threeProxies()), nullptr, nullptr, false);
        QCOMPARE(tableNames(dialog), workingNames(dialog));
        for (int row = 0; row < 3; ++row) {
            const QTableWidgetItem *header = table(dialog)->verticalHeaderItem(row);
            // The saved-index role ties the row to its entry in the saved list, and the visible
            // number is one-based.
            QCOMPARE(header->data(ProxyTableWidget::SavedIndexRole).toInt(), row);
            QCOMPARE(header->text(), QString::number(row + 1));
        }
        QVERIFY(table(dialog)->isIgnoreSslChecked(1));
        QCOMPARE(proxiesTitle(dialog), QStringLiteral("Proxies"));
    }

    // New proxies: the endpoint of a local proxy, TLS checks on, a number
    // after the largest and a name no other proxy has.
    void addingAndRemovingProxies()
    {
        QList<ServiceProxy> proxies = threeProxies();
        // The second proxy takes the name the next new proxy would get, to show that names skip to
        // one no proxy has.
        proxies[1].name = QStringLiteral("New Proxy 4");
        Settings dialog(config(proxies), nullptr, nullptr, false);

        dialog.addNewProxy(3);
        QCOMPARE(working(dialog).size(), 4);
        const ServiceProxy added = working(dialog)[3];
        // Three proxies, so the first try is "New Proxy 4"; it is taken, so the name becomes "New
        // Proxy 5".
        QCOMPARE(added.name, QStringLiteral("New Proxy 5")); // "New Proxy 4" is taken
        QVERIFY(!added.ignoreSslErrors);
        QVERIFY(added.enabled);
        QCOMPARE(ProxyEndpointToString(added.proxy), QStringLiteral("127.0.0.1:8080"));
        QVERIFY(!table(dialog)->isIgnoreSslChecked(3));
        // The number is one after the largest header number present (3), and "*" marks a row with
        // no saved entry.
        QCOMPARE(table(dialog)->verticalHeaderItem(3)->text(), QStringLiteral("4*"));
        QCOMPARE(dialog.m_proxiesDirtyCount, 7);
        QCOMPARE(proxiesTitle(dialog), QStringLiteral("Proxies *"));

        dialog.removeProxy(3);
        // Removing the only unsaved row brings the dirty count from 7 back to 0.
        QCOMPARE(dialog.m_proxiesDirtyCount, 0);
        QCOMPARE(proxiesTitle(dialog), QStringLiteral("Proxies"));

        // Numbers follow the largest one present.
        dialog.removeProxy(2);
        // After row 2 ("3") is removed, the headers left are "1" and "2", so the new row becomes
        // "3*".
        dialog.addNewProxy(2);
        QCOMPARE(table(dialog)->verticalHeaderItem(2)->text(), QStringLiteral("3*"));
        dialog.removeProxy(1);
        // Removing row 1 leaves "1" and "3*", so the largest number is 3 and the next row becomes
        // "4*".
        dialog.addNewProxy(2);
        QCOMPARE(table(dialog)->verticalHeaderItem(2)->text(), QStringLiteral("4*"));
        QCOMPARE(tableNames(dialog), workingNames(dialog));

        Settings empty(config({}), nullptr, nullptr, false);
        // With an empty list, numbering and naming both start at 1.
        empty.addNewProxy(0);
        QCOMPARE(table(empty)->verticalHeaderItem(0)->text(), QStringLiteral("1*"));
        QCOMPARE(working(empty).first().name, QStringLiteral("New Proxy 1"));
    }

    void editsAreCountedAndMarked()
    {
        Settings dialog(config(threeProxies()), nullptr, nullptr, false);
        QTableWidgetItem *name = table(dialog)->item(0, ProxyTableWidget::NameColumn);
        name->setText(QStringLiteral("uno"));
        QCOMPARE(working(dialog)[0].name, QStringLiteral("uno"));
        QCOMPARE(changes(dialog, 0), 1);
        name->setText(QStringLiteral("eins"));
        // The count goes by fields that differ from the saved entry, not by edits, so a second
        // name change still counts as 1.
        QCOMPARE(changes(dialog, 0), 1);
        QCOMPARE(proxiesTitle(dialog), QStringLiteral("Proxies *"));
        // Typing the saved value back clears the row's count, the dialog's total and the title
        // mark.
        name->setText(QStringLiteral("one"));
        QCOMPARE(changes(dialog, 0), 0);
        QCOMPARE(dialog.m_proxiesDirtyCount, 0);
        QCOMPARE(proxiesTitle(dialog), QStringLiteral("Proxies"));

        // An endpoint the parser refuses changes nothing but the log.
        QTableWidgetItem *endpoint = table(dialog)->item(1, ProxyTableWidget::EndpointColumn);
        // The working endpoint stays as it was, and no change is counted.
        endpoint->setText(QStringLiteral("proxyhost:8080"));
        QCOMPARE(ProxyEndpointToString(working(dialog)[1].proxy), QStringLiteral("10.0.0.2:2"));
        QCOMPARE(changes(dialog, 1), 0);
        QVERIFY(m_log.messages.join(u'\n').contains(QStringLiteral("Failed to parse QNetworkProxy")));
        // An endpoint the parser accepts goes straight into the working list and counts as one
        // change.
        endpoint->setText(QStringLiteral("10.0.0.9:9"));
        QCOMPARE(ProxyEndpointToString(working(dialog)[1].proxy), QStringLiteral("10.0.0.9:9"));
        QCOMPARE(changes(dialog, 1), 1);

        // The box reports through the event loop.
        table(dialog)->cellWidget(2, ProxyTableWidget::IgnoreSslColumn)->findChild<QCheckBox *>()->toggle();
        // QTRY_VERIFY polls, so the queued report has time to arrive.
        QTRY_VERIFY(working(dialog)[2].ignoreSslErrors);
        QCOMPARE(changes(dialog, 2), 1);
        // Row 1's endpoint and row 2's box are one change each; row 0 was set back, so the total
        // is 2.
        QCOMPARE(dialog.m_proxiesDirtyCount, 2);

        // What Ok hands out is the edited list.
        const SettingsView view = dialog.retrieveSettings();
        // Ok hands out the working list itself, edits included.
        QCOMPARE(view.appConfig->proxies, working(dialog));
    }

    void enableAllAndResets()
    {
        Settings dialog(config(threeProxies()), nullptr, nullptr, false);
        showOnProxies(dialog);
        // The empty spot gives the menu with the list-wide actions; every proxy starts out
        // enabled, so each row gets exactly one change.
        trigger(dialog, emptyPos(dialog), QStringLiteral("Disable All"));
        for (int row = 0; row < 3; ++row) {
            QVERIFY(!working(dialog)[row].enabled);
            QCOMPARE(changes(dialog, row), 1);
        }
        QCOMPARE(dialog.m_proxiesDirtyCount, 3);
        // The saved proxies are all enabled, so enabling all sets every row back to its saved
        // value, and the total drops to 0.
        trigger(dialog, emptyPos(dialog), QStringLiteral("Enable All"));
        QCOMPARE(dialog.m_proxiesDirtyCount, 0);
        QCOMPARE(proxiesTitle(dialog), QStringLiteral("Proxies"));

        // A row reset puts back the saved proxy and clears the counters.
        table(dialog)->item(1, ProxyTableWidget::NameColumn)->setText(QStringLiteral("zwei"));
        table(dialog)->item(1, ProxyTableWidget::EndpointColumn)->setText(QStringLiteral("10.2.2.2:22"));
        // Counters find the row by its current name, so "zwei" reaches row 1 after the rename.
        dialog.incProxySuccessCounter(u"zwei", 3);
        QCOMPARE(table(dialog)->verticalHeaderItem(1)->text(), QStringLiteral("2*"));
        // Reset brings back the saved proxy, clears the change mark and also zeroes the success
        // counter, which is not part of the saved proxy.
        trigger(dialog, rowPos(dialog, 1), QStringLiteral("Reset"));
        QCOMPARE(working(dialog)[1], threeProxies()[1]);
        QCOMPARE(table(dialog)->item(1, ProxyTableWidget::SuccessColumn)->text(), QStringLiteral("0"));
        QCOMPARE(table(dialog)->verticalHeaderItem(1)->text(), QStringLiteral("2"));
        QCOMPARE(proxiesTitle(dialog), QStringLiteral("Proxies"));

        // "Reset All" drops added rows and puts the saved list back.
        dialog.addNewProxy(0);
        trigger(dialog, emptyPos(dialog), QStringLiteral("Reset All"));
        QCOMPARE(working(dialog), threeProxies());
        QCOMPARE(tableNames(dialog), workingNames(dialog));
        QCOMPARE(dialog.m_proxiesDirtyCount, 0);
        QCOMPARE(proxiesTitle(dialog), QStringLiteral("Proxies"));
    }

    // A row dragged to the end and back: the list follows, the table is
    // marked while the order differs, and later edits land on the right proxy.
    void movedRowsStayInStep()
    {
        Settings dialog(config(threeProxies()), nullptr, nullptr, false);
        showOnProxies(dialog);
        ProxyTableWidget *proxies = table(dialog);
        // The payload is empty and only the model's MIME type is given, so the row to move comes
        // from the selection made just before. The drop point is 2 px inside the target's bottom
        // or top edge, so the drop falls below or above that row rather than onto it.
        auto drag = [&](int source, int target, bool below) {
            proxies->selectRow(source);
            const QRect rect = proxies->visualRect(proxies->model()->index(target, ProxyTableWidget::NameColumn));
            QMimeData mime;
            mime.setData(proxies->model()->mimeTypes().first(), QByteArray());
            QDropEvent drop(QPoint(rect.center().x(), below ? rect.bottom() - 2 : rect.top() + 2),
                            Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            Dropper::drop(proxies, &drop);
        };
        // "one" is dropped below "three", so the order becomes two, three, one.
        drag(0, 2, true);
        QCOMPARE(workingNames(dialog), (QStringList{"two", "three", "one"}));
        QCOMPARE(tableNames(dialog), workingNames(dialog));
        QCOMPARE(proxiesTitle(dialog), QStringLiteral("Proxies *"));
        // A move marks the title because the order differs, but adds nothing to the dirty count.
        QCOMPARE(dialog.m_proxiesDirtyCount, 0);

        // "one" now stands last and is still compared with its own saved entry.
        proxies->item(2, ProxyTableWidget::NameColumn)->setText(QStringLiteral("uno"));
        QCOMPARE(working(dialog)[2].name, QStringLiteral("uno"));
        QCOMPARE(changes(dialog, 2), 1);
        proxies->item(2, ProxyTableWidget::NameColumn)->setText(QStringLiteral("one"));
        QCOMPARE(changes(dialog, 2), 0);

        // Dropping "one" above the first row restores the saved order, and the mark goes away.
        drag(2, 0, false);
        QCOMPARE(workingNames(dialog), (QStringList{"one", "two", "three"}));
        QCOMPARE(tableNames(dialog), workingNames(dialog));
        QCOMPARE(proxiesTitle(dialog), QStringLiteral("Proxies"));
    }

    void checkProxyChecksTheEditedEndpoint()
    {
        Settings dialog(config(threeProxies()), nullptr, nullptr, false);
        showOnProxies(dialog);
        // A local port that is not listening, so a check through this proxy has to fail.
        const QString closed = QStringLiteral("127.0.0.1:%1").arg(TestServer::closedPort());
        table(dialog)->item(0, ProxyTableWidget::EndpointColumn)->setText(closed);
        ProxyChecker *checker = table(dialog)->checker(0);
        // The echo request is also sent to a local port, so the check never leaves the machine.
        checker->setEchoEndpoint(QUrl(QStringLiteral("https://127.0.0.1:9/?format=json")));
        trigger(dialog, rowPos(dialog, 0), QStringLiteral("Check Proxy"));
        // The checker took the endpoint just typed into the table, not the saved one.
        QCOMPARE(ProxyEndpointToString(checker->proxy().proxy), closed);
        // Up to 20 seconds, for a failure that is reported only after a connection attempt.
        QTRY_COMPARE_WITH_TIMEOUT(checker->status(), OperationStatus::Failed, 20000);
        QCOMPARE(table(dialog)->statusSymbol(0), QString::fromUtf8("\U0001F534"));
    }

    void countersFindTheUpperRow()
    {
        QList<ServiceProxy> proxies = threeProxies();
        // Two rows now share the name "two", to show which one the counters update.
        proxies[2].name = QStringLiteral("two");
        Settings dialog(config(proxies), nullptr, nullptr, false);
        dialog.incProxySuccessCounter(u"two", 1);
        dialog.incProxyFailedCounter(u"two", 1);
        dialog.incProxyFailedCounter(u"two", 1);
        // Only the upper match, row 1, is counted; row 2's fail count stays at 0.
        QCOMPARE(table(dialog)->item(1, ProxyTableWidget::SuccessColumn)->text(), QStringLiteral("1"));
        QCOMPARE(table(dialog)->item(1, ProxyTableWidget::FailColumn)->text(), QStringLiteral("2"));
        QCOMPARE(table(dialog)->item(2, ProxyTableWidget::FailColumn)->text(), QStringLiteral("0"));
        // A name no row has only logs a message.
        dialog.incProxyFailedCounter(u"nobody", 1);
        QVERIFY(m_log.messages.contains(QStringLiteral("Failed to find proxy nobody in settings table")));
        // Counter updates never count as changes.
        QCOMPARE(dialog.m_proxiesDirtyCount, 0);
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings_proxies.moc"
