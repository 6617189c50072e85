/*
 * Tests the rotating file sink against a temporary logs folder, one sink per test, driven through
 * initialize, write and shutdown either directly or through LogManager. Each test then reads back
 * the live file and the numbered rotated files to check their contents, their session banners and
 * how many files exist. init resets the log manager and recreates the logs folder, and cleanup
 * removes it again, so no file outlives its test. TestFileSink hooks the rename step so a test can
 * make a rotation or the reopen after it fail on demand.
 */
#include "tests/support/memory_sink.h"

#include "core/log/components/rotating_file.h"

#include <QtTest>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// A file that cannot be opened reads as an empty string, so a missing rotated file compares
// unequal instead of stopping the test.
QString Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void Write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // QVERIFY only returns from this helper, so a failed open marks the test failed while the
    // caller goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

bool IsBanner(const QString &line, const char *kind, const char *what)
{
    static const QString rule(70, QLatin1Char('='));
    // The whole line must match: 70 '=', a space, the kind, the event and a colon, a
    // seconds-precision timestamp, then another 70 '='.
    const QRegularExpression re(QStringLiteral("^%1 %2 %3: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d %1$")
                                    .arg(rule, QLatin1String(kind), QLatin1String(what)));
    return re.match(line).hasMatch();
}

LogMessage Record(const QString &text, LogLevel level = LogLevel_Info)
{
    // The formatters used here print only the message, so the fixed source location never shows in
    // the files.
    return LogMessage(level, text, "f.cpp", 1, "fn");
}

// Lets a test make the rename of the live file fail, or make the reopen
// after a rotation fail by leaving a folder where the live file belongs.
class TestFileSink : public RotatingFileLogComponent
{
public:
    using RotatingFileLogComponent::RotatingFileLogComponent;
    // Takes the sink out of the manager before the object goes away, because tests register it
    // with LogManager.
    ~TestFileSink() override { unregisterComponent(); }

    bool failLiveRename = false;
    bool blockReopen = false;

protected:
    bool renameFile(const QString &from, const QString &to) override
    {
        // Only the rename of the live file is refused, so shifting the older rotated files up
        // still takes place.
        if (from == filePath() && failLiveRename)
            return false;
        const bool renamed = RotatingFileLogComponent::renameFile(from, to);
        // The real rename has already moved the live file, so a folder left at its path makes the
        // sink's reopen fail.
        if (renamed && from == filePath() && blockReopen)
            QDir().mkpath(from);
        return renamed;
    }
};

} // namespace

class RotatingFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        ResetLogManager();
        QVERIFY(m_dir.isValid());
        // m_dir lives as long as the test object, so every test reuses the same path and init must
        // rebuild the folder.
        m_path = m_dir.filePath(QStringLiteral("logs/app.log"));
        QDir().mkpath(m_dir.filePath(QStringLiteral("logs")));
    }
    void cleanup()
    {
        ResetLogManager();
        QDir(m_dir.filePath(QStringLiteral("logs"))).removeRecursively();
    }

    void oversizedFileRotatesAtFirstRecordThroughFiveFiles()
    {
        // The 300-byte live file is already past the 200-byte limit, and five rotated files
        // already fill maxFiles.
        Write(m_path, QByteArray(300, 'x') + '\n');
        for (int n = 1; n <= 5; ++n)
            Write(m_dir.filePath(QStringLiteral("logs/app.%1.log").arg(n)), "old " + QByteArray::number(n) + '\n');

        RotatingFileLogComponent sink(QStringLiteral("FileLog"), m_path,
                                      MakeFmtLogFormatter(QStringLiteral("{message}")), 200, 5);
        QVERIFY(sink.initialize());
        // The rotation happens here, at the first record, and not at initialize, because the
        // banners show the old file was reopened first.
        QVERIFY(sink.write(Record(QStringLiteral("first record"))));
        QVERIFY(sink.shutdown());
        QVERIFY(!sink.isReady());

        // Rotated file 1 is the old live file: its 300 x's, the program-session start banner
        // written at initialize, and the log-session end banner written when it was rotated.
        const QStringList rotated = Read(sink.rotatedFilePath(1)).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(rotated.size(), 3);
        QCOMPARE(rotated.at(0), QString(300, QLatin1Char('x')));
        QVERIFY(IsBanner(rotated.at(1), "PROGRAM SESSION", "STARTED"));
        QVERIFY(IsBanner(rotated.at(2), "LOG SESSION", "ENDED"));
        // Each older file moved up one number, so file n now holds what was file n - 1; old file 5
        // was dropped rather than moved to 6.
        for (int n = 2; n <= 5; ++n)
            QCOMPARE(Read(sink.rotatedFilePath(n)), QStringLiteral("old %1\n").arg(n - 1));
        QVERIFY(!QFile::exists(sink.rotatedFilePath(6)));

        // No SkipEmptyParts here, so the final line feed yields an empty fourth element.
        const QStringList live = Read(m_path).split('\n');
        QCOMPARE(live.size(), 4); // three lines, each ending in a line feed
        QVERIFY(IsBanner(live.at(0), "LOG SESSION", "STARTED"));
        QCOMPARE(live.at(1), QStringLiteral("first record"));
        QVERIFY(IsBanner(live.at(2), "PROGRAM SESSION", "ENDED"));
        QVERIFY(live.at(3).isEmpty());
    }

    void rotationCounts_data()
    {
        QTest::addColumn<qint64>("maxSize");
        QTest::addColumn<int>("maxFiles");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("expectedRotatedFiles");
        // Every file is non-empty (it starts with a banner), so size 0 rotates before each record.
        QTest::newRow("size 0") << qint64(0) << 5 << 3 << 3;
        // Four rotations happen, but only one rotated file is kept, each rotation replacing the
        // last.
        QTest::newRow("one file") << qint64(0) << 1 << 4 << 1;
        // Three short records never reach the 1 MiB limit, so nothing rotates.
        QTest::newRow("exactly the limit does not rotate") << qint64(1 << 20) << 5 << 3 << 0;
    }
    void rotationCounts()
    {
        QFETCH(qint64, maxSize);
        QFETCH(int, maxFiles);
        QFETCH(int, records);
        QFETCH(int, expectedRotatedFiles);
        RotatingFileLogComponent sink(QStringLiteral("FileLog"), m_path,
                                      MakeFmtLogFormatter(QStringLiteral("{message}")), maxSize, maxFiles);
        QVERIFY(sink.initialize());
        for (int i = 0; i < records; ++i)
            QVERIFY(sink.write(Record(QStringLiteral("r%1").arg(i))));
        sink.shutdown();
        const QStringList files = QDir(m_dir.filePath(QStringLiteral("logs")))
                                      .entryList({QStringLiteral("app.*.log")}, QDir::Files);
        QCOMPARE(files.size(), expectedRotatedFiles);
        // Whatever rotated, the last record always ends in the live file.
        QVERIFY(Read(m_path).contains(QStringLiteral("r%1\n").arg(records - 1)));
    }

    void rotatedNames_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "app.log" << "app.3.log";
        QTest::newRow("several dots") << "app.debug.log" << "app.debug.3.log";
        // With no dot in the name, the number goes before an empty suffix, which leaves a trailing
        // dot.
        QTest::newRow("no suffix") << "applog" << "applog.3.";
    }
    void rotatedNames()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, expected);
        RotatingFileLogComponent sink(QStringLiteral("FileLog"), m_dir.filePath(fileName),
                                      MakeFmtLogFormatter(QStringLiteral("{message}")), 100, 5);
        QVERIFY(sink.initialize());
        // The rotated path lies in the live file's folder, with the number before the last suffix.
        QCOMPARE(sink.rotatedFilePath(3), m_dir.filePath(expected));
        sink.shutdown();
    }

    void missingFoldersAreCreated()
    {
        const QString path = m_dir.filePath(QStringLiteral("logs/a/b/app.log"));
        RotatingFileLogComponent sink(QStringLiteral("FileLog"), path,
                                      MakeFmtLogFormatter(QStringLiteral("{message}")), 100, 5);
        // initialize creates every missing folder on the path, two levels deep here.
        QVERIFY(sink.initialize());
        QVERIFY(sink.isReady());
        QVERIFY(QFile::exists(path));
    }

    void refusedAtInitialize_data()
    {
        QTest::addColumn<qint64>("maxSize");
        QTest::addColumn<int>("maxFiles");
        QTest::addColumn<bool>("pathIsFolder");
        QTest::addColumn<QString>("error");
        QTest::newRow("no rotated files") << qint64(100) << 0 << false << "Max file 0 < 1";
        QTest::newRow("negative size") << qint64(-1) << 5 << false << "Max size -1 < 0";
        QTest::newRow("cannot open") << qint64(100) << 5 << true << "Failed to open file: ";
    }
    void refusedAtInitialize()
    {
        QFETCH(qint64, maxSize);
        QFETCH(int, maxFiles);
        QFETCH(bool, pathIsFolder);
        QFETCH(QString, error);
        if (pathIsFolder)
            QDir().mkpath(m_path);
        MemorySink messages;
        LogManager &manager = LogManager::instance();
        manager.addComponent(&messages);
        // The manager is initialized before the sink is added, so the sink's refusal shows as
        // addComponent returning false and its error reaches messages at Error level.
        manager.initialize(SyncSettings());
        RotatingFileLogComponent sink(QStringLiteral("FileLog"), m_path,
                                      MakeFmtLogFormatter(QStringLiteral("{message}")), maxSize, maxFiles);
        QVERIFY(!manager.addComponent(&sink));
        QVERIFY(!sink.isReady());
        QCOMPARE(messages.messages.size(), 1);
        QVERIFY2(messages.messages.first().startsWith(error), qPrintable(messages.messages.first()));
        QCOMPARE(messages.records.first().level, LogLevel_Error);
        // Not ready: false whatever the level.
        QVERIFY(!sink.write(Record(QStringLiteral("x"), LogLevel_Fatal)));
    }

    void belowSinkLevelIsSkipped()
    {
        RotatingFileLogComponent sink(QStringLiteral("FileLog"), m_path,
                                      MakeFmtLogFormatter(QStringLiteral("{message}")), 1 << 20, 5);
        QVERIFY(sink.initialize());
        sink.setLevel(LogLevel_Warning);
        // A record below the sink's level is skipped without counting as a failure, so write still
        // returns true.
        QVERIFY(sink.write(Record(QStringLiteral("skipped"), LogLevel_Info)));
        QVERIFY(sink.write(Record(QStringLiteral("kept"), LogLevel_Error)));
        sink.shutdown();
        QVERIFY(!Read(m_path).contains(QStringLiteral("skipped")));
        QVERIFY(Read(m_path).contains(QStringLiteral("kept")));
    }

    void failedRenameKeepsHistory()
    {
        for (int n = 1; n <= 3; ++n)
            Write(m_dir.filePath(QStringLiteral("logs/app.%1.log").arg(n)), "old " + QByteArray::number(n) + '\n');
        TestFileSink sink(QStringLiteral("FileLog"), m_path,
                          MakeFmtLogFormatter(QStringLiteral("{message}")), 10, 3);
        // A zero retry interval makes every write try the rotation again at once.
        sink.setRetryInterval(std::chrono::milliseconds(0));
        sink.failLiveRename = true;
        MemorySink messages;
        LogManager &manager = LogManager::instance();
        QVERIFY(manager.addComponent(&sink));
        manager.addComponent(&messages);
        manager.initialize(SyncSettings());

        for (int i = 0; i < 5; ++i)
            LOG_INFO << "record " << i;
        // One shift made room for number 1; the failed renames after it ate nothing.
        QVERIFY(!QFile::exists(sink.rotatedFilePath(1)));
        // If the later attempts had shifted the files again, old 1 would now be at 3 and old 2
        // would be gone.
        QCOMPARE(Read(sink.rotatedFilePath(2)), QStringLiteral("old 1\n"));
        QCOMPARE(Read(sink.rotatedFilePath(3)), QStringLiteral("old 2\n"));
        QVERIFY(messages.messages.contains(
            QStringLiteral("Failed to rotate log file %1, keeping it and trying again later").arg(m_path)));

        sink.failLiveRename = false;
        LOG_INFO << "after recovery";
        manager.shutdown();
        // Records 0 to 4 may sit in the live file or in the file rotated once renaming works, so
        // both are searched together.
        const QString all = Read(sink.rotatedFilePath(1)) + Read(m_path);
        for (int i = 0; i < 5; ++i)
            QVERIFY(all.contains(QStringLiteral("record %1\n").arg(i)));
        QVERIFY(Read(m_path).contains(QStringLiteral("after recovery\n")));
        // The rotation that finally succeeds still leaves old 1 at number 2.
        QCOMPARE(Read(sink.rotatedFilePath(2)), QStringLiteral("old 1\n"));
    }

    void failedReopenIsRetried()
    {
        TestFileSink sink(QStringLiteral("FileLog"), m_path,
                          MakeFmtLogFormatter(QStringLiteral("{message}")), 10, 3);
        sink.setRetryInterval(std::chrono::milliseconds(0));
        QVERIFY(sink.initialize());
        sink.blockReopen = true;
        // The rename succeeds but the reopen does not, so the record is lost, write returns false
        // and the sink stops being ready.
        QVERIFY(!sink.write(Record(QStringLiteral("lost"))));
        QVERIFY(!sink.isReady());

        sink.blockReopen = false;
        QVERIFY(QDir(m_path).removeRecursively());
        // With the folder gone and no retry delay, this write reopens the file and becomes ready
        // again.
        QVERIFY(sink.write(Record(QStringLiteral("back"))));
        QVERIFY(sink.isReady());
        sink.shutdown();
        const QStringList live = Read(m_path).split('\n', Qt::SkipEmptyParts);
        // A fresh log-session banner, the record and the end banner written at shutdown; the lost
        // record is not there.
        QCOMPARE(live.size(), 3);
        QVERIFY(IsBanner(live.at(0), "LOG SESSION", "STARTED"));
        QCOMPARE(live.at(1), QStringLiteral("back"));
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Runs with a QCoreApplication only, since no widget is involved.
QTEST_GUILESS_MAIN(RotatingFileTest)
#include "tst_rotating_file.moc"
