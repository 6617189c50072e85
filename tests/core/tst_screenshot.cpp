// The full-screen grab under a compositing window manager: the window hidden
// for the grab is gone from the picture, not left there by a compositor that
// had not yet painted over it. Where captures ignore capture exclusion, every
// window of the program is hidden for the grab, dialogs included.

#include "core/platform/fake_platform.h"
#include "core/platform/platform.h"
#include "core/screenshot.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

class TestScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void hiddenWindowIsNotInTheGrab();
    void programWindowsAreHiddenWithoutCaptureExclusion_data();
    void programWindowsAreHiddenWithoutCaptureExclusion();

private:
    static QColor screenColourAt(const QPoint &point);
    bool shows(QWidget &window, const QPoint &point, const QColor &colour);

    QProcess m_compositor;
    QHash<const QWidget *, QDeadlineTimer> m_unseenSince;
};

void TestScreenshot::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    m_compositor.start(QStringLiteral("xcompmgr"), {});
    if (!m_compositor.waitForStarted(10000))
        QSKIP("xcompmgr is not installed");
}

void TestScreenshot::cleanupTestCase()
{
    m_compositor.kill();
    m_compositor.waitForFinished(10000);
}

QColor TestScreenshot::screenColourAt(const QPoint &point)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Whether the screen shows the window's colour at the point. On a busy
// machine xcompmgr now and then loses a window that was just shown (it
// complains of BadWindow) and never paints it: a window not seen for 10 s is
// made anew, which the compositor then takes in.
bool TestScreenshot::shows(QWidget &window, const QPoint &point, const QColor &colour)
{
    if (screenColourAt(point) == colour) {
        m_unseenSince.remove(&window);
        return true;
    }
    const auto unseen = m_unseenSince.find(&window);
    if (unseen == m_unseenSince.end()) {
        m_unseenSince.insert(&window, QDeadlineTimer(10000));
    } else if (unseen->hasExpired()) {
        window.hide();
        window.windowHandle()->destroy();
        window.show();
        *unseen = QDeadlineTimer(10000);
    }
    return false;
}

void TestScreenshot::hiddenWindowIsNotInTheGrab()
{
    const QColor magenta(255, 0, 255);
    const QPoint inside(250, 250);
    // The compositor's lag is a race: a few rounds show it reliably.
    for (int round = 0; round < 5; ++round) {
        QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, magenta);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.setGeometry(100, 100, 300, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(shows(window, inside, magenta), 60000);

        const QImage grab = GrabPrimaryScreen(&window).toImage();
        QCOMPARE(grab.size(), QGuiApplication::primaryScreen()->size());
        QVERIFY2(grab.pixelColor(inside) != magenta, qPrintable(QStringLiteral("round %1").arg(round)));
        QVERIFY(window.isVisible());
    }
}

namespace {

void Paint(QWidget &window, const QColor &colour, const QRect &geometry)
{
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, colour);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.setGeometry(geometry);
    window.show();
}

} // namespace

void TestScreenshot::programWindowsAreHiddenWithoutCaptureExclusion_data()
{
    QTest::addColumn<bool>("honoured");
    QTest::addColumn<bool>("dialogOfTheOverlay");
    QTest::newRow("X11-like, dialog of its own") << false << false;
    QTest::newRow("X11-like, dialog of the overlay") << false << true;
    QTest::newRow("exclusion honoured") << true << false;
}

void TestScreenshot::programWindowsAreHiddenWithoutCaptureExclusion()
{
    QFETCH(bool, honoured);
    QFETCH(bool, dialogOfTheOverlay);
    Platform::FakePlatform platform;
    platform.capturesHonourExclusionFlag = honoured;
    Platform::SetCurrent(&platform);
    const auto restore = qScopeGuard([] { Platform::SetCurrent(nullptr); });

    const QColor magenta(255, 0, 255);
    const QColor green(0, 200, 0);
    const QPoint inOverlay(150, 150);
    const QPoint inDialog(450, 150);
    QWidget overlay(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    Paint(overlay, magenta, QRect(100, 100, 100, 100));
    // A settings dialog, showing what must not leave the machine.
    QDialog dialog(dialogOfTheOverlay ? &overlay : nullptr, Qt::Dialog | Qt::FramelessWindowHint);
    Paint(dialog, green, QRect(400, 100, 100, 100));
    QVERIFY(QTest::qWaitForWindowExposed(&overlay, 30000));
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(shows(overlay, inOverlay, magenta), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(shows(dialog, inDialog, green), 60000);

    const QImage grab = GrabPrimaryScreen(&overlay).toImage();
    QVERIFY(grab.pixelColor(inOverlay) != magenta);
    QCOMPARE(grab.pixelColor(inDialog) == green, honoured);
    // Both come back as they were.
    QVERIFY(overlay.isVisible());
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.geometry(), QRect(400, 100, 100, 100));
}

QTEST_MAIN(TestScreenshot)
#include "tst_screenshot.moc"
