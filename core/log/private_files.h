#pragma once

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <utility>

// Files the program creates for the user alone: the settings, the service
// configuration (which holds API keys) and the log files (which hold what
// the user typed). What the program creates gets no group or other bits,
// whatever the umask; an existing log file keeps the mode its owner gave it,
// while the settings and the service configuration are owner-only after
// every write (see WriteFileAtomically).
// It sits with the logging because the log file is the lowest of them.

inline constexpr QFileDevice::Permissions kPrivateFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kPrivateFolderPermissions = kPrivateFilePermissions | QFileDevice::ExeOwner;

// Creates the folder and its missing parents, each new one owner-only.
// True when the folder exists afterwards (an existing one is left alone).
inline bool MakePrivatePath(const QString &folder)
{
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QStringList missing;
    while (!QFileInfo(path).exists()) {
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    for (const QString &created : std::as_const(missing)) {
        // mkdir applies the umask, which can only take bits away; setting the
        // mode afterwards makes the result the same under any umask.
        if (!QDir().mkdir(created, kPrivateFolderPermissions) && !QFileInfo(created).isDir())
            return false;
        QFile::setPermissions(created, kPrivateFolderPermissions);
    }
    return QFileInfo(folder).isDir();
}

// Opens the file, creating it owner-only when it does not exist yet.
inline bool OpenPrivateFile(QFile &file, QIODevice::OpenMode mode)
{
    return file.open(mode, kPrivateFilePermissions);
}

// True when someone other than the owner may read the file.
inline bool IsReadableByOthers(const QString &path)
{
    const QFileDevice::Permissions permissions = QFileInfo(path).permissions();
    return permissions.testAnyFlags(QFileDevice::ReadGroup | QFileDevice::ReadOther);
}
