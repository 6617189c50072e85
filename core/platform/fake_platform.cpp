/*
 * Carries out the fake platform's calls that do more than return a field. Capture exclusion and
 * hotkey registration count each call and answer from maps and flags a test sets beforehand, so
 * refusals come from refuseCaptureExclusion, refusedCaptureWindows, refusedHotkeys and
 * unregisterError. deliverHotkey and hotkeyFromNativeEvent make a round trip: the first wraps a
 * key and modifiers in a HotkeyMessage for the GUI thread's native event filters, and the second,
 * called from such a filter, unpacks it again.
 */
#include "core/platform/fake_platform.h"

#include "core/platform/virtual_keys.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QCoreApplication>

#include <string>

namespace Platform {

bool FakePlatform::setWindowExcludeFromCapture(NativeWindow window, bool exclude)
{
    ++captureExclusionCalls;
    // Counted before the refusal check, so a refused call still shows in captureExclusionCalls,
    // and a refused window keeps whatever state it had.
    if (refuseCaptureExclusion || refusedCaptureWindows.count(window))
        return false;
    captureExcluded[window] = exclude;
    return true;
}

bool FakePlatform::isWindowExcludedFromCapture(NativeWindow window) const
{
    const auto it = captureExcluded.find(window);
    return it != captureExcluded.end() && it->second;
}

bool FakePlatform::registerHotkey(int id, std::uint32_t modifiers, std::uint32_t virtualKey,
                                  std::string &error)
{
    ++registerCalls;
    // Refusals are looked up by combination, not by id, and come before the duplicate check, so a
    // held combination fails with its own text even under a new id.
    const auto refused = refusedHotkeys.find({modifiers, virtualKey});
    if (refused != refusedHotkeys.end()) {
        error = refused->second;
        return false;
    }
    if (hotkeys.count(id)) {
        error = "Hot key is already registered.";
        return false;
    }
    hotkeys[id] = {modifiers, virtualKey};
    return true;
}

bool FakePlatform::unregisterHotkey(int id, std::uint32_t, std::uint32_t, std::string &error)
{
    ++unregisterCalls;
    if (!unregisterError.empty()) {
        error = unregisterError;
        return false;
    }
    // Only the id counts here: the modifiers and key passed in are ignored, so unregistering with
    // a different combination still succeeds.
    if (!hotkeys.erase(id)) {
        error = "Hot key is not registered.";
        return false;
    }
    return true;
}

int FakePlatform::keyScan(char16_t c)
{
    // Bit 0x100 marks a character that needs Shift, on top of its virtual key. For example, 'A'
    // gives Vk::KeyA | 0x100, and '@' is at index 2 of the shifted digits, so it gives (Vk::Key0 +
    // 2) | 0x100. Any character not handled below gives -1.
    constexpr int shift = 0x100;
    if (c >= u'a' && c <= u'z')
        return int(Vk::KeyA + (c - u'a'));
    if (c >= u'A' && c <= u'Z')
        return int(Vk::KeyA + (c - u'A')) | shift;
    if (c >= u'0' && c <= u'9')
        return int(Vk::Key0 + (c - u'0'));
    const std::u16string shiftedDigits = u")!@#$%^&*(";
    if (const auto pos = shiftedDigits.find(c); pos != std::u16string::npos)
        return int(Vk::Key0 + pos) | shift;
    switch (c) {
    case u' ': return int(Vk::Space);
    case u';': return int(Vk::Oem1);
    case u':': return int(Vk::Oem1) | shift;
    case u'=': return int(Vk::OemPlus);
    case u'+': return int(Vk::OemPlus) | shift;
    case u',': return int(Vk::OemComma);
    case u'<': return int(Vk::OemComma) | shift;
    case u'-': return int(Vk::OemMinus);
    case u'_': return int(Vk::OemMinus) | shift;
    case u'.': return int(Vk::OemPeriod);
    case u'>': return int(Vk::OemPeriod) | shift;
    case u'/': return int(Vk::Oem2);
    case u'?': return int(Vk::Oem2) | shift;
    case u'`': return int(Vk::Oem3);
    case u'~': return int(Vk::Oem3) | shift;
    case u'[': return int(Vk::Oem4);
    case u'{': return int(Vk::Oem4) | shift;
    case u'\\': return int(Vk::Oem5);
    case u'|': return int(Vk::Oem5) | shift;
    case u']': return int(Vk::Oem6);
    case u'}': return int(Vk::Oem6) | shift;
    case u'\'': return int(Vk::Oem7);
    case u'"': return int(Vk::Oem7) | shift;
    default: return -1;
    }
}

void FakePlatform::deliverHotkey(std::uint32_t virtualKey, std::uint32_t modifiers)
{
    HotkeyMessage message{virtualKey, modifiers};
    const QByteArray type(kHotkeyEventType.data(), qsizetype(kHotkeyEventType.size()));
    qintptr result = 0;
    if (auto *dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread()))
        dispatcher->filterNativeEvent(type, &message, &result);
}

bool FakePlatform::hotkeyFromNativeEvent(std::string_view eventType, void *message,
                                         std::uint32_t &virtualKey, std::uint32_t &modifiers)
{
    if (eventType != kHotkeyEventType || !message)
        return false;
    const auto *hotkey = static_cast<const HotkeyMessage *>(message);
    virtualKey = hotkey->virtualKey;
    modifiers = hotkey->modifiers;
    return true;
}

} // namespace Platform
