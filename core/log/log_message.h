#pragma once

#include "core/log/log_level.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <string_view>

class QThread;

// One log record. Besides the thread object it also keeps the thread's name as
// it was when the record was made: records are formatted later, often on
// another thread, when a pool thread may already be gone.
struct LogMessage
{
    LogMessage() = default;
    LogMessage(LogLevel level, const QString &message, const char *file, int line,
               const char *function);

    QString message;
    LogLevel level = LogLevel_Trace;
    QDateTime timestamp;
    QString category;
    QString file;
    QString function;
    qint32 line = 0;
    QThread *thread = nullptr; // not owned; only compare it, never dereference it later
    QString threadName;
};
Q_DECLARE_METATYPE(LogMessage)

// Where a statement stands, decoded to the texts records carry. One is made
// per statement site and never freed, so records can refer to its text
// without owning it: copying such a record then touches no shared reference
// count, which matters when several threads log from the same statement.
struct LogSource
{
    LogSource(const char *file, const char *function)
        : m_file(QString::fromUtf8(file))
        , m_function(QString::fromUtf8(function))
    {
    }
    QString file() const { return QString::fromRawData(m_file.constData(), m_file.size()); }
    QString function() const { return QString::fromRawData(m_function.constData(), m_function.size()); }

private:
    QString m_file;
    QString m_function;
};

// What a log statement hands over: only what is cheap to take on the thread
// that logs. The text is UTF-8 and borrowed until the record is queued or
// written; the time is the wall clock in milliseconds since the epoch. The
// LogMessage that sinks read is made from it on the thread that writes it,
// with the time in the local time zone of the moment the record was taken.
struct LogStatementRecord
{
    LogLevel level = LogLevel_Trace;
    qint32 line = 0;
    qint64 msecsSinceEpoch = 0;
    const LogSource *source = nullptr;
    QThread *thread = nullptr;
    const QString *threadName = nullptr; // interned, never freed (see InternedThreadName())
    std::string_view text;

    // Fills every field of message, reusing its storage where it is not shared.
    void fillMessage(LogMessage &message) const;
    LogMessage toMessage() const;
};

// The name of the calling thread: its object name, as a record captures it.
QString CurrentThreadName();
// The same, for a caller that already holds QThread::currentThread().
QString ThreadName(const QThread *current);

// The calling thread's current name as a string that lives as long as the
// process, shared by every thread of the same name; null when the process has
// already seen too many different names, and records then carry a copy.
// current is QThread::currentThread(), which the caller has at hand.
const QString *InternedThreadName(const QThread *current);

// The current local time as records carry it (wall-clock time with its offset
// from UTC).
QDateTime CurrentLogTimestamp();

// That time for milliseconds since the epoch; the offset from UTC is the one
// in force at that moment.
QDateTime LogTimestampFromMSecs(qint64 msecsSinceEpoch);
