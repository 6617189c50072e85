#pragma once

// Keeps a test process out of the user's files: every folder it or Qt
// touches for a user (home, configuration, data, cache, state, temporary
// files, runtime) goes into a tree of the process's own, and the program's
// single-instance guard gets a name of the process's own, away from a
// running program and from other test runs.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Points those folders at subfolders of root; false when they cannot be made.
// Call it before anything asks Qt for a folder.
inline bool UsePrivateFolders(const QTemporaryDir &root)
{
    if (!root.isValid())
        return false;
    for (const char *folder : {"home", "config", "data", "cache", "state", "tmp", "runtime"}) {
        if (!QDir(root.path()).mkpath(QString::fromLatin1(folder)))
            return false;
    }
    QFile::setPermissions(root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(root.filePath("home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath("cache")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath("state")));
    qputenv("TMPDIR", QFile::encodeName(root.filePath("tmp")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath("runtime")));
    qputenv("QB_SINGLE_INSTANCE_NAME",
            "quillbeck-test-" + QByteArray::number(QCoreApplication::applicationPid()));
    return true;
}

// Runs a test of the whole program the way main() starts it, in private folders.
template <typename Test>
int RunWithPrivateFolders(int argc, char *argv[])
{
    QTemporaryDir root;
    if (!UsePrivateFolders(root))
        return 2;
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Quillbeck"));
    Test test;
    return QTest::qExec(&test, argc, argv);
}
