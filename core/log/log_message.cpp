#include "core/log/log_message.h"

#include <QHash>
#include <QMutex>
#include <QThread>

#include <limits>

namespace {

// Distinct thread names kept for the life of the process; a program that
// names threads without end gets copies beyond this.
constexpr qsizetype kMaxInternedThreadNames = 1024;

// The offset from UTC of local time at the given moment. It only changes at
// whole seconds, and records come in bursts, so it is looked up once per
// second and thread: QDateTime's own conversion asks the C library for the
// time zone on every call, which re-reads the zone file's status each time.
int LocalOffsetAt(qint64 msecsSinceEpoch)
{
    const qint64 second = msecsSinceEpoch >= 0 ? msecsSinceEpoch / 1000 : (msecsSinceEpoch - 999) / 1000;
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local int cachedOffset = 0;
    if (second != cachedSecond) {
        cachedOffset = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime).offsetFromUtc();
        cachedSecond = second;
    }
    return cachedOffset;
}

// Replaces text with the UTF-8 in utf8, in the string's own buffer when it
// has one to itself (a writer that keeps its records shares it, and then gets
// a new one).
void AssignUtf8(QString &text, std::string_view utf8)
{
    const auto size = static_cast<qsizetype>(utf8.size());
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    // Two plain loops, which the compiler vectorises: mostly ASCII.
    unsigned char seen = 0;
    for (qsizetype i = 0; i < size; ++i)
        seen |= bytes[i];
    if (seen >= 0x80) {
        text = QString::fromUtf8(utf8.data(), size);
        return;
    }
    text.resize(size);
    char16_t *target = reinterpret_cast<char16_t *>(text.data());
    for (qsizetype i = 0; i < size; ++i)
        target[i] = bytes[i];
}

const QString *Intern(const QString &name)
{
    static QMutex lock;
    // Never freed: records refer to the names until the process ends.
    static auto *const names = new QHash<QString, const QString *>;
    QMutexLocker locker(&lock);
    if (const auto found = names->constFind(name); found != names->cend())
        return found.value();
    if (names->size() >= kMaxInternedThreadNames)
        return nullptr;
    // A buffer of its own, so that the writers' copies never share a
    // reference count with the thread's own name.
    const auto *kept = new QString(name.constData(), name.size());
    names->insert(*kept, kept);
    return kept;
}

} // namespace

LogMessage::LogMessage(LogLevel level, const QString &message, const char *file, int line,
                       const char *function)
    : message(message)
    , level(level)
    , timestamp(CurrentLogTimestamp())
    , file(QString::fromUtf8(file ? file : ""))
    , function(QString::fromUtf8(function ? function : ""))
    , line(line)
    , thread(QThread::currentThread())
    , threadName(CurrentThreadName())
{
}

void LogStatementRecord::fillMessage(LogMessage &message) const
{
    AssignUtf8(message.message, text);
    message.level = level;
    const int offset = LocalOffsetAt(msecsSinceEpoch);
    // Qt keeps an offset of zero as UTC: the same time, and as cheap to move.
    const Qt::TimeSpec zoneKind = message.timestamp.timeSpec();
    if ((zoneKind == Qt::OffsetFromUTC || zoneKind == Qt::UTC) && message.timestamp.offsetFromUtc() == offset)
        message.timestamp.setMSecsSinceEpoch(msecsSinceEpoch);
    else
        message.timestamp = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC, offset);
    if (!message.category.isNull())
        message.category = QString();
    message.file = source ? source->file() : QString();
    message.function = source ? source->function() : QString();
    message.line = line;
    message.thread = thread;
    message.threadName = threadName ? *threadName : QString();
}

LogMessage LogStatementRecord::toMessage() const
{
    LogMessage message;
    fillMessage(message);
    return message;
}

QString CurrentThreadName()
{
    return ThreadName(QThread::currentThread());
}

QString ThreadName(const QThread *current)
{
    // objectName() is only safe to read on the thread itself (or while it is
    // known to be alive), which is why records capture it when they are made.
    return current ? current->objectName() : QString();
}

const QString *InternedThreadName(const QThread *current)
{
    // The name as last seen on this thread: while the thread keeps it, the
    // same text is found again without a lock.
    thread_local QString seen;
    thread_local const QString *interned = nullptr;
    thread_local bool known = false;
    QString name = ThreadName(current);
    if (known && (name.isSharedWith(seen) || name == seen))
        return interned;
    interned = Intern(name);
    seen = std::move(name);
    known = true;
    return interned;
}

QDateTime CurrentLogTimestamp()
{
    return LogTimestampFromMSecs(QDateTime::currentMSecsSinceEpoch());
}

QDateTime LogTimestampFromMSecs(qint64 msecsSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC,
                                          LocalOffsetAt(msecsSinceEpoch));
}
