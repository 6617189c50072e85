#include "core/log/log_message.h"

#include <QThread>

LogMessage::LogMessage(LogLevel level, const QString &message, const char *file, int line,
                       const char *function)
    : message(message)
    , level(level)
    , timestamp(QDateTime::currentDateTime())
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
