#include "core/config/atomic_write.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

bool WriteFileAtomically(const QString &path, QByteArrayView data, QIODevice::OpenMode extraFlags)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qCritical().noquote() << QStringLiteral("Failed to create directory ") + folder;
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | extraFlags)) {
        qWarning() << "Failed to open file for writing:" << path;
        return false;
    }
    // A text smaller than the write buffer reaches the disk only when the
    // buffer is flushed, and QSaveFile::commit() does not notice a failure of
    // its own final flush: flush by hand, so a full disk is seen before the
    // old file is replaced.
    if (file.write(data.data(), data.size()) != data.size() || !file.flush()) {
        qWarning() << "Failed to write file:" << path << file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        qWarning() << "Failed to write file:" << path << file.errorString();
        return false;
    }
    return true;
}
