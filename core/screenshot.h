#pragma once

#include <QPixmap>
#include <QString>

class QWidget;

// The whole primary screen, with the given widget (may be null) hidden for
// the grab and shown again if it was visible; null without a primary screen.
QPixmap GrabPrimaryScreen(QWidget *hide);

// Where a screenshot taken now is stored: the user's Pictures folder,
// "Screenshots/screenshot_<yyyy-MM-dd_hhmmss>.<format>". One name per second.
QString CreateScreenshotPath(const char *format);

// Writes the pixmap, creating its folder first; true when written.
bool SaveScreenshot(const QPixmap &pixmap, const QString &path, const char *format);
