#include "core/launcher.h"
#include "core/platform/platform.h"

#include <QApplication>
#include <QDebug>

#include <cstdio>
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Without a display the application object would abort with a message about
// the platform plug-in; say plainly what is missing instead.
bool HasDisplay()
{
#ifdef Q_OS_LINUX
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    return platformChosen || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;
#endif
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef __GLIBC__
    // Request bodies carry screenshots of many megabytes. By default glibc
    // maps each such buffer afresh and returns it on free, so every request
    // pays for faulting in its memory again; keep freed memory for reuse.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif

    AttachToParentConsole();
    if (IsAnotherInstanceRunning()) {
        qCritical() << "App is already running, closing";
        return 1;
    }
    if (!HasDisplay()) {
        std::fputs("Quillbeck needs a graphical display, and none was found: neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set. Start it from a desktop session (or under Xvfb).\n",
                   stderr);
        return 2;
    }

    CaptureExclusionHook hook;
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setApplicationName(QStringLiteral("Quillbeck"));
        Launcher launcher;
        status = QApplication::exec();
    }
    return status;
}
