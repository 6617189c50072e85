/*
 * Keeps one function-local static source per source type and reads the current settings through
 * it, giving null while no source is set.
 */
#include "core/widgets/running_settings.h"

namespace RunningSettings {
namespace {

template <typename Source>
Source &SourceOf()
{
    // Created on first use and kept for the program's run, with no initialisation-order dependence
    // between translation units.
    static Source source;
    return source;
}

template <typename Source>
auto Current()
{
    const Source &source = SourceOf<Source>();
    // An empty std::function tests false, so an unset or cleared source yields null instead of
    // throwing on the call.
    return source ? source() : nullptr;
}

} // namespace

void SetAppConfigSource(AppConfigSource source)
{
    SourceOf<AppConfigSource>() = std::move(source);
}

AppConfig::ConstConfigPtr CurrentAppConfig()
{
    return Current<AppConfigSource>();
}

void SetServiceConfigSource(ServiceConfigSource source)
{
    SourceOf<ServiceConfigSource>() = std::move(source);
}

ServiceConfig::ConstConfigPtr CurrentServiceConfig()
{
    return Current<ServiceConfigSource>();
}

} // namespace RunningSettings
