#include "core/screenshot.h"

#include "core/widgets/style_sheet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

QPixmap GrabPrimaryScreen(QWidget *hide)
{
    const bool wasVisible = hide && hide->isVisible();
    if (hide) {
        hide->hide();
        QCoreApplication::processEvents();
    }

    QPixmap pixmap;
    if (QScreen *screen = QGuiApplication::primaryScreen())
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
