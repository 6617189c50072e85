#pragma once

#include "core/log/log_message.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <string>
#include <vector>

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
    // A statement's record: its fields and text are copied into the queue,
    // and the LogMessage is made here, when it is written.
    bool enqueue(const LogStatementRecord &record);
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
    // Queued records in order. A statement's record is kept as its cheap
    // fields followed by its text, packed into fixed-size blocks that are
    // filled front to back, so a growing queue never moves what it holds and
    // the blocks are used again; a record that came as a LogMessage is kept
    // whole and named by its index.
    struct Entry
    {
        LogLevel level;
        qint32 line;
        qint64 msecsSinceEpoch;
        const LogSource *source;
        QThread *thread;
        const QString *threadName;
        size_t textSize;
        qsizetype messageIndex; // -1: a statement's record, its text follows
    };
    struct Block;
    struct Batch
    {
        Block *first = nullptr;
        Block *last = nullptr;
        qsizetype count = 0;
        std::vector<LogMessage> messages;
    };

    // Under the queue lock.
    Entry &append(size_t textSize, char **text);
    Block *takeBlock(size_t bytes);
    void recycle(Batch &batch);

    template <typename Message>
    bool enqueueImpl(Message &&message);
    // Under the queue lock: whether a record may be queued now; counts a
    // dropped one.
    bool admit();
    template <typename Store>
    bool enqueueWith(Store store);
    void write(const Batch &batch, LogMessage &scratch);
    void reportDropped(quint64 count);

    Batch m_queue;
    Block *m_spareBlocks = nullptr; // blocks ready to be used again
    int m_spareCount = 0;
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
