#pragma once

#include "core/log/log.h"
#include "core/log/log_component.h"

#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>
#include <stdexcept>

// A sink that keeps what it is given, for tests. LogManager calls it under its
// sink lock, so the lists need no lock of their own while the test reads them
// after delivery has finished (or under LogManager::sinkLock()).
class MemorySink : public ILogComponent
{
public:
    explicit MemorySink(const QString &name = QStringLiteral("Memory"), bool accept = true)
        : ILogComponent(name, MakeFmtLogFormatter(QStringLiteral("{message}")))
        , m_accept(accept)
    {
    }
    ~MemorySink() override { unregisterComponent(); }

    bool initialize() override
    {
        ++initializeCalls;
        return m_accept;
    }
    bool write(const LogMessage &message) override
    {
        if (!passesLevel(message))
            return true;
        if (throwOnWrite)
            throw std::runtime_error("sink failure");
        if (delayMs > 0)
            QThread::msleep(static_cast<unsigned long>(delayMs));
        records.append(message);
        messages.append(message.message);
        writers.append(QThread::currentThread());
        if (onWrite)
            onWrite(message);
        return true;
    }
    bool shutdown() override
    {
        ++shutdownCalls;
        return true;
    }

    QStringList lockedMessages()
    {
        QMutexLocker lock(&LogManager::instance().sinkLock());
        return messages;
    }
    void clear()
    {
        records.clear();
        messages.clear();
        writers.clear();
    }

    QList<LogMessage> records;
    QList<QThread *> writers;
    std::function<void(const LogMessage &)> onWrite;
    QStringList messages;
    int initializeCalls = 0;
    int shutdownCalls = 0;
    int delayMs = 0;
    bool throwOnWrite = false;

private:
    bool m_accept;
};

// Brings the singleton back to a known state: not initialized, no sinks, no
// waiting records, every level let through.
inline void ResetLogManager()
{
    LogManager &manager = LogManager::instance();
    manager.shutdown();
    manager.setLogLevel(LogLevel_Trace);
    LogManager::Settings settings;
    settings.async = false;
    manager.initialize(settings); // writes the waiting records to no sink
    manager.shutdown();
}

// Starts the manager synchronously with the sink attached; Qt's own messages
// stay with QtTest.
inline bool StartCapturingLog(ILogComponent &sink)
{
    LogManager::Settings settings;
    settings.async = false;
    settings.installQtMessageHandler = false;
    return LogManager::instance().addComponent(&sink) && LogManager::instance().initialize(settings);
}

inline LogManager::Settings SyncSettings(LogLevel level = LogLevel_Trace)
{
    LogManager::Settings settings;
    settings.async = false;
    settings.level = level;
    return settings;
}

inline LogManager::Settings AsyncSettings(qint32 maxQueueSize = 10000)
{
    LogManager::Settings settings;
    settings.async = true;
    settings.maxQueueSize = maxQueueSize;
    return settings;
}
