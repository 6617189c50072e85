#include "core/config/atomic_write.h"

#include "core/log/private_files.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool Fail(QString *errorString, const QString &reason)
{
    if (errorString)
        *errorString = reason;
    return false;
}

} // namespace

bool WriteFileAtomically(const QString &path, QByteArrayView data, QIODevice::OpenMode extraFlags,
                         QString *errorString)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!MakePrivatePath(folder)) {
        qCritical().noquote() << QStringLiteral("Failed to create directory ") + folder;
        return Fail(errorString, QStringLiteral("cannot create the folder %1").arg(folder));
    }
    QSaveFile file(path);
    // Unbuffered: QSaveFile::commit() does not notice a failure of its own
    // final flush of a buffer, so a text smaller than the buffer could be cut
    // short unseen. Each write goes to the disk at once instead, and is
    // repeated for what a short write left: a disk that fills up part way
    // through writes what fits and reports no error, the next write reports
    // why ("No space left on device").
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | extraFlags)) {
        qWarning() << "Failed to open file for writing:" << path << file.errorString();
        return Fail(errorString, file.errorString());
    }
    // The temporary file takes over the mode of the file it replaces, and a
    // new one gets the umask's: either may let others read it, and files of
    // earlier versions of the program did.
    file.setPermissions(kPrivateFilePermissions);
    for (qsizetype written = 0; written < data.size();) {
        const qint64 n = file.write(data.data() + written, data.size() - written);
        if (n <= 0) {
            const QString reason = file.errorString();
            qWarning() << "Failed to write file:" << path << reason;
            file.cancelWriting();
            return Fail(errorString, reason);
        }
        written += qsizetype(n);
    }
    if (!file.commit()) {
        qWarning() << "Failed to write file:" << path << file.errorString();
        return Fail(errorString, file.errorString());
    }
    return true;
}
