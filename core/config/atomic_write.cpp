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
    QSaveFile file(path);
    // Unbuffered: QSaveFile::commit() does not notice a failure of its own
    // final flush of a buffer, so a text smaller than the buffer could be cut
    // short unseen. Each write goes to the disk at once instead, and is
    // repeated for what a short write left: a disk that fills up part way
    // through writes what fits and reports no error, the next write reports
    // why ("No space left on device").
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | extraFlags)) {
        qWarning() << "Failed to open file for writing:" << path;
        return false;
    }
    // The temporary file takes over the mode of the file it replaces, and a
    // new one gets the umask's: either may let others read it, and files of
    // earlier versions of the program did.
    file.setPermissions(kPrivateFilePermissions);
    for (qsizetype written = 0; written < data.size();) {
        const qint64 n = file.write(data.data() + written, data.size() - written);
        if (n <= 0) {
            qWarning() << "Failed to write file:" << path << file.errorString();
            file.cancelWriting();
            return false;
        }
        written += qsizetype(n);
    }
    if (!file.commit()) {
        qWarning() << "Failed to write file:" << path << file.errorString();
        return false;
    }
    return true;
}
