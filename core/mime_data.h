#pragma once

#include <QByteArray>
#include <QImage>
#include <QMimeType>
#include <QPixmap>
#include <QString>

#include <optional>

// One attachment the next request carries to the service: its content (or
// the content's Base64 text), its type, where it came from, and a preview for
// the overlay and the user's chat bubble. The factories give every
// attachment a usable preview, since the overlay refuses a null one.
struct MimeData
{
    // Files above this size are refused: their content is read whole and
    // encoded, and printed again into every request rendered.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

    QMimeType type;
    std::optional<QPixmap> icon;
    bool isBase64Encoded = false;
    QString sourceName;
    QString sourcePath;
    QByteArray data;

    // The file's content; none when it cannot be opened, is empty or missing,
    // is not a regular file, or is (or grows while read) larger than kMaxFileSize.
    static std::optional<MimeData> fromFile(const QString &path, bool base64);
    // fromFile in two steps, so that the reading can run on a worker thread:
    // readFile does everything but the preview, a pixmap, which only the GUI
    // thread may make; for an image it decodes the picture into *picture.
    // completePreview then makes the preview on the GUI thread.
    static std::optional<MimeData> readFile(const QString &path, bool base64, QImage *picture);
    void completePreview(const QImage &picture);
    // The image as PNG, named by path (no file needs to exist there); none
    // when the image is null or cannot be encoded.
    static std::optional<MimeData> fromImage(const QImage &image, const QString &path, bool base64);
};

// The system's generic file icon at 64 pixels, or a drawn stand-in where the
// platform has none (the offscreen platform, a bare window manager).
QPixmap GenericFileIcon();
