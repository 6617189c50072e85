// The full-screen grab under a compositing window manager: the window hidden
// for the grab is gone from the picture, not left there by a compositor that
// had not yet painted over it.

#include "core/screenshot.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

class TestScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void hiddenWindowIsNotInTheGrab();

private:
    static QColor screenColourAt(const QPoint &point);

    QProcess m_compositor;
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
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE_WITH_TIMEOUT(screenColourAt(inside), magenta, 10000);

        const QImage grab = GrabPrimaryScreen(&window).toImage();
        QCOMPARE(grab.size(), QGuiApplication::primaryScreen()->size());
        QVERIFY2(grab.pixelColor(inside) != magenta, qPrintable(QStringLiteral("round %1").arg(round)));
        QVERIFY(window.isVisible());
    }
}

QTEST_MAIN(TestScreenshot)
#include "tst_screenshot.moc"
