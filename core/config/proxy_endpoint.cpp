/*
 * Turns "host:port" text into an HTTP QNetworkProxy and back, and gives OperationStatus values
 * their names. One private Parse does all the checking and reports which part failed.
 * ParseProxyEndpoint logs that fault and returns the proxy, IsValidProxyEndpoint only compares the
 * fault, and ProxyEndpointFault puts it into words for the user, so all three agree on what they
 * accept.
 */
#include "core/config/proxy_endpoint.h"

#include <QDebug>
#include <QHostAddress>
#include <QStringList>

#include <array>

namespace {

// Four decimal octets 0-255 without leading zeros. QHostAddress alone also takes
// shorthand ("10.1") and octal ("010.0.0.1") forms, which read as other hosts.
bool IsDottedQuad(QStringView text)
{
    const auto octets = text.split(u'.');
    if (octets.size() != 4)
        return false;
    for (QStringView octet : octets) {
        // Refuses empty octets ("10..0.1"), more than three digits, and a leading zero ("010")
        // before any digit is read.
        if (octet.isEmpty() || octet.size() > 3 || (octet.size() > 1 && octet.front() == u'0'))
            return false;
        for (QChar c : octet) {
            if (c < u'0' || c > u'9')
                return false;
        }
        // There are at most three digits here, so toInt cannot overflow; "256" passes the digit
        // checks and stops at this test.
        if (octet.toInt() > 255)
            return false;
    }
    return true;
}

// A decimal port 1-65535, read as QString::toUShort reads it: blanks around
// the digits, a plus sign and leading zeros are accepted ("008080" is 8080).
std::optional<quint16> ParsePort(const QString &text)
{
    bool ok = false;
    const quint16 port = text.toUShort(&ok, 10);
    // toUShort fails above 65535, so "65536" gives none, and so does "0".
    if (!ok || port == 0)
        return std::nullopt;
    return port;
}

enum class EndpointFault { None, Format, Port, Host };

// The port is tested before the host, so a text wrong in both reports the port.
EndpointFault Parse(const QString &text, QNetworkProxy *proxy)
{
    const QStringList parts = text.split(u':', Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return EndpointFault::Format;
    const std::optional<quint16> port = ParsePort(parts[1]);
    if (!port)
        return EndpointFault::Port;
    const QHostAddress address(parts[0]);
    // IsDottedQuad admits only IPv4 text, so a host name or an IPv6 address ends here as a host
    // fault.
    if (!IsDottedQuad(parts[0]) || address.isNull())
        return EndpointFault::Host;
    if (proxy)
        *proxy = QNetworkProxy(QNetworkProxy::HttpProxy, address.toString(), *port);
    return EndpointFault::None;
}

} // namespace

std::optional<QNetworkProxy> ParseProxyEndpoint(const QString &text)
{
    QNetworkProxy proxy;
    switch (Parse(text, &proxy)) {
    case EndpointFault::None:
        return proxy;
    case EndpointFault::Format:
        qWarning() << "Invalid proxy endpoint format (expected 'host:port'):" << text;
        break;
    case EndpointFault::Port:
        qWarning() << "Invalid port in proxy endpoint:" << text;
        break;
    case EndpointFault::Host:
        qWarning() << "Invalid host address in proxy endpoint:" << text;
        break;
    }
    return std::nullopt;
}

bool IsValidProxyEndpoint(const QString &text)
{
    // With a null proxy, Parse only checks the text and builds nothing.
    return Parse(text, nullptr) == EndpointFault::None;
}

QString ProxyEndpointFault(const QString &text)
{
    switch (Parse(text, nullptr)) {
    case EndpointFault::None:
        return {};
    case EndpointFault::Format:
        return QStringLiteral("the endpoint is not written as host:port");
    case EndpointFault::Port:
        return QStringLiteral("the port is not a number from 1 to 65535");
    case EndpointFault::Host:
        return QStringLiteral("the host is not an IPv4 address (host names are not looked up)");
    }
    return {};
}

QString ProxyEndpointToString(const QNetworkProxy &proxy)
{
    return QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
}

QString OperationStatusToString(OperationStatus status)
{
    // Indexed by the status's integer value: 2 reads names[2], "Canceled".
    static constexpr std::array<const char *, 6> names = {"Idle", "Processing", "Canceled",
                                                          "Failed", "Succeeded", "Max"};
    const auto value = qint32(status);
    if (value < 0 || value >= qint32(names.size()))
        return {};
    return QString::fromUtf8(names[size_t(value)]);
}
