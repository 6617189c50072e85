#include "core/log/log.h"

#include "core/log/log_component.h"
#include "core/log/secrets/log_secrets.h"
#include "core/log/logger_thread.h"

#include <utility>

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QReadLocker>
#include <QThread>
#include <QWriteLocker>

#include <cstdio>

namespace {

// How long a fatal record waits for older queued records to be written.
constexpr int kFatalDrainTimeoutMs = 2000;

} // namespace

// Runs the manager's end-of-process duties when static objects are destroyed.
// The manager itself stays allocated so that code running even later (other
// static destructors) can still log without touching a dead object.
struct LogManagerExitGuard
{
    LogManager *manager;
    ~LogManagerExitGuard() { manager->cleanUpAtExit(); }
};

LogManager &LogManager::instance()
{
    static LogManager *const manager = [] {
        auto *created = new LogManager;
        static LogManagerExitGuard guard{created};
        return created;
    }();
    return *manager;
}

LogManager::LogManager()
{
    qRegisterMetaType<LogMessage>("LogMessage");
    qRegisterMetaType<LogLevel>("LogLevel");
}

LogManager::~LogManager() = default;

void LogManager::cleanUpAtExit()
{
    retireLoggerThread();
    if (m_handlerInstalled) {
        qInstallMessageHandler(m_previousHandler);
        m_handlerInstalled = false;
    }
    QMutexLocker lock(&m_sinkLock);
    m_waiting.clear();
}

void LogManager::retireLoggerThread()
{
    LoggerThread *thread = m_thread.exchange(nullptr);
    if (!thread)
        return;
    // It writes what is queued, then refuses every record: a producer that
    // still holds the pointer writes its record itself. The object is kept
    // (a few hundred bytes per shutdown) so that such a producer never
    // touches a deleted thread.
    thread->stop();
    thread->wait();
    QMutexLocker lock(&m_sinkLock);
    m_retiredThreads.emplace_back(thread);
}

bool LogManager::initialize(const Settings &settings)
{
    QWriteLocker configLock(&m_configLock);
    if (m_initialized.load())
        return true;

    m_async.store(settings.async);
    m_maxQueueSize.store(settings.maxQueueSize);
    s_minimumLevel.store(settings.level);
    m_installQtMessageHandler = settings.installQtMessageHandler;

    if (settings.async) {
        auto *thread = new LoggerThread;
        thread->setObjectName(QStringLiteral("LoggerThread"));
        thread->setMaxQueueSize(settings.maxQueueSize);
        thread->start(QThread::InheritPriority);
        m_thread.store(thread);
    }

    // Installed once: after a shutdown the handler stays, and installing it
    // again would make it its own "previous" handler.
    if (settings.installQtMessageHandler && !m_handlerInstalled) {
        m_previousHandler = qInstallMessageHandler(&LogManager::qtMessageHandler);
        m_handlerInstalled = true;
    }

    QMutexLocker sinkLock(&m_sinkLock);
    // A sink may log while it writes; such records join the end of the list.
    while (!m_waiting.isEmpty()) {
        const LogMessage message = m_waiting.takeFirst();
        writeToComponents(message);
    }
    m_initialized.store(true);
    return true;
}

bool LogManager::shutdown()
{
    // No lock is held while the thread drains its queue: its sinks need the sink lock.
    retireLoggerThread();

    QMutexLocker sinkLock(&m_sinkLock);
    for (qsizetype i = 0; i < m_components.size(); ++i) {
        try {
            m_components[i]->shutdown();
        } catch (...) {
        }
    }
    m_components.clear();
    m_initialized.store(false);
    return true;
}

bool LogManager::log(const LogMessage &message)
{
    return deliver(message, false);
}

bool LogManager::log(LogMessage &&message)
{
    return deliver(std::move(message), false);
}

bool LogManager::log(const LogStatementRecord &record)
{
    if (record.level < s_minimumLevel.load(std::memory_order_relaxed))
        return false;
    // The common case: the record goes into the queue as it is, and the
    // logger thread makes the LogMessage.
    if (record.level < LogLevel_Fatal && m_initialized.load(std::memory_order_acquire)
        && m_async.load(std::memory_order_relaxed)) {
        LoggerThread *thread = m_thread.load(std::memory_order_acquire);
        if (thread && thread->enqueue(record))
            return true;
    }
    if (record.level < LogLevel_Fatal) {
        // Written on this thread: one message per thread is filled again for
        // every record instead of being made anew. A sink that logs while it
        // writes gets a message of its own.
        thread_local LogMessage scratch;
        thread_local bool filling = false;
        if (!filling) {
            filling = true;
            record.fillMessage(scratch);
            const bool written = deliverPassed(scratch, false);
            filling = false;
            return written;
        }
    }
    return deliverPassed(record.toMessage(), false);
}

template <typename Message>
bool LogManager::deliver(Message &&message, bool forceSynchronous)
{
    if (message.level < s_minimumLevel.load(std::memory_order_relaxed))
        return false;
    return deliverPassed(std::forward<Message>(message), forceSynchronous);
}

// The rest of delivery, for a record that has passed the minimum level.
template <typename Message>
bool LogManager::deliverPassed(Message &&message, bool forceSynchronous)
{
    if (!m_initialized.load(std::memory_order_acquire)) {
        QMutexLocker lock(&m_sinkLock);
        if (!m_initialized.load(std::memory_order_relaxed)) {
            m_waiting.append(std::forward<Message>(message));
            return false;
        }
    }

    if (forceSynchronous || message.level >= LogLevel_Fatal) {
        writeFatal(message);
        return true;
    }

    if (m_async.load(std::memory_order_relaxed)) {
        LoggerThread *thread = m_thread.load(std::memory_order_acquire);
        // A stopped thread refuses the record and leaves it alone.
        if (thread && thread->enqueue(std::forward<Message>(message)))
            return true;
    }
    return writeNowOrWait(std::forward<Message>(message));
}

template <typename Message>
bool LogManager::writeNowOrWait(Message &&message)
{
    QMutexLocker lock(&m_sinkLock);
    // A shutdown may have run since the test above; its sinks are gone, so
    // the record waits for the next initialize instead of vanishing.
    if (!m_initialized.load(std::memory_order_relaxed)) {
        m_waiting.append(std::forward<Message>(message));
        return false;
    }
    writeToComponentsLocked(message);
    return true;
}

void LogManager::writeFatal(const LogMessage &message)
{
    // A fatal record often precedes the end of the process: let the logger
    // thread write what was queued before it, so those records are not lost.
    LoggerThread *thread = m_thread.load(std::memory_order_acquire);
    if (thread && QThread::currentThread() != thread)
        thread->waitForDrained(QDeadlineTimer(kFatalDrainTimeoutMs));
    writeNowOrWait(message);
}

void LogManager::writeToComponents(const LogMessage &message)
{
    QMutexLocker lock(&m_sinkLock);
    writeToComponentsLocked(message);
}

// Records are masked here, where every one passes on its way to the sinks,
// whichever thread writes it and whoever wrote the line.
void LogManager::writeToComponentsLocked(const LogMessage &message)
{
    if (m_components.isEmpty())
        return;
    std::optional<QString> masked = LogSecrets::instance().maskedText(message.message);
    if (!masked) {
        writeEachComponent(message);
        return;
    }
    LogMessage copy = message;
    copy.message = std::move(*masked);
    writeEachComponent(copy);
}

// The same for a record the writer owns and fills again for the next one
// (the logger thread's, a writing caller's): masked where it is.
void LogManager::writeToComponentsLocked(LogMessage &message)
{
    if (m_components.isEmpty())
        return;
    LogSecrets::instance().maskInPlace(message.message);
    writeEachComponent(message);
}

void LogManager::writeOwnedToComponents(LogMessage &message)
{
    QMutexLocker lock(&m_sinkLock);
    writeToComponentsLocked(message);
}

void LogManager::writeEachComponent(const LogMessage &message)
{
    // By index: a sink may (un)register sinks while it is being called.
    for (qsizetype i = 0; i < m_components.size(); ++i) {
        try {
            m_components[i]->write(message);
        } catch (...) {
            // A failing sink must not take the caller or the logger thread down.
        }
    }
}

bool LogManager::addComponent(ILogComponent *component)
{
    if (!component)
        return false;
    QMutexLocker lock(&m_sinkLock);
    for (const ILogComponent *registered : std::as_const(m_components))
        if (registered == component || registered->name() == component->name())
            return false;
    bool initialized = false;
    try {
        initialized = component->initialize();
    } catch (...) {
        initialized = false;
    }
    if (!initialized)
        return false;
    m_components.append(component);
    return true;
}

bool LogManager::removeComponent(QAnyStringView name)
{
    QMutexLocker lock(&m_sinkLock);
    return m_components.removeIf([&](const ILogComponent *component) {
               return QAnyStringView::compare(name, component->name()) == 0;
           })
        > 0;
}

bool LogManager::removeComponent(ILogComponent *component)
{
    QMutexLocker lock(&m_sinkLock);
    return m_components.removeAll(component) > 0;
}

ILogComponent *LogManager::findComponent(QAnyStringView name) const
{
    QMutexLocker lock(&m_sinkLock);
    for (ILogComponent *component : m_components)
        if (QAnyStringView::compare(name, component->name()) == 0)
            return component;
    return nullptr;
}

LogManager &LogManager::setAsync(bool async)
{
    m_async.store(async);
    return *this;
}

LogManager &LogManager::setMaxQueueSize(qint32 size)
{
    QWriteLocker configLock(&m_configLock);
    LoggerThread *thread = m_thread.load();
    if (!thread) {
        LOG_WARNING << "Logger thread is not created, max queue size has no effect.";
    } else if (size < 0) {
        LOG_ERROR << "Negative (" << size << ") max queue size has no sense.";
    } else {
        m_maxQueueSize.store(size);
        thread->setMaxQueueSize(size);
    }
    return *this;
}

LogManager &LogManager::setLogLevel(LogLevel level)
{
    s_minimumLevel.store(level);
    return *this;
}

LogManager::Settings LogManager::settings() const
{
    Settings result;
    result.async = m_async.load();
    result.maxQueueSize = m_maxQueueSize.load();
    result.level = static_cast<LogLevel>(s_minimumLevel.load());
    result.installQtMessageHandler = m_installQtMessageHandler;
    return result;
}

void LogManager::qtMessageHandler(QtMsgType type, const QMessageLogContext &context,
                                  const QString &text)
{
    static constexpr QLatin1StringView tracePrefix("__trace__");

    LogMessage message;
    message.message = text;
    message.timestamp = CurrentLogTimestamp();
    message.category = context.category ? QString::fromLatin1(context.category) : QString();
    message.file = context.file ? QString::fromUtf8(context.file) : QString();
    message.function = context.function ? QString::fromUtf8(context.function) : QString();
    message.line = context.line;
    message.thread = QThread::currentThread();
    message.threadName = CurrentThreadName();

    if (message.category.startsWith(tracePrefix)) {
        message.level = LogLevel_Trace;
        message.category.remove(0, tracePrefix.size());
    } else {
        switch (type) {
        case QtDebugMsg: message.level = LogLevel_Debug; break;
        case QtInfoMsg: message.level = LogLevel_Info; break;
        case QtWarningMsg: message.level = LogLevel_Warning; break;
        case QtCriticalMsg: message.level = LogLevel_Error; break;
        case QtFatalMsg: message.level = LogLevel_Fatal; break;
        default: message.level = LogLevel_Debug; break;
        }
    }

    LogManager &manager = instance();
    if (type == QtFatalMsg) {
        // Qt ends the process when this returns: never queue the record, and
        // when nothing would write it (after shutdown) let stderr have it.
        if (!manager.isInitialized()) {
            const std::optional<QString> masked = LogSecrets::instance().maskedText(text);
            const QString &shown = masked ? *masked : text;
            if (manager.m_previousHandler)
                manager.m_previousHandler(type, context, shown);
            else
                std::fprintf(stderr, "%s\n", shown.toLocal8Bit().constData());
            return;
        }
        manager.deliver(std::move(message), true);
        return;
    }
    manager.deliver(std::move(message), false);
}

LogStream::LogStream(LogMessage message)
    : m_message(std::move(message))
{
}

LogStream::LogStream(LogLevel level, const LogSource &source, int line)
{
    // Only what is cheap to take now; LoggerThread or the synchronous path
    // turns it into the LogMessage sinks read.
    m_record.level = level;
    m_record.line = line;
    m_record.msecsSinceEpoch = QDateTime::currentMSecsSinceEpoch();
    m_record.source = &source;
    m_record.thread = QThread::currentThread();
    m_record.threadName = InternedThreadName(m_record.thread);
}

LogStream::~LogStream()
{
    LogManager &manager = LogManager::instance();
    const std::string_view text(m_text.data(), m_text.size());
    if (m_message) {
        m_message->message.append(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        manager.log(std::move(*m_message));
        return;
    }
    m_record.text = text;
    if (m_record.threadName) {
        manager.log(m_record);
        return;
    }
    // A name that is not kept for the process travels as a copy.
    LogMessage message = m_record.toMessage();
    message.threadName = CurrentThreadName();
    manager.log(std::move(message));
}

void LogStream::appendFormatError(const char *what)
{
    appendUtf8("{format error: ");
    appendUtf8(what);
    appendUtf8("}");
}
