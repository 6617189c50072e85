#pragma once

#include "core/config/app_config.h"
#include "core/config/service_config.h"

#include <QMetaType>
#include <QString>

#include <optional>
#include <utility>

// What the settings dialog hands out and is handed: the application settings
// and either a loaded service configuration or, when the edited text matches
// none the dialog holds, that text. Either pointer may be null.
//
// A view the dialog hands out shares the dialog's edited settings object,
// which the dialog keeps changing: a receiver that keeps it copies it.
struct SettingsView
{
    SettingsView() = default;
    SettingsView(AppConfig::ConstConfigPtr app, ServiceConfig::ConstConfigPtr service)
        : appConfig(std::move(app))
        , serviceConfig(std::move(service))
    {
    }

    AppConfig::ConstConfigPtr appConfig;
    std::optional<QString> serviceConfigRaw;
    ServiceConfig::ConstConfigPtr serviceConfig;
};
Q_DECLARE_METATYPE(SettingsView)
