#pragma once

#include "core/config/app_config.h"
#include "core/config/service_config.h"

#include <functional>

// The application settings in force, as the widgets read them. The widgets cannot reach the
// application layer, so the application layer tells them where the settings come from (the
// configuration manager) once, at start-up; until then there are none, and every reader
// treats that as the default settings.
namespace RunningSettings {

using AppConfigSource = std::function<AppConfig::ConstConfigPtr()>;

// An empty source means none.
void SetAppConfigSource(AppConfigSource source);
// The settings the source gives, or null when there is no source or it has none yet.
AppConfig::ConstConfigPtr CurrentAppConfig();

using ServiceConfigSource = std::function<ServiceConfig::ConstConfigPtr()>;

// The service configuration in force, told the same way; null while none is loaded (so at
// start-up, before the first load ends).
void SetServiceConfigSource(ServiceConfigSource source);
ServiceConfig::ConstConfigPtr CurrentServiceConfig();

} // namespace RunningSettings
