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

// Where a window of ours stood, and what the screen showed there with it.
struct Place
{
    QRect rect;
    QImage withWindow;
};

QImage GrabPlace(QScreen *screen, const QRect &rect)
{
    return screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

// A compositing window manager redraws the screen on its own schedule: a
// window that is already unmapped stays in the picture until the compositor
// has painted over its place, and it may paint the places of several windows
// in turns. Waits, within a short limit, until the place of every hidden
// window no longer shows what it showed with the window on it.
void WaitUntilRepainted(QScreen *screen, const QList<Place> &places)
{
    constexpr int kLimitMs = 1000;
    QElapsedTimer timer;
    timer.start();
    // A place seen repainted stays so: only the others are looked at again.
    QList<bool> repainted(places.size(), false);
    while (timer.elapsed() < kLimitMs) {
        bool all = true;
        for (qsizetype i = 0; i < places.size(); ++i) {
            if (!repainted[i])
                repainted[i] = GrabPlace(screen, places[i].rect) != places[i].withWindow;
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
    QList<Place> places;
    if (screen && QGuiApplication::platformName() == QLatin1String("xcb")) {
        for (const QWidget *window : windows) {
            const QRect rect = window->frameGeometry()
                                   .intersected(screen->geometry())
                                   .translated(-screen->geometry().topLeft());
            if (!rect.isEmpty())
                places.append({rect, GrabPlace(screen, rect)});
        }
    }
    for (QWidget *window : windows)
        window->hide();
    if (!windows.isEmpty())
        QCoreApplication::processEvents();
    if (!places.isEmpty())
        WaitUntilRepainted(screen, places);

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
