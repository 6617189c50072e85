#include "core/common/allocator.h"
#include "core/launcher.h"
#include "core/platform/display_check.h"
#include "core/platform/platform.h"

#include <QApplication>
#include <QDebug>

#include <cstdio>
#include <string>

int main(int argc, char *argv[])
{
    KeepFreedMemoryForReuse();

    AttachToParentConsole();
    // Before the guard: a start that cannot show anything holds nothing,
    // not even for a moment, against a start that can.
    const std::string displayProblem = Platform::DisplayProblem(argc, argv);
    if (!displayProblem.empty()) {
        std::fprintf(stderr, "%s\n", displayProblem.c_str());
        return 2;
    }
    if (IsAnotherInstanceRunning()) {
        qCritical() << "App is already running, closing";
        return 1;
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
