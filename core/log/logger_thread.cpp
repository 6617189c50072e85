#include "core/log/logger_thread.h"

#include "core/log/log.h"

#include <QMutexLocker>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

// Queue memory comes in blocks of this size; records larger than a block get
// one of their own.
constexpr size_t kBlockBytes = 64 * 1024;
// A block is made when the queue needs one and kept for use again once it has
// been written, so that a burst does not pay for fresh pages again: up to as
// many blocks as the bound allows, counting this many bytes for a typical
// record, and up to a limit, beyond which a long queue takes new blocks and
// gives them back when it has been written. None are made ahead: that would
// hold the memory of a full queue from start-up on, in a program that logs a
// few records a second.
constexpr size_t kTypicalRecordBytes = 128;
constexpr int kMaxSpareBlocks = 256; // 16 MiB

int SpareBlocksFor(qint32 bound)
{
    const size_t bytes = size_t(std::max(bound, 1)) * kTypicalRecordBytes;
    return int(std::min<size_t>((bytes + kBlockBytes - 1) / kBlockBytes, kMaxSpareBlocks));
}

constexpr size_t Aligned(size_t bytes)
{
    return (bytes + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
}

} // namespace

struct LoggerThread::Block
{
    Block *next = nullptr;
    size_t used = 0;
    size_t capacity = 0;

    char *data() { return reinterpret_cast<char *>(this) + Aligned(sizeof(Block)); }
    const char *data() const { return reinterpret_cast<const char *>(this) + Aligned(sizeof(Block)); }

    static Block *create(size_t capacity)
    {
        void *memory = ::operator new(Aligned(sizeof(Block)) + capacity);
        auto *block = new (memory) Block;
        block->capacity = capacity;
        return block;
    }
    static void destroy(Block *block)
    {
        block->~Block();
        ::operator delete(block);
    }
};

LoggerThread::LoggerThread(QObject *parent)
    : QThread(parent)
{
}

LoggerThread::~LoggerThread()
{
    recycle(m_queue);
    while (m_spareBlocks)
        Block::destroy(std::exchange(m_spareBlocks, m_spareBlocks->next));
}


bool LoggerThread::enqueue(const LogMessage &message)
{
    return enqueueImpl(message);
}

bool LoggerThread::enqueue(LogMessage &&message)
{
    return enqueueImpl(std::move(message));
}

bool LoggerThread::admit()
{
    const qsizetype inFlight = m_inFlight - m_inFlightWritten.load(std::memory_order_relaxed);
    if (m_queue.count + inFlight >= m_bound) {
        ++m_dropped;
        return false;
    }
    return true;
}

LoggerThread::Block *LoggerThread::takeBlock(size_t bytes)
{
    if (bytes <= kBlockBytes && m_spareBlocks) {
        Block *block = std::exchange(m_spareBlocks, m_spareBlocks->next);
        --m_spareCount;
        block->next = nullptr;
        block->used = 0;
        return block;
    }
    return Block::create(std::max(bytes, kBlockBytes));
}

LoggerThread::Entry &LoggerThread::append(size_t textSize, char **text)
{
    const size_t bytes = Aligned(sizeof(Entry) + textSize);
    Block *block = m_queue.last;
    if (!block || block->capacity - block->used < bytes) {
        block = takeBlock(bytes);
        if (m_queue.last)
            m_queue.last->next = block;
        else
            m_queue.first = block;
        m_queue.last = block;
    }
    char *place = block->data() + block->used;
    block->used += bytes;
    ++m_queue.count;
    *text = place + sizeof(Entry);
    return *new (place) Entry;
}

void LoggerThread::recycle(Batch &batch)
{
    const int spareLimit = SpareBlocksFor(m_bound);
    for (Block *block = batch.first; block;) {
        Block *next = block->next;
        if (block->capacity == kBlockBytes && m_spareCount < spareLimit) {
            block->next = m_spareBlocks;
            m_spareBlocks = block;
            ++m_spareCount;
        } else {
            Block::destroy(block);
        }
        block = next;
    }
    batch.first = batch.last = nullptr;
    batch.count = 0;
    batch.messages.clear();
}

template <typename Store>
bool LoggerThread::enqueueWith(Store store)
{
    QMutexLocker lock(&m_lock);
    if (m_stop)
        return false;
    if (!admit())
        return true;
    const bool wasEmpty = m_queue.count == 0;
    store();
    ++m_enqueued;
    // The thread only sleeps on an empty queue.
    if (wasEmpty)
        m_wake.wakeOne();
    return true;
}

template <typename Message>
bool LoggerThread::enqueueImpl(Message &&message)
{
    return enqueueWith([&] {
        const LogLevel level = message.level;
        m_queue.messages.push_back(std::forward<Message>(message));
        char *text = nullptr;
        append(0, &text) = {level, 0, 0, nullptr, nullptr, nullptr, 0,
                            qsizetype(m_queue.messages.size()) - 1};
    });
}

bool LoggerThread::enqueue(const LogStatementRecord &record)
{
    return enqueueWith([&] {
        char *text = nullptr;
        append(record.text.size(), &text) = {record.level, record.line, record.msecsSinceEpoch,
                                             record.source, record.thread, record.threadName,
                                             record.text.size(), -1};
        std::memcpy(text, record.text.data(), record.text.size());
    });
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
    if (m_stop) // the thread lets go of its spare blocks
        return;
    while (m_spareCount > SpareBlocksFor(size)) {
        Block::destroy(std::exchange(m_spareBlocks, m_spareBlocks->next));
        --m_spareCount;
    }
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

void LoggerThread::write(const Batch &batch, LogMessage &scratch)
{
    LogManager &manager = LogManager::instance();
    qsizetype written = 0;
    for (const Block *block = batch.first; block; block = block->next) {
        for (size_t offset = 0; offset < block->used;) {
            const auto &entry = *reinterpret_cast<const Entry *>(block->data() + offset);
            offset += Aligned(sizeof(Entry) + entry.textSize);
            if (entry.messageIndex >= 0) {
                manager.writeToComponents(batch.messages[size_t(entry.messageIndex)]);
            } else {
                LogStatementRecord record;
                record.level = entry.level;
                record.line = entry.line;
                record.msecsSinceEpoch = entry.msecsSinceEpoch;
                record.source = entry.source;
                record.thread = entry.thread;
                record.threadName = entry.threadName;
                record.text = std::string_view(reinterpret_cast<const char *>(&entry + 1), entry.textSize);
                // One LogMessage serves every record; a sink that keeps a
                // copy shares its strings, and the next record gets new ones.
                record.fillMessage(scratch);
                manager.writeOwnedToComponents(scratch);
            }
            m_inFlightWritten.store(++written, std::memory_order_relaxed);
        }
    }
}

void LoggerThread::run()
{
    // Records taken out of the queue still count against the bound until
    // they are written, so a slow sink cannot make memory grow past it.
    LogMessage scratch;
    QMutexLocker lock(&m_lock);
    for (;;) {
        while (m_queue.count == 0) {
            if (m_stop) {
                const quint64 dropped = std::exchange(m_dropped, 0);
                // Nothing is queued after this: give the memory back.
                while (m_spareBlocks) {
                    Block::destroy(std::exchange(m_spareBlocks, m_spareBlocks->next));
                    --m_spareCount;
                }
                lock.unlock();
                reportDropped(dropped);
                return;
            }
            m_wake.wait(&m_lock);
        }

        // Take the whole queue at once.
        Batch batch = std::exchange(m_queue, Batch());
        const qsizetype count = batch.count;
        m_inFlight = count;
        m_inFlightWritten.store(0, std::memory_order_relaxed);
        lock.unlock();

        write(batch, scratch);

        lock.relock();
        recycle(batch);
        // Both halves of the in-flight count go back to zero together: admit()
        // reads their difference, and a stale written count would let the
        // queue take a whole batch more than its bound until the next batch.
        m_inFlight = 0;
        m_inFlightWritten.store(0, std::memory_order_relaxed);
        m_written += static_cast<quint64>(count);
        if (m_drainWaiters > 0)
            m_drained.wakeAll();
        // There is room again: say how much was lost while there was none.
        if (m_dropped > 0 && m_queue.count < m_bound) {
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
