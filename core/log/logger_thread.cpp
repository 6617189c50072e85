#include "core/log/logger_thread.h"

#include "core/log/log.h"

#include <QMutexLocker>

LoggerThread::LoggerThread(QObject *parent)
    : QThread(parent)
{
}

LoggerThread::~LoggerThread() = default;

bool LoggerThread::enqueue(const LogMessage &message)
{
    return enqueueImpl(message);
}

bool LoggerThread::enqueue(LogMessage &&message)
{
    return enqueueImpl(std::move(message));
}

template <typename Message>
bool LoggerThread::enqueueImpl(Message &&message)
{
    QMutexLocker lock(&m_lock);
    if (m_stop)
        return false;
    const qsizetype inFlight = m_inFlight - m_inFlightWritten.load(std::memory_order_relaxed);
    if (m_queue.size() + inFlight >= m_bound) {
        ++m_dropped;
        return true;
    }
    const bool wasEmpty = m_queue.isEmpty();
    m_queue.append(std::forward<Message>(message));
    ++m_enqueued;
    // The thread only sleeps on an empty queue.
    if (wasEmpty)
        m_wake.wakeOne();
    return true;
}

void LoggerThread::stop()
{
    QMutexLocker lock(&m_lock);
    m_stop = true;
    m_wake.wakeAll();
}

void LoggerThread::setMaxQueueSize(qint32 size)
{
    if (size < 0) {
        LOG_ERROR("Max queue size must be >= 0, got - {}", size);
        return;
    }
    QMutexLocker lock(&m_lock);
    m_bound = size;
}

qint32 LoggerThread::maxQueueSize() const
{
    QMutexLocker lock(&m_lock);
    return m_bound;
}

quint64 LoggerThread::droppedCount() const
{
    QMutexLocker lock(&m_lock);
    return m_dropped;
}

bool LoggerThread::waitForDrained(QDeadlineTimer deadline)
{
    QMutexLocker lock(&m_lock);
    const quint64 target = m_enqueued;
    ++m_drainWaiters;
    while (m_written < target && isRunning()) {
        if (!m_drained.wait(&m_lock, deadline))
            break;
    }
    --m_drainWaiters;
    return m_written >= target;
}

void LoggerThread::run()
{
    // Records taken out of the queue still count against the bound until
    // they are written, so a slow sink cannot make memory grow past it.
    QList<LogMessage> batch;
    QMutexLocker lock(&m_lock);
    for (;;) {
        while (m_queue.isEmpty()) {
            if (m_stop) {
                const quint64 dropped = std::exchange(m_dropped, 0);
                lock.unlock();
                reportDropped(dropped);
                return;
            }
            m_wake.wait(&m_lock);
        }

        // Take the whole queue at once; the lists swap buffers, so neither side
        // allocates in the steady state.
        batch.swap(m_queue);
        const qsizetype count = batch.size();
        m_inFlight = count;
        m_inFlightWritten.store(0, std::memory_order_relaxed);
        lock.unlock();

        LogManager &manager = LogManager::instance();
        for (qsizetype i = 0; i < count; ++i) {
            manager.writeToComponents(batch.at(i));
            m_inFlightWritten.store(i + 1, std::memory_order_relaxed);
        }
        batch.clear();

        lock.relock();
        m_inFlight = 0;
        m_written += static_cast<quint64>(count);
        if (m_drainWaiters > 0)
            m_drained.wakeAll();
        // There is room again: say how much was lost while there was none.
        if (m_dropped > 0 && m_queue.size() < m_bound) {
            const quint64 dropped = std::exchange(m_dropped, 0);
            lock.unlock();
            reportDropped(dropped);
            lock.relock();
        }
    }
}

void LoggerThread::reportDropped(quint64 count)
{
    if (count == 0)
        return;
    LogManager::instance().m_droppedRecords.fetch_add(count, std::memory_order_relaxed);
    // The warning is a record like any other: the minimum level holds for it too.
    if (!LogManager::isLevelEnabled(LogLevel_Warning))
        return;
    LogMessage warning(LogLevel_Warning,
                       QStringLiteral("Logger queue was full, %1 records were dropped").arg(count),
                       __FILE__, __LINE__, Q_FUNC_INFO);
    LogManager::instance().writeToComponents(warning);
}
