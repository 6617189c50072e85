/*
 * Implements the back end in the Windows key model on top of a platform layer. Qt keys become
 * virtual keys through the keyboard layout or a fixed table, and Qt modifiers become hotkey flags.
 * Register and unregister requests go to the platform under an id derived from the shortcut. The
 * native event filter recognises hotkey messages. While hotkeys are active, it emits activation
 * and polls the key state every 50 ms to report the release. While paused, it replays the
 * combination to the focused window as key events.
 */
#include "core/hotkey/global_hotkey_p.h"

#include "core/platform/platform.h"
#include "core/platform/virtual_keys.h"

#include <QGlobalStatic>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace {

struct KeyRow
{
    Qt::Key qtKey;
    quint32 vk;
};

// Qt keys and the virtual keys they register as. Conversions in both
// directions take the first matching row, so VK_TAB comes back as Key_Tab and
// VK_RETURN as Key_Return. Key_Print shares VK_PRINT with Key_Printer.
constexpr KeyRow kKeyTable[] = {
    {Qt::Key_Escape, Vk::Escape},
    {Qt::Key_Tab, Vk::Tab},
    {Qt::Key_Backtab, Vk::Tab},
    {Qt::Key_Backspace, Vk::Back},
    {Qt::Key_Return, Vk::Return},
    {Qt::Key_Enter, Vk::Return},
    {Qt::Key_Insert, Vk::Insert},
    {Qt::Key_Delete, Vk::Delete},
    {Qt::Key_Pause, Vk::Pause},
    {Qt::Key_Print, Vk::Print},
    {Qt::Key_Clear, Vk::Clear},
    {Qt::Key_Home, Vk::Home},
    {Qt::Key_End, Vk::End},
    {Qt::Key_Left, Vk::Left},
    {Qt::Key_Up, Vk::Up},
    {Qt::Key_Right, Vk::Right},
    {Qt::Key_Down, Vk::Down},
    {Qt::Key_PageUp, Vk::Prior},
    {Qt::Key_PageDown, Vk::Next},
    {Qt::Key_CapsLock, Vk::Capital},
    {Qt::Key_NumLock, Vk::NumLock},
    {Qt::Key_ScrollLock, Vk::Scroll},
    {Qt::Key_F1, Vk::F1 + 0},
    {Qt::Key_F2, Vk::F1 + 1},
    {Qt::Key_F3, Vk::F1 + 2},
    {Qt::Key_F4, Vk::F1 + 3},
    {Qt::Key_F5, Vk::F1 + 4},
    {Qt::Key_F6, Vk::F1 + 5},
    {Qt::Key_F7, Vk::F1 + 6},
    {Qt::Key_F8, Vk::F1 + 7},
    {Qt::Key_F9, Vk::F1 + 8},
    {Qt::Key_F10, Vk::F1 + 9},
    {Qt::Key_F11, Vk::F1 + 10},
    {Qt::Key_F12, Vk::F1 + 11},
    {Qt::Key_F13, Vk::F1 + 12},
    {Qt::Key_F14, Vk::F1 + 13},
    {Qt::Key_F15, Vk::F1 + 14},
    {Qt::Key_F16, Vk::F1 + 15},
    {Qt::Key_F17, Vk::F1 + 16},
    {Qt::Key_F18, Vk::F1 + 17},
    {Qt::Key_F19, Vk::F1 + 18},
    {Qt::Key_F20, Vk::F1 + 19},
    {Qt::Key_F21, Vk::F1 + 20},
    {Qt::Key_F22, Vk::F1 + 21},
    {Qt::Key_F23, Vk::F1 + 22},
    {Qt::Key_F24, Vk::F1 + 23},
    {Qt::Key_Menu, Vk::Apps},
    {Qt::Key_Help, Vk::Help},
    {Qt::Key_MediaNext, Vk::MediaNextTrack},
    {Qt::Key_MediaPrevious, Vk::MediaPrevTrack},
    {Qt::Key_MediaPlay, Vk::MediaPlayPause},
    {Qt::Key_MediaStop, Vk::MediaStop},
    {Qt::Key_VolumeDown, Vk::VolumeDown},
    {Qt::Key_VolumeUp, Vk::VolumeUp},
    {Qt::Key_VolumeMute, Vk::VolumeMute},
    {Qt::Key_Mode_switch, Vk::ModeChange},
    {Qt::Key_Select, Vk::Select},
    {Qt::Key_Printer, Vk::Print},
    {Qt::Key_Execute, Vk::Execute},
    {Qt::Key_Sleep, Vk::Sleep},
    {Qt::Key_Period, Vk::Decimal},
    {Qt::Key_Play, Vk::Play},
    {Qt::Key_Cancel, Vk::Cancel},
    {Qt::Key_Forward, Vk::BrowserForward},
    {Qt::Key_Refresh, Vk::BrowserRefresh},
    {Qt::Key_Stop, Vk::BrowserStop},
    {Qt::Key_Search, Vk::BrowserSearch},
    {Qt::Key_Favorites, Vk::BrowserFavorites},
    {Qt::Key_HomePage, Vk::BrowserHome},
    {Qt::Key_LaunchMail, Vk::LaunchMail},
    {Qt::Key_LaunchMedia, Vk::LaunchMediaSelect},
    {Qt::Key_Launch0, Vk::LaunchApp1},
    {Qt::Key_Launch1, Vk::LaunchApp2},
    {Qt::Key_Massyo, Vk::OemFjMasshou},
    {Qt::Key_Touroku, Vk::OemFjTouroku},
};
// Adding or removing a row means updating this count.
static_assert(std::size(kKeyTable) == 75);

// Qt modifiers and the hotkey flags they register as; other bits are ignored.
constexpr std::pair<Qt::KeyboardModifier, quint32> kModifierTable[] = {
    {Qt::ShiftModifier, Platform::ModShift},
    {Qt::ControlModifier, Platform::ModControl},
    {Qt::AltModifier, Platform::ModAlt},
    {Qt::MetaModifier, Platform::ModWin},
};

// A release is reported up to about one interval after the key goes up.
constexpr quint32 kPollIntervalMs = 50;

// Created on the first instance() call, so the base constructor moves it to the GUI thread then.
// It returns null after destruction at exit.
Q_GLOBAL_STATIC(GlobalHotkeyPrivateWin, g_backend)

} // namespace

GlobalHotkeyPrivate *GlobalHotkeyPrivate::instance()
{
    return g_backend();
}

// The other constructor lets a different platform layer be passed in.
GlobalHotkeyPrivateWin::GlobalHotkeyPrivateWin()
    : GlobalHotkeyPrivateWin(Platform::Current())
{
}

GlobalHotkeyPrivateWin::GlobalHotkeyPrivateWin(Platform::IPlatform *platform)
    : m_platform(platform)
{
    // The base class moved the back end to the GUI thread when it was first
    // used elsewhere; the timer must run there as well.
    m_pollTimer.moveToThread(thread());
    // Polling runs only while m_polled has entries; nativeEventFilter starts the timer and
    // pollReleases stops it.
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &GlobalHotkeyPrivateWin::pollReleases);
}

quint32 GlobalHotkeyPrivateWin::toNativeKey(Qt::Key keycode, bool &ok)
{
    ok = true;
    const auto value = static_cast<quint32>(keycode);
    // Values up to 0xFFFF are treated as characters, so Qt::Key_A is scanned on the current
    // layout. Named keys such as Qt::Key_F1 lie above that range and go to the table.
    if (value <= 0xFFFF) {
        // The key that types this character on the current layout, without
        // the shift state it may need.
        const int scanned = m_platform->keyScan(static_cast<char16_t>(value));
        // A negative scan means no key types the character. The low byte is the virtual key and
        // the shift state above it is dropped.
        if (scanned >= 0)
            return static_cast<quint32>(scanned) & 0xFF;
    }
    for (const KeyRow &row : kKeyTable) {
        if (row.qtKey == keycode)
            return row.vk;
    }
    // Small values that are neither scanned nor listed are passed through unchanged.
    if (value <= 0xFF)
        return value;
    // Any other key fails, and nativeShortcutInvoked returns an invalid shortcut.
    ok = false;
    return 0;
}

quint32 GlobalHotkeyPrivateWin::toNativeModifiers(Qt::KeyboardModifiers modifiers, bool &ok)
{
    // Never fails: Ctrl+Shift gives ModShift | ModControl, and bits outside kModifierTable, such
    // as the keypad modifier, are dropped.
    ok = true;
    quint32 flags = 0;
    for (const auto &[qtModifier, flag] : kModifierTable) {
        if (modifiers & qtModifier)
            flags |= flag;
    }
    return flags;
}

QKeyCombination GlobalHotkeyPrivateWin::toKeyCombination(GlobalHotkey::NativeShortcut shortcut)
{
    Qt::Key key = Qt::Key_unknown;
    // The first row with the virtual key wins, so Vk::Tab gives Key_Tab and never Key_Backtab.
    const auto row = std::find_if(std::begin(kKeyTable), std::end(kKeyTable),
                                  [&](const KeyRow &r) { return r.vk == shortcut.key; });
    if (row != std::end(kKeyTable))
        key = row->qtKey;
    else if ((shortcut.key >= Vk::KeyA && shortcut.key <= Vk::KeyZ)
             || (shortcut.key >= Vk::Key0 && shortcut.key <= Vk::Key9))
        key = static_cast<Qt::Key>(shortcut.key);

    Qt::KeyboardModifiers modifiers;
    for (const auto &[qtModifier, flag] : kModifierTable) {
        if (shortcut.modifier & flag)
            modifiers |= qtModifier;
    }
    return QKeyCombination(modifiers, key);
}

int GlobalHotkeyPrivateWin::hotkeyId(GlobalHotkey::NativeShortcut shortcut)
{
    // Keeps 12 bits of the key xor the shifted modifier and sets 0x7000. For key 0x41 and modifier
    // 0x2, 0x41 ^ 0x200 = 0x241, giving id 0x7241.
    return static_cast<int>(((shortcut.key ^ (shortcut.modifier << 8)) & 0x0FFF) | 0x7000);
}

bool GlobalHotkeyPrivateWin::registerNative(GlobalHotkey::NativeShortcut shortcut)
{
    std::string error;
    if (m_platform->registerHotkey(hotkeyId(shortcut), shortcut.modifier, shortcut.key, error))
        return true;
    // m_lastError keeps only the latest failure; addShortcutInvoked puts it in its warning.
    m_lastError = QString::fromStdString(error);
    return false;
}

bool GlobalHotkeyPrivateWin::unregisterNative(GlobalHotkey::NativeShortcut shortcut)
{
    std::string error;
    if (m_platform->unregisterHotkey(hotkeyId(shortcut), shortcut.modifier, shortcut.key, error))
        return true;
    m_lastError = QString::fromStdString(error);
    return false;
}

bool GlobalHotkeyPrivateWin::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    quint32 key = 0;
    quint32 modifier = 0;
    // Messages the platform does not recognise as hotkeys pass through untouched.
    if (!m_platform->hotkeyFromNativeEvent(
            std::string_view(eventType.constData(), static_cast<size_t>(eventType.size())), message,
            key, modifier))
        return false;
    const GlobalHotkey::NativeShortcut shortcut(key, modifier);

    if (isGlobalHotkeysActive()) {
        notifyActivated(shortcut);
        // Each message appends one entry, so a message that repeats while the key is held adds
        // entries, and each of them later yields one released().
        if (m_polled.isEmpty())
            m_pollTimer.start();
        m_polled.append(shortcut);
        // Returning false lets other filters and Qt handle the message as well.
        return false;
    }

    // Paused: the combination goes to the focused window as typed keys, so a
    // shortcut editor can record a combination that is a global hotkey.
    const QKeyCombination combination = toKeyCombination(shortcut);
    // A virtual key with no Qt counterpart is not replayed.
    if (combination.key() == Qt::Key_unknown)
        return false;
    const QString text = QKeySequence(combination).toString(QKeySequence::PortableText);
    if (QWindow *window = QGuiApplication::focusWindow()) {
        // A press followed by a release, not auto-repeated, posted to run after the filter
        // returns.
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QCoreApplication::postEvent(window, new QKeyEvent(type, combination.key(),
                                                              combination.keyboardModifiers(),
                                                              text, false, 1));
        }
    }
    return false;
}

void GlobalHotkeyPrivateWin::pollReleases()
{
    for (auto it = m_polled.begin(); it != m_polled.end();) {
        // Only the main key is polled; letting go of a modifier alone does not count as a release.
        if (m_platform->isKeyDown(it->key)) {
            ++it;
        } else {
            notifyReleased(*it);
            it = m_polled.erase(it);
        }
    }
    // The timer stops once every held key is released, and the next hotkey message starts it
    // again.
    if (m_polled.isEmpty())
        m_pollTimer.stop();
}
