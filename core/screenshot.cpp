#include "core/screenshot.h"

#include "core/platform/platform.h"
#include "core/widgets/style_sheet.h"

#include <QApplication>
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

QList<QWidget *> WindowsToHideForGrab(QWidget *overlay)
{
    QList<QWidget *> windows;
    if (overlay && overlay->isVisible())
        windows.append(overlay);
    // Where other programs' captures ignore the exclusion, any window of ours
    // could carry what it shows (the settings dialog shows the API keys). A
    // modal dialog is left alone: hiding it would end it as if cancelled.
    if (!CapturesHonourExclusion()) {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window != overlay && window->isVisible() && window->windowType() != Qt::Desktop
                && window->windowModality() == Qt::NonModal)
                windows.append(window);
        }
    }
    return windows;
}

QPixmap GrabPrimaryScreen(QWidget *overlay)
{
    const QList<QWidget *> windows = WindowsToHideForGrab(overlay);
    QScreen *screen = QGuiApplication::primaryScreen();
    // On X11 nothing but hiding keeps a window out of the grab.
    QRect area;
    QImage withWindows;
    if (!windows.isEmpty() && screen && QGuiApplication::platformName() == QLatin1String("xcb")) {
        for (const QWidget *window : windows)
            area |= window->frameGeometry();
        area = area.intersected(screen->geometry()).translated(-screen->geometry().topLeft());
        if (!area.isEmpty())
            withWindows = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    }
    for (QWidget *window : windows)
        window->hide();
    if (!windows.isEmpty())
        QCoreApplication::processEvents();
    if (!withWindows.isNull())
        WaitUntilRepainted(screen, area, withWindows);

    QPixmap pixmap;
    if (screen)
        pixmap = screen->grabWindow(0, 0, 0, -1, -1);

    for (QWidget *window : windows)
        window->show();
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
