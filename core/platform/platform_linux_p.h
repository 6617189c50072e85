// Private to LinuxPlatform: for platform_linux.cpp and tst_platform only.
#pragma once

#include "core/platform/platform_linux.h"

#include <QPointer>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <xcb/xcb.h>

namespace Platform {

class DialogCaptureFilter;

class LinuxPlatformPrivate
{
public:
    struct Grab
    {
        std::uint32_t vk = 0;
        std::uint32_t modifiers = 0;
        std::uint16_t mask = 0;
        std::vector<xcb_keycode_t> keycodes;
    };

    int guardFd = -1;
    bool excludeDialogs = true;
    bool captureRefused = false;
    std::unordered_map<NativeWindow, bool> captureExcluded;
    QPointer<DialogCaptureFilter> dialogFilter;
    bool dialogHookWanted = false;
    std::unordered_map<int, Grab> grabs;

    void installDialogFilter(IPlatform *platform);
    static void ungrab(xcb_connection_t *connection, xcb_window_t root, const Grab &grab);
    // A round trip, so that a combination given back is free for other
    // clients as soon as the call returns.
    static void sync(xcb_connection_t *connection);
};

} // namespace Platform
