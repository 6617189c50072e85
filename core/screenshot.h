#pragma once

#include <QList>
#include <QPixmap>
#include <QString>

class QWidget;

// The visible windows a full-screen grab hides: the overlay (may be null) and,
// where the system's captures ignore capture exclusion (X11), every other
// visible window of the program, dialogs included.
QList<QWidget *> WindowsToHideForGrab(QWidget *overlay);

// The whole primary screen, taken with the windows above hidden and shown
// again afterwards; null without a primary screen.
QPixmap GrabPrimaryScreen(QWidget *overlay);

// Where a screenshot taken now is stored: the user's Pictures folder,
// "Screenshots/screenshot_<yyyy-MM-dd_hhmmss>.<format>". One name per second.
QString CreateScreenshotPath(const char *format);

// Writes the pixmap, creating its folder first; true when written.
bool SaveScreenshot(const QPixmap &pixmap, const QString &path, const char *format);
