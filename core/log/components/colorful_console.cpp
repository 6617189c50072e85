/*
 * Writes log records as ANSI-coloured lines to a stdio stream and tells whether standard output is
 * usable. Each record is built into one string, sent with a single fwrite and flushed at once.
 */
#include "core/log/components/colorful_console.h"


#include <fmt/format.h>

#include <csignal>
#include <string>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#endif

ColorfulConsoleLogComponent::ColorfulConsoleLogComponent(QString name,
                                                         std::shared_ptr<ILogFormatter> formatter)
    : ILogComponent(std::move(name), std::move(formatter))
{
}

ColorfulConsoleLogComponent::~ColorfulConsoleLogComponent()
{
    unregisterComponent();
}

bool ColorfulConsoleLogComponent::initialize()
{
#ifdef Q_OS_UNIX
    // A reader that goes away (a closed pipe) must cost console lines, not the process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return true;
}

// For example, a warning returns 93, so write() opens its line with "\x1b[93m". A level outside
// the switch returns 0, and its line gets no codes at all.
int ColorfulConsoleLogComponent::colorCode(LogLevel level)
{
    switch (level) {
    case LogLevel_Trace: return 90;
    case LogLevel_Debug: return 36;
    case LogLevel_Info: return 97;
    case LogLevel_Warning: return 93;
    case LogLevel_Error: return 91;
    case LogLevel_Fatal: return 95;
    default: return 0;
    }
}

bool ColorfulConsoleLogComponent::write(const LogMessage &message)
{
    // A record filtered out by level still counts as handled, so the call returns true.
    if (!passesLevel(message))
        return true;

    std::string line;
    const int code = colorCode(message.level);
    if (code != 0)
        line += fmt::format("\x1b[{}m", code);
    formatUtf8(message, line);
    line.push_back('\n');
    if (code != 0)
        line += "\x1b[0m";

    // A failed write (closed pipe, full disk) loses the line for the console only.
    if (std::fwrite(line.data(), 1, line.size(), m_stream) != line.size())
        std::clearerr(m_stream);
    // Flushing after every line shows each record at once, even when the stream is buffered.
    std::fflush(m_stream);
    return true;
}

bool IsStandardOutputUsable()
{
#ifdef Q_OS_UNIX
    // F_GETFD returns -1 when descriptor 1 is closed.
    return ::fcntl(1, F_GETFD) != -1;
#else
    return std::fileno(stdout) >= 0;
#endif
}
