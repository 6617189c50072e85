#pragma once

#include <QMetaType>
#include <QString>

#include <fmt/format.h>

#include <array>
#include <string_view>

enum LogLevel : qint32 {
    LogLevel_Trace = 0,
    LogLevel_Debug = 1,
    LogLevel_Info = 2,
    LogLevel_Warning = 3,
    LogLevel_Error = 4,
    LogLevel_Fatal = 5,
    LogLevel_Max = 6
};
Q_DECLARE_METATYPE(LogLevel)

// Enumerator names by value; the settings file uses them without the prefix.
inline constexpr std::array<std::string_view, 7> kLogLevelEnumNames = {
    "LogLevel_Trace", "LogLevel_Debug", "LogLevel_Info", "LogLevel_Warning",
    "LogLevel_Error", "LogLevel_Fatal", "LogLevel_Max"};

// The names log lines print, by value; index 6 is the name of every value
// outside the table.
inline constexpr std::array<std::string_view, 7> kLogLevelLineNames = {
    "TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "FATAL", "UNKNOWN"};

constexpr std::string_view LogLevelLineName(LogLevel level)
{
    const auto index = static_cast<qint32>(level);
    return index >= 0 && index < LogLevel_Max ? kLogLevelLineNames[static_cast<size_t>(index)]
                                              : kLogLevelLineNames[LogLevel_Max];
}

// The name a log line prints for a level: "TRACE" … "FATAL", "UNKNOWN" otherwise.
const QString &LogLevelToString(LogLevel level);

template <>
struct fmt::formatter<LogLevel> : fmt::formatter<fmt::string_view>
{
    template <typename FormatContext>
    auto format(LogLevel level, FormatContext &ctx) const -> decltype(ctx.out())
    {
        const std::string_view name = LogLevelLineName(level);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(name.data(), name.size()),
                                                        ctx);
    }
};
