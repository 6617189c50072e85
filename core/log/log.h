#pragma once

#include "core/log/log_level.h"
#include "core/log/log_message.h"
#include "core/log/qt_fmt.h"

#include <QAnyStringView>
#include <QList>
#include <QObject>
#include <QReadWriteLock>
#include <QRecursiveMutex>
#include <QString>
#include <QStringView>

#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>
#include <string_view>

class ILogComponent;
class LoggerThread;

// The process-wide hub of the logging system. Records from log statements and
// from Qt's message functions come to log(); before initialize() they wait,
// afterwards they are queued for the logger thread or written at once to the
// registered sinks.
class LogManager : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        bool async = true;
        qint32 maxQueueSize = 10000;
        LogLevel level = LogLevel_Trace;
        bool installQtMessageHandler = true;
    };

    static LogManager &instance();

    // Cheap test used by the log statements before they build any text.
    static bool isLevelEnabled(LogLevel level) noexcept
    {
        return level >= s_minimumLevel.load(std::memory_order_relaxed);
    }

    bool initialize(const Settings &settings);
    bool shutdown();
    bool isInitialized() const { return m_initialized.load(std::memory_order_acquire); }

    bool log(const LogMessage &message);
    bool log(LogMessage &&message);
    // A statement's record: queued as it is, or made into a LogMessage where
    // it is written at once or has to wait.
    bool log(const LogStatementRecord &record);
    void writeToComponents(const LogMessage &message);

    bool addComponent(ILogComponent *component);
    bool removeComponent(QAnyStringView name);
    bool removeComponent(ILogComponent *component);
    // The caller holds the sink lock (see sinkLock()).
    ILogComponent *findComponent(QAnyStringView name) const;
    QRecursiveMutex &sinkLock() { return m_sinkLock; }

    LogManager &setAsync(bool async);
    LogManager &setMaxQueueSize(qint32 size);
    LogManager &setLogLevel(LogLevel level);

    Settings settings() const;
    // Records the logger thread's full queue has dropped since the process started.
    quint64 droppedRecordCount() const { return m_droppedRecords.load(std::memory_order_relaxed); }

    static void qtMessageHandler(QtMsgType type, const QMessageLogContext &context,
                                 const QString &text);

private:
    LogManager();
    ~LogManager() override;
    void cleanUpAtExit();
    void retireLoggerThread();
    template <typename Message>
    bool deliver(Message &&message, bool forceSynchronous);
    template <typename Message>
    bool deliverPassed(Message &&message, bool forceSynchronous);
    template <typename Message>
    bool writeNowOrWait(Message &&message);
    void writeFatal(const LogMessage &message);
    void writeToComponentsLocked(const LogMessage &message);
    void writeToComponentsLocked(LogMessage &message);
    void writeOwnedToComponents(LogMessage &message);
    void writeEachComponent(const LogMessage &message);

    mutable QRecursiveMutex m_sinkLock;
    QList<ILogComponent *> m_components;
    QReadWriteLock m_configLock;
    std::atomic<bool> m_async{true};
    std::atomic<qint32> m_maxQueueSize{10000};
    bool m_installQtMessageHandler = true;
    std::atomic<LoggerThread *> m_thread{nullptr};
    std::atomic<bool> m_initialized{false};
    QList<LogMessage> m_waiting;
    QtMessageHandler m_previousHandler = nullptr;
    bool m_handlerInstalled = false;
    // Stopped logger threads; see retireLoggerThread().
    std::vector<std::unique_ptr<LoggerThread>> m_retiredThreads;

    inline static std::atomic<qint32> s_minimumLevel{LogLevel_Trace};

    std::atomic<quint64> m_droppedRecords{0};

    friend struct LogManagerExitGuard;
    friend class LoggerThread;
};

// The object of one log statement: collects the text of the record and hands
// the record to LogManager when the statement ends. The text is built as UTF-8
// in the statement's own buffer; a statement's record needs no heap memory
// before it reaches the logger thread's queue.
class LogStream
{
public:
    explicit LogStream(LogMessage message);
    LogStream(LogLevel level, const LogSource &source, int line);
    ~LogStream();
    LogStream(const LogStream &) = delete;
    LogStream &operator=(const LogStream &) = delete;

    // Each operand is rendered as fmt renders "{}" and appended without a separator.
    template <typename T>
    LogStream &operator<<(const T &value)
    {
        const size_t start = m_text.size();
        try {
            fmt::format_to(fmt::appender(m_text), "{}", value);
        } catch (const std::exception &e) {
            m_text.resize(start);
            appendFormatError(e.what());
        }
        return *this;
    }
    LogStream &operator<<(const QString &text)
    {
        AppendUtf8(m_text, text);
        return *this;
    }
    LogStream &operator<<(QStringView text)
    {
        AppendUtf8(m_text, text);
        return *this;
    }
    LogStream &operator<<(const char *text)
    {
        if (text)
            appendUtf8(std::string_view(text));
        return *this;
    }
    LogStream &operator<<(std::string_view text)
    {
        appendUtf8(text);
        return *this;
    }

    // fmt-style text: the format string is checked at compile time; a run-time
    // string may be given as fmt::runtime(text).
    template <typename... Args>
    LogStream &format(fmt::format_string<Args...> formatString, Args &&...args)
    {
        const size_t start = m_text.size();
        try {
            fmt::vformat_to(fmt::appender(m_text), fmt::string_view(formatString),
                            fmt::make_format_args(args...));
        } catch (const std::exception &e) {
            m_text.resize(start);
            appendFormatError(e.what());
        }
        return *this;
    }
    template <typename... Args>
    LogStream &operator()(fmt::format_string<Args...> formatString, Args &&...args)
    {
        return format(formatString, std::forward<Args>(args)...);
    }

private:
    void appendUtf8(std::string_view text) { m_text.append(text.data(), text.data() + text.size()); }
    void appendFormatError(const char *what);

    LogStatementRecord m_record;
    std::optional<LogMessage> m_message; // a stream made from a whole record
    fmt::basic_memory_buffer<char, 256> m_text;
};

// Turns "stream << ..." into a void expression so that the statement macros
// can skip a disabled statement without an if/else that could capture the
// caller's else.
struct LogStreamVoidify
{
    void operator&(const LogStream &) const noexcept {}
};

// Statements below the minimum level stop here, before any text is built.
// The file and function texts of a statement are decoded once per statement
// site (the lambda's static), not once per record.
#define QB_LOG_STATEMENT(level)                                                                \
    !::LogManager::isLevelEnabled(level)                                                       \
        ? (void)0                                                                              \
        : ::LogStreamVoidify()                                                                 \
            & ::LogStream(level,                                                               \
                          [](const char *function) -> const ::LogSource & {                    \
                              static const ::LogSource &source =                               \
                                  *new ::LogSource(__FILE__, function);                        \
                              return source;                                                   \
                          }(Q_FUNC_INFO),                                                      \
                          __LINE__)

#define LOG_TRACE QB_LOG_STATEMENT(LogLevel_Trace)
#define LOG_DEBUG QB_LOG_STATEMENT(LogLevel_Debug)
#define LOG_INFO QB_LOG_STATEMENT(LogLevel_Info)
#define LOG_WARNING QB_LOG_STATEMENT(LogLevel_Warning)
#define LOG_ERROR QB_LOG_STATEMENT(LogLevel_Error)
#define LOG_FATAL QB_LOG_STATEMENT(LogLevel_Fatal)

// Qt's trace channel: a debug message in the category "__trace__", which the
// message handler records as TRACE.
#ifndef qTrace
#define qTrace QMessageLogger(nullptr, 0, nullptr, "__trace__").debug
#endif
