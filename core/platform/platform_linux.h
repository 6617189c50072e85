#pragma once

// The Linux implementation. Single instance, standard output and global
// hotkeys (X11) are real; capture exclusion has no X11 equivalent and is only
// recorded per window; the dialog hook is an application event filter.

#include "core/platform/iplatform.h"

#include <QByteArray>

#include <memory>

namespace Platform {

class LinuxPlatformPrivate;

class LinuxPlatform final : public IPlatform
{
public:
    LinuxPlatform();
    ~LinuxPlatform() override;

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

    // The abstract socket name that stands for the single-instance mutex:
    // "Quillbeck_SingleInstanceMutex", or QB_SINGLE_INSTANCE_NAME when set
    // (tests give each run its own, so they never meet a running program).
    static QByteArray singleInstanceName();
    // Lets tests see how callers handle a refused capture exclusion.
    void setCaptureExclusionRefused(bool refused);

private:
    std::unique_ptr<LinuxPlatformPrivate> d;
};

} // namespace Platform
