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
// has painted over its place, and it may paint the places of several windows
// in turns. Waits, within a short limit, until the place of every hidden
// window no longer shows what it showed with the window on it.
void WaitUntilRepainted(QScreen *screen, const QList<QRect> &places, const QList<QImage> &withWindows)
{
    constexpr int kLimitMs = 1000;
    const auto grab = [screen](const QRect &place) {
        return screen->grabWindow(0, place.x(), place.y(), place.width(), place.height()).toImage();
    };
    QElapsedTimer timer;
    timer.start();
    // A place seen repainted stays so: only the others are looked at again.
    QList<bool> repainted(places.size(), false);
    while (timer.elapsed() < kLimitMs) {
        bool all = true;
        for (qsizetype i = 0; i < places.size(); ++i) {
            if (!repainted[i])
                repainted[i] = grab(places[i]) != withWindows[i];
            all = all && repainted[i];
        }
        if (all)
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
    QList<QRect> places;
    QList<QImage> withWindows;
    if (screen && QGuiApplication::platformName() == QLatin1String("xcb")) {
        for (const QWidget *window : windows) {
            const QRect place = window->frameGeometry()
                                    .intersected(screen->geometry())
                                    .translated(-screen->geometry().topLeft());
            if (place.isEmpty())
                continue;
            places.append(place);
            withWindows.append(
                screen->grabWindow(0, place.x(), place.y(), place.width(), place.height()).toImage());
        }
    }
    for (QWidget *window : windows)
        window->hide();
    if (!windows.isEmpty())
        QCoreApplication::processEvents();
    if (!places.isEmpty())
        WaitUntilRepainted(screen, places, withWindows);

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
