// Private to GlobalHotkey: for its sources (global_hotkey*.cpp) and tst_global_hotkey only.
#pragma once

#include "core/hotkey/global_hotkey.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMultiHash>
#include <QObject>
#include <QTimer>

namespace Platform {
class IPlatform;
}

Q_DECLARE_LOGGING_CATEGORY(lcGlobalHotkey)

// One per process. Keeps the registration table, in which hotkeys that come to
// the same native shortcut share one system registration, and the
// global-hotkeys-active flag. The table and the system are only touched on
// the back end's thread (the GUI thread); other threads go through blocking
// queued calls.
class GlobalHotkeyPrivate : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // The process-wide back end; null once it was destroyed at exit.
    static GlobalHotkeyPrivate *instance();

    ~GlobalHotkeyPrivate() override;

    bool isGlobalHotkeysActive() const { return m_globalHotkeysActive; }
    void setGlobalHotkeysActive(bool active) { m_globalHotkeysActive = active; }
    QString lastError() const { return m_lastError; }

    GlobalHotkey::NativeShortcut resolveNativeShortcut(Qt::Key keycode,
                                                       Qt::KeyboardModifiers modifiers);
    bool attachHotkey(GlobalHotkey *hotkey);
    bool detachHotkey(GlobalHotkey *hotkey);
    void addMapping(Qt::Key keycode, Qt::KeyboardModifiers modifiers,
                    GlobalHotkey::NativeShortcut nativeShortcut);

    virtual quint32 toNativeKey(Qt::Key keycode, bool &ok) = 0;
    virtual quint32 toNativeModifiers(Qt::KeyboardModifiers modifiers, bool &ok) = 0;
    virtual QKeyCombination toKeyCombination(GlobalHotkey::NativeShortcut shortcut) = 0;

protected:
    GlobalHotkeyPrivate();

    virtual bool registerNative(GlobalHotkey::NativeShortcut shortcut) = 0;
    virtual bool unregisterNative(GlobalHotkey::NativeShortcut shortcut) = 0;

    void notifyActivated(GlobalHotkey::NativeShortcut shortcut);
    void notifyReleased(GlobalHotkey::NativeShortcut shortcut);

    QString m_lastError;

private:
    Q_INVOKABLE void addMappingInvoked(Qt::Key keycode, Qt::KeyboardModifiers modifiers,
                                       GlobalHotkey::NativeShortcut nativeShortcut);
    Q_INVOKABLE bool addShortcutInvoked(GlobalHotkey *hotkey);
    Q_INVOKABLE bool removeShortcutInvoked(GlobalHotkey *hotkey);
    Q_INVOKABLE GlobalHotkey::NativeShortcut nativeShortcutInvoked(Qt::Key keycode,
                                                                   Qt::KeyboardModifiers modifiers);

    Qt::ConnectionType callType() const;

    bool m_globalHotkeysActive = true;
    QHash<QKeyCombination, GlobalHotkey::NativeShortcut> m_mapping;
    QMultiHash<GlobalHotkey::NativeShortcut, GlobalHotkey *> m_shortcuts;
};

// The back end in the Windows key model (virtual keys, MOD_* flags, hotkey
// ids), over the platform layer, which carries it out on each system.
class GlobalHotkeyPrivateWin final : public GlobalHotkeyPrivate
{
    Q_OBJECT

public:
    explicit GlobalHotkeyPrivateWin(Platform::IPlatform *platform);
    GlobalHotkeyPrivateWin();

    quint32 toNativeKey(Qt::Key keycode, bool &ok) override;
    quint32 toNativeModifiers(Qt::KeyboardModifiers modifiers, bool &ok) override;
    QKeyCombination toKeyCombination(GlobalHotkey::NativeShortcut shortcut) override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // The system id of a registration.
    static int hotkeyId(GlobalHotkey::NativeShortcut shortcut);

protected:
    bool registerNative(GlobalHotkey::NativeShortcut shortcut) override;
    bool unregisterNative(GlobalHotkey::NativeShortcut shortcut) override;

private:
    void pollReleases();

    Platform::IPlatform *m_platform;
    QTimer m_pollTimer;
    // One entry per hotkey message whose key is still held.
    QList<GlobalHotkey::NativeShortcut> m_polled;
};
