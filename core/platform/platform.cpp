/*
 * Routes the free functions the rest of the program calls to whichever IPlatform is current. That
 * is a platform a test installed in an atomic pointer, or else a function-local static of the
 * build's system class, created on first use. CaptureExclusionHook installs the dialog hook in its
 * constructor and removes it in its destructor, but only when the install succeeded.
 */
#include "core/platform/platform.h"

#include <QtGlobal>

#include <atomic>

#ifdef Q_OS_WIN
#include "core/platform/platform_win.h"
#else
#include "core/platform/platform_linux.h"
#endif

namespace Platform {

namespace {

// Null means the system platform. The release store in SetCurrent pairs with the acquire load in
// Current, so a platform set on one thread is fully visible to another thread that reads the
// pointer.
std::atomic<IPlatform *> g_current = nullptr;

IPlatform *SystemPlatform()
{
#ifdef Q_OS_WIN
    static WindowsPlatform platform;
#else
    static LinuxPlatform platform;
#endif
    return &platform;
}

} // namespace

IPlatform *Current()
{
    IPlatform *platform = g_current.load(std::memory_order_acquire);
    return platform ? platform : SystemPlatform();
}

void SetCurrent(IPlatform *platform)
{
    g_current.store(platform, std::memory_order_release);
}

} // namespace Platform

bool AttachToParentConsole()
{
    return Platform::Current()->attachToParentConsole();
}

bool IsAnotherInstanceRunning()
{
    return Platform::Current()->isAnotherInstanceRunning();
}

bool IsStdoutAvailable()
{
    return Platform::Current()->isStdoutAvailable();
}

void SetExcludeDialogsFromCapture(bool exclude)
{
    Platform::Current()->setExcludeDialogsFromCapture(exclude);
}

bool SetWindowExcludeFromCapture(WId window, bool exclude)
{
    return Platform::Current()->setWindowExcludeFromCapture(window, exclude);
}

bool IsWindowExcludedFromCapture(WId window)
{
    return Platform::Current()->isWindowExcludedFromCapture(window);
}

bool CapturesHonourExclusion()
{
    return Platform::Current()->capturesHonourExclusion();
}

CaptureExclusionHook::CaptureExclusionHook()
    : m_installed(Platform::Current()->installDialogHook())
{
}

CaptureExclusionHook::~CaptureExclusionHook()
{
    if (m_installed)
        Platform::Current()->removeDialogHook();
}
