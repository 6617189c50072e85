// The program as a shell starts it, up to its first window: a display Qt
// cannot open ends it with one plain line and status 2 instead of Qt's abort
// or crash, and it leaves nothing behind; a display that opens is never
// refused, and Qt's platform settings and options are read as Qt reads them.

#include "core/platform/display_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

namespace {

using Settings = QList<std::pair<QString, QString>>;

// What chooses Qt's platform and where its plug-ins come from: each case sets
// its own.
constexpr const char *kChoosers[] = {"DISPLAY",         "WAYLAND_DISPLAY",  "WAYLAND_SOCKET",
                                     "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "QT_PLUGIN_PATH",
                                     "QT_QPA_PLATFORM_PLUGIN_PATH"};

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

// The X display name of the same server with the given screen, as written.
QString OnScreen(const QString &display, const char *screen)
{
    const qsizetype dot = display.indexOf(u'.', display.lastIndexOf(u':'));
    return (dot < 0 ? display : display.left(dot)) + u'.' + QLatin1StringView(screen);
}

// A Wayland platform plug-in where the program would find one with no plug-in
// path set: Qt's own folder and the program's.
QString InstalledWaylandPlugin()
{
    const QStringList folders{QLibraryInfo::path(QLibraryInfo::PluginsPath),
                              QFileInfo(QStringLiteral(QB_PROGRAM)).absolutePath()};
    for (const QString &folder : folders) {
        QDir platforms(folder + QStringLiteral("/platforms"));
        const QStringList found = platforms.entryList({QStringLiteral("*wayland*")}, QDir::Files);
        if (!found.isEmpty())
            return platforms.filePath(found.first());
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
    void openingDisplayIsNotRefused_data();
    void openingDisplayIsNotRefused();
    void platformIsReadAsQtReadsIt_data();
    void platformIsReadAsQtReadsIt();

private:
    QString displayProblem(const Settings &settings, const QByteArrayList &arguments = {});

    QTemporaryDir m_root;
    QString m_liveDisplay;
    xcb_connection_t *m_liveConnection = nullptr;
    QString m_deadDisplay;
    QString m_pluginPath;
    QString m_compositor;
    QString m_staleCompositor;
    int m_compositorFd = -1;
    int m_runs = 0;
};

void TestMain::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(QDir(m_root.path()).mkdir(QStringLiteral("runtime")));
    // ctest starts this test under an Xvfb of its own.
    m_liveDisplay = qEnvironmentVariable("DISPLAY");
    QVERIFY2(!m_liveDisplay.isEmpty(), "no X server: run it through ctest, which starts Xvfb");
    // Xvfb resets when its last client leaves and turns connections away
    // meanwhile: staying connected keeps it up for every case.
    m_liveConnection = xcb_connect(QFile::encodeName(m_liveDisplay).constData(), nullptr);
    QCOMPARE(xcb_connection_has_error(m_liveConnection), 0);
    m_deadDisplay = UnusedXDisplay();
    QVERIFY(!m_deadDisplay.isEmpty());
    m_compositor = m_root.filePath(QStringLiteral("runtime/wayland-live"));
    m_compositorFd = BindSocket(m_compositor, true);
    QVERIFY(m_compositorFd > 0);
    m_staleCompositor = m_root.filePath(QStringLiteral("wayland-stale"));
    QCOMPARE(BindSocket(m_staleCompositor, false), 0);
    // A Wayland plug-in only by its name: Qt would fail to load it, but the
    // check does not load plug-ins.
    m_pluginPath = m_root.filePath(QStringLiteral("plugins"));
    QVERIFY(QDir().mkpath(m_pluginPath + QStringLiteral("/platforms")));
    QFile plugin(m_pluginPath + QStringLiteral("/platforms/libqwayland-generic.so"));
    QVERIFY(plugin.open(QIODevice::WriteOnly));
}

void TestMain::cleanupTestCase()
{
    if (m_liveConnection)
        xcb_disconnect(m_liveConnection);
    if (m_compositorFd > 0)
        ::close(m_compositorFd);
}

void TestMain::unansweringDisplayEndsPlainly_data()
{
    QTest::addColumn<Settings>("settings");
    // What the message must name, and what it must not.
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<QString>("unnamed");
    // The case holds only where Qt has no Wayland plug-in.
    QTest::addColumn<bool>("withoutWaylandPlugin");

    const QString dead = m_deadDisplay;
    const QString deadSetting = QStringLiteral("DISPLAY=\"%1\"").arg(dead);
    QTest::newRow("stale DISPLAY") << Settings{{"DISPLAY", dead}} << QStringList{deadSetting}
                                   << "WAYLAND" << false;
    QTest::newRow("no compositor") << Settings{{"WAYLAND_DISPLAY", "wayland-none"}}
                                   << QStringList{"WAYLAND_DISPLAY=\"wayland-none\""} << "" << false;
    QTest::newRow("compositor gone, socket left")
        << Settings{{"WAYLAND_DISPLAY", m_staleCompositor}}
        << QStringList{QStringLiteral("WAYLAND_DISPLAY=\"%1\"").arg(m_staleCompositor)} << ""
        << false;
    QTest::newRow("both stale") << Settings{{"DISPLAY", dead}, {"WAYLAND_DISPLAY", "wayland-none"}}
                                << QStringList{deadSetting, "WAYLAND_DISPLAY=\"wayland-none\""}
                                << "" << false;
    // Qt is told to use X11: the compositor that answers does not count.
    QTest::newRow("xcb chosen, compositor answers")
        << Settings{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", dead}, {"WAYLAND_DISPLAY", "wayland-live"}}
        << QStringList{deadSetting} << "WAYLAND" << false;
    // Qt lower-cases each name and skips empty items.
    QTest::newRow("XCB chosen") << Settings{{"QT_QPA_PLATFORM", "XCB"}, {"DISPLAY", dead}}
                                << QStringList{deadSetting} << "" << false;
    QTest::newRow("xcb; chosen") << Settings{{"QT_QPA_PLATFORM", "xcb;"}, {"DISPLAY", dead}}
                                 << QStringList{deadSetting} << "" << false;
    // Qt skips empty parts of "name:argument", the name included.
    QTest::newRow(":xcb chosen") << Settings{{"QT_QPA_PLATFORM", ":xcb"}, {"DISPLAY", dead}}
                                 << QStringList{deadSetting} << "" << false;
    QTest::newRow("no platform chosen") << Settings{{"QT_QPA_PLATFORM", ";"}}
                                        << QStringList{"QT_QPA_PLATFORM=\";\" names no platform"}
                                        << "" << false;
    // The test's own Xvfb has one screen.
    const QString missingScreen = OnScreen(m_liveDisplay, "7");
    QTest::newRow("screen the live X server lacks")
        << Settings{{"DISPLAY", missingScreen}}
        << QStringList{QStringLiteral("DISPLAY=\"%1\" has no screen 7").arg(missingScreen)} << ""
        << false;
    // libxcb reads the screen as unsigned and hands back an int; each of these
    // comes back negative, and Qt's xcb plug-in crashes on it.
    const std::pair<const char *, const char *> negativeScreens[] = {
        {"-1", "-1"},
        {"-2147483648", "-2147483648"},
        {"2147483648", "-2147483648"},
        {"4294967295", "-1"},
        {"18446744073709551616", "-1"}};
    for (const auto &[written, read] : negativeScreens) {
        const QString display = OnScreen(m_liveDisplay, written);
        const QString named = QStringLiteral("DISPLAY=\"%1\" has no screen %2")
                                  .arg(display, QLatin1StringView(read));
        QTest::addRow("screen %s", written)
            << Settings{{"DISPLAY", display}} << QStringList{named} << "" << false;
    }
    // Debian ships Qt's Wayland plug-in apart from Qt.
    QTest::newRow("compositor answers, no Wayland plug-in")
        << Settings{{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-live"}, {"DISPLAY", dead}}
        << QStringList{"WAYLAND_DISPLAY=\"wayland-live\" answers", "Wayland plug-in", deadSetting}
        << "" << true;
    QTest::newRow("nothing set") << Settings{}
                                 << QStringList{"neither DISPLAY nor WAYLAND_DISPLAY is set"} << ""
                                 << false;
}

void TestMain::unansweringDisplayEndsPlainly()
{
    QFETCH(Settings, settings);
    QFETCH(QStringList, named);
    QFETCH(QString, unnamed);
    QFETCH(bool, withoutWaylandPlugin);

    if (withoutWaylandPlugin) {
        const QString plugin = InstalledWaylandPlugin();
        if (!plugin.isEmpty())
            QSKIP(qPrintable(QStringLiteral("Qt has a Wayland plug-in here (%1)").arg(plugin)));
    }
    const QString home = m_root.filePath(QString::number(++m_runs));
    const QString tmp = home + QStringLiteral("/tmp");
    QVERIFY(QDir().mkpath(tmp));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *chooser : kChoosers)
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
    for (const QString &part : std::as_const(named))
        QVERIFY2(errors.contains(part), qPrintable(part + QStringLiteral(" not in: ") + errors));
    QVERIFY2(unnamed.isEmpty() || !errors.contains(unnamed), qPrintable(errors));
    // Nothing is left behind: no lock file, nothing else.
    QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

void TestMain::openingDisplayIsNotRefused_data()
{
    QTest::addColumn<Settings>("settings");

    QTest::newRow("live X server") << Settings{{"DISPLAY", m_liveDisplay}};
    // Screen 0 as libxcb reads it, each spelling started by Qt here.
    for (const char *zero : {"0", "00", "+0", "-0", "4294967296"})
        QTest::addRow("its screen %s", zero) << Settings{{"DISPLAY", OnScreen(m_liveDisplay, zero)}};
    QTest::newRow("XCB chosen") << Settings{{"QT_QPA_PLATFORM", "XCB"}, {"DISPLAY", m_liveDisplay}};
    QTest::newRow(";xcb; chosen") << Settings{{"QT_QPA_PLATFORM", ";xcb;"}, {"DISPLAY", m_liveDisplay}};
    QTest::newRow(":xcb chosen") << Settings{{"QT_QPA_PLATFORM", ":xcb"}, {"DISPLAY", m_liveDisplay}};
    // Qt looks in the platforms folder of each QT_PLUGIN_PATH entry, and in
    // the QT_QPA_PLATFORM_PLUGIN_PATH folder itself.
    QTest::newRow("Wayland plug-in in QT_PLUGIN_PATH")
        << Settings{{"QT_QPA_PLATFORM", "wayland"},
                    {"WAYLAND_DISPLAY", "wayland-live"},
                    {"QT_PLUGIN_PATH", m_root.filePath(QStringLiteral("none")) + u':' + m_pluginPath}};
    QTest::newRow("Wayland plug-in in QT_QPA_PLATFORM_PLUGIN_PATH")
        << Settings{{"QT_QPA_PLATFORM", "Wayland-EGL"},
                    {"WAYLAND_DISPLAY", "wayland-live"},
                    {"QT_QPA_PLATFORM_PLUGIN_PATH", m_pluginPath + QStringLiteral("/platforms")}};
}

// Called in this process: the program itself would go on to open its window.
void TestMain::openingDisplayIsNotRefused()
{
    QFETCH(Settings, settings);

    QCOMPARE(displayProblem(settings), QString());
}

void TestMain::platformIsReadAsQtReadsIt_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QByteArrayList>("arguments");
    // What the line must name; none where the check leaves the start to Qt.
    QTest::addColumn<QString>("named");

    const QString deadSetting = QStringLiteral("DISPLAY=\"%1\"").arg(m_deadDisplay);
    QTest::newRow("-platform set to nothing")
        << Settings{{"DISPLAY", m_liveDisplay}} << QByteArrayList{"-platform", ""}
        << "-platform \"\" names no platform";
    // Qt's own options take the argument after them, whatever it is.
    QTest::newRow("-qwindowtitle takes -platform")
        << Settings{{"DISPLAY", m_deadDisplay}}
        << QByteArrayList{"-qwindowtitle", "-platform", "offscreen"} << deadSetting;
    QTest::newRow("--geometry takes -platform while xcb is named")
        << Settings{{"DISPLAY", m_deadDisplay}}
        << QByteArrayList{"--geometry", "-platform", "offscreen"} << deadSetting;
    QTest::newRow("-geometry is not Qt's while XCB is named")
        << Settings{{"QT_QPA_PLATFORM", "XCB"}, {"DISPLAY", m_deadDisplay}}
        << QByteArrayList{"-geometry", "-platform", "offscreen"} << QString();
    QTest::newRow("-name takes -display")
        << Settings{{"DISPLAY", m_deadDisplay}}
        << QByteArrayList{"-name", "-display", m_liveDisplay.toLocal8Bit()} << deadSetting;
    // Qt says itself that it has no plug-in for a name.
    QTest::newRow("no plug-in for waylandx")
        << Settings{{"QT_QPA_PLATFORM", "waylandx"}, {"DISPLAY", m_deadDisplay}}
        << QByteArrayList{} << QString();
}

void TestMain::platformIsReadAsQtReadsIt()
{
    QFETCH(Settings, settings);
    QFETCH(QByteArrayList, arguments);
    QFETCH(QString, named);

    const QString problem = displayProblem(settings, arguments);
    if (named.isEmpty())
        QCOMPARE(problem, QString());
    else
        QVERIFY2(problem.contains(named), qPrintable(problem));
}

// The check called in this process, with the settings in its own environment
// for the call.
QString TestMain::displayProblem(const Settings &settings, const QByteArrayList &arguments)
{
    // The choosers are cleared for the call, the runtime folder pointed at the test's.
    QByteArrayList names(std::begin(kChoosers), std::end(kChoosers));
    names << "XDG_RUNTIME_DIR";
    QList<std::pair<QByteArray, QByteArray>> saved;
    for (const QByteArray &name : std::as_const(names)) {
        if (qEnvironmentVariableIsSet(name.constData()))
            saved.append({name, qgetenv(name.constData())});
        qunsetenv(name.constData());
    }
    const auto restore = qScopeGuard([&] {
        for (const QByteArray &name : std::as_const(names))
            qunsetenv(name.constData());
        for (const auto &[name, value] : std::as_const(saved))
            qputenv(name.constData(), value);
    });
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_root.filePath(QStringLiteral("runtime"))));
    for (const auto &[name, value] : settings)
        qputenv(name.toLatin1().constData(), QFile::encodeName(value));

    std::vector<const char *> argv{"quillbeck"};
    for (const QByteArray &argument : arguments)
        argv.push_back(argument.constData());
    argv.push_back(nullptr);
    return QString::fromStdString(
        Platform::DisplayProblem(int(argv.size()) - 1, argv.data()));
}

QTEST_GUILESS_MAIN(TestMain)

#include "tst_main.moc"
