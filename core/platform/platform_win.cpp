/*
 * Implements IPlatform with Win32 calls, most methods mapping to a single system function. Capture
 * exclusion uses window display affinity. The dialog hook is a WH_CALLWNDPROC hook on the calling
 * thread that applies the process-wide flag to each dialog when it receives WM_INITDIALOG. Hotkeys
 * are registered without a window, so their WM_HOTKEY messages arrive in the thread's queue and
 * are read back through hotkeyFromNativeEvent.
 */
#include "core/platform/platform_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>

#ifndef WDA_EXCLUDEFROMCAPTURE
// Defined here for headers that do not provide the value.
#define WDA_EXCLUDEFROMCAPTURE 0x00000011
#endif

namespace Platform {

namespace {

// Read only by the hook procedure, on the GUI thread.
bool g_excludeDialogs = true;
HHOOK g_dialogHook = nullptr;

// Only non-negative codes are acted on, and every call forwards to the next hook so other hooks on
// the thread keep working.
LRESULT CALLBACK DialogCaptureHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code >= 0) {
        const auto *message = reinterpret_cast<const CWPSTRUCT *>(lParam);
        if (message && message->message == WM_INITDIALOG)
            SetWindowDisplayAffinity(message->hwnd,
                                     g_excludeDialogs ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE);
    }
    return CallNextHookEx(g_dialogHook, code, wParam, lParam);
}

} // namespace

// Converts the system's text for an error code to UTF-8, with one call to measure and a second to
// fill. The result is empty when the code has no text or the conversion fails.
std::string SystemErrorText(DWORD code)
{
    LPWSTR buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length),
                                             nullptr, 0, nullptr, nullptr);
        if (size > 0) {
            text.resize(static_cast<size_t>(size));
            WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), size,
                                nullptr, nullptr);
        }
    }
    if (buffer)
        LocalFree(buffer);
    return text;
}

// Stops at the first failing step, leaving any streams already reopened as they are.
bool WindowsPlatform::attachToParentConsole()
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    FILE *stream = nullptr;
    if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0)
        return false;
    if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0)
        return false;
    return freopen_s(&stream, "CONIN$", "r", stdin) == 0;
}

bool WindowsPlatform::isAnotherInstanceRunning()
{
    // Held, owned, until the process exits; the system releases it then.
    CreateMutexW(nullptr, TRUE, L"Global\\Quillbeck_SingleInstanceMutex");
    return GetLastError() == ERROR_ALREADY_EXISTS;
}

// _fileno gives a negative value when stdout has no underlying stream, as in a GUI process without
// a console.
bool WindowsPlatform::isStdoutAvailable()
{
    return _fileno(stdout) >= 0;
}

bool WindowsPlatform::setWindowExcludeFromCapture(NativeWindow window, bool exclude)
{
    return SetWindowDisplayAffinity(reinterpret_cast<HWND>(window),
                                    exclude ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE) != FALSE;
}

bool WindowsPlatform::isWindowExcludedFromCapture(NativeWindow window) const
{
    DWORD affinity = WDA_NONE;
    return GetWindowDisplayAffinity(reinterpret_cast<HWND>(window), &affinity)
           && affinity == WDA_EXCLUDEFROMCAPTURE;
}

bool WindowsPlatform::capturesHonourExclusion() const
{
    return true;
}

void WindowsPlatform::setExcludeDialogsFromCapture(bool exclude)
{
    g_excludeDialogs = exclude;
}

bool WindowsPlatform::excludeDialogsFromCapture() const
{
    return g_excludeDialogs;
}

// Installs at most one hook; later calls only report whether one is present.
bool WindowsPlatform::installDialogHook()
{
    if (!g_dialogHook)
        g_dialogHook = SetWindowsHookExW(WH_CALLWNDPROC, DialogCaptureHookProc, nullptr,
                                         GetCurrentThreadId());
    return g_dialogHook != nullptr;
}

void WindowsPlatform::removeDialogHook()
{
    if (g_dialogHook) {
        UnhookWindowsHookEx(g_dialogHook);
        g_dialogHook = nullptr;
    }
}

bool WindowsPlatform::registerHotkey(int id, std::uint32_t modifiers, std::uint32_t virtualKey,
                                     std::string &error)
{
    if (RegisterHotKey(nullptr, id, modifiers, virtualKey))
        return true;
    error = SystemErrorText(GetLastError());
    return false;
}

bool WindowsPlatform::unregisterHotkey(int id, std::uint32_t, std::uint32_t, std::string &error)
{
    if (UnregisterHotKey(nullptr, id))
        return true;
    error = SystemErrorText(GetLastError());
    return false;
}

int WindowsPlatform::keyScan(char16_t character)
{
    return VkKeyScanW(static_cast<WCHAR>(character));
}

// The high bit of the result is set while the key is down.
bool WindowsPlatform::isKeyDown(std::uint32_t virtualKey)
{
    return (GetAsyncKeyState(static_cast<int>(virtualKey)) & 0x8000) != 0;
}

bool WindowsPlatform::hotkeyFromNativeEvent(std::string_view, void *message,
                                            std::uint32_t &virtualKey, std::uint32_t &modifiers)
{
    // Every native event of the GUI thread is a MSG on Windows.
    const auto *msg = static_cast<const MSG *>(message);
    if (!msg || msg->message != WM_HOTKEY)
        return false;
    // WM_HOTKEY's lParam carries the Mod* flags in its low word and the virtual key in its high
    // word.
    virtualKey = HIWORD(msg->lParam);
    modifiers = LOWORD(msg->lParam);
    return true;
}

} // namespace Platform
