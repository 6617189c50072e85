#include "core/config/atomic_write.h"
#include "tests/core/config/file_size_limit.h"
#include "tests/support/message_log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray text(qsizetype size)
{
    QByteArray bytes;
    while (bytes.size() < size)
        bytes += "key: value\n";
    bytes.truncate(size);
    return bytes;
}

} // namespace

class TestAtomicWrite : public QObject
{
    Q_OBJECT

private slots:
    void replacesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a/b/settings.toml")); // folders made on the way
        QVERIFY(WriteFileAtomically(path, "first"));
        QVERIFY(WriteFileAtomically(path, "second\n"));
        QCOMPARE(readFile(path), QByteArray("second\n"));
        QCOMPARE(QDir(dir.filePath(QStringLiteral("a/b"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("settings.toml")});
    }

    // Whatever mode an older file had (earlier versions left 0644 files), the
    // file is owner-only after the write; so is a new one, even under umask 0.
    void fileIsPrivateAfterEveryWrite_data()
    {
        QTest::addColumn<int>("oldMode"); // -1: no file before
        QTest::newRow("new file") << -1;
        QTest::newRow("0644") << 0644;
        QTest::newRow("0666") << 0666;
        QTest::newRow("0640") << 0640;
    }

    void fileIsPrivateAfterEveryWrite()
    {
        QFETCH(int, oldMode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.toml"));
        if (oldMode >= 0) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.close();
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(oldMode)), 0);
        }
        const mode_t umaskBefore = ::umask(0);
        const bool written = WriteFileAtomically(path, "new");
        ::umask(umaskBefore);
        QVERIFY(written);
        QCOMPARE(readFile(path), QByteArray("new"));
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0600);
    }

    // Texts below Qt's 16 KiB write buffer are written only when the file is
    // committed: those are the sizes a full disk used to truncate silently.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("2 KB") << qsizetype(2000);
        QTest::newRow("built-in service configuration, 9.9 KB") << qsizetype(9900);
        QTest::newRow("15 KB") << qsizetype(15000);
        QTest::newRow("64 KB") << qsizetype(64 * 1024);
    }

    void fullDiskKeepsTheOldFile()
    {
        QFETCH(qsizetype, size);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("services.yaml"));
        QVERIFY(WriteFileAtomically(path, "old: content\n"));

        MessageLog log;
        bool written = true;
        {
            const FileSizeLimit limit(1024);
            QVERIFY(limit.isActive());
            written = WriteFileAtomically(path, text(size));
        }
        QVERIFY(!written);
        // The write that fills the disk is cut short without an error; the
        // reason comes from the next one.
        const QStringList failure = log.matching(QStringLiteral("Failed to write file: \"%1\"").arg(path));
        QCOMPARE(failure.size(), 1);
        QVERIFY2(failure.first().contains(QString::fromLocal8Bit(strerror(EFBIG))), qPrintable(failure.first()));
        QCOMPARE(readFile(path), QByteArray("old: content\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("services.yaml")});
    }

    void failures()
    {
        QTemporaryDir dir;
        MessageLog log;

        // A file stands where a folder should be.
        const QString blocker = dir.filePath(QStringLiteral("file"));
        QVERIFY(WriteFileAtomically(blocker, "old"));
        QVERIFY(!WriteFileAtomically(blocker + QStringLiteral("/sub/x.yaml"), "new"));
        QVERIFY(log.contains(QStringLiteral("Failed to create directory ") + blocker + QStringLiteral("/sub")));
        QCOMPARE(readFile(blocker), QByteArray("old"));

        // A folder stands where the file should be.
        QVERIFY(!WriteFileAtomically(dir.path(), "new"));
        QVERIFY(log.contains(QStringLiteral("Failed to open file for writing: \"%1\"").arg(dir.path())));
    }
};

QTEST_GUILESS_MAIN(TestAtomicWrite)
#include "tst_atomic_write.moc"
