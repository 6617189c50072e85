/*
 * Maps each log level to the text a log line prints, holding the QStrings once for the process.
 */
#include "core/log/log_level.h"

const QString &LogLevelToString(LogLevel level)
{
    // Built once, thread-safely, and kept for the life of the process.
    static const std::array<QString, 7> names = [] {
        std::array<QString, 7> result;
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = QString::fromLatin1(kLogLevelLineNames[i].data(),
                                            static_cast<qsizetype>(kLogLevelLineNames[i].size()));
        return result;
    }();
    const auto index = static_cast<qint32>(level);
    // Every value outside Trace…Fatal, including LogLevel_Max itself or a negative one, takes the
    // last entry, "UNKNOWN".
    return names[index >= 0 && index < LogLevel_Max ? static_cast<size_t>(index) : names.size() - 1];
}
