/*
 * Implements IPlatform on Linux with Qt and xcb. A hotkey's Windows virtual key becomes X keysyms
 * and then keycodes of the current keyboard map. Each keycode is grabbed on the root window under
 * the requested modifiers combined with every CapsLock/NumLock variant, and the grab is recorded
 * by id in the private object. hotkeyFromNativeEvent matches root-window key presses against those
 * records. The single-instance guard is an abstract Unix socket kept bound until exit, capture
 * exclusion is only recorded per window, and the dialog hook is an application event filter,
 * deferred to a pre-routine while no application object exists.
 */
#include "core/platform/platform_linux.h"
#include "core/platform/platform_linux_p.h"

#include "core/platform/virtual_keys.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// After Qt: the X11 headers define macros that clash with Qt names.
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace Platform {

namespace {

// The modifier bits a key press is matched on: Shift, Control, Mod1 and Mod4, the bits XModifiers
// produces. The lock bits fall outside this mask, so a press made with CapsLock or NumLock still
// matches.
constexpr std::uint16_t kModifierMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL
                                        | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
// CapsLock and NumLock must not stop a hotkey, so each is grabbed with them too.
constexpr std::array<std::uint16_t, 4> kLockVariants = {
    0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
// The X protocol's BadAccess error code, which registerHotkey turns into a readable message.
constexpr std::uint8_t kBadAccess = 10;

// One row of the mapping between a virtual key and one keysym that produces it.
struct VkKeysym
{
    std::uint32_t vk;
    xcb_keysym_t keysym;
};

// Virtual keys and the keysyms of the keys that produce them. A virtual key
// may have several keys (both Enter keys give VK_RETURN); going from a keysym
// back, the first row wins.
constexpr VkKeysym kKeyTable[] = {
    {Vk::Cancel, XK_Cancel},
    {Vk::Back, XK_BackSpace},
    {Vk::Tab, XK_Tab},
    {Vk::Tab, XK_ISO_Left_Tab},
    {Vk::Clear, XK_Clear},
    {Vk::Return, XK_Return},
    {Vk::Return, XK_KP_Enter},
    {Vk::Pause, XK_Pause},
    {Vk::Capital, XK_Caps_Lock},
    {Vk::Escape, XK_Escape},
    {Vk::ModeChange, XK_Mode_switch},
    {Vk::Space, XK_space},
    {Vk::Prior, XK_Prior},
    {Vk::Next, XK_Next},
    {Vk::End, XK_End},
    {Vk::Home, XK_Home},
    {Vk::Left, XK_Left},
    {Vk::Up, XK_Up},
    {Vk::Right, XK_Right},
    {Vk::Down, XK_Down},
    {Vk::Select, XK_Select},
    {Vk::Print, XK_Print},
    {Vk::Execute, XK_Execute},
    {Vk::Snapshot, XK_Print},
    {Vk::Insert, XK_Insert},
    {Vk::Delete, XK_Delete},
    {Vk::Help, XK_Help},
    {Vk::LWin, XK_Super_L},
    {Vk::RWin, XK_Super_R},
    {Vk::Apps, XK_Menu},
    {Vk::Sleep, XF86XK_Sleep},
    {Vk::Multiply, XK_KP_Multiply},
    {Vk::Add, XK_KP_Add},
    {Vk::Separator, XK_KP_Separator},
    {Vk::Subtract, XK_KP_Subtract},
    {Vk::Decimal, XK_KP_Decimal},
    {Vk::Divide, XK_KP_Divide},
    {Vk::NumLock, XK_Num_Lock},
    {Vk::Scroll, XK_Scroll_Lock},
    {Vk::OemFjMasshou, XK_Massyo},
    {Vk::OemFjTouroku, XK_Touroku},
    {Vk::BrowserForward, XF86XK_Forward},
    {Vk::BrowserRefresh, XF86XK_Refresh},
    {Vk::BrowserStop, XF86XK_Stop},
    {Vk::BrowserSearch, XF86XK_Search},
    {Vk::BrowserFavorites, XF86XK_Favorites},
    {Vk::BrowserHome, XF86XK_HomePage},
    {Vk::VolumeMute, XF86XK_AudioMute},
    {Vk::VolumeDown, XF86XK_AudioLowerVolume},
    {Vk::VolumeUp, XF86XK_AudioRaiseVolume},
    {Vk::MediaNextTrack, XF86XK_AudioNext},
    {Vk::MediaPrevTrack, XF86XK_AudioPrev},
    {Vk::MediaStop, XF86XK_AudioStop},
    {Vk::MediaPlayPause, XF86XK_AudioPlay},
    {Vk::LaunchMail, XF86XK_Mail},
    {Vk::LaunchMediaSelect, XF86XK_AudioMedia},
    {Vk::LaunchApp1, XF86XK_Launch0},
    {Vk::LaunchApp2, XF86XK_Launch1},
    {Vk::Oem1, XK_semicolon},
    {Vk::OemPlus, XK_equal},
    {Vk::OemComma, XK_comma},
    {Vk::OemMinus, XK_minus},
    {Vk::OemPeriod, XK_period},
    {Vk::Oem2, XK_slash},
    {Vk::Oem3, XK_grave},
    {Vk::Oem4, XK_bracketleft},
    {Vk::Oem5, XK_backslash},
    {Vk::Oem6, XK_bracketright},
    {Vk::Oem7, XK_apostrophe},
    {Vk::Oem102, XK_less},
};

// Letters, digits, keypad digits and F1 to F24 are contiguous in both code sets, so they map by
// offset: Vk::KeyA + 2 gives XK_a + 2, the lowercase c. Any other key collects the keysyms of
// every matching kKeyTable row, and the result may be empty.
std::vector<xcb_keysym_t> KeysymsOfVirtualKey(std::uint32_t vk)
{
    if (vk >= Vk::KeyA && vk <= Vk::KeyZ)
        return {XK_a + (vk - Vk::KeyA)};
    if (vk >= Vk::Key0 && vk <= Vk::Key9)
        return {XK_0 + (vk - Vk::Key0)};
    if (vk >= Vk::Numpad0 && vk <= Vk::Numpad9)
        return {XK_KP_0 + (vk - Vk::Numpad0)};
    if (vk >= Vk::F1 && vk <= Vk::F24)
        return {XK_F1 + (vk - Vk::F1)};
    std::vector<xcb_keysym_t> keysyms;
    for (const VkKeysym &row : kKeyTable) {
        if (row.vk == vk)
            keysyms.push_back(row.keysym);
    }
    return keysyms;
}

// Both cases of a letter give the same virtual key. An unknown keysym gives 0, which keyScan
// treats as no result. A keysym in several rows, such as XK_Print, maps to its earlier row
// (Vk::Print, not Vk::Snapshot).
std::uint32_t VirtualKeyOfKeysym(xcb_keysym_t keysym)
{
    if (keysym >= XK_a && keysym <= XK_z)
        return Vk::KeyA + (keysym - XK_a);
    if (keysym >= XK_A && keysym <= XK_Z)
        return Vk::KeyA + (keysym - XK_A);
    if (keysym >= XK_0 && keysym <= XK_9)
        return Vk::Key0 + (keysym - XK_0);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return Vk::Numpad0 + (keysym - XK_KP_0);
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return Vk::F1 + (keysym - XK_F1);
    const auto row = std::find_if(std::begin(kKeyTable), std::end(kKeyTable),
                                  [keysym](const VkKeysym &r) { return r.keysym == keysym; });
    return row != std::end(kKeyTable) ? row->vk : 0;
}

// Translates Mod* flags to X modifier bits: ModControl | ModShift (0x0006) gives Control | Shift.
// Bits other than the four flags are dropped.
std::uint16_t XModifiers(std::uint32_t modifiers)
{
    std::uint16_t mask = 0;
    if (modifiers & ModShift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & ModControl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & ModAlt)
        mask |= XCB_MOD_MASK_1;
    if (modifiers & ModWin)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// Qt's own connection to the X server, or null without X11. Looked up on every
// use: it must never be touched once the application object is gone.
xcb_connection_t *QtConnection()
{
    // Any display platform other than xcb yields null, so callers then report an error or do
    // nothing.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The first screen's root window. Grabs, ungrabs and the key-press check all use it.
xcb_window_t RootWindow(xcb_connection_t *connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// The error text registerHotkey gives when there is no X connection; it names the platform that is
// in use instead.
std::string NoX11Error()
{
    const QString platform = qGuiApp ? QGuiApplication::platformName() : QStringLiteral("none");
    return QStringLiteral("Global hotkeys need an X11 display; the display platform is \"%1\"")
        .arg(platform)
        .toStdString();
}

// The keycodes of the current keyboard mapping that produce any of the keysyms.
std::vector<xcb_keycode_t> KeycodesOf(xcb_connection_t *connection,
                                      const std::vector<xcb_keysym_t> &keysyms)
{
    std::vector<xcb_keycode_t> keycodes;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    if (!symbols)
        return keycodes;
    for (xcb_keysym_t keysym : keysyms) {
        // The library returns a list ended by XCB_NO_SYMBOL, or null when no key has the keysym.
        // The list is freed after each keysym.
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        for (xcb_keycode_t *code = codes; code && *code != XCB_NO_SYMBOL; ++code) {
            // A keycode shared by several keysyms is kept once, so each key is grabbed only once.
            if (std::find(keycodes.begin(), keycodes.end(), *code) == keycodes.end())
                keycodes.push_back(*code);
        }
        std::free(codes);
    }
    xcb_key_symbols_free(symbols);
    return keycodes;
}

// The hook was asked for before the application object existed: the object's
// constructor installs it (see qAddPreRoutine).
LinuxPlatform *g_pendingHookOwner = nullptr;

} // namespace

// Applies the dialog flag to Qt's system dialogs when they are first shown:
// on X11 there is no dialog-creation hook, so the application's events stand in.
class DialogCaptureFilter final : public QObject
{
public:
    // The platform is not owned. The filter is deleted by the LinuxPlatform that created it.
    explicit DialogCaptureFilter(IPlatform *platform)
        : m_platform(platform)
    {
    }

    // Acts only on the first Show of a top-level file, colour or font dialog, and marks the dialog
    // with a dynamic property so later shows skip it. Returning false every time lets the event
    // still reach the widget.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!widget->isWindow() || !IsSystemDialog(widget) || widget->property(kTreated).toBool())
            return false;
        widget->setProperty(kTreated, true);
        // The dialog flag is read at the dialog's first show. Changing the flag later leaves
        // dialogs that were already shown as they were.
        m_platform->setWindowExcludeFromCapture(widget->winId(),
                                                m_platform->excludeDialogsFromCapture());
        return false;
    }

private:
    static constexpr const char *kTreated = "_qb_dialogCaptureTreated";

    static bool IsSystemDialog(QObject *object)
    {
        return qobject_cast<QFileDialog *>(object) || qobject_cast<QColorDialog *>(object)
               || qobject_cast<QFontDialog *>(object);
    }

    IPlatform *m_platform;
};

// Does nothing when a filter already exists or no application object exists yet, so repeated
// installs still add only one filter.
void LinuxPlatformPrivate::installDialogFilter(IPlatform *platform)
{
    if (dialogFilter || !QCoreApplication::instance())
        return;
    dialogFilter = new DialogCaptureFilter(platform);
    QCoreApplication::instance()->installEventFilter(dialogFilter);
}

// Releases each keycode under the grab's mask combined with each lock variant, matching how
// registerHotkey grabbed them, then waits for the server.
void LinuxPlatformPrivate::ungrab(xcb_connection_t *connection, xcb_window_t root, const Grab &grab)
{
    for (xcb_keycode_t keycode : grab.keycodes) {
        for (std::uint16_t variant : kLockVariants)
            xcb_ungrab_key(connection, keycode, root, grab.mask | variant);
    }
    sync(connection);
}

// The reply is fetched and freed only to force the round trip; its content is unused.
void LinuxPlatformPrivate::sync(xcb_connection_t *connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

LinuxPlatform::LinuxPlatform()
    : d(std::make_unique<LinuxPlatformPrivate>())
{
}

// Clears the pending pointer, so the pre-routine cannot reach a destroyed platform.
LinuxPlatform::~LinuxPlatform()
{
    if (g_pendingHookOwner == this)
        g_pendingHookOwner = nullptr;
    delete d->dialogFilter;
}

bool LinuxPlatform::attachToParentConsole()
{
    // A Linux process already writes to the terminal it was started from.
    return false;
}

QByteArray LinuxPlatform::singleInstanceName()
{
    QByteArray name = qgetenv("QB_SINGLE_INSTANCE_NAME");
    return name.isEmpty() ? QByteArrayLiteral("Quillbeck_SingleInstanceMutex") : name;
}

// Once this process holds the guard the answer is false, and the name is not bound a second time.
bool LinuxPlatform::isAnotherInstanceRunning()
{
    if (d->guardFd >= 0)
        return false;
    // A name in the abstract socket namespace: shared by every user of the
    // machine (of its network namespace), whatever their temporary folder, and
    // gone with the process that holds it, even after kill -9. No file is
    // involved, so none can be left behind, pre-created or swapped for a link.
    const QByteArray name = singleInstanceName();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The leading zero byte takes one byte of sun_path, so the name gets the rest. With Linux's
    // 108-byte sun_path, at most 107 bytes of the name are used.
    const std::size_t length = std::min<std::size_t>(name.size(), sizeof(address.sun_path) - 1);
    if (length < std::size_t(name.size()))
        qWarning("The single-instance name is cut to its first %zu bytes", length);
    // sun_path[0] stays zero: the name is the bytes after it, without a terminator.
    std::memcpy(address.sun_path + 1, name.constData(), length);
    // The address length counts only the bytes in use. Abstract names have no terminator, so any
    // extra zero bytes would become part of the name.
    const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);

    // Close-on-exec: a child such as xdg-open must not keep the name alive.
    // The socket never listens, so nobody can connect to it or send it data.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), size) == 0) {
        // Held until the process ends; the kernel lets go of the name then.
        d->guardFd = fd;
        return false;
    }
    // errno is saved before close(), which may overwrite it.
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    // Only EADDRINUSE means another holder. Any other failure is logged and reported as no other
    // instance, so the program still starts.
    if (error == EADDRINUSE)
        return true;
    qWarning("Cannot claim the single-instance name @%s: %s", name.constData(),
             qPrintable(qt_error_string(error)));
    return false;
}

bool LinuxPlatform::isStdoutAvailable()
{
    // F_GETFD fails when descriptor 1 is closed, for example in a process started with no standard
    // output.
    return ::fcntl(STDOUT_FILENO, F_GETFD) != -1;
}

// Fails for a null window or while a test has refusal switched on. Otherwise it only stores the
// request, which isWindowExcludedFromCapture reads back.
bool LinuxPlatform::setWindowExcludeFromCapture(NativeWindow window, bool exclude)
{
    if (d->captureRefused || window == 0)
        return false;
    d->captureExcluded[window] = exclude;
    return true;
}

// A window that was never set counts as not excluded.
bool LinuxPlatform::isWindowExcludedFromCapture(NativeWindow window) const
{
    const auto it = d->captureExcluded.find(window);
    return it != d->captureExcluded.end() && it->second;
}

bool LinuxPlatform::capturesHonourExclusion() const
{
    // X11 lets any client read the whole screen; the flag above only records
    // what was asked.
    return false;
}

void LinuxPlatform::setCaptureExclusionRefused(bool refused)
{
    d->captureRefused = refused;
}

void LinuxPlatform::setExcludeDialogsFromCapture(bool exclude)
{
    d->excludeDialogs = exclude;
}

bool LinuxPlatform::excludeDialogsFromCapture() const
{
    return d->excludeDialogs;
}

// Always returns true, because without an application object the install is deferred. The
// pre-routine is added once per process and runs when the application object is constructed. It
// then installs for whichever platform is pending, if that platform still wants the hook.
bool LinuxPlatform::installDialogHook()
{
    d->dialogHookWanted = true;
    if (QCoreApplication::instance()) {
        d->installDialogFilter(this);
    } else {
        g_pendingHookOwner = this;
        static bool routineAdded = false;
        if (!routineAdded) {
            routineAdded = true;
            qAddPreRoutine([] {
                if (g_pendingHookOwner && g_pendingHookOwner->d->dialogHookWanted)
                    g_pendingHookOwner->d->installDialogFilter(g_pendingHookOwner);
            });
        }
    }
    return true;
}

// Clearing the wish first makes a pending pre-routine do nothing. The QPointer member becomes null
// once the filter is deleted, so a later install can create a new filter.
void LinuxPlatform::removeDialogHook()
{
    d->dialogHookWanted = false;
    if (g_pendingHookOwner == this)
        g_pendingHookOwner = nullptr;
    if (d->dialogFilter) {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(d->dialogFilter);
        delete d->dialogFilter;
    }
}

// Resolves the virtual key to keycodes, then sends every grab as a checked request before checking
// any reply, so the round trips overlap. The grab record is stored under id only when every
// request was granted.
bool LinuxPlatform::registerHotkey(int id, std::uint32_t modifiers, std::uint32_t virtualKey,
                                   std::string &error)
{
    xcb_connection_t *connection = QtConnection();
    if (!connection) {
        error = NoX11Error();
        return false;
    }
    LinuxPlatformPrivate::Grab grab;
    grab.vk = virtualKey;
    grab.modifiers = modifiers;
    grab.mask = XModifiers(modifiers);
    grab.keycodes = KeycodesOf(connection, KeysymsOfVirtualKey(virtualKey));
    if (grab.keycodes.empty()) {
        error = QStringLiteral("No key of the keyboard gives virtual key 0x%1")
                    .arg(QString::number(virtualKey, 16).toUpper().rightJustified(2, QLatin1Char('0')))
                    .toStdString();
        return false;
    }

    const xcb_window_t root = RootWindow(connection);
    struct Request
    {
        xcb_keycode_t keycode;
        std::uint16_t mask;
        xcb_void_cookie_t cookie;
    };
    std::vector<Request> requests;
    // Each keycode is grabbed once per lock variant, so a virtual key found on two keycodes gives
    // eight requests.
    for (xcb_keycode_t keycode : grab.keycodes) {
        for (std::uint16_t variant : kLockVariants) {
            const std::uint16_t mask = grab.mask | variant;
            requests.push_back({keycode, mask,
                                xcb_grab_key_checked(connection, 0, root, mask, keycode,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
        }
    }
    // Keeps the first error code for the message but still checks every cookie. That way each
    // granted grab is known, and each error reply is freed.
    std::uint8_t errorCode = 0;
    std::vector<const Request *> granted;
    for (const Request &request : requests) {
        if (xcb_generic_error_t *reply = xcb_request_check(connection, request.cookie)) {
            if (!errorCode)
                errorCode = reply->error_code;
            std::free(reply);
        } else {
            granted.push_back(&request);
        }
    }
    if (errorCode) {
        // All or nothing: give back the variants that were granted.
        for (const Request *request : granted)
            xcb_ungrab_key(connection, request->keycode, root, request->mask);
        LinuxPlatformPrivate::sync(connection);
        error = errorCode == kBadAccess
                    ? std::string("BadAccess (attempt to access private resource denied)")
                    : "X error " + std::to_string(errorCode);
        return false;
    }
    // Registering under an id that is already in use replaces the earlier record.
    d->grabs[id] = std::move(grab);
    return true;
}

// The modifier and key arguments are not used; the stored record says what to release.
bool LinuxPlatform::unregisterHotkey(int id, std::uint32_t, std::uint32_t, std::string &error)
{
    const auto it = d->grabs.find(id);
    if (it == d->grabs.end()) {
        error = "The hotkey is not registered";
        return false;
    }
    // Without a connection the grabs went with it.
    if (xcb_connection_t *connection = QtConnection())
        LinuxPlatformPrivate::ungrab(connection, RootWindow(connection), it->second);
    d->grabs.erase(it);
    return true;
}

// Returns the virtual key in the low byte, plus 0x100 when Shift is needed. On a layout where '!'
// is Shift+1, the key's unshifted keysym is XK_1, giving Vk::Key1 | 0x100.
int LinuxPlatform::keyScan(char16_t character)
{
    xcb_connection_t *connection = QtConnection();
    if (!connection)
        return -1;
    // Latin-1 characters are their own keysyms; the rest use the Unicode range.
    const xcb_keysym_t keysym = (character >= 0x20 && character <= 0x7E)
                                        || (character >= 0xA0 && character <= 0xFF)
                                    ? xcb_keysym_t(character)
                                    : 0x01000000u | character;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(connection);
    if (!symbols)
        return -1;
    int result = -1;
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    // Only the first keycode that produces the keysym is used.
    if (codes && *codes != XCB_NO_SYMBOL) {
        const xcb_keycode_t keycode = *codes;
        // The virtual key is the key's unshifted meaning; Shift is needed when
        // the character sits in the shifted column.
        const std::uint32_t vk = VirtualKeyOfKeysym(xcb_key_symbols_get_keysym(symbols, keycode, 0));
        const bool shifted = xcb_key_symbols_get_keysym(symbols, keycode, 0) != keysym
                             && xcb_key_symbols_get_keysym(symbols, keycode, 1) == keysym;
        if (vk)
            result = int(vk) | (shifted ? 0x100 : 0);
    }
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return result;
}

// Prefers the keycodes of registered grabs for this virtual key and falls back to the current
// keyboard map. The keymap reply is a 256-bit set holding bit k % 8 of byte k / 8 for keycode k,
// so keycode 38 is bit 6 of byte 4.
bool LinuxPlatform::isKeyDown(std::uint32_t virtualKey)
{
    xcb_connection_t *connection = QtConnection();
    if (!connection)
        return false;
    std::vector<xcb_keycode_t> keycodes;
    for (const auto &[id, grab] : d->grabs) {
        if (grab.vk == virtualKey)
            keycodes.insert(keycodes.end(), grab.keycodes.begin(), grab.keycodes.end());
    }
    if (keycodes.empty())
        keycodes = KeycodesOf(connection, KeysymsOfVirtualKey(virtualKey));
    xcb_query_keymap_reply_t *keymap =
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    if (!keymap)
        return false;
    const bool down = std::any_of(keycodes.begin(), keycodes.end(), [keymap](xcb_keycode_t k) {
        return (keymap->keys[k / 8] >> (k % 8)) & 1;
    });
    std::free(keymap);
    return down;
}

// Matches only key presses delivered to the root window. It compares the modifier state, with lock
// bits removed, to each grab's mask, and reports the virtual key and Mod* flags as they were
// registered.
bool LinuxPlatform::hotkeyFromNativeEvent(std::string_view eventType, void *message,
                                          std::uint32_t &virtualKey, std::uint32_t &modifiers)
{
    if (d->grabs.empty() || eventType != "xcb_generic_event_t" || !message)
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit of response_type marks events another client sent with SendEvent; masking it off
    // accepts those as well.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    xcb_connection_t *connection = QtConnection();
    const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (!connection || press->event != RootWindow(connection))
        return false;
    const std::uint16_t mask = press->state & kModifierMask;
    for (const auto &[id, grab] : d->grabs) {
        if (grab.mask == mask
            && std::find(grab.keycodes.begin(), grab.keycodes.end(), press->detail)
                   != grab.keycodes.end()) {
            virtualKey = grab.vk;
            modifiers = grab.modifiers;
            return true;
        }
    }
    return false;
}

} // namespace Platform
