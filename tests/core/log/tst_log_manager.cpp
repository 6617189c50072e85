/*
 * Tests the LogManager singleton end to end. Sinks registered with addComponent receive records
 * once initialize runs in sync or async mode, and records come from the LOG_* macros and from Qt's
 * message functions. The tests cover level filtering, the async queue bound with its
 * dropped-record warnings, shutdown draining the queue, fatal records waiting for older ones, and
 * concurrent logging across repeated start and stop. MemorySink is the test sink: it keeps
 * messages, records and the writing threads, and it can delay, throw or call an onWrite hook. main
 * also runs a child process that ends through qFatal.
 */
#include "tests/support/memory_sink.h"

#include "core/log/components/rotating_file.h"

#include <QtTest>

#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>

#include <atomic>
#include <ctime>
#include <thread>
#include <vector>

namespace {

// Keeps every message that contains needle, in its original order. The match is case-sensitive.
QStringList Filtered(const QStringList &messages, const QString &needle)
{
    QStringList result;
    for (const QString &m : messages)
        if (m.contains(needle))
            result.append(m);
    return result;
}

} // namespace

class LogManagerTest : public QObject
{
    Q_OBJECT

private slots:
    // The manager is process-wide and the sinks are locals of each test, so it is reset both
    // before and after every test to keep one test's sinks and settings out of the next.
    void init() { ResetLogManager(); }
    void cleanup() { ResetLogManager(); }

    void waitingRecordsAreWrittenAtInitialize_data()
    {
        QTest::addColumn<bool>("async");
        QTest::newRow("sync") << false;
        QTest::newRow("async") << true;
    }
    void waitingRecordsAreWrittenAtInitialize()
    {
        QFETCH(bool, async);
        LogManager &manager = LogManager::instance();
        // Records logged before initialize are held. The level in force when a record is logged
        // decides whether it is kept, so the Info record logged under Warning stays lost after the
        // level drops back to Trace.
        LOG_INFO << "first";
        manager.setLogLevel(LogLevel_Warning);
        LOG_INFO << "below the level in force";
        LOG_WARNING << "second";
        manager.setLogLevel(LogLevel_Trace);

        MemorySink sink;
        QVERIFY(manager.addComponent(&sink));
        // Adding a component does not deliver the held records. They arrive only at initialize.
        QVERIFY(sink.messages.isEmpty());
        LogManager::Settings settings = async ? AsyncSettings() : SyncSettings();
        QVERIFY(manager.initialize(settings));
        QCOMPARE(sink.lockedMessages(), QStringList({"first", "second"}));
        // The held records are written on the thread that calls initialize, even when async is on.
        QCOMPARE(sink.writers, QList<QThread *>({QThread::currentThread(), QThread::currentThread()}));

        // A second initialize keeps the first settings and writes nothing again.
        LogManager::Settings other = SyncSettings(LogLevel_Error);
        other.async = !async;
        // The second call still returns true but changes neither async nor the level, and shutdown
        // writes no held record a second time.
        QVERIFY(manager.initialize(other));
        QCOMPARE(manager.settings().async, async);
        QCOMPARE(manager.settings().level, LogLevel_Trace);
        manager.shutdown();
        QCOMPARE(sink.messages, QStringList({"first", "second"}));
    }

    void minimumLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("trace") << int(LogLevel_Trace)
                               << QStringList{"T", "D", "I", "W", "E", "F"};
        QTest::newRow("warning") << int(LogLevel_Warning) << QStringList{"W", "E", "F"};
        QTest::newRow("fatal") << int(LogLevel_Fatal) << QStringList{"F"};
        // LogLevel_Max is above Fatal, so no macro passes the filter.
        QTest::newRow("max lets nothing through") << int(LogLevel_Max) << QStringList{};
    }
    void minimumLevel()
    {
        QFETCH(int, level);
        QFETCH(QStringList, expected);
        MemorySink sink;
        LogManager &manager = LogManager::instance();
        manager.addComponent(&sink);
        // Sync mode writes each record before the macro statement ends, so sink.messages can be
        // compared right away.
        manager.initialize(SyncSettings(static_cast<LogLevel>(level)));
        LOG_TRACE << "T";
        LOG_DEBUG << "D";
        LOG_INFO << "I";
        LOG_WARNING << "W";
        LOG_ERROR << "E";
        LOG_FATAL << "F";
        QCOMPARE(sink.messages, expected);
    }

    void maxQueueSizeMessages()
    {
        LogManager &manager = LogManager::instance();
        manager.setMaxQueueSize(50); // no thread yet: a warning that waits for initialize
        MemorySink sink;
        manager.addComponent(&sink);
        manager.initialize(AsyncSettings(-7)); // the thread refuses it and keeps 10000
        // The settings keep -7 as given even though the thread refuses it. The -1 is refused with
        // a warning and 20 is taken silently, giving the three expected messages in order.
        QCOMPARE(manager.settings().maxQueueSize, -7);
        manager.setMaxQueueSize(-1);
        manager.setMaxQueueSize(20);
        QCOMPARE(manager.settings().maxQueueSize, 20);
        manager.shutdown();
        QCOMPARE(sink.messages,
                 QStringList({"Logger thread is not created, max queue size has no effect.",
                              "Max queue size must be >= 0, got - -7",
                              "Negative (-1) max queue size has no sense."}));
    }

    void droppedRecordsAreCountedAndReported()
    {
        LogManager &manager = LogManager::instance();
        MemorySink sink;
        manager.addComponent(&sink);
        manager.initialize(AsyncSettings());
        // A bound of 0 makes every record a drop. After the bound is raised, "kept" is written,
        // followed by one warning that reports all 5 drops at Warning level.
        manager.setMaxQueueSize(0);
        for (int i = 0; i < 5; ++i)
            LOG_INFO << "dropped " << i;
        manager.setMaxQueueSize(10);
        LOG_INFO << "kept";
        manager.shutdown();
        QCOMPARE(sink.messages,
                 QStringList({"kept", "Logger queue was full, 5 records were dropped"}));
        QCOMPARE(sink.records.last().level, LogLevel_Warning);
    }

    void droppedRecordsWarningHonoursTheMinimumLevel()
    {
        LogManager &manager = LogManager::instance();
        MemorySink sink;
        manager.addComponent(&sink);
        manager.initialize(AsyncSettings());
        // setLogLevel returns the manager, so the calls chain. The drop warning is at Warning
        // level, below Error, so it is filtered out, but droppedRecordCount still grows by 3.
        manager.setLogLevel(LogLevel_Error).setMaxQueueSize(0);
        const quint64 droppedBefore = manager.droppedRecordCount();
        for (int i = 0; i < 3; ++i)
            LOG_ERROR << "dropped " << i;
        manager.setMaxQueueSize(10);
        LOG_ERROR << "kept";
        manager.shutdown();
        QCOMPARE(sink.messages, QStringList{"kept"});
        QCOMPARE(manager.droppedRecordCount() - droppedBefore, quint64(3));
    }

    void overloadedQueueAccountsForEveryRecord()
    {
        LogManager &manager = LogManager::instance();
        MemorySink sink;
        // A 1 ms delay per record makes the 200 records outrun a queue bound of 10, so drops are
        // certain.
        sink.delayMs = 1;
        manager.addComponent(&sink);
        manager.initialize(AsyncSettings(10));
        constexpr int total = 200;
        for (int i = 0; i < total; ++i)
            LOG_INFO << "record " << i;
        manager.shutdown();

        qsizetype dropped = 0;
        const QRegularExpression report(QStringLiteral("^Logger queue was full, (\\d+) records were dropped$"));
        // Drops can be reported across several warnings, so every count found is added up.
        for (const QString &m : std::as_const(sink.messages)) {
            const auto match = report.match(m);
            if (match.hasMatch())
                dropped += match.captured(1).toLongLong();
        }
        const qsizetype written = Filtered(sink.messages, QStringLiteral("record ")).size();
        QVERIFY(dropped > 0);
        // Each of the 200 records is either written or counted in a warning, never both and never
        // neither.
        QCOMPARE(written + dropped, total);
    }

    // The records the thread is writing count against the bound; once their
    // batch is written none of them may count, neither way. The sink holds the
    // thread at the moment right after a batch (the warning about the records
    // dropped meanwhile, written with the queue unlocked) and the test fills
    // the queue there.
    void queueBoundHoldsRightAfterABatch()
    {
        constexpr int bound = 100;
        LogManager &manager = LogManager::instance();
        MemorySink sink;
        // The sink releases entered and then blocks on released, which freezes the logger thread
        // at a known point while the test fills the queue.
        QSemaphore entered;
        QSemaphore released;
        // onWrite runs on the logger thread. It holds at "hold", at "a0" (the first record of the
        // next batch) and at each dropped-records warning.
        sink.onWrite = [&](const LogMessage &message) {
            if (message.message == QLatin1String("hold") || message.message == QLatin1String("a0")
                || message.message.startsWith(QLatin1String("Logger queue was full"))) {
                entered.release();
                released.acquire();
            }
        };
        // If a check leaves the test early, the guard frees the blocked logger thread so that
        // cleanup does not hang.
        auto release = qScopeGuard([&] { released.release(1000); });
        manager.addComponent(&sink);
        manager.initialize(AsyncSettings(bound));

        LOG_INFO << "hold"; // a batch of one, held in the sink
        QVERIFY(entered.tryAcquire(1, 60000));
        // "hold" is still being written and counts as 1, so 99 more records bring the total to
        // exactly 100, the bound, with none dropped.
        for (int i = 0; i < bound - 1; ++i)
            LOG_INFO << "a" << i;
        released.release();
        QVERIFY(entered.tryAcquire(1, 60000)); // the next batch, of 99, held at its first record
        // The 99 records of the batch still count, so b0 makes 100 and b1 is over the bound.
        LOG_INFO << "b0"; // fills the queue
        LOG_INFO << "b1"; // dropped
        released.release();
        QVERIFY(entered.tryAcquire(1, 60000)); // the batch of 99 is written: the warning

        // The batch is written and no longer counts. Only b0 waits, so 99 of these records fit and
        // the remaining 201 are dropped.
        for (int i = 0; i < 3 * bound; ++i)
            LOG_INFO << "c" << i;
        release.dismiss();
        released.release(1000);
        manager.shutdown();

        const auto written = [&](const QString &prefix) {
            const QRegularExpression pattern(QStringLiteral("^%1\\d+$").arg(prefix));
            return int(std::count_if(sink.messages.cbegin(), sink.messages.cend(),
                                     [&](const QString &m) { return pattern.match(m).hasMatch(); }));
        };
        QCOMPARE(written(QStringLiteral("a")), bound - 1);
        QCOMPARE(written(QStringLiteral("b")), 1);
        QCOMPARE(written(QStringLiteral("c")), bound - 1); // b0 was waiting already
    }

    void asyncTurnedOnLaterStartsNoThread()
    {
        LogManager &manager = LogManager::instance();
        MemorySink sink;
        manager.addComponent(&sink);
        manager.initialize(SyncSettings());
        // Turning async on after a sync initialize starts no thread. The record is still written
        // on the calling thread.
        manager.setAsync(true);
        LOG_INFO << "now";
        QCOMPARE(sink.messages, QStringList{"now"}); // written before the statement returned
        QCOMPARE(sink.writers.first(), QThread::currentThread());
    }

    void duplicateNamesAndRemoval()
    {
        LogManager &manager = LogManager::instance();
        MemorySink first(QStringLiteral("TextEditLog"));
        // A null pointer, the same sink twice and a second sink with the same name are all
        // refused, and the duplicate's initialize is never called.
        QVERIFY(!manager.addComponent(nullptr));
        QVERIFY(manager.addComponent(&first));
        QVERIFY(!manager.addComponent(&first));
        {
            MemorySink duplicate(QStringLiteral("TextEditLog"));
            QVERIFY(!manager.addComponent(&duplicate));
            QCOMPARE(duplicate.initializeCalls, 0);
            // Destroying the refused sink must leave the registered one alone.
        }
        MemorySink refused(QStringLiteral("Refusing"), false);
        // The second constructor argument makes this sink's initialize fail. It is called once and
        // the sink is then refused.
        QVERIFY(!manager.addComponent(&refused));
        QCOMPARE(refused.initializeCalls, 1);

        manager.initialize(SyncSettings());
        LOG_INFO << "still registered";
        QCOMPARE(first.messages, QStringList{"still registered"});
        // Name lookup is case-sensitive, and removing a name that is already gone returns false.
        QVERIFY(!manager.removeComponent(QStringLiteral("textEditLog")));
        QVERIFY(manager.removeComponent(QStringLiteral("TextEditLog")));
        QVERIFY(!manager.removeComponent(QStringLiteral("TextEditLog")));
    }

    void shutdownWritesQueuedRecordsFirst()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app.log"));
        RotatingFileLogComponent file(QStringLiteral("FileLog"), path,
                                      MakeFmtLogFormatter(QStringLiteral("{message}")), 1 << 20, 5);
        MemorySink slow;
        slow.delayMs = 2;
        LogManager &manager = LogManager::instance();
        manager.addComponent(&slow);
        // The slow sink comes before the file sink, so the file's contents show whether shutdown
        // waits for every queued record on every component.
        manager.addComponent(&file);
        manager.initialize(AsyncSettings());
        for (int i = 0; i < 20; ++i)
            LOG_INFO << "line " << i;
        manager.shutdown();
        QCOMPARE(slow.messages.size(), 20);
        QCOMPARE(slow.shutdownCalls, 1);

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        // One line comes before the records, the 20 records fill indexes 1 to 20, and a
        // session-ended line comes last, for 22 lines in all.
        QCOMPARE(lines.size(), 22);
        QCOMPARE(lines.at(20), QStringLiteral("line 19"));
        QVERIFY(lines.at(21).contains(QStringLiteral(" PROGRAM SESSION ENDED: ")));
    }

    void qtMessagesBecomeRecords_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("expectedCategory");
        QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("default") << int(LogLevel_Debug) << "default";
        QTest::newRow("info") << int(QtInfoMsg) << QByteArray("default") << int(LogLevel_Info) << "default";
        QTest::newRow("qt category warning") << int(QtWarningMsg) << QByteArray("qt.network.ssl")
                                             << int(LogLevel_Warning) << "qt.network.ssl";
        QTest::newRow("critical") << int(QtCriticalMsg) << QByteArray("default") << int(LogLevel_Error) << "default";
        // A category starting with "__trace__" turns the record into Trace and strips that prefix
        // from the category, so "__trace__ui" becomes "ui" and the bare prefix leaves it empty.
        // Critical maps to Error.
        QTest::newRow("qTrace") << int(QtDebugMsg) << QByteArray("__trace__") << int(LogLevel_Trace) << "";
        QTest::newRow("critical trace") << int(QtCriticalMsg) << QByteArray("__trace__ui")
                                        << int(LogLevel_Trace) << "ui";
    }
    void qtMessagesBecomeRecords()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, category);
        QFETCH(int, level);
        QFETCH(QString, expectedCategory);
        MemorySink sink;
        LogManager &manager = LogManager::instance();
        manager.addComponent(&sink);
        manager.initialize(SyncSettings());

        QMessageLogger logger(nullptr, 0, nullptr, category.constData());
        switch (type) {
        case QtDebugMsg: logger.debug() << "text" << QStringLiteral("quoted"); break;
        case QtInfoMsg: logger.info() << "text" << QStringLiteral("quoted"); break;
        case QtWarningMsg: logger.warning() << "text" << QStringLiteral("quoted"); break;
        case QtCriticalMsg: logger.critical() << "text" << QStringLiteral("quoted"); break;
        }
        QCOMPARE(sink.records.size(), 1);
        const LogMessage &record = sink.records.first();
        QCOMPARE(int(record.level), level);
        QCOMPARE(record.category, expectedCategory);
        // QDebug puts a space between the parts and quotes the QString, which gives the expected
        // text.
        QCOMPARE(record.message, QStringLiteral("text \"quoted\""));
        QCOMPARE(record.line, 0);
        QVERIFY(record.file.isEmpty());
    }

    void qTraceMacroUsesTraceCategory()
    {
        MemorySink sink;
        LogManager::instance().addComponent(&sink);
        LogManager::instance().initialize(SyncSettings());
        // qTrace goes through the same path as the "__trace__" row and yields a Trace record with
        // an empty category.
        qTrace() << "traced";
        QCOMPARE(sink.records.size(), 1);
        QCOMPARE(sink.records.first().level, LogLevel_Trace);
        QVERIFY(sink.records.first().category.isEmpty());
    }

    void failingSinkDoesNotStopDelivery_data()
    {
        QTest::addColumn<bool>("async");
        QTest::newRow("sync") << false;
        QTest::newRow("async") << true;
    }
    void failingSinkDoesNotStopDelivery()
    {
        QFETCH(bool, async);
        MemorySink failing(QStringLiteral("Failing"));
        // The exception thrown by the failing sink must not stop delivery, so the healthy sink
        // gets both records in order in both modes.
        failing.throwOnWrite = true;
        MemorySink healthy(QStringLiteral("Healthy"));
        LogManager &manager = LogManager::instance();
        manager.addComponent(&failing);
        manager.addComponent(&healthy);
        manager.initialize(async ? AsyncSettings() : SyncSettings());
        LOG_INFO << "one";
        LOG_INFO << "two";
        manager.shutdown();
        QCOMPARE(healthy.messages, QStringList({"one", "two"}));
    }

    void fatalRecordWaitsForOlderQueuedRecords()
    {
        MemorySink slow;
        slow.delayMs = 2;
        LogManager &manager = LogManager::instance();
        manager.addComponent(&slow);
        manager.initialize(AsyncSettings());
        for (int i = 0; i < 20; ++i)
            LOG_INFO << i;
        // The fatal record is logged while older records still wait behind the slow sink.
        LOG_FATAL << "fatal";
        // No shutdown yet: the fatal statement itself saw the queue written.
        const QStringList messages = slow.lockedMessages();
        QCOMPARE(messages.size(), 21);
        QCOMPARE(messages.last(), QStringLiteral("fatal"));
        // Index 19 holding "19" shows that the fatal record did not jump ahead of the queued ones.
        QCOMPARE(messages.at(19), QStringLiteral("19"));
    }

    void fatalRecordOnLoggerThreadDoesNotWaitForItself()
    {
        MemorySink sink;
        // This LOG_FATAL runs on the logger thread. Waiting there for the queue to drain would
        // mean waiting for itself, yet the record must still be written.
        sink.onWrite = [](const LogMessage &message) {
            if (message.message == QLatin1String("trigger"))
                LOG_FATAL << "from the logger thread";
        };
        LogManager &manager = LogManager::instance();
        manager.addComponent(&sink);
        manager.initialize(AsyncSettings());
        LOG_INFO << "trigger";
        manager.shutdown();
        QCOMPARE(sink.messages, QStringList({"trigger", "from the logger thread"}));
        // The last write comes from the logger thread, not from the test thread.
        QVERIFY(sink.writers.last() != QThread::currentThread());
    }

    void loggingWhileShuttingDownLosesNothing()
    {
        LogManager &manager = LogManager::instance();
        MemorySink sink;
        // Three producers log without pause while the manager goes through 30 start and stop
        // cycles.
        std::atomic<bool> stop{false};
        std::atomic<int> produced{0};
        std::vector<std::thread> producers;
        for (int t = 0; t < 3; ++t) {
            producers.emplace_back([&] {
                while (!stop.load()) {
                    LOG_INFO << "r";
                    produced.fetch_add(1);
                }
            });
        }
        for (int cycle = 0; cycle < 30; ++cycle) {
            manager.addComponent(&sink);
            // Every third cycle is sync. The async queue bound of 1 << 30 leaves room for
            // everything, so no record is dropped.
            manager.initialize(cycle % 3 == 2 ? SyncSettings() : AsyncSettings(1 << 30));
            // The 300 µs pause lets the producers log between initialize and shutdown.
            QThread::usleep(300);
            manager.shutdown();
        }
        stop.store(true);
        for (auto &producer : producers)
            producer.join();
        // Records logged since the last shutdown are waiting: write them too.
        manager.addComponent(&sink);
        manager.initialize(SyncSettings());
        manager.shutdown();
        // produced is bumped only after each macro returns, and all producers are joined, so the
        // count is exact and every record must be written once.
        QCOMPARE(sink.messages.size(), qsizetype(produced.load()));
    }

    void recordKeepsTheTimeItWasLoggedInLocalTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("async");
        // A zone away from UTC, so that a time printed in UTC would show.
        QTest::newRow("queued, UTC+05:30") << QByteArray("IST-5:30") << 5 * 3600 + 1800 << true;
        // Records written at once reuse one time stamp, which Qt keeps as UTC at offset zero.
        QTest::newRow("written at once, UTC") << QByteArray("UTC0") << 0 << false;
        QTest::newRow("written at once, UTC+05:30") << QByteArray("IST-5:30") << 5 * 3600 + 1800 << false;
    }

    void recordKeepsTheTimeItWasLoggedInLocalTime()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, offset);
        QFETCH(bool, async);
        // The previous TZ is saved for the guard to restore, and tzset makes the C library use the
        // new zone.
        const QByteArray previousZone = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        // The local offset is looked up once a second: start in a second the
        // previous row did not see.
        QThread::msleep(1000 - QDateTime::currentMSecsSinceEpoch() % 1000 + 5);
        const auto restoreZone = qScopeGuard([&] {
            if (previousZone.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", previousZone);
            tzset();
        });

        MemorySink sink;
        sink.setFormatter(MakeFmtLogFormatter(QStringLiteral("{timestamp}")));
        QStringList printed;
        // Formatting happens at write time. In async mode the first record's 300 ms sleep keeps
        // "second" waiting, so a time stamp taken at write time would fall outside the
        // before..after window.
        sink.onWrite = [&](const LogMessage &message) {
            printed.append(sink.format(message));
            if (message.message == QLatin1String("first"))
                QThread::msleep(300); // the second record waits in the queue meanwhile
        };
        LogManager &manager = LogManager::instance();
        manager.addComponent(&sink);
        manager.initialize(async ? AsyncSettings() : SyncSettings());
        LOG_INFO << "first";
        const QDateTime before = QDateTime::currentDateTime();
        LOG_INFO << "second";
        const QDateTime after = QDateTime::currentDateTime();
        manager.shutdown();

        QCOMPARE(sink.messages, QStringList({"first", "second"}));
        const QDateTime logged = sink.records.at(1).timestamp;
        QCOMPARE(logged.offsetFromUtc(), offset);
        // A 1 ms tolerance is allowed below before. The record must carry the zone's offset and a
        // time between the two readings.
        QVERIFY2(logged >= before.addMSecs(-1) && logged <= after,
                 qPrintable(logged.toString(Qt::ISODateWithMs) + " not within "
                            + before.toString(Qt::ISODateWithMs) + " .. " + after.toString(Qt::ISODateWithMs)));
        const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
        // The printed text is the local rendering with the default date-time format.
        QCOMPARE(printed.at(1), logged.toLocalTime().toString(format));
    }

    void printedThreadNameIsTheLoggingThreads()
    {
        MemorySink sink;
        // In async mode {processingThread} is the logger thread, whose name the test expects to be
        // "LoggerThread".
        sink.setFormatter(MakeFmtLogFormatter(QStringLiteral("{thread}/{processingThread}: {message}")));
        QStringList printed;
        sink.onWrite = [&](const LogMessage &message) { printed.append(sink.format(message)); };
        LogManager &manager = LogManager::instance();
        manager.addComponent(&sink);
        manager.initialize(AsyncSettings());
        QThread::currentThread()->setObjectName(QStringLiteral("Main"));
        std::thread worker([] {
            QThread::currentThread()->setObjectName(QStringLiteral("PoolWorker"));
            LOG_INFO << "a";
            QThread::currentThread()->setObjectName(QStringLiteral("Renamed"));
            LOG_INFO << "b";
            // A thread with an empty name prints as nothing before the slash.
            QThread::currentThread()->setObjectName(QString());
            LOG_INFO << "c";
        });
        worker.join(); // its thread object is gone before the records are written
        LOG_INFO << "d";
        manager.shutdown();
        // The main thread's name is cleared so that later tests do not inherit "Main".
        QThread::currentThread()->setObjectName(QString());
        QCOMPARE(printed, QStringList({"PoolWorker/LoggerThread: a", "Renamed/LoggerThread: b",
                                       "/LoggerThread: c", "Main/LoggerThread: d"}));
    }

    void qtFatalInChildProcess_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("async") << "async";
        QTest::newRow("after shutdown") << "after-shutdown";
    }
    void qtFatalInChildProcess()
    {
        QFETCH(QString, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app.log"));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child is this same executable, and the variable makes main run RunFatalChild instead
        // of the tests.
        env.insert(QStringLiteral("QB_FATAL_CHILD"), mode);
        env.insert(QStringLiteral("QB_FATAL_LOG"), path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        // qFatal ends the child, so either a crash exit or a non-zero exit code is accepted.
        QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);

        if (mode == QLatin1String("async")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
            QCOMPARE(lines.size(), 1 + 30 + 1); // banner, queued records, the fatal record
            QCOMPARE(lines.at(30), QStringLiteral("INFO queued 29"));
            QCOMPARE(lines.at(31), QStringLiteral("FATAL boom"));
        } else {
            // After shutdown the manager no longer writes, yet the qFatal text must still reach
            // standard error.
            QVERIFY2(child.readAllStandardError().contains("late fatal"), "qFatal after shutdown was lost");
        }
    }
};

// The child half of qtFatalInChildProcess: qFatal ends this process.
static int RunFatalChild(const QString &mode)
{
    // In async mode 30 records queue behind the slow sink before qFatal, and the log file must
    // hold them and the fatal record. The other mode shuts down first and then calls qFatal.
    LogManager &manager = LogManager::instance();
    MemorySink slow(QStringLiteral("Slow"));
    slow.delayMs = 2;
    RotatingFileLogComponent file(QStringLiteral("FileLog"), qEnvironmentVariable("QB_FATAL_LOG"),
                                  MakeFmtLogFormatter(QStringLiteral("{level} {message}")), 1 << 20, 5);
    manager.addComponent(&slow);
    manager.addComponent(&file);
    manager.initialize(AsyncSettings());
    if (mode == QLatin1String("async")) {
        for (int i = 0; i < 30; ++i)
            LOG_INFO << "queued " << i;
        qFatal("boom");
    }
    manager.shutdown();
    qFatal("late fatal");
    return 0;
}

int main(int argc, char *argv[])
{
    // The environment variable picks the child role before any test argument is parsed.
    if (qEnvironmentVariableIsSet("QB_FATAL_CHILD")) {
        QCoreApplication app(argc, argv);
        return RunFatalChild(qEnvironmentVariable("QB_FATAL_CHILD"));
    }
    QCoreApplication app(argc, argv);
    LogManagerTest test;
    // Its own main replaces QTEST_MAIN so that the child branch above can run instead of the
    // tests.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_log_manager.moc"
