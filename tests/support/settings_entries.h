#pragma once

#include "core/config/proxy_endpoint.h"
#include "core/config/service_hotkey.h"
#include "core/config/service_proxy.h"

#include <QKeySequence>
#include <QString>

// A hotkey as the settings file holds it.
inline ServiceHotkey Entry(ActionType action, const char *sequence, bool enabled = true)
{
    return {action, QKeySequence(QString::fromLatin1(sequence)), enabled};
}

// A proxy as the settings file holds it; the endpoint must parse.
inline ServiceProxy Proxy(const QString &name, const char *endpoint, bool ignoreSsl = false, bool enabled = true)
{
    return {name, ignoreSsl, enabled, *ParseProxyEndpoint(QString::fromLatin1(endpoint))};
}
