#pragma once

#include "core/log/log_formatter.h"
#include "core/log/log_message.h"

#include <QString>

#include <atomic>
#include <memory>

// A sink: receives records from LogManager and writes them somewhere.
//
// LogManager calls initialize(), write() and shutdown() under its sink lock.
// A sink leaves the manager by pointer, never by name, so destroying a sink
// that was refused as a duplicate leaves the other sink of that name alone.
// A concrete sink calls unregisterComponent() first thing in its destructor:
// once it returns no other thread is inside write() and none will enter it,
// so the sink is never written while half destroyed.
class ILogComponent
{
public:
    ILogComponent(QString name, std::shared_ptr<ILogFormatter> formatter);
    virtual ~ILogComponent();
    ILogComponent(const ILogComponent &) = delete;
    ILogComponent &operator=(const ILogComponent &) = delete;

    const QString &name() const { return m_name; }

    virtual bool initialize() { return true; }
    virtual bool write(const LogMessage &) { return true; }
    virtual bool isReady() const { return true; }
    virtual bool shutdown() { return true; }
    virtual void setAutoUnregister(bool value) { m_autoUnregister = value; }
    virtual void setFormatterSettings(ILogFormatter::Settings settings);
    virtual void setLevel(LogLevel level) { m_level.store(level, std::memory_order_relaxed); }
    virtual void setFormatter(std::shared_ptr<ILogFormatter> formatter);
    virtual QString format(const LogMessage &message) const;

    LogLevel level() const { return m_level.load(std::memory_order_relaxed); }
    const std::shared_ptr<ILogFormatter> &formatter() const { return m_formatter; }

protected:
    // True when the sink's own level lets the record through.
    bool passesLevel(const LogMessage &message) const { return message.level >= level(); }
    // The formatted line as UTF-8 appended to out.
    void formatUtf8(const LogMessage &message, std::string &out) const;
    void unregisterComponent();

private:
    QString m_name;
    bool m_autoUnregister = true;
    bool m_unregistered = false;
    std::shared_ptr<ILogFormatter> m_formatter;
    const FmtLogFormatter *m_fmtFormatter = nullptr; // m_formatter, when it is one
    std::atomic<LogLevel> m_level{LogLevel_Trace};
};
