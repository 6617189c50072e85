#include "core/platform/display_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStringList>

#include <xcb/xcb.h>

namespace Platform {

namespace {

constexpr std::string_view kAdvice = " Start it from a desktop session (or under Xvfb).";

std::string Environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : std::string();
}

// A value quoted for the message, which stays one line whatever it holds.
std::string Quoted(std::string_view value)
{
    std::string text = "\"";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    return text + '"';
}

std::vector<std::string> Split(const std::string &list, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = list.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(list.substr(start, end - start));
    parts.push_back(list.substr(start));
    return parts;
}

std::string Lowered(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// What Qt reads from the command line before choosing a platform.
struct CommandLine
{
    // Set by -platform, even to nothing: Qt then reads no other setting.
    std::optional<std::string> platform;
    std::string display;
    std::string pluginPath;
};

// The platform list Qt starts from: its own choice unless told otherwise.
std::string DefaultPlatforms()
{
    const std::string chosen = Environment("QT_QPA_PLATFORM");
    if (!chosen.empty())
        return chosen;
    if (!Environment("WAYLAND_DISPLAY").empty() || Environment("XDG_SESSION_TYPE") == "wayland")
        return "wayland;xcb";
    return "xcb";
}

// Takes "--name" for "-name", as Qt does.
std::string_view OptionName(std::string_view arg)
{
    if (arg.starts_with("--"))
        arg.remove_prefix(1);
    return arg;
}

// QGuiApplication takes its options first, each with the argument after it;
// -geometry, -title and -icon only while the platform named so far starts with
// "xcb". The xcb plug-in then reads -display from what is left, where -name and
// -visual take an argument too.
CommandLine QtOptions(int argc, const char *const *argv)
{
    constexpr std::string_view kGuiOptions[] = {"-platformpluginpath", "-platform",
                                                "-platformtheme",      "-qwindowgeometry",
                                                "-qwindowtitle",       "-qwindowicon"};
    constexpr std::string_view kXcbDefaultOptions[] = {"-geometry", "-title", "-icon"};
    const auto among = [](std::string_view name, const auto &names) {
        return std::find(std::begin(names), std::end(names), name) != std::end(names);
    };

    CommandLine options;
    const std::string defaults = DefaultPlatforms();
    std::vector<std::string_view> left;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const std::string_view name = OptionName(arg);
        const bool xcbNamed = (options.platform ? *options.platform : defaults).starts_with("xcb");
        if (!arg.starts_with('-')
            || !(among(name, kGuiOptions) || (xcbNamed && among(name, kXcbDefaultOptions)))) {
            left.push_back(arg);
        } else if (++i < argc) {
            if (name == "-platform")
                options.platform = argv[i];
            else if (name == "-platformpluginpath")
                options.pluginPath = argv[i];
        }
    }
    for (std::size_t i = 0; i + 1 < left.size(); ++i) {
        const std::string_view name = OptionName(left[i]);
        if (name == "-display")
            options.display = left[i + 1];
        if (name == "-display" || name == "-name" || name == "-visual")
            ++i;
    }
    return options;
}

// The setting that names Qt's platforms, for the message; -platform wins.
std::string PlatformSetting(const CommandLine &options)
{
    if (options.platform)
        return "-platform " + Quoted(*options.platform);
    return "QT_QPA_PLATFORM=" + Quoted(Environment("QT_QPA_PLATFORM"));
}

// The platforms Qt 6 tries, in its order, until one starts. Qt skips empty
// items, and an item is "name:argument:argument" where empty parts are skipped
// too, the name included (":xcb" is xcb). Names are lower-cased; lowering only
// ASCII letters is enough, as no other letter lowers into the names compared.
std::vector<std::string> QtPlatforms(const CommandLine &options)
{
    std::vector<std::string> platforms;
    for (const std::string &item : Split(options.platform.value_or(DefaultPlatforms()), ';')) {
        for (std::string &part : Split(item, ':')) {
            if (!part.empty()) {
                platforms.push_back(Lowered(std::move(part)));
                break;
            }
        }
    }
    return platforms;
}

// The names Qt's Wayland plug-ins answer to (Debian's qt6-wayland); any other
// name starting with "wayland" has no plug-in, and Qt says so itself.
bool IsWaylandPlatform(std::string_view platform)
{
    return platform == "wayland" || platform == "wayland-egl";
}

std::string XServerProblem(const CommandLine &options)
{
    const bool fromOption = !options.display.empty();
    const std::string name = fromOption ? options.display : Environment("DISPLAY");
    const std::string setting = fromOption ? "-display " + Quoted(name) : "DISPLAY=" + Quoted(name);
    if (name.empty())
        return "DISPLAY is not set";
    // Asked for the screen as Qt's xcb plug-in asks, libxcb checks it, but
    // only against the top: it reads the number as unsigned and hands it back
    // as an int, so ".-1" and ".4294967295" come back as -1, which it lets
    // through and on which Qt crashes.
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(name.c_str(), &screen);
    const int error = xcb_connection_has_error(connection);
    const int screens = error ? 0 : xcb_setup_roots_length(xcb_get_setup(connection));
    xcb_disconnect(connection);
    switch (error) {
    case 0:
        if (screen >= 0 && screen < screens)
            return {};
        [[fallthrough]];
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "the X server of " + setting + " has no screen " + std::to_string(screen);
    case XCB_CONN_ERROR:
        return "the X server of " + setting
               + " does not answer (no server there, or it does not let this user in)";
    case XCB_CONN_CLOSED_PARSE_ERR:
        return setting + " is not an X display name";
    default:
        return "the X server of " + setting + " does not answer (connection error "
               + std::to_string(error) + ")";
    }
}

// The setting that names the compositor, for the message.
std::string CompositorSetting()
{
    const std::string socket = Environment("WAYLAND_SOCKET");
    if (!socket.empty())
        return "WAYLAND_SOCKET=" + Quoted(socket);
    const std::string set = Environment("WAYLAND_DISPLAY");
    return set.empty() ? "WAYLAND_DISPLAY's default " + Quoted("wayland-0")
                       : "WAYLAND_DISPLAY=" + Quoted(set);
}

// Connects to the compositor's socket as the Wayland client library would.
std::string CompositorProblem()
{
    // A socket handed down by the parent is used as it is.
    if (!Environment("WAYLAND_SOCKET").empty())
        return {};
    const std::string set = Environment("WAYLAND_DISPLAY");
    const std::string name = set.empty() ? "wayland-0" : set;
    const std::string setting = CompositorSetting();
    std::string path = name;
    if (name.front() != '/') {
        const std::string runtime = Environment("XDG_RUNTIME_DIR");
        if (runtime.empty() || runtime.front() != '/')
            return "no Wayland compositor can be found for " + setting
                   + ": XDG_RUNTIME_DIR is not set to a folder";
        path = runtime + '/' + name;
    }
    const std::string failure = "no Wayland compositor answers at " + setting + " (" + Quoted(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return failure + ": the path is too long)";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return failure + ": " + std::strerror(errno) + ")";
    const int result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int error = errno;
    ::close(fd);
    // A full backlog (EAGAIN) still means a compositor is there.
    if (result == 0 || error == EAGAIN || error == EINPROGRESS)
        return {};
    return failure + ": " + std::strerror(error) + ")";
}

// The program's own folder, which Qt adds to its plug-in paths.
QString ProgramFolder()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// The folders Qt loads a platform plug-in from: the one it is pointed at, and
// the platforms/ folder of each of its library paths.
QStringList PlatformPluginFolders(const CommandLine &options)
{
    const QString pointed = options.pluginPath.empty()
                                ? qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH")
                                : QFile::decodeName(options.pluginPath.c_str());
    QStringList libraryPaths =
        qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    libraryPaths << QLibraryInfo::path(QLibraryInfo::PluginsPath) << ProgramFolder();
    QStringList folders;
    if (!pointed.isEmpty()) {
        folders << pointed;
        libraryPaths << pointed;
    }
    for (const QString &path : std::as_const(libraryPaths))
        folders << path + QStringLiteral("/platforms");
    return folders;
}

// Qt picks a plug-in by the keys inside it, not by its file name. Every
// Wayland one it ships is named after Wayland (libqwayland-generic.so for
// "wayland", libqwayland-egl.so for "wayland-egl"), so any such file counts,
// whichever variant is asked for: a display that opens is never refused.
bool WaylandPluginInstalled(const CommandLine &options)
{
    const QStringList pattern{QStringLiteral("*wayland*")};
    for (const QString &folder : PlatformPluginFolders(options)) {
        if (!QDir(folder).entryList(pattern, QDir::Files).isEmpty())
            return true;
    }
    return false;
}

// Debian ships Qt's Wayland plug-in apart from Qt, so a compositor that
// answers is not enough.
std::string WaylandProblem(const CommandLine &options)
{
    std::string problem = CompositorProblem();
    if (problem.empty() && !WaylandPluginInstalled(options))
        problem = "the Wayland compositor of " + CompositorSetting()
                  + " answers, but Qt's Wayland plug-in is not installed (on Debian, the "
                    "package qt6-wayland)";
    return problem;
}

} // namespace

std::string DisplayProblem(int argc, const char *const *argv)
{
    const CommandLine options = QtOptions(argc, argv);
    if (!options.platform && Environment("QT_QPA_PLATFORM").empty()
        && Environment("DISPLAY").empty() && Environment("WAYLAND_DISPLAY").empty()) {
        return "Quillbeck needs a graphical display, and none was found: neither DISPLAY nor "
               "WAYLAND_DISPLAY is set."
               + std::string(kAdvice);
    }
    const std::vector<std::string> platforms = QtPlatforms(options);
    if (platforms.empty())
        return "Quillbeck cannot open its display: " + PlatformSetting(options)
               + " names no platform." + std::string(kAdvice);
    std::string problems;
    for (const std::string &platform : platforms) {
        std::string problem;
        if (platform == "xcb")
            problem = XServerProblem(options);
        else if (IsWaylandPlatform(platform))
            problem = WaylandProblem(options);
        // Any other platform (offscreen, vnc, eglfs...) answers for itself,
        // and so does Qt for a name it has no plug-in for.
        if (problem.empty())
            return {};
        // "xcb;XCB" is tried twice but said once.
        if (problems.find(problem) == std::string::npos)
            problems += (problems.empty() ? "" : ", and ") + problem;
    }
    return "Quillbeck cannot open its display: " + problems + '.' + std::string(kAdvice);
}

} // namespace Platform
