// The single-instance guard across real processes: this executable started
// again with "--instance" plays the program's start.

#include "core/platform/platform.h"
#include "core/platform/platform_linux.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char *kNameVariable = "QB_SINGLE_INSTANCE_NAME";

// Child: claims the guard, says whether another instance runs, and when it is
// the instance, starts a grandchild (to show the lock is not inherited) and
// waits to be killed.
int RunInstance()
{
    const bool another = IsAnotherInstanceRunning();
    if (another) {
        std::printf("refused\n");
        std::fflush(stdout);
        return 1;
    }
    QProcess grandchild;
    grandchild.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    grandchild.waitForStarted();
    std::printf("running %lld\n", static_cast<long long>(grandchild.processId()));
    std::fflush(stdout);
    grandchild.waitForFinished(-1);
    return 0;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    int m_started = 0;
    QList<qint64> m_strays;

    // Each instance gets a temporary folder and a home of its own, as two
    // users may have (libpam-tmpdir gives each user a TMPDIR); the guard must
    // not depend on them.
    std::unique_ptr<QProcess> start()
    {
        auto process = std::make_unique<QProcess>();
        const QString own = m_tmp.filePath(QString::number(++m_started));
        if (!QDir().mkpath(own + QStringLiteral("/tmp")))
            return {};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), own + QStringLiteral("/tmp"));
        env.insert(QStringLiteral("HOME"), own);
        process->setProcessEnvironment(env);
        process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--instance")});
        return process;
    }

    // Starts an instance that must run, and returns it.
    std::unique_ptr<QProcess> startRunning()
    {
        auto process = start();
        if (!process || !process->waitForReadyRead(60000))
            return {};
        const QByteArray line = process->readLine().trimmed();
        if (!line.startsWith("running "))
            return {};
        m_strays.append(line.mid(8).toLongLong());
        return process;
    }

    // Runs an instance that must be refused; true when it was, with status 1.
    bool refused()
    {
        auto process = start();
        if (!process || !process->waitForFinished(60000))
            return false;
        return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 1
               && process->readAllStandardOutput().trimmed() == "refused";
    }

private slots:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    void cleanupTestCase()
    {
        for (qint64 pid : m_strays)
            ::kill(pid_t(pid), SIGKILL);
    }

    void secondInstanceRefusedUntilFirstDies()
    {
        auto first = startRunning();
        QVERIFY(first);
        QVERIFY(refused());
        QVERIFY(refused());

        // Killed outright; its grandchild lives on without the guard.
        first->kill();
        QVERIFY(first->waitForFinished(60000));
        auto second = startRunning();
        QVERIFY(second);
        QVERIFY(refused());
        second->kill();
        QVERIFY(second->waitForFinished(60000));
    }

    void guardIsTheAbstractSocketName()
    {
        const QByteArray runName = qgetenv(kNameVariable);
        qunsetenv(kNameVariable);
        QCOMPARE(Platform::LinuxPlatform::singleInstanceName(), "Quillbeck_SingleInstanceMutex");
        qputenv(kNameVariable, runName);

        // Whoever holds the name, whatever their folders, keeps the program out.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, runName.constData(), runName.size());
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr *>(&address),
                        socklen_t(offsetof(sockaddr_un, sun_path) + 1 + runName.size())),
                 0);
        const bool refusedWhileHeld = refused();
        ::close(fd);
        QVERIFY(refusedWhileHeld);
        auto instance = startRunning();
        QVERIFY(instance);
        // The guard leaves nothing in the folders it was started with.
        QVERIFY(QDir(m_tmp.filePath(QString::number(m_started) + QStringLiteral("/tmp")))
                    .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        instance->kill();
        QVERIFY(instance->waitForFinished(60000));
    }
};

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--instance") == 0) {
        QCoreApplication app(argc, argv);
        return RunInstance();
    }
    // A name of this run's own: a running program, or another run of the
    // tests, holds the real one.
    qputenv(kNameVariable, "quillbeck-tst_single_instance-" + QByteArray::number(::getpid()));
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
