#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <fmt/format.h>

// Lets Qt strings be fmt arguments. The text is formatted as its UTF-8 form,
// so fill, alignment, width and precision behave as for any fmt string.

template <>
struct fmt::formatter<QStringView> : fmt::formatter<fmt::string_view>
{
    template <typename FormatContext>
    auto format(QStringView text, FormatContext &ctx) const -> decltype(ctx.out())
    {
        const QByteArray utf8 = text.toUtf8();
        return fmt::formatter<fmt::string_view>::format(
            fmt::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), ctx);
    }
};

template <>
struct fmt::formatter<QString> : fmt::formatter<QStringView>
{
    template <typename FormatContext>
    auto format(const QString &text, FormatContext &ctx) const -> decltype(ctx.out())
    {
        return fmt::formatter<QStringView>::format(QStringView(text), ctx);
    }
};
