// Private to HotkeyManager: for hotkey_manager.cpp and tst_hotkey_manager only.
#pragma once

#include "core/hotkey_manager.h"

#include "core/hotkey/global_hotkey.h"

#include <QHash>
#include <QReadWriteLock>

class HotkeyManagerPrivate
{
public:
    ~HotkeyManagerPrivate() { clear(); }

    // Deleting a hotkey removes its system registration.
    void clear()
    {
        qDeleteAll(hotkeys);
        hotkeys.clear();
    }

    QHash<ActionType, GlobalHotkey *> hotkeys;
    QReadWriteLock lock;
};
