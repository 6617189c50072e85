#pragma once

#include "core/log/secrets/log_secrets.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every Qt message written while it lives (from any thread), so tests
// can check what was logged and in which order. Each line is masked as the
// log masks a record before its sinks see it: what a log file would show.
class MessageLog
{
public:
    MessageLog()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&MessageLog::handler);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Lines that contain the text.
    QStringList matching(const QString &text) const { return lines().filter(text); }
    bool contains(const QString &text) const { return !matching(text).isEmpty(); }
    int count(const QString &text) const { return int(matching(text).size()); }
    QString joined() const { return lines().join(u'\n'); }

private:
    static MessageLog *&current()
    {
        static MessageLog *log = nullptr;
        return log;
    }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (MessageLog *log = current()) {
            QMutexLocker lock(&log->m_mutex);
            log->m_lines.append(LogSecrets::instance().masked(message));
        }
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
