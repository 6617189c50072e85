#pragma once

#include "core/common/operation_status.h"

#include <QNetworkProxy>
#include <QString>

#include <fmt/format.h>

#include <optional>

// "host:port" with a dotted-quad IPv4 address and a port 1-65535 as an HTTP
// proxy; none (after a warning) for any other text.
std::optional<QNetworkProxy> ParseProxyEndpoint(const QString &text);
// Whether ParseProxyEndpoint accepts the text, without its warning; for
// editors that check every keystroke.
bool IsValidProxyEndpoint(const QString &text);
// Why ParseProxyEndpoint refuses the text, in words for the user; empty when
// it accepts it.
QString ProxyEndpointFault(const QString &text);

// The proxy's endpoint as "host:port".
QString ProxyEndpointToString(const QNetworkProxy &proxy);

// "Idle" … "Max"; empty text for a value outside the enumeration.
QString OperationStatusToString(OperationStatus status);

template <>
struct fmt::formatter<OperationStatus> : fmt::formatter<fmt::string_view>
{
    auto format(OperationStatus status, fmt::format_context &ctx) const -> decltype(ctx.out())
    {
        const QByteArray name = OperationStatusToString(status).toUtf8();
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(name.constData(), size_t(name.size())), ctx);
    }
};
