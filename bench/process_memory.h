#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstring>

#include <sys/resource.h>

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

// CPU time this process has spent so far, all threads, user and system, in ms.
inline double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}
