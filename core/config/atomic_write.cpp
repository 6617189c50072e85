#include "core/config/atomic_write.h"

#include "core/log/private_files.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

bool WriteFileAtomically(const QString &path, QByteArrayView data, QIODevice::OpenMode extraFlags)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!MakePrivatePath(folder)) {
        qCritical().noquote() << QStringLiteral("Failed to create directory ") + folder;
        return false;
    }
    const bool isNew = !QFileInfo::exists(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | extraFlags)) {
        qWarning() << "Failed to open file for writing:" << path;
        return false;
    }
    // The temporary file takes over the mode of the file it replaces; a new
    // one would get the umask's, which usually lets everybody read it.
    if (isNew)
        file.setPermissions(kPrivateFilePermissions);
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
