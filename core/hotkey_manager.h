#pragma once

#include "core/common/action_type.h"
#include "core/config/service_hotkey.h"

#include <QKeySequence>
#include <QList>
#include <QObject>

#include <memory>

class HotkeyManagerPrivate;

// Turns the hotkeys of the settings into actions: one global hotkey per
// enabled action, with empty and conflicting key sequences refused.
class HotkeyManager : public QObject
{
    Q_OBJECT

public:
    static HotkeyManager *instance();

    // Registers a global hotkey for an action. False for an empty sequence,
    // for an action that holds another sequence, and for a sequence another
    // action holds. A combination the system refuses still counts as
    // registered here: it just never fires.
    bool registerAction(ActionType action, const QKeySequence &sequence);
    // Replaces all registrations by the enabled entries; earlier entries win.
    void setHotkeys(const QList<ServiceHotkey> &hotkeys);
    void unregisterAll();
    // False pauses every global hotkey of the process, true resumes them.
    void setGlobalHotkeysActive(bool active);

signals:
    void actionTriggered(ActionType actionType);

private:
    HotkeyManager();
    ~HotkeyManager() override;

    std::unique_ptr<HotkeyManagerPrivate> d;
};
