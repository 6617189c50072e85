#pragma once

// Runs a test of the whole program the way main() starts it, with every
// folder the program touches (home, configuration, data, cache, temporary
// files, runtime) in a tree of this run's own, so it never reads or writes
// the user's files.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

template <typename Test>
int RunWithPrivateFolders(int argc, char *argv[])
{
    QTemporaryDir root;
    if (!root.isValid())
        return 2;
    for (const char *folder : {"home", "config", "data", "cache", "tmp", "runtime"}) {
        if (!QDir(root.path()).mkpath(QString::fromLatin1(folder)))
            return 2;
    }
    QFile::setPermissions(root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner);
    qputenv("HOME", QFile::encodeName(root.filePath("home")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath("cache")));
    qputenv("TMPDIR", QFile::encodeName(root.filePath("tmp")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath("runtime")));

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("Quillbeck"));
    Test test;
    return QTest::qExec(&test, argc, argv);
}
