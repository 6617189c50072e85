#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstring>

// This process's memory as the kernel counts it: what a user would see the
// program grow by.

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when unreadable.
inline qint64 StatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The peak resident size ("VmHWM:") starts again from the present one.
inline void ResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}
