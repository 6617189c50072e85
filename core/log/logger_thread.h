#pragma once

#include "core/log/log_message.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// Takes records out of a bounded queue, oldest first, and writes them through
// LogManager::writeToComponents. The queue lock is never held while writing.
class LoggerThread : public QThread
{
    Q_OBJECT

public:
    explicit LoggerThread(QObject *parent = nullptr);
    ~LoggerThread() override;

    // False when the thread has been asked to stop: the caller then writes
    // the record itself. A record that finds the queue full is dropped and
    // counted (still true).
    bool enqueue(const LogMessage &message);
    bool enqueue(LogMessage &&message);
    void stop();
    void setMaxQueueSize(qint32 size);
    qint32 maxQueueSize() const;

    // Waits until every record queued before the call has been written, or
    // the deadline passes. True when they were.
    bool waitForDrained(QDeadlineTimer deadline);

    // Records dropped since the last report.
    quint64 droppedCount() const;

protected:
    void run() override;

private:
    template <typename Message>
    bool enqueueImpl(Message &&message);
    void reportDropped(quint64 count);

    QList<LogMessage> m_queue;
    mutable QMutex m_lock;
    QWaitCondition m_wake;
    QWaitCondition m_drained;
    bool m_stop = false;
    qint32 m_bound = 10000;
    // Records taken out of the queue but not yet written; they still count
    // against the bound so a busy sink cannot make the queue grow past it.
    qsizetype m_inFlight = 0;
    std::atomic<qsizetype> m_inFlightWritten{0}; // written by the thread alone
    quint64 m_enqueued = 0;
    quint64 m_written = 0;
    quint64 m_dropped = 0;
    int m_drainWaiters = 0;
};
