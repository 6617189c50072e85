#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <fmt/format.h>

// Appends the UTF-8 form of text to out (a std::string or an fmt memory
// buffer). Log text is mostly ASCII: that is found and copied in two plain
// loops the compiler can vectorise, the rest is left to Qt.
template <typename Buffer>
void AppendUtf8(Buffer &out, QStringView text)
{
    const qsizetype size = text.size();
    const char16_t *data = text.utf16();
    char16_t seen = 0;
    for (qsizetype i = 0; i < size; ++i)
        seen |= data[i];
    if (seen >= 0x80) {
        const QByteArray utf8 = text.toUtf8();
        out.append(utf8.constData(), utf8.constData() + utf8.size());
        return;
    }
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(size));
    char *target = out.data() + start;
    for (qsizetype i = 0; i < size; ++i)
        target[i] = static_cast<char>(data[i]);
}

// Lets Qt strings be fmt arguments. The text is formatted as its UTF-8 form,
// so fill, alignment, width and precision behave as for any fmt string.

template <>
struct fmt::formatter<QStringView> : fmt::formatter<fmt::string_view>
{
    template <typename FormatContext>
    auto format(QStringView text, FormatContext &ctx) const -> decltype(ctx.out())
    {
        // Most texts fit the buffer on the stack: no allocation per argument.
        fmt::basic_memory_buffer<char, 256> utf8;
        AppendUtf8(utf8, text);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(utf8.data(), utf8.size()), ctx);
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
