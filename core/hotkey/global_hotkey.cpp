/*
 * Gives each GlobalHotkey its Qt key and modifiers plus their native form, and hands registration
 * to the single back end from GlobalHotkeyPrivate::instance(). The back end keeps a multi-hash
 * from native shortcut to hotkeys. It registers with the system only when the first hotkey of a
 * shortcut joins and unregisters only when the last one leaves. Calls from other threads reach the
 * back end's thread through blocking queued invocations, so results come back synchronously. A
 * shortcut must be resolved to its native form before attachHotkey, which registers whatever
 * m_nativeShortcut holds. System activations return as queued activated() or released() signals to
 * every hotkey sharing the combination.
 */
#include "core/hotkey/global_hotkey.h"

#include "core/hotkey/global_hotkey_p.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDebug>
#include <QThread>

// Declared in the private header, so the platform back end logs under the same category.
Q_LOGGING_CATEGORY(lcGlobalHotkey, "GlobalHotkey")

namespace {

// The combination as portable text, empty without a key.
QString PortableText(const GlobalHotkey *hotkey)
{
    // Empty for a hotkey set through setNativeShortcut, because that leaves m_keyCode at
    // Qt::Key_unknown.
    return hotkey->shortcut().toString(QKeySequence::PortableText);
}

} // namespace

// ---- GlobalHotkey::NativeShortcut ------------------------------------------

QKeyCombination GlobalHotkey::NativeShortcut::toKeyCombination() const
{
    // The back end is null once it has been destroyed at exit, and the result is then
    // Qt::Key_unknown.
    GlobalHotkeyPrivate *backend = GlobalHotkeyPrivate::instance();
    return backend ? backend->toKeyCombination(*this) : QKeyCombination(Qt::Key_unknown);
}

// ---- GlobalHotkey ----------------------------------------------------------

GlobalHotkey::GlobalHotkey(QObject *parent)
    : QObject(parent)
{
}

// With autoRegister false the shortcut is only resolved to its native form, not registered.
GlobalHotkey::GlobalHotkey(const QKeySequence &shortcut, bool autoRegister, QObject *parent)
    : QObject(parent)
{
    // A failure leaves the hotkey without a shortcut and unregistered.
    setShortcut(shortcut, autoRegister);
}

GlobalHotkey::~GlobalHotkey()
{
    // Detaching takes this pointer out of the back end's table, so later activations never reach a
    // deleted object.
    if (m_registered) {
        if (GlobalHotkeyPrivate *backend = GlobalHotkeyPrivate::instance())
            backend->detachHotkey(this);
    }
}

QKeySequence GlobalHotkey::shortcut() const
{
    // A hotkey can hold a valid native shortcut and still report an empty sequence here.
    if (m_keyCode == Qt::Key_unknown)
        return {};
    return QKeySequence(QKeyCombination(m_modifiers, m_keyCode));
}

void GlobalHotkey::setGlobalHotkeysActive(bool active)
{
    if (GlobalHotkeyPrivate *backend = GlobalHotkeyPrivate::instance())
        backend->setGlobalHotkeysActive(active);
}

bool GlobalHotkey::isGlobalHotkeysActive()
{
    GlobalHotkeyPrivate *backend = GlobalHotkeyPrivate::instance();
    return backend && backend->isGlobalHotkeysActive();
}

void GlobalHotkey::clearShortcut()
{
    m_keyCode = Qt::Key_unknown;
    m_modifiers = {};
    m_nativeShortcut = {};
}

// Only a change of state does anything, and asking for the current state returns true.
// m_registered itself is flipped by the back end's invoked methods, not by this method.
bool GlobalHotkey::setRegistered(bool registered)
{
    GlobalHotkeyPrivate *backend = GlobalHotkeyPrivate::instance();
    if (m_registered && !registered)
        return backend && backend->detachHotkey(this);
    if (!m_registered && registered)
        return m_nativeShortcut.valid && backend && backend->attachHotkey(this);
    return true;
}

bool GlobalHotkey::setShortcut(const QKeySequence &shortcut, bool autoRegister)
{
    // An empty sequence clears the hotkey. If unregistering fails, the old shortcut stays and the
    // call returns false.
    if (shortcut.isEmpty()) {
        if (m_registered && !setRegistered(false))
            return false;
        clearShortcut();
        return true;
    }
    if (shortcut.count() > 1) {
        qCWarning(lcGlobalHotkey, "Keysequences with multiple shortcuts are not allowed! "
                                  "Only the first shortcut will be used!");
    }
    // For "Ctrl+A, B" only Ctrl+A is used.
    const QKeyCombination first = shortcut[0];
    return setShortcut(first.key(), first.keyboardModifiers(), autoRegister);
}

bool GlobalHotkey::setShortcut(Qt::Key keyCode, Qt::KeyboardModifiers modifiers, bool autoRegister)
{
    // A registered hotkey only changes with autoRegister true: it is unregistered first and then
    // registered again under the new keys. If resolution then fails, it ends unregistered with no
    // shortcut.
    if (m_registered) {
        if (!autoRegister || !setRegistered(false))
            return false;
    }
    if (keyCode == Qt::Key_unknown) {
        clearShortcut();
        return true;
    }
    m_keyCode = keyCode;
    m_modifiers = modifiers;
    GlobalHotkeyPrivate *backend = GlobalHotkeyPrivate::instance();
    // The back end checks its addMapping table first and then the key and modifier converters.
    m_nativeShortcut = backend ? backend->resolveNativeShortcut(keyCode, modifiers) : NativeShortcut();
    // backend is non-null here, because only the back end produces a valid native shortcut.
    if (m_nativeShortcut.valid)
        return autoRegister ? backend->attachHotkey(this) : true;

    qCWarning(lcGlobalHotkey) << "Unable to map shortcut to native keys. Key:" << keyCode
                              << "Modifiers:" << modifiers;
    clearShortcut();
    return false;
}

bool GlobalHotkey::resetShortcut()
{
    // m_modifiers is not cleared here, but shortcut() still reads empty because the key code is
    // unknown.
    if (m_registered && !setRegistered(false))
        return false;
    m_keyCode = Qt::Key_unknown;
    m_nativeShortcut = {};
    return true;
}

bool GlobalHotkey::setNativeShortcut(GlobalHotkey::NativeShortcut nativeShortcut, bool autoRegister)
{
    if (m_registered) {
        if (!autoRegister || !setRegistered(false))
            return false;
    }
    // A native shortcut set directly carries no Qt key; NativeShortcut::toKeyCombination can
    // convert it back.
    m_keyCode = Qt::Key_unknown;
    if (!nativeShortcut.valid) {
        m_nativeShortcut = {};
        return true;
    }
    m_nativeShortcut = nativeShortcut;
    if (!autoRegister)
        return true;
    GlobalHotkeyPrivate *backend = GlobalHotkeyPrivate::instance();
    return backend && backend->attachHotkey(this);
}

// ---- GlobalHotkeyPrivate ---------------------------------------------------

GlobalHotkeyPrivate::GlobalHotkeyPrivate()
{
    // Queued invocations and Q_ARG/Q_RETURN_ARG need these types known to the meta-type system.
    qRegisterMetaType<GlobalHotkey::NativeShortcut>("GlobalHotkey::NativeShortcut");
    qRegisterMetaType<GlobalHotkey *>();
    qRegisterMetaType<Qt::Key>();
    qRegisterMetaType<Qt::KeyboardModifiers>();
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // The table and the system hotkeys belong to the GUI thread.
        if (thread() != app->thread())
            moveToThread(app->thread());
        // Lets nativeEventFilter see the application's system messages.
        app->installNativeEventFilter(this);
    }
}

GlobalHotkeyPrivate::~GlobalHotkeyPrivate()
{
    if (!m_shortcuts.isEmpty())
        qCWarning(lcGlobalHotkey, "GlobalHotkeyPrivate destroyed with registered shortcuts!");
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // The filter is removed only while the GUI thread still has an event dispatcher.
        if (QAbstractEventDispatcher::instance(app->thread()))
            app->removeNativeEventFilter(this);
    }
}

Qt::ConnectionType GlobalHotkeyPrivate::callType() const
{
    // A blocking queued call into the caller's own thread would never return, so a direct call is
    // used there.
    return QThread::currentThread() == thread() ? Qt::DirectConnection
                                                : Qt::BlockingQueuedConnection;
}

GlobalHotkey::NativeShortcut GlobalHotkeyPrivate::resolveNativeShortcut(Qt::Key keycode,
                                                                        Qt::KeyboardModifiers modifiers)
{
    GlobalHotkey::NativeShortcut result;
    // If the invocation fails, an invalid shortcut comes back, and setShortcut treats that as
    // unmappable.
    if (!QMetaObject::invokeMethod(this, "nativeShortcutInvoked", callType(),
                                   Q_RETURN_ARG(GlobalHotkey::NativeShortcut, result),
                                   Q_ARG(Qt::Key, keycode),
                                   Q_ARG(Qt::KeyboardModifiers, modifiers)))
        return {};
    return result;
}

bool GlobalHotkeyPrivate::attachHotkey(GlobalHotkey *hotkey)
{
    // A second attach of the same hotkey would insert a duplicate pair into the multi-hash.
    if (hotkey->m_registered)
        return false;
    bool ok = false;
    if (!QMetaObject::invokeMethod(this, "addShortcutInvoked", callType(), Q_RETURN_ARG(bool, ok),
                                   Q_ARG(GlobalHotkey *, hotkey)))
        return false;
    // Emitted on the caller's thread after the table was changed on the back end's thread.
    if (ok)
        emit hotkey->registeredChanged(true);
    return ok;
}

bool GlobalHotkeyPrivate::detachHotkey(GlobalHotkey *hotkey)
{
    if (!hotkey->m_registered)
        return false;
    bool ok = false;
    if (!QMetaObject::invokeMethod(this, "removeShortcutInvoked", callType(),
                                   Q_RETURN_ARG(bool, ok), Q_ARG(GlobalHotkey *, hotkey)))
        return false;
    // A refused system unregistration still takes the hotkey out of the table;
    // its "registered" property changed either way, so announce it.
    if (ok || !hotkey->m_registered)
        emit hotkey->registeredChanged(false);
    return ok;
}

void GlobalHotkeyPrivate::addMapping(Qt::Key keycode, Qt::KeyboardModifiers modifiers,
                                     GlobalHotkey::NativeShortcut nativeShortcut)
{
    QMetaObject::invokeMethod(this, "addMappingInvoked", callType(), Q_ARG(Qt::Key, keycode),
                              Q_ARG(Qt::KeyboardModifiers, modifiers),
                              Q_ARG(GlobalHotkey::NativeShortcut, nativeShortcut));
}

void GlobalHotkeyPrivate::addMappingInvoked(Qt::Key keycode, Qt::KeyboardModifiers modifiers,
                                            GlobalHotkey::NativeShortcut nativeShortcut)
{
    // A later mapping for the same combination replaces the earlier one, and it wins over the
    // converters.
    m_mapping.insert(QKeyCombination(modifiers, keycode), nativeShortcut);
}

GlobalHotkey::NativeShortcut GlobalHotkeyPrivate::nativeShortcutInvoked(Qt::Key keycode,
                                                                       Qt::KeyboardModifiers modifiers)
{
    const auto mapped = m_mapping.constFind(QKeyCombination(modifiers, keycode));
    if (mapped != m_mapping.constEnd())
        return *mapped;
    bool keyOk = false;
    bool modifiersOk = false;
    const quint32 key = toNativeKey(keycode, keyOk);
    const quint32 modifier = toNativeModifiers(modifiers, modifiersOk);
    // Both converters must succeed, or the result is invalid.
    if (keyOk && modifiersOk)
        return GlobalHotkey::NativeShortcut(key, modifier);
    return {};
}

bool GlobalHotkeyPrivate::addShortcutInvoked(GlobalHotkey *hotkey)
{
    const GlobalHotkey::NativeShortcut shortcut = hotkey->m_nativeShortcut;
    // Two hotkeys on Ctrl+A: the first triggers registerNative, and the second only joins the
    // table.
    if (!m_shortcuts.contains(shortcut) && !registerNative(shortcut)) {
        qCWarning(lcGlobalHotkey).noquote()
            << QCoreApplication::translate("GlobalHotkey", "Failed to register %1. Error: %2")
                   .arg(PortableText(hotkey), m_lastError);
        return false;
    }
    m_shortcuts.insert(shortcut, hotkey);
    hotkey->m_registered = true;
    return true;
}

bool GlobalHotkeyPrivate::removeShortcutInvoked(GlobalHotkey *hotkey)
{
    const GlobalHotkey::NativeShortcut shortcut = hotkey->m_nativeShortcut;
    // Removes only this hotkey's pair; 0 means it was not in the table.
    if (m_shortcuts.remove(shortcut, hotkey) == 0)
        return false;
    hotkey->m_registered = false;
    // The system registration is dropped only when no other hotkey shares the shortcut.
    if (m_shortcuts.contains(shortcut) || unregisterNative(shortcut))
        return true;
    qCWarning(lcGlobalHotkey).noquote()
        << QCoreApplication::translate("GlobalHotkey", "Failed to unregister %1. Error: %2")
               .arg(PortableText(hotkey), m_lastError);
    return false;
}

void GlobalHotkeyPrivate::notifyActivated(GlobalHotkey::NativeShortcut shortcut)
{
    // Queued: receivers never run inside the native event filter.
    for (GlobalHotkey *hotkey : m_shortcuts.values(shortcut))
        QMetaObject::invokeMethod(hotkey, [hotkey] { emit hotkey->activated(); }, Qt::QueuedConnection);
}

void GlobalHotkeyPrivate::notifyReleased(GlobalHotkey::NativeShortcut shortcut)
{
    // Every hotkey sharing the combination gets its own released(), queued like activated().
    for (GlobalHotkey *hotkey : m_shortcuts.values(shortcut))
        QMetaObject::invokeMethod(hotkey, [hotkey] { emit hotkey->released(); }, Qt::QueuedConnection);
}
