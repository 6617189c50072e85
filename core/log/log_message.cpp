#include "core/log/log_message.h"

#include <QThread>

#include <limits>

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

QString CurrentThreadName()
{
    // objectName() is only safe to read on the thread itself (or while it is
    // known to be alive), which is why records capture it when they are made.
    QThread *thread = QThread::currentThread();
    return thread ? thread->objectName() : QString();
}

QDateTime CurrentLogTimestamp()
{
    // QDateTime::currentDateTime() asks the C library for the time zone on
    // every call, which re-reads the zone file's status each time: far too
    // slow for every record. The offset from UTC only changes at whole
    // seconds, so it is looked up once per second and the time stamp carries it.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = now >= 0 ? now / 1000 : (now - 999) / 1000;
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local int cachedOffset = 0;
    if (second != cachedSecond) {
        cachedOffset = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime).offsetFromUtc();
        cachedSecond = second;
    }
    return QDateTime::fromMSecsSinceEpoch(now, Qt::OffsetFromUTC, cachedOffset);
}
