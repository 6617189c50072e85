#pragma once

// A platform for unit tests: records what the program asks of the system and
// lets a test play the system's part (refusals, key state, hotkey messages).

#include "core/platform/iplatform.h"

#include <map>
#include <set>
#include <utility>

namespace Platform {

class FakePlatform final : public IPlatform
{
public:
    // The native event a test hands to native event filters as a hotkey
    // message, with the event type kHotkeyEventType.
    struct HotkeyMessage
    {
        std::uint32_t virtualKey = 0;
        std::uint32_t modifiers = 0;
    };
    static constexpr std::string_view kHotkeyEventType = "fake_hotkey";
    // The system reports a press of a combination: the message goes through
    // the native event filters of the GUI thread's event dispatcher.
    static void deliverHotkey(std::uint32_t virtualKey, std::uint32_t modifiers);

    struct Registration
    {
        std::uint32_t modifiers = 0;
        std::uint32_t virtualKey = 0;
        friend bool operator==(const Registration &, const Registration &) = default;
    };

    bool attachToParentConsole() override { return consoleAttached; }
    bool isAnotherInstanceRunning() override { return anotherInstanceRunning; }
    bool isStdoutAvailable() override { return stdoutAvailable; }

    bool setWindowExcludeFromCapture(NativeWindow window, bool exclude) override;
    bool isWindowExcludedFromCapture(NativeWindow window) const override;
    bool capturesHonourExclusion() const override { return capturesHonourExclusionFlag; };
    void setExcludeDialogsFromCapture(bool exclude) override { excludeDialogs = exclude; }
    bool excludeDialogsFromCapture() const override { return excludeDialogs; }
    bool installDialogHook() override { return dialogHookInstalled = true; }
    void removeDialogHook() override { dialogHookInstalled = false; }

    bool registerHotkey(int id, std::uint32_t modifiers, std::uint32_t virtualKey,
                        std::string &error) override;
    bool unregisterHotkey(int id, std::uint32_t modifiers, std::uint32_t virtualKey,
                          std::string &error) override;
    // A US keyboard layout.
    int keyScan(char16_t character) override;
    bool isKeyDown(std::uint32_t virtualKey) override { return keysDown.count(virtualKey) > 0; }
    bool hotkeyFromNativeEvent(std::string_view eventType, void *message,
                               std::uint32_t &virtualKey, std::uint32_t &modifiers) override;

    // The system's state, for tests to set and read.
    bool consoleAttached = false;
    bool anotherInstanceRunning = false;
    bool stdoutAvailable = true;
    bool excludeDialogs = true;
    bool dialogHookInstalled = false;
    bool refuseCaptureExclusion = false;
    bool capturesHonourExclusionFlag = true;
    // Windows whose capture exclusion the system refuses to change.
    std::set<NativeWindow> refusedCaptureWindows;
    std::map<NativeWindow, bool> captureExcluded;
    int captureExclusionCalls = 0;

    // Registered hotkeys by id.
    std::map<int, Registration> hotkeys;
    // Combinations "another program" holds: registering them fails with the text.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> refusedHotkeys;
    // Unregistration fails with this text when it is not empty.
    std::string unregisterError;
    std::set<std::uint32_t> keysDown;
    int registerCalls = 0;
    int unregisterCalls = 0;
};

} // namespace Platform
