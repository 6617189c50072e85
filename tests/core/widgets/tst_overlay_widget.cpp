// Overlay windows and menus: window flags, the group hide and show, and the
// menus' capture exclusion on showing.

#include "core/platform/fake_platform.h"
#include "core/platform/platform.h"
#include "core/widgets/overlay_menu.h"
#include "core/widgets/overlay_widget.h"

#include <QTest>

using Platform::FakePlatform;

namespace {

// Writes down the show and hide events of the windows it watches, in order.
class VisibilityLog : public QObject
{
public:
    QStringList events;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            events.append((event->type() == QEvent::Show ? QStringLiteral("show ") : QStringLiteral("hide "))
                          + watched->objectName());
        }
        return false;
    }
};

} // namespace

class TestOverlayWidget : public QObject
{
    Q_OBJECT

private:
    FakePlatform m_platform;

private slots:
    void initTestCase() { Platform::SetCurrent(&m_platform); }
    void cleanupTestCase() { Platform::SetCurrent(nullptr); }
    void init() { m_platform = FakePlatform(); }

    void windowLook()
    {
        OverlayWidget window;
        QCOMPARE(window.objectName(), QStringLiteral("OverlayWidget"));
        QCOMPARE(window.windowFlags(),
                 Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(!window.isExcludedFromCapture());
        QCOMPARE(m_platform.captureExclusionCalls, 0);

        OverlayWidget named(QStringLiteral("LogPanel"), &window, false);
        QCOMPARE(named.objectName(), QStringLiteral("LogPanel"));
        QVERIFY(named.isWindow());
    }

    void neverShownWindowStaysHidden()
    {
        OverlayWidget window;
        window.toggleVisibility();
        QVERIFY(window.isHidden());
        window.toggleVisibility();
        QVERIFY(window.isHidden());
    }

    // Two toggles bring back exactly the windows that were open, through
    // chains of OverlayWidget parents; an OverlayWidget below a plain widget
    // is not part of the group.
    void twoTogglesRestoreTheGroup()
    {
        OverlayWidget viewer(QStringLiteral("Viewer"), nullptr, false);
        auto *panel = new OverlayWidget(QStringLiteral("Panel"), &viewer, false);
        auto *closed = new OverlayWidget(QStringLiteral("Closed"), &viewer, false);
        auto *grandChild = new OverlayWidget(QStringLiteral("GrandChild"), panel, false);
        auto *plain = new QWidget(&viewer);
        auto *outsider = new OverlayWidget(QStringLiteral("Outsider"), plain, false);
        viewer.show();
        panel->show();
        grandChild->show();
        outsider->show();
        closed->show();
        closed->hide();

        viewer.toggleVisibility();
        QVERIFY(!viewer.isVisible());
        QVERIFY(!panel->isVisible());
        QVERIFY(!grandChild->isVisible());
        QVERIFY(!closed->isVisible());
        QVERIFY(outsider->isVisible());

        viewer.toggleVisibility();
        QVERIFY(viewer.isVisible());
        QVERIFY(panel->isVisible());
        QVERIFY(grandChild->isVisible());
        QVERIFY(!closed->isVisible());
        QVERIFY(outsider->isVisible());
    }

    // Child windows are hidden before their window and shown after it: a
    // window unmapped while its child windows are still mapped can come back
    // at a stale position under some window managers.
    void childWindowsHideFirstAndShowLast()
    {
        OverlayWidget viewer(QStringLiteral("Viewer"), nullptr, false);
        auto *panel = new OverlayWidget(QStringLiteral("Panel"), &viewer, false);
        auto *grandChild = new OverlayWidget(QStringLiteral("GrandChild"), panel, false);
        viewer.show();
        panel->show();
        grandChild->show();
        VisibilityLog log;
        for (QWidget *window : {static_cast<QWidget *>(&viewer), static_cast<QWidget *>(panel),
                                static_cast<QWidget *>(grandChild)})
            window->installEventFilter(&log);

        const QStringList oneRound{QStringLiteral("hide GrandChild"), QStringLiteral("hide Panel"),
                                   QStringLiteral("hide Viewer"), QStringLiteral("show Viewer"),
                                   QStringLiteral("show Panel"), QStringLiteral("show GrandChild")};
        viewer.toggleVisibility();
        viewer.toggleVisibility();
        QCOMPARE(log.events, oneRound);

        // The same order when the window comes back from elsewhere.
        log.events.clear();
        viewer.toggleVisibility();
        viewer.show();
        QCOMPARE(log.events, oneRound);
    }

    void nonRecursiveToggleChangesOneWindow()
    {
        OverlayWidget viewer(QStringLiteral("Viewer"), nullptr, false);
        auto *panel = new OverlayWidget(QStringLiteral("Panel"), &viewer, false);
        viewer.show();
        panel->show();
        viewer.toggleVisibility(false);
        QVERIFY(!viewer.isVisible());
        QVERIFY(panel->isVisible());
        viewer.toggleVisibility(false);
        QVERIFY(viewer.isVisible());
    }

    // A window shown from elsewhere after the toggle hid it is an ordinary
    // shown window again: the toggle hides it and brings it back, and once it
    // is hidden from elsewhere too the toggle leaves it hidden.
    void outsideShowAfterToggle()
    {
        OverlayWidget window;
        window.show();
        window.toggleVisibility();
        QVERIFY(window.isHidden());
        window.show();
        window.toggleVisibility();
        QVERIFY(window.isHidden());
        window.toggleVisibility();
        QVERIFY(window.isVisible());

        window.toggleVisibility();
        window.show();
        window.hide();
        window.toggleVisibility();
        QVERIFY(window.isHidden());
    }

    // The mark "hidden by the toggle" follows the group. A window the toggle
    // hid and something else showed again (the viewer after a crop) brings
    // back the windows the toggle hid below it; a window shown on its own
    // while its group was hidden (the crop tool, the log panel) stays shown
    // when the toggle brings the group back. Either way the next toggles
    // hide and show the whole group together.
    void groupStaysInStepAfterOutsideShows()
    {
        OverlayWidget viewer(QStringLiteral("Viewer"), nullptr, false);
        auto *panel = new OverlayWidget(QStringLiteral("Panel"), &viewer, false);
        auto *list = new OverlayWidget(QStringLiteral("List"), &viewer, false);
        auto *grandChild = new OverlayWidget(QStringLiteral("GrandChild"), list, false);
        auto *tool = new OverlayWidget(QStringLiteral("Tool"), &viewer, false);
        const QList<QWidget *> group{&viewer, panel, list, grandChild};
        const auto shown = [&group] {
            QList<bool> states;
            for (QWidget *window : group)
                states.append(window->isVisible());
            return states;
        };
        const QList<bool> allShown(group.size(), true);
        const QList<bool> allHidden(group.size(), false);
        for (QWidget *window : group)
            window->show();

        viewer.toggleVisibility();
        QCOMPARE(shown(), allHidden);
        viewer.show();
        QCOMPARE(shown(), allShown);
        viewer.toggleVisibility();
        QCOMPARE(shown(), allHidden);
        viewer.toggleVisibility();
        QCOMPARE(shown(), allShown);

        // A window below the viewer shown on its own while the group is hidden.
        viewer.toggleVisibility();
        tool->show();
        viewer.toggleVisibility();
        QCOMPARE(shown(), allShown);
        QVERIFY(tool->isVisible());
        viewer.toggleVisibility();
        QCOMPARE(shown(), allHidden);
        QVERIFY(tool->isHidden());
        tool->show();
        tool->hide(); // hidden by itself: not the toggle's any more
        viewer.show();
        QCOMPARE(shown(), allShown);
        QVERIFY(tool->isHidden());

        // A non-recursive toggle still changes only its own window.
        viewer.toggleVisibility();
        viewer.toggleVisibility(false);
        QVERIFY(viewer.isVisible());
        QVERIFY(panel->isHidden());
    }

    // A window that was shown and hidden by its own doing (a crop started,
    // toggled away, started again and finished) is not brought back.
    void windowHiddenByItselfStaysHidden()
    {
        OverlayWidget tool;
        tool.show();
        tool.toggleVisibility();
        tool.show();
        tool.hide();
        tool.toggleVisibility();
        QVERIFY(tool.isHidden());
    }

    void menuNames()
    {
        OverlayMenu plain;
        QCOMPARE(plain.objectName(), QStringLiteral("OverlayMenu"));
        QCOMPARE(plain.title(), QStringLiteral("OverlayMenu"));
        OverlayMenu settings(QStringLiteral("SettingsMenu"), nullptr, false);
        QCOMPARE(settings.objectName(), QStringLiteral("SettingsMenu"));
        QCOMPARE(settings.title(), QStringLiteral("SettingsMenu"));
        QCOMPARE(settings.styleSheet(), OverlayMenu::darkStyleSheet());
        QVERIFY(OverlayMenu::darkStyleSheet().contains(
            QStringLiteral("QMenu::item:selected { background-color: #4da6ff; color: white; }")));
        QObject *asObject = &settings;
        QVERIFY(qobject_cast<IBaseWidget *>(asObject));
    }

    // Exclusion comes with the first showing, whatever the menu was made with,
    // and covers OverlayMenu submenus; later showings ask the system nothing.
    void menuIsExcludedOnFirstShowOnly()
    {
        OverlayMenu menu(QStringLiteral("SettingsMenu"), nullptr, false);
        auto *submenu = new OverlayMenu(QStringLiteral("Submenu"), &menu, false);
        menu.addAction(QStringLiteral("Reset"));
        menu.addMenu(submenu);
        QCOMPARE(m_platform.captureExclusionCalls, 0);

        menu.popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QVERIFY(menu.isExcludedFromCapture());
        QVERIFY(m_platform.isWindowExcludedFromCapture(menu.winId()));
        QVERIFY(submenu->isExcludedFromCapture());
        QCOMPARE(m_platform.captureExclusionCalls, 2);

        menu.hide();
        menu.popup(QPoint(20, 20));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QCOMPARE(m_platform.captureExclusionCalls, 2);
        menu.hide();
    }

    // A checkable entry shows its tick only while it is checked.
    void checkMarkFollowsTheCheckState()
    {
        OverlayMenu menu;
        menu.addAction(QStringLiteral("Check Proxy"));
        QAction *action = menu.addAction(QStringLiteral("Ignore SSL Errors"));
        action->setCheckable(true);
        // Pixels of the entry's left margin, where the tick goes, that are not
        // the menu's background.
        const auto tickPixels = [&menu, action](bool checked) {
            action->setChecked(checked);
            menu.popup(QPoint(10, 10));
            if (!QTest::qWaitForWindowExposed(&menu))
                return -1;
            const QImage image = menu.grab().toImage();
            const QRect item = menu.actionGeometry(action);
            menu.hide();
            int count = 0;
            for (int y = item.top(); y <= item.bottom(); ++y) {
                for (int x = item.left(); x < item.left() + 20; ++x) {
                    if (image.pixelColor(x, y) != QColor(40, 40, 40))
                        ++count;
                }
            }
            return count;
        };
        QCOMPARE(tickPixels(false), 0);
        QVERIFY(tickPixels(true) > 0);
        QCOMPARE(tickPixels(false), 0);
    }

    void refusedMenuIsShownAnyway()
    {
        OverlayMenu menu;
        menu.addAction(QStringLiteral("Item"));
        m_platform.refuseCaptureExclusion = true;
        QTest::ignoreMessage(QtCriticalMsg, "Failed to exclude from capture window  \"OverlayMenu\"");
        menu.popup(QPoint(10, 10));
        QVERIFY(menu.isVisible());
        QVERIFY(!menu.isExcludedFromCapture());
        menu.hide();
    }
};

QTEST_MAIN(TestOverlayWidget)
#include "tst_overlay_widget.moc"
