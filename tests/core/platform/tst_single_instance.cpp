// The single-instance guard across real processes: this executable started
// again with "--instance" plays the program's start.

#include "core/platform/platform.h"
#include "core/platform/platform_linux.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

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
    QList<qint64> m_strays;

    std::unique_ptr<QProcess> start()
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A private temporary folder: no clash with a running program or test.
        env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
        process->setProcessEnvironment(env);
        process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--instance")});
        return process;
    }

    // Starts an instance that must run, and returns it.
    std::unique_ptr<QProcess> startRunning()
    {
        auto process = start();
        if (!process->waitForReadyRead(10000))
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
        if (!process->waitForFinished(10000))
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

        // Killed outright; its grandchild lives on without the lock.
        first->kill();
        QVERIFY(first->waitForFinished(10000));
        auto second = startRunning();
        QVERIFY(second);
        QVERIFY(refused());
        second->kill();
        QVERIFY(second->waitForFinished(10000));
    }

    void lockFileNamedAfterTheMutex()
    {
        QCOMPARE(Platform::LinuxPlatform::singleInstanceLockPath(),
                 QDir(QDir::tempPath()).filePath("Quillbeck_SingleInstanceMutex.lock"));
    }
};

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--instance") == 0) {
        QCoreApplication app(argc, argv);
        return RunInstance();
    }
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_single_instance.moc"
