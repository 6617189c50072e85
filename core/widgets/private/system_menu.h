#pragma once

#include <QtGlobal>

// A native window message of Windows, as far as the settings dialog reads it.
struct NativeWindowMessage
{
    quint32 message = 0;
    quintptr wParam = 0;
};

// True for the messages that would open a window's system menu: a mouse
// click on the window icon, a context-menu request, a right-button release
// on the frame and a system character (Alt with a key). The settings dialog
// swallows them.
bool OpensSystemMenu(const NativeWindowMessage &message);
