#pragma once

#include "core/log/log_message.h"

#include <QMutex>
#include <QString>

#include <fmt/args.h>

#include <atomic>
#include <memory>
#include <vector>
#include <string>

// Turns one record into the text of one log line.
class ILogFormatter
{
public:
    struct Settings
    {
        QString pattern;
        QString dateTimeFormat;
    };

    virtual ~ILogFormatter() = default;
    virtual QString format(const LogMessage &message) const = 0;
    virtual Settings &settings() = 0;
    virtual const Settings &settings() const = 0;
    virtual void setSettings(Settings settings) = 0;
};

// Holds the settings; formats every record to the bare pattern.
class LogFormatterBase : public ILogFormatter
{
public:
    LogFormatterBase();
    QString format(const LogMessage &message) const override;
    Settings &settings() override { return m_settings; }
    const Settings &settings() const override { return m_settings; }
    void setSettings(Settings settings) override { m_settings = std::move(settings); }

private:
    Settings m_settings;
};

// Wraps another formatter and works on its settings.
class LogFormatterDecorator : public ILogFormatter
{
public:
    explicit LogFormatterDecorator(std::shared_ptr<ILogFormatter> wrapped);
    Settings &settings() override { return m_wrapped->settings(); }
    const Settings &settings() const override { return m_wrapped->settings(); }
    void setSettings(Settings settings) override { m_wrapped->setSettings(std::move(settings)); }

protected:
    std::shared_ptr<ILogFormatter> m_wrapped;
};

// Expands the named placeholders {timestamp}, {level}, {category}, {message},
// {file}, {function}, {line}, {thread} and {processingThread} of the wrapped
// formatter's pattern with fmt's format-string syntax.
class FmtLogFormatter : public LogFormatterDecorator
{
public:
    explicit FmtLogFormatter(std::shared_ptr<ILogFormatter> wrapped);
    ~FmtLogFormatter() override;

    QString format(const LogMessage &message) const override;
    // The same line as UTF-8, appended to out; sinks that write bytes use it
    // to skip a round trip through QString.
    void formatUtf8(const LogMessage &message, std::string &out) const;

    virtual fmt::dynamic_format_arg_store<fmt::format_context>
    buildArguments(const LogMessage &message) const;

private:
    struct Compiled;
    const Compiled &compiled(const QString &pattern) const;

    // The pattern split into pieces, rebuilt when the pattern changes. Older
    // versions stay alive (patterns change only while sinks are set up), so a
    // thread formatting with one never sees it freed.
    mutable std::atomic<const Compiled *> m_compiled{nullptr};
    mutable QMutex m_compileLock;
    mutable std::vector<std::unique_ptr<const Compiled>> m_compiledVersions;
};

// A formatter pair as the sinks use it: a FmtLogFormatter around a
// LogFormatterBase with the given pattern.
std::shared_ptr<ILogFormatter> MakeFmtLogFormatter(const QString &pattern);
