/*
 * Holds one hotkey setting, made of an action, a key sequence and an enabled flag. It compares
 * member by member and is usable in QVariant.
 */
#pragma once

#include "core/common/action_type.h"

#include <QKeySequence>
#include <QMetaType>

// One hotkey of the application settings.
struct ServiceHotkey
{
    ActionType action = ActionType::Quit;
    QKeySequence shortcut;
    bool enabled = false;

    friend bool operator==(const ServiceHotkey &, const ServiceHotkey &) = default;
};
Q_DECLARE_METATYPE(ServiceHotkey)
