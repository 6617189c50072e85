#include "core/widgets/private/system_menu.h"

namespace {

// The values of <windows.h>, so that the decision builds everywhere.
constexpr quint32 kWmContextMenu = 0x007B;
constexpr quint32 kWmNcRButtonUp = 0x00A5;
constexpr quint32 kWmSysChar = 0x0106;
constexpr quint32 kWmSysCommand = 0x0112;
constexpr quintptr kScMouseMenu = 0xF090;
// The low four bits of a system command are used by the system.
constexpr quintptr kSysCommandMask = 0xFFF0;

} // namespace

bool OpensSystemMenu(const NativeWindowMessage &message)
{
    switch (message.message) {
    case kWmSysCommand:
        return (message.wParam & kSysCommandMask) == kScMouseMenu;
    case kWmContextMenu:
    case kWmNcRButtonUp:
    case kWmSysChar:
        return true;
    default:
        return false;
    }
}
