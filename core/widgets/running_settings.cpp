#include "core/widgets/running_settings.h"

namespace RunningSettings {
namespace {

AppConfigSource &Source()
{
    static AppConfigSource source;
    return source;
}

} // namespace

void SetAppConfigSource(AppConfigSource source)
{
    Source() = std::move(source);
}

AppConfig::ConstConfigPtr CurrentAppConfig()
{
    const AppConfigSource &source = Source();
    return source ? source() : nullptr;
}

} // namespace RunningSettings
