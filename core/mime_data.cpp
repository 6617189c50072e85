#include "core/mime_data.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>

#include <sys/stat.h>
#if defined(Q_OS_LINUX)
#include <sys/vfs.h>
#endif

namespace {

constexpr int kIconExtent = 64;

QPixmap DrawnFileIcon()
{
    QPixmap pixmap(kIconExtent, kIconExtent);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 90, 90), 2));
    painter.setBrush(QColor(245, 245, 245));
    const QPolygonF page{QPointF(14, 6), QPointF(40, 6), QPointF(52, 18), QPointF(52, 58), QPointF(14, 58)};
    painter.drawPolygon(page);
    painter.drawPolyline(QPolygonF{QPointF(40, 6), QPointF(40, 18), QPointF(52, 18)});
    for (int y = 28; y <= 48; y += 8)
        painter.drawLine(QPointF(20, y), QPointF(46, y));
    return pixmap;
}

QPixmap UsableOr(const QPixmap &pixmap)
{
    return pixmap.isNull() ? GenericFileIcon() : pixmap;
}

// Why the file at path cannot be attached although it may open: a pipe or a
// device would block the reading thread or never end, and the kernel's
// information files announce no size. Empty when nothing speaks against it
// (a path that does not exist is left to the open that follows).
QString UnattachableReason(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(native.constData(), &info) != 0)
        return {};
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("it is a folder");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("it is not a regular file (a pipe, socket or device)");
#if defined(Q_OS_LINUX)
    constexpr decltype(statfs::f_type) kProcMagic = 0x9fa0;
    constexpr decltype(statfs::f_type) kSysfsMagic = 0x62656572;
    struct statfs fs = {};
    if (::statfs(native.constData(), &fs) == 0 && (fs.f_type == kProcMagic || fs.f_type == kSysfsMagic))
        return QStringLiteral("it is a kernel information file (/proc, /sys) whose size is not known");
#endif
    return {};
}

} // namespace

QPixmap GenericFileIcon()
{
    const QPixmap system = QFileIconProvider().icon(QAbstractFileIconProvider::File).pixmap(kIconExtent);
    return system.isNull() ? DrawnFileIcon() : system;
}

std::optional<MimeData> MimeData::fromFile(const QString &path, bool base64)
{
    QImage picture;
    std::optional<MimeData> mime = readFile(path, base64, &picture);
    if (mime)
        mime->completePreview(picture);
    return mime;
}

std::optional<MimeData> MimeData::readFile(const QString &path, bool base64, QImage *picture)
{
    // Checked before opening: opening a pipe waits for a writer.
    if (const QString reason = UnattachableReason(path); !reason.isEmpty()) {
        qWarning().noquote() << QStringLiteral("MimeData::fromFile: Cannot attach %1: %2").arg(path, reason);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "MimeData::fromFile: Could not open file for reading:" << path;
        return std::nullopt;
    }
    if (file.size() == 0) {
        qWarning() << "MimeData::fromFile: File is empty or does not exist:" << path;
        return std::nullopt;
    }
    if (file.size() > kMaxFileSize) {
        qWarning() << "MimeData::fromFile: File is larger than the limit of" << kMaxFileSize / (1024 * 1024)
                   << "MiB:" << path;
        return std::nullopt;
    }

    MimeData mime;
    mime.type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    mime.sourceName = QFileInfo(path).fileName();
    mime.sourcePath = path;
    mime.data = file.readAll();
    if (picture && mime.type.name().startsWith(QLatin1String("image"))) {
        if (!picture->loadFromData(mime.data))
            qWarning() << "Pixmap from " << path << " is null";
    }
    if (base64)
        mime.data = mime.data.toBase64();
    mime.isBase64Encoded = base64;
    return mime;
}

void MimeData::completePreview(const QImage &picture)
{
    if (!picture.isNull())
        icon = QPixmap::fromImage(picture);
    if (!icon || icon->isNull())
        icon = UsableOr(QFileIconProvider().icon(QFileInfo(sourcePath)).pixmap(kIconExtent));
}

std::optional<MimeData> MimeData::fromImage(const QImage &image, const QString &path, bool base64)
{
    if (image.isNull()) {
        qWarning() << "MimeData::fromImage: Input QImage is null";
        return std::nullopt;
    }

    MimeData mime;
    mime.sourceName = QFileInfo(path).fileName();
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        qWarning() << "MimeDdata::fromImage: Failed to encode QImage as PNG";
        return std::nullopt;
    }

    mime.sourcePath = path;
    mime.type = QMimeDatabase().mimeTypeForName(QStringLiteral("image/png"));
    mime.data = base64 ? png.toBase64() : png;
    mime.isBase64Encoded = base64;

    QPixmap pixmap = QPixmap::fromImage(image);
    if (pixmap.isNull()) {
        qWarning() << "MimeData::fromImage: Failed to convert QImage to QPixmap";
        pixmap = GenericFileIcon();
    }
    mime.icon = pixmap;
    return mime;
}
