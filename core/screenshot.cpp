#include "core/screenshot.h"

#include "core/widgets/style_sheet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QWidget>

namespace {

// A compositing window manager redraws the screen on its own schedule: a
// window that is already unmapped stays in the picture until the compositor
// has painted over its place. Waits, within a short limit, until the screen
// there no longer shows what it showed with the window on it.
void WaitUntilRepainted(QScreen *screen, const QRect &area, const QImage &withWindow)
{
    constexpr int kLimitMs = 1000;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kLimitMs) {
        if (screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage() != withWindow)
            return;
        QThread::msleep(5);
    }
}

} // namespace

QPixmap GrabPrimaryScreen(QWidget *hide)
{
    const bool wasVisible = hide && hide->isVisible();
    QScreen *screen = QGuiApplication::primaryScreen();
    // On X11 nothing but hiding keeps the window out of the grab.
    QRect area;
    QImage withWindow;
    if (wasVisible && screen && QGuiApplication::platformName() == QLatin1String("xcb")) {
        area = hide->frameGeometry().intersected(screen->geometry()).translated(-screen->geometry().topLeft());
        if (!area.isEmpty())
            withWindow = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    }
    if (hide) {
        hide->hide();
        QCoreApplication::processEvents();
    }
    if (!withWindow.isNull())
        WaitUntilRepainted(screen, area, withWindow);

    QPixmap pixmap;
    if (screen)
        pixmap = screen->grabWindow(0, 0, 0, -1, -1);

    if (wasVisible)
        hide->show();
    return pixmap;
}

QString CreateScreenshotPath(const char *format)
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/Screenshots/")
        + QStringLiteral("screenshot_%1.%2")
              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hhmmss")),
                   QString::fromLatin1(format));
}

bool SaveScreenshot(const QPixmap &pixmap, const QString &path, const char *format)
{
    CreateParentDirectory(path);
    if (pixmap.save(path, format)) {
        qInfo() << "Saved screenshot to " << path;
        return true;
    }
    qDebug() << "Failed to save screenshot to " << path;
    return false;
}
