#pragma once

// The operating-system services the program relies on, behind one interface.
// Kept free of Qt so that the Windows implementation builds without it.

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// A native window handle (HWND on Windows, an X11 window id on Linux).
using NativeWindow = std::uintptr_t;

// Hotkey modifier flags, as RegisterHotKey takes them.
inline constexpr std::uint32_t ModAlt = 0x0001;
inline constexpr std::uint32_t ModControl = 0x0002;
inline constexpr std::uint32_t ModShift = 0x0004;
inline constexpr std::uint32_t ModWin = 0x0008;

class IPlatform
{
public:
    virtual ~IPlatform() = default;

    // Console and process.

    // Attaches to the console of the parent process and reopens the standard
    // streams on it; true only if every step succeeded.
    virtual bool attachToParentConsole() = 0;
    // Claims the machine-wide single-instance guard and keeps it until the
    // process exits; true when another process already holds it.
    virtual bool isAnotherInstanceRunning() = 0;
    // True when standard output has a usable file descriptor.
    virtual bool isStdoutAvailable() = 0;

    // Capture exclusion.

    // Keeps a top-level window out of (or lets it back into) screen captures.
    virtual bool setWindowExcludeFromCapture(NativeWindow window, bool exclude) = 0;
    virtual bool isWindowExcludedFromCapture(NativeWindow window) const = 0;
    // Whether other programs' captures honour the exclusion at all. Where they
    // do not, a window is kept out of a picture only by hiding it.
    virtual bool capturesHonourExclusion() const = 0;
    // The process-wide flag that the dialog hook applies to system dialogs.
    virtual void setExcludeDialogsFromCapture(bool exclude) = 0;
    virtual bool excludeDialogsFromCapture() const = 0;
    // The hook that gives every system dialog box of the GUI thread the
    // dialog flag's exclusion when it is created.
    virtual bool installDialogHook() = 0;
    virtual void removeDialogHook() = 0;

    // Global hotkeys, in the Windows key model: virtual-key codes and the
    // Mod* flags above. Implementations for other systems translate.

    // Registers a system-wide hotkey under an id; on failure fills error
    // with the system's text (possibly empty).
    virtual bool registerHotkey(int id, std::uint32_t modifiers, std::uint32_t virtualKey,
                                std::string &error) = 0;
    virtual bool unregisterHotkey(int id, std::uint32_t modifiers, std::uint32_t virtualKey,
                                  std::string &error) = 0;
    // The virtual key (low byte) and shift state (high byte) that produce a
    // character under the current keyboard layout, or -1.
    virtual int keyScan(char16_t character) = 0;
    // Whether a virtual key is held down right now.
    virtual bool isKeyDown(std::uint32_t virtualKey) = 0;
    // Recognises the hotkey message of a registered combination among the
    // native events of the GUI thread.
    virtual bool hotkeyFromNativeEvent(std::string_view eventType, void *message,
                                       std::uint32_t &virtualKey, std::uint32_t &modifiers) = 0;
};

} // namespace Platform
