// The program as a shell starts it, up to its first window: a display that
// does not answer ends it with one plain line and status 2 instead of Qt's
// abort, and it leaves nothing behind.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Settings = QList<std::pair<QString, QString>>;

// A Unix socket bound at path; it listens (a compositor that answers) or is
// closed at once, leaving its file behind (a compositor that died).
int BindSocket(const QString &path, bool listening)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return -1;
    std::memcpy(address.sun_path, name.constData(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || (listening && ::listen(fd, 8) != 0)) {
        ::close(fd);
        return -1;
    }
    if (listening)
        return fd;
    ::close(fd);
    return 0;
}

// An X display number no server of this machine uses.
QString UnusedXDisplay()
{
    QFile sockets(QStringLiteral("/proc/net/unix"));
    const QByteArray bound = sockets.open(QIODevice::ReadOnly) ? sockets.readAll() : QByteArray();
    for (int number = 900; number < 1000; ++number) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        if (!QFile::exists(socket) && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
            && !bound.contains(QFile::encodeName(socket) + '\n'))
            return QStringLiteral(":%1").arg(number);
    }
    return {};
}

} // namespace

class TestMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void unansweringDisplayEndsPlainly_data();
    void unansweringDisplayEndsPlainly();

private:
    QTemporaryDir m_root;
    QString m_deadDisplay;
    QString m_compositor;
    QString m_staleCompositor;
    int m_compositorFd = -1;
    int m_runs = 0;
};

void TestMain::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(QDir(m_root.path()).mkdir(QStringLiteral("runtime")));
    m_deadDisplay = UnusedXDisplay();
    QVERIFY(!m_deadDisplay.isEmpty());
    m_compositor = m_root.filePath(QStringLiteral("runtime/wayland-live"));
    m_compositorFd = BindSocket(m_compositor, true);
    QVERIFY(m_compositorFd > 0);
    m_staleCompositor = m_root.filePath(QStringLiteral("wayland-stale"));
    QCOMPARE(BindSocket(m_staleCompositor, false), 0);
}

void TestMain::cleanupTestCase()
{
    if (m_compositorFd > 0)
        ::close(m_compositorFd);
}

void TestMain::unansweringDisplayEndsPlainly_data()
{
    QTest::addColumn<Settings>("settings");
    // What the message must name, and what it must not.
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("unnamed");

    const QString dead = m_deadDisplay;
    QTest::newRow("stale DISPLAY") << Settings{{"DISPLAY", dead}}
                                   << QStringLiteral("DISPLAY=\"%1\"").arg(dead) << "WAYLAND";
    QTest::newRow("no compositor") << Settings{{"WAYLAND_DISPLAY", "wayland-none"}}
                                   << "WAYLAND_DISPLAY=\"wayland-none\"" << "";
    QTest::newRow("compositor gone, socket left")
        << Settings{{"WAYLAND_DISPLAY", m_staleCompositor}}
        << QStringLiteral("WAYLAND_DISPLAY=\"%1\"").arg(m_staleCompositor) << "";
    QTest::newRow("both stale") << Settings{{"DISPLAY", dead}, {"WAYLAND_DISPLAY", "wayland-none"}}
                                << QStringLiteral("DISPLAY=\"%1\"").arg(dead) << "";
    // Qt is told to use X11: the compositor that answers does not count.
    QTest::newRow("xcb chosen, compositor answers")
        << Settings{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", dead}, {"WAYLAND_DISPLAY", "wayland-live"}}
        << QStringLiteral("DISPLAY=\"%1\"").arg(dead) << "WAYLAND";
    QTest::newRow("nothing set") << Settings{}
                                 << "neither DISPLAY nor WAYLAND_DISPLAY is set" << "";
}

void TestMain::unansweringDisplayEndsPlainly()
{
    QFETCH(Settings, settings);
    QFETCH(QString, named);
    QFETCH(QString, unnamed);

    const QString home = m_root.filePath(QString::number(++m_runs));
    const QString tmp = home + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(tmp));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *chooser :
         {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QString::fromLatin1(chooser));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QB_SINGLE_INSTANCE_NAME"),
               QStringLiteral("quillbeck-tst_main-%1").arg(QCoreApplication::applicationPid()));
    for (const auto &[name, value] : settings)
        env.insert(name, value);

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QB_PROGRAM), {});
    QVERIFY(program.waitForFinished(60000));
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 2, qPrintable(QStringLiteral("status %1: %2").arg(program.exitCode()).arg(errors)));
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    QVERIFY2(errors.endsWith(u'\n') && errors.count(u'\n') == 1, qPrintable(errors));
    QVERIFY2(errors.contains(named), qPrintable(errors));
    QVERIFY2(unnamed.isEmpty() || !errors.contains(unnamed), qPrintable(errors));
    // Nothing is left behind: no lock file, nothing else.
    QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

QTEST_GUILESS_MAIN(TestMain)

#include "tst_main.moc"
