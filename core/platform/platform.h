#pragma once

// The operating-system services of the program, as the rest of the code calls
// them. Each call goes to the current IPlatform: the real one of the system
// the program runs on, or one that a test installs.

#include "core/platform/iplatform.h"

#include <QtGui/qwindowdefs.h>

class QWidget;

namespace Platform {

// The platform in use; the system's own unless a test set another.
IPlatform *Current();
// Makes the platform in use; nullptr goes back to the system's own. The
// caller keeps ownership and keeps it alive while it is in use.
void SetCurrent(IPlatform *platform);

} // namespace Platform

// Attaches to the console of the parent process, if there is one.
bool AttachToParentConsole();
// Claims the single-instance guard for the rest of the process; true when
// another instance already holds it.
bool IsAnotherInstanceRunning();
// Whether standard output can be written to (decides the console log sink).
bool IsStdoutAvailable();
// The process-wide flag the dialog hook gives system dialog boxes.
void SetExcludeDialogsFromCapture(bool exclude);
// Sets a top-level window's capture exclusion; false when the system refuses.
// Pass the winId() of a window (QWidget::isWindow()) only: winId() turns a
// child widget into a native child window.
bool SetWindowExcludeFromCapture(WId window, bool exclude);
bool IsWindowExcludedFromCapture(WId window);
// Whether the system keeps excluded windows out of other programs' captures.
bool CapturesHonourExclusion();

// Keeps system dialog boxes of the GUI thread out of screen captures while it
// exists. May be created before the application object.
class CaptureExclusionHook
{
public:
    CaptureExclusionHook();
    ~CaptureExclusionHook();

    CaptureExclusionHook(const CaptureExclusionHook &) = delete;
    CaptureExclusionHook &operator=(const CaptureExclusionHook &) = delete;

    bool isInstalled() const { return m_installed; }

private:
    bool m_installed = false;
};
