/*
 * Maps each action to its own GlobalHotkey in a hash guarded by a read-write lock. registerAction
 * refuses a second sequence for an action and a sequence already held by another action. Each new
 * hotkey's activation emits actionTriggered with its action. setHotkeys clears everything and then
 * registers the enabled entries in order.
 */
#include "core/hotkey_manager.h"
#include "core/hotkey_manager_p.h"

#include "core/log/log.h"

#include <QCoreApplication>
#include <QDebug>

HotkeyManager *HotkeyManager::instance()
{
    // Created on first use and kept until exit.
    static HotkeyManager manager;
    return &manager;
}

HotkeyManager::HotkeyManager()
    : d(std::make_unique<HotkeyManagerPrivate>())
{
    qRegisterMetaType<ActionType>("ActionType");
    // Actions are handled on the GUI thread, whichever thread asked first.
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

HotkeyManager::~HotkeyManager() = default;

bool HotkeyManager::registerAction(ActionType action, const QKeySequence &sequence)
{
    if (sequence.isEmpty()) {
        qWarning("Attempting to register empty key sequence ");
        return false;
    }

    // The lock guards the hash, which is also read here to find conflicts.
    QWriteLocker locker(&d->lock);
    const auto own = d->hotkeys.constFind(action);
    auto holder = d->hotkeys.constEnd();
    for (auto it = d->hotkeys.constBegin(); it != d->hotkeys.constEnd(); ++it) {
        if (it.value()->shortcut() == sequence) {
            holder = it;
            break;
        }
    }

    // Registering the same action with the same sequence again succeeds without change.
    if (own != d->hotkeys.constEnd() && own == holder)
        return true;
    if (own == d->hotkeys.constEnd() && holder == d->hotkeys.constEnd()) {
        // Owned by the hash, with no parent; HotkeyManagerPrivate::clear deletes it.
        auto *hotkey = new GlobalHotkey(sequence, true);
        d->hotkeys.insert(action, hotkey);
        connect(hotkey, &GlobalHotkey::activated, this,
                [this, action] { emit actionTriggered(action); });
        return true;
    }
    LOG_WARNING("Failed to register hotkey({}, {})", ActionTypeToString(action),
                sequence.toString(QKeySequence::PortableText));
    return false;
}

void HotkeyManager::setHotkeys(const QList<ServiceHotkey> &hotkeys)
{
    {
        // Scoped so the lock is released before registerAction takes it again; a second write lock
        // on a default QReadWriteLock from the same thread would never be granted.
        QWriteLocker locker(&d->lock);
        d->clear();
    }
    for (const ServiceHotkey &hotkey : hotkeys) {
        if (!hotkey.enabled)
            continue;
        // A later entry with a sequence that an earlier one holds fails here and is logged.
        if (!registerAction(hotkey.action, hotkey.shortcut))
            qCritical("Failed to register action after clearing all up. This should not happen.");
    }
}

void HotkeyManager::unregisterAll()
{
    QWriteLocker locker(&d->lock);
    d->clear();
}

void HotkeyManager::setGlobalHotkeysActive(bool active)
{
    GlobalHotkey::setGlobalHotkeysActive(active);
}
