/*
 * Base sink behaviour: it keeps the formatter and also a typed pointer to it when it is an
 * FmtLogFormatter, so lines can be built as UTF-8 without passing through a QString. It also takes
 * the sink out of LogManager once, by pointer.
 */
#include "core/log/log_component.h"

#include "core/log/log.h"

ILogComponent::ILogComponent(QString name, std::shared_ptr<ILogFormatter> formatter)
    : m_name(std::move(name))
    , m_formatter(std::move(formatter))
    , m_fmtFormatter(dynamic_cast<const FmtLogFormatter *>(m_formatter.get()))
{
}

ILogComponent::~ILogComponent()
{
    // Concrete sinks have done this already; this catches sinks that forgot.
    unregisterComponent();
}

void ILogComponent::unregisterComponent()
{
    // The flag makes a second call, such as the base destructor running after a concrete sink's
    // own call, do nothing.
    if (m_unregistered)
        return;
    m_unregistered = true;
    if (m_autoUnregister)
        LogManager::instance().removeComponent(this);
}

void ILogComponent::setFormatterSettings(ILogFormatter::Settings settings)
{
    if (m_formatter)
        m_formatter->setSettings(std::move(settings));
}

void ILogComponent::setFormatter(std::shared_ptr<ILogFormatter> formatter)
{
    m_formatter = std::move(formatter);
    // Kept in step with m_formatter; otherwise formatUtf8 would keep writing through the old
    // formatter.
    m_fmtFormatter = dynamic_cast<const FmtLogFormatter *>(m_formatter.get());
}

QString ILogComponent::format(const LogMessage &message) const
{
    return m_formatter ? m_formatter->format(message) : message.message;
}

void ILogComponent::formatUtf8(const LogMessage &message, std::string &out) const
{
    if (m_fmtFormatter) {
        m_fmtFormatter->formatUtf8(message, out);
        return;
    }
    // Any other formatter goes through a QString and one UTF-8 conversion per line.
    const QByteArray utf8 = format(message).toUtf8();
    out.append(utf8.constData(), static_cast<size_t>(utf8.size()));
}
