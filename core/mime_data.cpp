/*
 * Turns a file on disk or an in-memory image into a MimeData attachment: its bytes (or their
 * Base64 text), a MIME type, a source name and path, and a preview pixmap. fromFile calls readFile
 * and then completePreview. readFile checks and reads the file through one Platform::ChosenFile,
 * and for an image it decodes a QImage for the preview. completePreview prefers that picture, then
 * the platform's icon for the path, then GenericFileIcon, which falls back to a drawn page when
 * the platform gives none. fromImage encodes the image as PNG and builds its preview from the
 * image itself.
 */
#include "core/mime_data.h"

#include "core/platform/chosen_file.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>

#include <filesystem>

namespace {

// Side in pixels of every preview made here, whether it is drawn or asked of QFileIconProvider.
constexpr int kIconExtent = 64;

// Draws a page with a folded corner and ruled lines on a transparent square, for when the
// platform's icon provider yields a null pixmap.
QPixmap DrawnFileIcon()
{
    QPixmap pixmap(kIconExtent, kIconExtent);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 90, 90), 2));
    painter.setBrush(QColor(245, 245, 245));
    // The outline skips the corner from (40,6) to (52,18), and the polyline below draws the fold
    // there.
    const QPolygonF page{QPointF(14, 6), QPointF(40, 6), QPointF(52, 18), QPointF(52, 58), QPointF(14, 58)};
    painter.drawPolygon(page);
    painter.drawPolyline(QPolygonF{QPointF(40, 6), QPointF(40, 18), QPointF(52, 18)});
    // The loop draws lines at y = 28, 36 and 44; the next step, 52, is past 48.
    for (int y = 28; y <= 48; y += 8)
        painter.drawLine(QPointF(20, y), QPointF(46, y));
    return pixmap;
}

// Keeps a preview from ever being null, since a null pixmap is swapped for the generic icon.
QPixmap UsableOr(const QPixmap &pixmap)
{
    return pixmap.isNull() ? GenericFileIcon() : pixmap;
}

// The words the log gives for a refused file.
QString RefusalText(Platform::ChosenFile::Refusal refusal)
{
    // None and CannotOpen give an empty string; readFile logs CannotOpen with its own message and
    // never asks for None.
    switch (refusal) {
    case Platform::ChosenFile::Refusal::Folder:
        return QStringLiteral("it is a folder");
    case Platform::ChosenFile::Refusal::NotRegular:
        return QStringLiteral("it is not a regular file (a pipe, socket or device)");
    case Platform::ChosenFile::Refusal::KernelFile:
        return QStringLiteral("it is a kernel information file (/proc, /sys) whose size is not known");
    case Platform::ChosenFile::Refusal::None:
    case Platform::ChosenFile::Refusal::CannotOpen:
        break;
    }
    return {};
}

// On Windows the path goes over as wide characters; elsewhere QFile::encodeName converts it to the
// local 8-bit file-name encoding, so a non-ASCII name still reaches the same file.
std::filesystem::path NativePath(const QString &path)
{
#if defined(Q_OS_WIN)
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

void WarnEmpty(const QString &path)
{
    qWarning() << "MimeData::fromFile: File is empty or does not exist:" << path;
}

void WarnTooLarge(const QString &path)
{
    // With the 64 MiB limit, this prints 64.
    qWarning() << "MimeData::fromFile: File is larger than the limit of" << MimeData::kMaxFileSize / (1024 * 1024)
               << "MiB:" << path;
}

} // namespace

QPixmap GenericFileIcon()
{
    const QPixmap system = QFileIconProvider().icon(QAbstractFileIconProvider::File).pixmap(kIconExtent);
    return system.isNull() ? DrawnFileIcon() : system;
}

// The local QImage carries an image file's decoded picture to completePreview; for any other file
// it stays null.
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
    // Checked and read through one descriptor: the path may change meanwhile.
    Platform::ChosenFile file(NativePath(path));
    switch (file.refusal()) {
    case Platform::ChosenFile::Refusal::None:
        break;
    case Platform::ChosenFile::Refusal::CannotOpen:
        qWarning() << "MimeData::fromFile: Could not open file for reading:" << path;
        return std::nullopt;
    case Platform::ChosenFile::Refusal::Folder:
    case Platform::ChosenFile::Refusal::NotRegular:
    case Platform::ChosenFile::Refusal::KernelFile:
        qWarning().noquote() << QStringLiteral("MimeData::fromFile: Cannot attach %1: %2")
                                    .arg(path, RefusalText(file.refusal()));
        return std::nullopt;
    }
    // The size from the open descriptor refuses the file before anything is read.
    if (file.size() == 0) {
        WarnEmpty(path);
        return std::nullopt;
    }
    if (file.size() > kMaxFileSize) {
        WarnTooLarge(path);
        return std::nullopt;
    }
    QByteArray content;
    // The read is capped at kMaxFileSize, so a file that grows after the size check cannot exhaust
    // memory.
    if (!file.readAtMost(content, kMaxFileSize)) {
        qWarning().noquote() << QStringLiteral("MimeData::fromFile: Could not read %1: %2")
                                    .arg(path, QString::fromStdString(file.errorText()));
        return std::nullopt;
    }
    // The file grew past the limit, or was emptied, after it was opened.
    if (content.size() > kMaxFileSize) {
        WarnTooLarge(path);
        return std::nullopt;
    }
    if (content.isEmpty()) {
        WarnEmpty(path);
        return std::nullopt;
    }

    MimeData mime;
    // The type comes from the extension alone, without sniffing the content: a PNG named .txt gets
    // a text type and is not decoded below.
    mime.type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    mime.sourceName = QFileInfo(path).fileName();
    mime.sourcePath = path;
    mime.data = std::move(content);
    // The picture is decoded from the raw bytes before they are replaced by Base64 text.
    if (picture && mime.type.name().startsWith(QLatin1String("image"))) {
        if (!picture->loadFromData(mime.data))
            qWarning() << "Pixmap from " << path << " is null";
    }
    // Base64 grows the data by a third: 3 MiB of content becomes 4 MiB of text.
    if (base64)
        mime.data = mime.data.toBase64();
    mime.isBase64Encoded = base64;
    return mime;
}

void MimeData::completePreview(const QImage &picture)
{
    // A decoded picture replaces any icon the attachment already had.
    if (!picture.isNull())
        icon = QPixmap::fromImage(picture);
    // Without a picture, an existing non-null icon is kept; otherwise the platform's icon for the
    // path is used, or the generic one.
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
    // The PNG is written into an in-memory buffer; a failure to open it or to encode gives no
    // attachment.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        qWarning() << "MimeDdata::fromImage: Failed to encode QImage as PNG";
        return std::nullopt;
    }

    mime.sourcePath = path;
    mime.type = QMimeDatabase().mimeTypeForName(QStringLiteral("image/png"));
    mime.data = base64 ? png.toBase64() : png;
    mime.isBase64Encoded = base64;

    // The preview comes from the original image, not from the PNG bytes.
    QPixmap pixmap = QPixmap::fromImage(image);
    if (pixmap.isNull()) {
        qWarning() << "MimeData::fromImage: Failed to convert QImage to QPixmap";
        pixmap = GenericFileIcon();
    }
    mime.icon = pixmap;
    return mime;
}
