// The settings dialog's decision on native window messages.

#include "core/widgets/private/system_menu.h"

#include <QTest>

// Table-driven check of OpensSystemMenu, which takes a native message and its wParam and says
// whether the settings dialog swallows it. Each data row pairs a message value and a wParam with
// the expected answer, and opensSystemMenu passes the pair as one brace-initialised argument. Rows
// with the same message value get different answers, so the decision depends on wParam as well as
// the message.
class TestSystemMenu : public QObject
{
    Q_OBJECT

private slots:
    void opensSystemMenu_data()
    {
        QTest::addColumn<quint32>("message");
        QTest::addColumn<quintptr>("wParam");
        QTest::addColumn<bool>("swallowed");
        QTest::newRow("mouse menu") << 0x0112u << quintptr(0xF090) << true;
        // This differs from the row above only in its low four bits and must still be swallowed,
        // so the check cannot match the whole wParam exactly.
        QTest::newRow("mouse menu, system bits set") << 0x0112u << quintptr(0xF093) << true;
        QTest::newRow("move") << 0x0112u << quintptr(0xF010) << false;
        QTest::newRow("close") << 0x0112u << quintptr(0xF060) << false;
        QTest::newRow("keyboard menu") << 0x0112u << quintptr(0xF100) << false;
        QTest::newRow("context menu") << 0x007Bu << quintptr(0) << true;
        QTest::newRow("right button up on the frame") << 0x00A5u << quintptr(2) << true;
        QTest::newRow("system character") << 0x0106u << quintptr('f') << true;
        QTest::newRow("right button up in the client area") << 0x0205u << quintptr(0) << false;
        QTest::newRow("character") << 0x0102u << quintptr('f') << false;
    }

    void opensSystemMenu()
    {
        QFETCH(quint32, message);
        QFETCH(quintptr, wParam);
        QFETCH(bool, swallowed);
        QCOMPARE(OpensSystemMenu({message, wParam}), swallowed);
    }
};

QTEST_APPLESS_MAIN(TestSystemMenu)
#include "tst_system_menu.moc"
