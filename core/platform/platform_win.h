#pragma once

// The Windows implementation: the real Win32 calls. Free of Qt on purpose.

#include "core/platform/iplatform.h"

#include <string>

namespace Platform {

// The system's text for an error code (a DWORD), as UTF-8; empty when it has none.
std::string SystemErrorText(unsigned long code);

class WindowsPlatform final : public IPlatform
{
public:
    bool attachToParentConsole() override;
    bool isAnotherInstanceRunning() override;
    bool isStdoutAvailable() override;

    bool setWindowExcludeFromCapture(NativeWindow window, bool exclude) override;
    bool isWindowExcludedFromCapture(NativeWindow window) const override;
    bool capturesHonourExclusion() const override;
    void setExcludeDialogsFromCapture(bool exclude) override;
    bool excludeDialogsFromCapture() const override;
    bool installDialogHook() override;
    void removeDialogHook() override;

    bool registerHotkey(int id, std::uint32_t modifiers, std::uint32_t virtualKey,
                        std::string &error) override;
    bool unregisterHotkey(int id, std::uint32_t modifiers, std::uint32_t virtualKey,
                          std::string &error) override;
    int keyScan(char16_t character) override;
    bool isKeyDown(std::uint32_t virtualKey) override;
    bool hotkeyFromNativeEvent(std::string_view eventType, void *message,
                               std::uint32_t &virtualKey, std::uint32_t &modifiers) override;
};

} // namespace Platform
