// Under a real X server: the settings dialog, once covered by the overlay,
// comes back on top of it and takes the focus each time ⚙ is pressed.

#include "core/platform/fake_platform.h"
#include "core/platform/platform.h"
#include "core/widgets/markdown_viewer.h"
#include "core/widgets/settings.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The top-level X windows from the bottom of the stack to its top. Without a
// window manager nothing reparents or reorders them behind the program's back.
QList<xcb_window_t> StackingOrder()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t *reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    QList<xcb_window_t> windows;
    if (reply) {
        const xcb_window_t *children = xcb_query_tree_children(reply);
        windows = QList<xcb_window_t>(children, children + xcb_query_tree_children_length(reply));
        std::free(reply);
    }
    return windows;
}

bool IsAbove(QWidget *upper, QWidget *lower)
{
    const QList<xcb_window_t> order = StackingOrder();
    const qsizetype upperIndex = order.indexOf(xcb_window_t(upper->winId()));
    const qsizetype lowerIndex = order.indexOf(xcb_window_t(lower->winId()));
    return upperIndex >= 0 && lowerIndex >= 0 && upperIndex > lowerIndex;
}

} // namespace

class TestSettingsOnTop : public QObject
{
    Q_OBJECT

private:
    Platform::FakePlatform m_platform;

private slots:
    void initTestCase()
    {
        Platform::SetCurrent(&m_platform);
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs an X server");
    }

    void settingsButtonBringsTheDialogBack()
    {
        MarkdownViewer viewer;
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        auto *button = viewer.findChild<QPushButton *>(QStringLiteral("settingsButton"));
        auto *dialog = viewer.findChild<Settings *>();
        button->click();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTRY_VERIFY(IsAbove(dialog, &viewer));

        // A click on the overlay puts it over the dialog and takes the focus
        // (a window manager does both; here they are asked for directly).
        viewer.raise();
        viewer.activateWindow();
        QTRY_VERIFY(IsAbove(&viewer, dialog));
        QTRY_COMPARE(QApplication::activeWindow(), &viewer);

        button->click();
        QVERIFY(dialog->isVisible());
        QTRY_VERIFY(IsAbove(dialog, &viewer));
        QTRY_COMPARE(QApplication::activeWindow(), dialog);
    }
};

QTEST_MAIN(TestSettingsOnTop)
#include "tst_settings_on_top.moc"
