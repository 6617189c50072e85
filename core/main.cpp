#include "core/common/allocator.h"
#include "core/launcher.h"
#include "core/platform/platform.h"

#include <QApplication>
#include <QDebug>

#include <cstdio>
#include <cstdlib>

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
    KeepFreedMemoryForReuse();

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
