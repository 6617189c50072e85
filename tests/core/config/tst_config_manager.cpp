/*
 * Tests ConfigManager, which loads, saves and publishes the app configuration and the service
 * configuration, either on the calling thread or on the global thread pool, and announces each
 * outcome through loaded, saved and failed signals. Recorder and ServiceRecorder collect those
 * signals on the test thread, and LogCapture, added to LogManager in initTestCase with logging
 * synchronous, keeps every record's text so that tests can count exact messages. Tests replace
 * m_appLoader or m_appAsyncLoader to throw, hold or return ready futures, while PoolBlocker and
 * HeldLoad freeze a load at a chosen moment. With the pool limited to one thread, a blocker keeps
 * every later task queued. init clears the capture, and cleanup settles so that no queued
 * announcement reaches the next test.
 */
#include "core/config_manager.h"

#include "core/config/inja_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/config/yaml_parser.h"
#include "core/log/log.h"
#include "core/log/log_component.h"
#include "core/log/secrets/log_secrets.h"
#include "tests/core/config/failing_allocation.h"
#include "tests/support/fake_config_parts.h"
#include "tests/support/message_log.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QPromise>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <functional>
#include <stdexcept>

using namespace AppConfig;

namespace {

// Counts what the manager announces; lives on the test thread, so signals
// emitted on pool threads arrive queued.
struct Recorder : QObject
{
    // The connections use the default type: emissions from pool threads are queued to the test
    // thread, while those made on the test thread arrive directly, which alreadyFinishedFuture
    // relies on.
    explicit Recorder(ConfigManager &manager)
    {
        connect(&manager, &ConfigManager::appConfigLoaded, this, [this](const ConstConfigPtr &config) {
            loaded.append(config);
        });
        connect(&manager, &ConfigManager::appConfigSaved, this, [this](const ConstConfigPtr &config) {
            saved.append(config);
        });
        connect(&manager, &ConfigManager::appConfigFailed, this,
                [this](const QString &path, ConfigManager::FailureReason reason) { failed.append({path, reason}); });
    }

    // Tests compare this sum to check that each load was reported exactly once, whichever signal
    // it used.
    int total() const { return loaded.size() + saved.size() + failed.size(); }

    QList<ConstConfigPtr> loaded;
    QList<ConstConfigPtr> saved;
    QList<QPair<QString, ConfigManager::FailureReason>> failed;
};

// The same for service configurations.
struct ServiceRecorder : QObject
{
    explicit ServiceRecorder(ConfigManager &manager)
    {
        connect(&manager, &ConfigManager::serviceConfigLoaded, this,
                [this](const ServiceConfig::ConstConfigPtr &config) { loaded.append(config); });
        connect(&manager, &ConfigManager::serviceConfigFailed, this,
                [this](const QString &path, ConfigManager::FailureReason reason) { failed.append({path, reason}); });
    }

    QList<ServiceConfig::ConstConfigPtr> loaded;
    QList<QPair<QString, ConfigManager::FailureReason>> failed;
};

// Keeps the text of every own log record.
class LogCapture : public ILogComponent
{
public:
    LogCapture() : ILogComponent(QStringLiteral("TestCapture"), nullptr) {}
    // Unregisters itself on destruction, since initTestCase added it to LogManager.
    ~LogCapture() override { unregisterComponent(); }

    // Records can come from pool threads, so the mutex guards the list. onRecord runs while the
    // mutex is held, so it must not log through this component itself. Returning true reports
    // every record as written.
    bool write(const LogMessage &message) override
    {
        QMutexLocker locker(&m_mutex);
        m_lines.append(message.message);
        if (onRecord)
            onRecord(message.message);
        return true;
    }
    int count(const QString &text)
    {
        QMutexLocker locker(&m_mutex);
        // Counts whole-text matches only; a message with extra words around it is not counted.
        return int(m_lines.count(text));
    }
    QStringList startingWith(const QString &prefix)
    {
        QMutexLocker locker(&m_mutex);
        // The prefix is escaped, so characters such as brackets or dots in it match literally, and
        // it is anchored at the start of each line.
        return m_lines.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix)));
    }
    void clear()
    {
        QMutexLocker locker(&m_mutex);
        m_lines.clear();
        // The hook is reset as well, so that a callback set by one test never fires in the next;
        // init calls this before every test.
        onRecord = nullptr;
    }

    // Called with each record's text as it is written.
    std::function<void(const QString &)> onRecord;

private:
    QMutex m_mutex;
    QStringList m_lines;
};

// A load whose task has finished while what the manager chained to it waits:
// the moment in which a newer load may start, and even publish, first.
class HeldLoad : public QFutureInterface<ConfigPtr>
{
public:
    explicit HeldLoad(const ConfigPtr &result)
    {
        // Reporting started and then a result leaves a running future whose value is already
        // available.
        reportStarted();
        reportResult(result);
    }
    // Finished for anyone who asks the future, without running its chain.
    void finishHoldingChain() { QFutureInterfaceBase::reportFinished(); }
    // Until this is called, whatever the manager chained to the future has not run, even though
    // the future reads as finished.
    void releaseChain() { runContinuation(); }
};

// Holds the pool's only thread, so that tasks started meanwhile wait in its queue.
class PoolBlocker
{
public:
    PoolBlocker()
    {
        // The task occupies the pool's only thread until the gate opens.
        QThreadPool::globalInstance()->start([this] {
            m_started.release();
            m_gate.acquire();
        });
        // The constructor returns only once the task is running, so tasks started afterwards are
        // certain to queue behind it.
        m_started.acquire();
    }
    ~PoolBlocker()
    {
        release();
        QThreadPool::globalInstance()->waitForDone(); // the task still uses the semaphores
    }
    void release()
    {
        // exchange lets only the first call open the gate, so an explicit release followed by
        // destruction adds one permit, not two.
        if (!m_released.exchange(true))
            m_gate.release();
    }

private:
    QSemaphore m_started;
    QSemaphore m_gate;
    std::atomic_bool m_released = false;
};

QString writeSettings(const QTemporaryDir &dir, const QString &name, bool excludeFromCapture)
{
    auto config = CreateDefaultConfig(QString(), LoadMode_Strict);
    config->excludeFromCapture = excludeFromCapture;
    const QString path = dir.filePath(name);
    // Every test reads these files, so failing to write them stops the run.
    if (!SaveConfigToFile(path, config))
        qFatal("cannot write the test settings");
    return path;
}

// Lets every queued announcement arrive; nothing may be pending afterwards.
void settle()
{
    // Every pool task ends first; the signals those tasks queued are then delivered, and a second
    // round delivers events posted while the first round ran.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestConfigManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode keeps QStandardPaths away from the user's real locations.
        QStandardPaths::setTestModeEnabled(true);
        // A single pool thread is what lets PoolBlocker hold back every later task; tests that
        // raise the count set it back to one.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        LogManager::Settings settings;
        // Synchronous logging puts each record into m_log before the logging call returns, so
        // counts can be checked straight after an action.
        settings.async = false;
        settings.installQtMessageHandler = false;
        QVERIFY(LogManager::instance().initialize(settings));
        QVERIFY(LogManager::instance().addComponent(&m_log));
        QVERIFY(m_dir.isValid());
        // The two files differ only in excludeFromCapture; tests tell the published one apart by
        // its path.
        m_first = writeSettings(m_dir, QStringLiteral("first.toml"), false);
        m_second = writeSettings(m_dir, QStringLiteral("second.toml"), true);
    }

    void init() { m_log.clear(); }
    void cleanup() { settle(); }

    void singleton()
    {
        QCOMPARE(ConfigManager::instance(), ConfigManager::instance());
        // A manager starts with no app config published.
        QVERIFY(!ConfigManager::instance()->appConfig());
    }

    void syncLoad()
    {
        ConfigManager manager;
        Recorder recorder(manager);
        // A synchronous load emits appConfigLoaded before it returns, with no event processing
        // needed.
        QVERIFY(manager.loadAppConfig(m_first, LoadMode_Strict));
        QCOMPARE(recorder.loaded.size(), 1);
        QCOMPARE(recorder.loaded.first(), manager.appConfig());
        QCOMPARE(manager.appConfig()->path, m_first);
        QCOMPARE(manager.appConfig()->excludeFromCapture, false);

        // A failed load keeps what was published before.
        const QString missing = m_dir.filePath(QStringLiteral("missing.toml"));
        // A missing file is reported as Reason_Other; the total of 2 is one load and one failure,
        // with no extra signal.
        QVERIFY(!manager.loadAppConfig(missing, LoadMode_Strict));
        QCOMPARE(recorder.failed, (QList<QPair<QString, ConfigManager::FailureReason>>{{missing, ConfigManager::Reason_Other}}));
        QCOMPARE(manager.appConfig()->path, m_first);
        QCOMPARE(recorder.total(), 2);
    }

    void syncLoaderThrows()
    {
        ConfigManager manager;
        // The manager catches the exception, reports Reason_ExceptionRaised, returns false and
        // publishes nothing.
        manager.m_appLoader = [](const QString &, ConfigLoadMode) -> ConfigPtr {
            throw std::runtime_error("disk on fire");
        };
        Recorder recorder(manager);
        QVERIFY(!manager.loadAppConfig(m_first, LoadMode_Strict));
        QCOMPARE(recorder.failed.size(), 1);
        QCOMPARE(recorder.failed.first().second, ConfigManager::Reason_ExceptionRaised);
        QVERIFY(!manager.appConfig());
    }

    void asyncLoad()
    {
        ConfigManager manager;
        Recorder recorder(manager);
        QVERIFY(manager.loadAppConfigAsync(m_first, LoadMode_Strict));
        QTRY_COMPARE(recorder.loaded.size(), 1);
        // Settling after the first signal confirms that no further announcement follows.
        settle();
        QCOMPARE(recorder.total(), 1);
        QCOMPARE(recorder.loaded.first(), manager.appConfig());
        QCOMPARE(manager.appConfig()->path, m_first);
    }

    void asyncLoadFails_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("reason");
        // Outcome 0 runs a task that finds no file and returns no record, 1 throws inside the
        // task, and 2 throws before any future exists.
        QTest::newRow("no record") << 0 << int(ConfigManager::Reason_Other);
        QTest::newRow("exception in the task") << 1 << int(ConfigManager::Reason_ExceptionRaised);
        QTest::newRow("exception when starting") << 2 << int(ConfigManager::Reason_ExceptionRaised);
    }

    void asyncLoadFails()
    {
        QFETCH(int, outcome);
        QFETCH(int, reason);
        ConfigManager manager;
        manager.m_appAsyncLoader = [outcome](const QString &path, ConfigLoadMode mode) {
            if (outcome == 2)
                throw std::runtime_error("no thread");
            return QtConcurrent::run([outcome, path, mode] {
                if (outcome == 1)
                    throw std::runtime_error("disk on fire");
                return LoadConfigFromFile(path + QStringLiteral(".none"), mode);
            });
        };
        Recorder recorder(manager);
        // Only a throw at start makes the call return false, and even then the failure is
        // announced once through the signal.
        QCOMPARE(manager.loadAppConfigAsync(m_first, LoadMode_Strict), outcome != 2);
        QTRY_COMPARE(recorder.failed.size(), 1);
        settle();
        QCOMPARE(recorder.total(), 1); // reported exactly once
        QCOMPARE(recorder.failed.first().first, m_first);
        QCOMPARE(int(recorder.failed.first().second), reason);
        QVERIFY(!manager.appConfig());
        if (outcome == 1) // the thrown text, not the wrapper's "std::exception"
            QCOMPARE(m_log.count(QStringLiteral("Future of config App Config has exception raised: disk on fire")), 1);
    }

    void alreadyFinishedFuture()
    {
        // The chain runs at once on this thread; publishing must not wait for
        // a lock this thread still holds.
        ConfigManager manager;
        const ConfigPtr ready = CreateDefaultConfig(m_first, LoadMode_Strict);
        manager.m_appAsyncLoader = [ready](const QString &, ConfigLoadMode) {
            // A ready future runs the manager's continuation at once, inside loadAppConfigAsync on
            // this thread.
            return QtFuture::makeReadyFuture(ready);
        };
        Recorder recorder(manager);
        QVERIFY(manager.loadAppConfigAsync(m_first, LoadMode_Strict));
        // The list is filled before any event processing, so the announcement was made directly,
        // on this thread.
        QCOMPARE(recorder.loaded, QList<ConstConfigPtr>{ready}); // direct: emitted on this thread
        QCOMPARE(manager.appConfig(), ready);
    }

    void cancelWithoutLoad()
    {
        ConfigManager manager;
        QVERIFY(!manager.cancelAppConfigLoading());
        QVERIFY(manager.loadAppConfigAsync(m_first, LoadMode_Strict));
        settle();
        QVERIFY(!manager.cancelAppConfigLoading()); // finished already
        // Both refused cancellations, the one with nothing started and the one after the load
        // finished, log this same text.
        QCOMPARE(m_log.count(QStringLiteral("Config App Config not running or already canceled")), 2);
    }

    void cancelQueuedLoad()
    {
        ConfigManager manager;
        std::atomic_bool ran = false;
        manager.m_appAsyncLoader = [&ran](const QString &path, ConfigLoadMode mode) {
            return QtConcurrent::run([&ran, path, mode](QPromise<ConfigPtr> &promise) {
                ran = true;
                promise.addResult(LoadConfigFromFile(path, mode));
            });
        };
        Recorder recorder(manager);
        // With the only thread held, the load's task waits in the queue, so the cancel reaches it
        // before it starts.
        PoolBlocker blocker;
        QVERIFY(manager.loadAppConfigAsync(m_first, LoadMode_Strict));
        QVERIFY(manager.cancelAppConfigLoading());
        // A second cancel of the same load returns false.
        QVERIFY(!manager.cancelAppConfigLoading()); // already canceled
        blocker.release();
        QTRY_COMPARE(recorder.failed.size(), 1);
        settle();
        QCOMPARE(recorder.failed.first(), qMakePair(m_first, ConfigManager::Reason_Canceled));
        QCOMPARE(recorder.total(), 1);
        // The canceled task never ran its body, and its failure is reported as Reason_Canceled
        // exactly once.
        QVERIFY(!ran);
        QVERIFY(!manager.appConfig());
    }

    void secondLoadWhileLoading_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("synchronous");
        QTest::newRow("async") << false << false;
        QTest::newRow("sync") << false << true;
        QTest::newRow("async, forced") << true << false;
        QTest::newRow("sync, forced") << true << true;
    }

    void secondLoadWhileLoading()
    {
        QFETCH(bool, force);
        QFETCH(bool, synchronous);
        ConfigManager manager;
        Recorder recorder(manager);
        PoolBlocker blocker;
        QVERIFY(manager.loadAppConfigAsync(m_first, LoadMode_Strict));
        // The second load starts while the first is still queued behind the blocker.
        const bool started = synchronous ? manager.loadAppConfig(m_second, LoadMode_Strict, force)
                                         : manager.loadAppConfigAsync(m_second, LoadMode_Strict, force);
        // Without force the second request is refused, returns false and is reported as
        // Reason_AlreadyLoading; with force it starts and the first load is canceled.
        QCOMPARE(started, force);
        blocker.release();
        settle();
        QTRY_COMPARE(recorder.total(), 2);
        settle();

        QCOMPARE(recorder.total(), 2); // each load reported exactly once
        QCOMPARE(recorder.loaded.size(), 1);
        QCOMPARE(recorder.failed.size(), 1);
        if (force) {
            // The superseded load is canceled and never published.
            QCOMPARE(recorder.failed.first(), qMakePair(m_first, ConfigManager::Reason_Canceled));
            QCOMPARE(recorder.loaded.first()->path, m_second);
            QCOMPARE(manager.appConfig()->path, m_second);
        } else {
            // The synchronous and asynchronous refusals log different texts; only the asynchronous
            // one names the path.
            const QString refusal = synchronous
                ? QStringLiteral("Ignoring App Config loading request, already in progress.")
                : QStringLiteral("Ignoring App Config loading request from %1, already in progress").arg(m_second);
            QCOMPARE(m_log.count(refusal), 1);
            QCOMPARE(recorder.failed.first(), qMakePair(m_second, ConfigManager::Reason_AlreadyLoading));
            QCOMPARE(recorder.loaded.first()->path, m_first);
            QCOMPARE(manager.appConfig()->path, m_first);
        }
    }

    void forcedWhileRunning()
    {
        // The superseded load is already running when the forced one starts.
        ConfigManager manager;
        QSemaphore inside, proceed;
        manager.m_appAsyncLoader = [&](const QString &path, ConfigLoadMode mode) {
            return QtConcurrent::run([&, path, mode](QPromise<ConfigPtr> &promise) {
                // Only the first load pauses inside its task; the second runs straight through.
                if (path == m_first) {
                    inside.release();
                    proceed.acquire();
                }
                promise.addResult(LoadConfigFromFile(path, mode));
            });
        };
        // A second thread lets the forced load run while the first blocks inside its task.
        QThreadPool::globalInstance()->setMaxThreadCount(2);
        Recorder recorder(manager);
        QVERIFY(manager.loadAppConfigAsync(m_first, LoadMode_Strict));
        inside.acquire();
        QVERIFY(manager.loadAppConfigAsync(m_second, LoadMode_Strict, true));
        // The forced load is published while the older one is still held.
        QTRY_COMPARE(recorder.loaded.size(), 1);
        proceed.release();
        // Once released, the older load finishes but is reported as canceled instead of being
        // published.
        QTRY_COMPARE(recorder.failed.size(), 1);
        settle();
        // The count is restored before the checks, since a failed check returns early and later
        // tests rely on one thread.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QCOMPARE(recorder.total(), 2);
        QCOMPARE(recorder.failed.first(), qMakePair(m_first, ConfigManager::Reason_Canceled));
        QCOMPARE(manager.appConfig()->path, m_second);
    }

    void olderLoadFinishingLate_data()
    {
        QTest::addColumn<bool>("synchronous");
        QTest::newRow("newer load synchronous") << true;
        QTest::newRow("newer load asynchronous") << false;
    }

    void olderLoadFinishingLate()
    {
        // Neither cancellation nor the running check sees the older load: its
        // task is done, only its publication is still to come.
        QFETCH(bool, synchronous);
        ConfigManager manager;
        HeldLoad older(CreateDefaultConfig(m_first, LoadMode_Strict));
        manager.m_appAsyncLoader = [&](const QString &path, ConfigLoadMode mode) {
            // The first path gets the held future; any other path goes through the real
            // asynchronous loader.
            return path == m_first ? QFuture<ConfigPtr>(older.future()) : LoadConfigFromFileAsync(path, mode);
        };
        Recorder recorder(manager);
        QVERIFY(manager.loadAppConfigAsync(m_first, LoadMode_Strict));
        // From here on the older load's future reads as finished, although its publication has not
        // run.
        older.finishHoldingChain();

        // The newer load is accepted, since the older one no longer counts as running.
        QVERIFY(synchronous ? manager.loadAppConfig(m_second, LoadMode_Strict)
                            : manager.loadAppConfigAsync(m_second, LoadMode_Strict));
        QTRY_COMPARE(recorder.loaded.size(), 1);
        QCOMPARE(manager.appConfig()->path, m_second);

        // Running the held chain makes the older load try to publish after the newer one.
        older.releaseChain();
        settle();
        QCOMPARE(manager.appConfig()->path, m_second);
        QCOMPARE(recorder.loaded.size(), 1);
        QCOMPARE(recorder.failed, (QList<QPair<QString, ConfigManager::FailureReason>>{{m_first, ConfigManager::Reason_Canceled}}));
        // The late result is dropped, logged once with its path, and reported as Reason_Canceled.
        QCOMPARE(m_log.count(QStringLiteral("Dropping App Config loaded from %1: a newer load has started").arg(m_first)), 1);
    }

    void setters()
    {
        ConfigManager manager;
        Recorder recorder(manager);
        auto mine = CreateDefaultConfig(QStringLiteral("mine"), LoadMode_Strict);
        // A pointer to const is stored as a clone, so the edits to mine made afterwards do not
        // reach the stored config; it keeps the default values it had when it was set.
        manager.setAppConfig(ConstConfigPtr(mine));
        mine->excludeFromCapture = false;
        mine->hotkeys.clear();
        QVERIFY(manager.appConfig() != mine);
        QCOMPARE(manager.appConfig()->excludeFromCapture, true);
        QCOMPARE(manager.appConfig()->hotkeys.size(), 13);
        QCOMPARE(recorder.loaded, QList<ConstConfigPtr>{manager.appConfig()});

        // A mutable pointer is stored as it is, and the same record is announced again.
        manager.setAppConfig(mine); // this very record
        QCOMPARE(manager.appConfig(), mine);
        QCOMPARE(recorder.loaded.size(), 2);
        QCOMPARE(recorder.loaded.last(), mine);
    }

    void save()
    {
        ConfigManager manager;
        Recorder recorder(manager);
        const QString path = m_dir.filePath(QStringLiteral("saved/settings.toml"));
        // Saving with nothing published is refused and reported as Reason_ConfigNotSet.
        QVERIFY(!manager.saveAppConfig(path));
        QCOMPARE(recorder.failed.last(), qMakePair(path, ConfigManager::Reason_ConfigNotSet));

        manager.setAppConfig(CreateDefaultConfig(QString(), LoadMode_Strict));
        // The missing folder is created on the way, and reading the file back gives the default
        // config with this path.
        QVERIFY(manager.saveAppConfig(path));
        QCOMPARE(recorder.saved, QList<ConstConfigPtr>{manager.appConfig()});
        QCOMPARE(*LoadConfigFromFile(path, LoadMode_Strict), *CreateDefaultConfig(path, LoadMode_Strict));

        // A folder where the file should be: reported, nothing replaced.
        const QString folder = m_dir.filePath(QStringLiteral("folder.toml"));
        QVERIFY(QDir().mkpath(folder));
        // A folder at the target path makes the save fail with Reason_Other; the folder is left as
        // it was and no save is announced.
        QVERIFY(!manager.saveAppConfig(folder));
        QCOMPARE(recorder.failed.last(), qMakePair(folder, ConfigManager::Reason_Other));
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(recorder.saved.size(), 1);
    }

    void serviceConfig()
    {
        ConfigManager manager;
        ServiceRecorder recorder(manager);
        auto &loaded = recorder.loaded;
        auto &failed = recorder.failed;

        QVERIFY(!manager.saveServiceConfig(m_dir.filePath(QStringLiteral("services.yaml"))));
        // takeFirst empties the list, so the counts below start from zero.
        QCOMPARE(failed.takeFirst().second, ConfigManager::Reason_ConfigNotSet);

        // Text that does not load: reported with an empty path.
        QVERIFY(manager.loadServiceConfigFromDataAsync(QStringLiteral("serviceProviders: [unclosed"),
                                                       std::make_shared<ServiceConfig::YamlParser>(),
                                                       std::make_shared<ServiceConfig::InjaRenderer>()));
        QTRY_COMPARE(failed.size(), 1);
        settle();
        // A load from text has no path, so its failure is reported with an empty one.
        QCOMPARE(failed.first(), qMakePair(QString(), ConfigManager::Reason_Other));
        QVERIFY(loaded.isEmpty());
        QVERIFY(!manager.serviceConfig());

        // A stage that throws inside the task: one report, with the real text.
        const QString headersMap = QStringLiteral(
            "serviceProviders:\n- name: P\n  services:\n  - name: S\n    requests:\n    - name: R\n"
            "      headers: {a: b}\n      body: b\n      method: m\n"
            "      display: {request: {selector: s}, reply: {selector: r}}\n");
        // Headers given as a map make a stage throw inside the task, which is reported as
        // Reason_ExceptionRaised.
        QVERIFY(manager.loadServiceConfigFromDataAsync(headersMap, std::make_shared<ServiceConfig::YamlParser>(),
                                                       std::make_shared<ServiceConfig::InjaRenderer>()));
        QTRY_COMPARE(failed.size(), 2);
        settle();
        QCOMPARE(failed.last(), qMakePair(QString(), ConfigManager::Reason_ExceptionRaised));
        const QStringList raised = m_log.startingWith(QStringLiteral("Future of config Service Config has exception raised: "));
        QCOMPARE(raised.size(), 1);
        // The log quotes the thrown text, not the generic text of std::exception.
        QVERIFY2(!raised.first().endsWith(QStringLiteral(": std::exception")), qPrintable(raised.first()));

        // A configuration handed over as const is stored as a clone.
        const ServiceConfig::ConfigPtr builtIn = ServiceConfig::CreateDefaultConfig();
        QVERIFY(builtIn);
        manager.setServiceConfig(ServiceConfig::ConstConfigPtr(builtIn));
        // As with the app config, a pointer to const is stored as a clone with the same raw data,
        // and a mutable pointer is stored as it is.
        QVERIFY(manager.serviceConfig() != builtIn);
        QCOMPARE(manager.serviceConfig()->rawData(), builtIn->rawData());
        manager.setServiceConfig(builtIn);
        QCOMPARE(manager.serviceConfig(), builtIn);
        // Each setServiceConfig call announces serviceConfigLoaded, so the two calls account for
        // both entries.
        QCOMPARE(loaded.size(), 2);

        // Loaded from text: published, with an empty path.
        QVERIFY(manager.loadServiceConfigFromDataAsync(builtIn->rawData(),
                                                       std::make_shared<ServiceConfig::YamlParser>(),
                                                       std::make_shared<ServiceConfig::InjaRenderer>()));
        QTRY_COMPARE(loaded.size(), 3);
        settle();
        QCOMPARE(manager.serviceConfig(), loaded.last());
        // A config loaded from text leaves the stored path empty.
        QCOMPARE(manager.m_serviceState.path, QString());
        QCOMPARE(failed.size(), 2);
    }

    // The configuration in use keeps its key known to the log, however many
    // credentials later loads bring (edits that fail to load, a text checked
    // in the settings dialog): theirs leave first.
    void keyInUseStaysKnownWhateverLoadsAfterIt()
    {
        // Clearing the known secrets keeps keys left by earlier tests from making the masks pass.
        LogSecrets::instance().resetForTests();
        ConfigManager manager;
        ServiceRecorder recorder(manager);
        const auto load = [&](const QString &text) {
            return manager.loadServiceConfigFromDataAsync(text, std::make_shared<ServiceConfig::YamlParser>(),
                                                          std::make_shared<ServiceConfig::InjaRenderer>());
        };
        QVERIFY(load(QStringLiteral("globals:\n  API_KEY: 'in-use-key-7788aabb'\n") + kValidServiceConfigText));
        QTRY_COMPARE(recorder.loaded.size(), 1);
        settle();

        // Five failing edits of 2000 keys each, every one read before the self-extending template
        // is refused.
        for (int edit = 0; edit < 5; ++edit) {
            QString text = QStringLiteral("globals:\n");
            for (int i = 0; i < 2000; ++i)
                text += QStringLiteral("  KEY_%1: 'later-key-%2-%1'\n").arg(i).arg(edit);
            // Read, then refused: a template that extends itself.
            QVERIFY(load(text + QStringLiteral("templates: {A: {extends: A}}\nx: {extends: A}\n")));
            QTRY_COMPARE(recorder.failed.size(), edit + 1);
            settle();
        }
        QString passwords = QStringLiteral("globals:\n");
        for (const char letter : {'a', 'b', 'c'})
            passwords += QStringLiteral("  %1_PASSWORD: '%2'\n").arg(QLatin1Char(letter)).arg(QString(1000, QLatin1Char(letter)));
        // These passwords come from a load that bypasses the manager, adding credentials the
        // manager never sees.
        QVERIFY(ServiceConfig::LoadConfigFromData(passwords + kValidServiceConfigText,
                                                  std::make_shared<ServiceConfig::YamlParser>(),
                                                  std::make_shared<ServiceConfig::InjaRenderer>(), std::nullopt, nullptr));

        QCOMPARE(LogSecrets::instance().masked(QStringLiteral("echo in-use-key-7788aabb")), QStringLiteral("echo ***"));
        // The last key of the last edit is still masked as well.
        QCOMPARE(LogSecrets::instance().masked(QStringLiteral("echo later-key-4-1999")), QStringLiteral("echo ***"));
        // None of the failed loads replaced the config in use.
        QCOMPARE(manager.serviceConfig(), recorder.loaded.first());
    }

    // Memory runs out while the configuration's keys are pinned in the log:
    // it is stored and announced all the same, and the failure is logged
    // once its lock is free.
    void storedWhenPinningItsKeysFails()
    {
        LogSecrets::instance().resetForTests();
        ConfigManager manager;
        ServiceRecorder recorder(manager);
        const ServiceConfig::ConfigPtr config = ServiceConfig::LoadConfigFromData(
            QStringLiteral("globals:\n  API_KEY: 'in-use-key-7788aabb'\n") + kValidServiceConfigText,
            std::make_shared<ServiceConfig::YamlParser>(), std::make_shared<ServiceConfig::InjaRenderer>(),
            std::nullopt, nullptr);
        QVERIFY(config);
        const QString failure = QStringLiteral("The Service Config in use is stored, but the log could not pin its "
                                               "secrets: out of memory");
        // When the failure record arrives, the hook tries to take the service lock for reading;
        // succeeding shows that the message is logged only after the lock has been freed.
        bool lockFree = false;
        m_log.onRecord = [&](const QString &text) {
            if (text == failure && manager.m_serviceState.lock.tryLockForRead()) {
                manager.m_serviceState.lock.unlock();
                lockFree = true;
            }
        };
        {
            // Inside this block allocations fail; failed() confirms that at least one did while
            // the config was set.
            FailingAllocation failing;
            manager.setServiceConfig(config);
            QVERIFY(failing.failed());
        }
        QCOMPARE(manager.serviceConfig(), config);
        QCOMPARE(recorder.loaded, QList<ServiceConfig::ConstConfigPtr>{config});
        QCOMPARE(m_log.count(failure), 1);
        QVERIFY(lockFree);
    }

    void newerLoadCancelsAnOlderOne_data()
    {
        QTest::addColumn<QString>("text");
        // stage names are the ones the hooks pass to before, such as extractRoot and render.
        QTest::addColumn<QString>("holdAt"); // the older load waits at this stage's first call
        QTest::addColumn<QString>("ranOn");  // logged only if the older load went on after the cancellation

        // Aliases make this file far too large to decode: it would be refused at the limit.
        QTest::newRow("decoding") << AliasedServiceConfigText(100) << "extractRoot" << "Failed to decode";
        // Each of the 1000 globals is a template, so rendering has many steps at which it can
        // stop.
        QString globals = QStringLiteral("globals:\n");
        for (int i = 0; i < 1000; ++i)
            globals += QStringLiteral("  G%1: '{{ %2 }}'\n").arg(i).arg(i);
        // Rendered G1 variable appears only if rendering went on after the held first call.
        QTest::newRow("rendering globals") << globals << "render" << "Rendered G1 variable";
    }

    void newerLoadCancelsAnOlderOne()
    {
        QFETCH(QString, text);
        QFETCH(QString, holdAt);
        QFETCH(QString, ranOn);

        // The older load holds at the stage until the newer one has started.
        ConfigManager manager;
        ServiceRecorder recorder(manager);
        auto &loaded = recorder.loaded;
        auto &failed = recorder.failed;
        QSemaphore holding, proceed;
        auto hooks = std::make_shared<StageHooks>();
        bool held = false;
        // Only the first call for the chosen stage signals holding and blocks until proceed; held
        // makes later calls pass, and returning true lets the stage continue.
        hooks->before = [&](const char *stage) {
            if (!held && holdAt == QLatin1String(stage)) {
                held = true;
                holding.release();
                proceed.acquire();
            }
            return true;
        };
        // Two threads let the newer load run while the older one blocks inside its stage.
        QThreadPool::globalInstance()->setMaxThreadCount(2);
        MessageLog log;
        QVERIFY(manager.loadServiceConfigFromDataAsync(text, std::make_shared<HookedParser>(hooks),
                                                       std::make_shared<HookedRenderer>(hooks)));
        holding.acquire();
        // The last argument forces the load, which cancels the older one while it is held.
        QVERIFY(manager.loadServiceConfigFromDataAsync(kValidServiceConfigText,
                                                       std::make_shared<ServiceConfig::YamlParser>(),
                                                       std::make_shared<ServiceConfig::InjaRenderer>(), true));
        // Released, the older load finds itself canceled and stops within its current stage.
        proceed.release();
        settle(); // both tasks have ended and reported
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(failed.size(), 1);
        // The older load fails as canceled with an empty path, and only the newer one is
        // published.
        QCOMPARE(failed.first(), qMakePair(QString(), ConfigManager::Reason_Canceled));
        // The older load stopped within the stage, at the cancellation.
        QVERIFY2(log.contains(QStringLiteral("Config progress updated: Cancelled")), qPrintable(log.joined()));
        QVERIFY2(!log.contains(ranOn), qPrintable(log.joined()));
    }

private:
    // Lives for the whole run: initTestCase adds it to LogManager, and init clears it.
    LogCapture m_log;
    QTemporaryDir m_dir;
    QString m_first;
    QString m_second;
};

QTEST_GUILESS_MAIN(TestConfigManager)
#include "tst_config_manager.moc"
