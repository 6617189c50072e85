#pragma once

#include "core/log/log_level.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>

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

// The name of the calling thread: its object name, as a record captures it.
QString CurrentThreadName();

// The current local time as records carry it (wall-clock time with its offset
// from UTC).
QDateTime CurrentLogTimestamp();
