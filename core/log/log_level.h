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

// The name a log line prints for a level: "TRACE" … "FATAL", "UNKNOWN" otherwise.
const QString &LogLevelToString(LogLevel level);

template <>
struct fmt::formatter<LogLevel> : fmt::formatter<fmt::string_view>
{
    auto format(LogLevel level, fmt::format_context &ctx) const -> decltype(ctx.out());
};
