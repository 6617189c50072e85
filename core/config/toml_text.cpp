#include "core/config/toml_text.h"

#include "core/config/utf8.h"

namespace {

bool IsControl(char32_t c)
{
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0x7F;
}

// A non-ASCII character as a TOML escape, \uXXXX or \UXXXXXXXX.
void AppendEscaped(std::string &out, char32_t c)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const bool wide = c > 0xFFFF;
    out += wide ? "\\U" : "\\u";
    for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4)
        out += kHex[(c >> shift) & 0xF];
}

class Scanner
{
public:
    explicit Scanner(QByteArrayView bytes) : m_bytes(bytes) {}

    SafeTomlText run()
    {
        // A byte-order mark is allowed at the very start only.
        if (m_bytes.startsWith("\xEF\xBB\xBF"))
            m_begin = m_pos = 3;
        while (!m_failed && m_pos < m_bytes.size())
            scanStructure();
        if (m_failed)
            return {std::nullopt, m_error};
        return {std::move(m_out), QString()};
    }

private:
    // The next character, checked once for the rules every part of the text
    // shares: well-formed UTF-8, no control character but tab and line breaks,
    // a carriage return only before a line feed.
    std::optional<char32_t> peek()
    {
        if (m_pos >= m_bytes.size())
            return std::nullopt;
        const Utf8Char next = DecodeUtf8(m_bytes, m_pos);
        if (next.length == 0)
            return fail(QStringLiteral("not valid UTF-8 at byte offset %1").arg(m_pos));
        if (IsControl(next.codePoint) || (next.codePoint == u'\r' && !m_bytes.sliced(m_pos).startsWith("\r\n")))
            return fail(QStringLiteral("control character %1 at %2").arg(codePointName(next.codePoint), where()));
        m_length = next.length;
        return next.codePoint;
    }

    void advance() { m_pos += m_length; }

    std::nullopt_t fail(const QString &error)
    {
        m_failed = true;
        m_error = error;
        return std::nullopt;
    }

    static QString codePointName(char32_t c)
    {
        return QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
    }

    QString where() const
    {
        qsizetype line = 1;
        qsizetype lineStart = m_begin;
        for (qsizetype i = 0; i < m_pos; ++i) {
            if (m_bytes[i] == '\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        // Columns count characters, not bytes.
        qsizetype column = 1;
        for (qsizetype i = lineStart; i < m_pos; ++i)
            column += (static_cast<unsigned char>(m_bytes[i]) & 0xC0) != 0x80;
        return QStringLiteral("line %1, column %2").arg(line).arg(column);
    }

    bool startsWith(const char *text) const { return m_bytes.sliced(m_pos).startsWith(text); }

    // Counts the run of `quote` characters at the current position.
    qsizetype quoteRun(char quote) const
    {
        qsizetype n = 0;
        while (m_pos + n < m_bytes.size() && m_bytes[m_pos + n] == quote)
            ++n;
        return n;
    }

    void scanStructure()
    {
        const std::optional<char32_t> c = peek();
        if (!c)
            return;
        if (*c == u'#')
            return scanComment();
        if (*c == u'"')
            return startsWith("\"\"\"") ? scanBasicString(true) : scanBasicString(false);
        if (*c == u'\'')
            return startsWith("'''") ? scanLiteralString(true) : scanLiteralString(false);
        // Outside strings and comments valid TOML is ASCII.
        if (*c >= 0x80) {
            fail(QStringLiteral("unexpected character %1 at %2").arg(codePointName(*c), where()));
            return;
        }
        m_out += char(*c);
        advance();
    }

    void scanComment()
    {
        while (const std::optional<char32_t> c = peek()) {
            if (*c == u'\n')
                return;
            m_out += *c < 0x80 ? char(*c) : '?';
            advance();
        }
    }

    void scanBasicString(bool multiLine)
    {
        const qsizetype delimiter = multiLine ? 3 : 1;
        m_out.append(std::size_t(delimiter), '"');
        m_pos += delimiter;
        while (const std::optional<char32_t> c = peek()) {
            if (*c == u'\\') {
                m_out += '\\';
                advance();
                const std::optional<char32_t> escaped = peek();
                if (!escaped)
                    return;
                if (*escaped >= 0x80) {
                    fail(QStringLiteral("invalid escape sequence at %1").arg(where()));
                    return;
                }
                m_out += char(*escaped);
                advance();
            } else if (*c == u'"') {
                const qsizetype run = multiLine ? std::min<qsizetype>(quoteRun('"'), 5) : 1;
                m_out.append(std::size_t(run), '"');
                m_pos += run;
                if (run >= delimiter)
                    return;
            } else if (*c == u'\n' && !multiLine) {
                return; // unterminated: the parser says so
            } else {
                append(*c);
                advance();
            }
        }
    }

    void scanLiteralString(bool multiLine)
    {
        const qsizetype delimiter = multiLine ? 3 : 1;
        const qsizetype start = m_pos;
        m_pos += delimiter;
        std::u32string content;
        bool ascii = true;
        bool closed = false;
        while (const std::optional<char32_t> c = peek()) {
            if (*c == u'\'') {
                const qsizetype run = multiLine ? std::min<qsizetype>(quoteRun('\''), 5) : 1;
                if (run >= delimiter) {
                    content.append(std::size_t(run - delimiter), u'\'');
                    m_pos += run;
                    closed = true;
                    break;
                }
                content.append(std::size_t(run), u'\'');
                m_pos += run;
                continue;
            }
            if (*c == u'\n' && !multiLine)
                break;
            ascii = ascii && *c < 0x80;
            content += *c;
            advance();
        }
        if (m_failed)
            return;
        if (ascii) {
            m_out.append(m_bytes.data() + start, std::size_t(m_pos - start));
            return;
        }
        // A literal string knows no escapes: write the same value as a basic string.
        const std::string quotes(std::size_t(delimiter), '"');
        m_out += quotes;
        for (const char32_t c : content) {
            if (c == u'\\' || c == u'"')
                m_out += '\\';
            append(c);
        }
        if (closed)
            m_out += quotes;
    }

    void append(char32_t c)
    {
        if (c < 0x80)
            m_out += char(c);
        else
            AppendEscaped(m_out, c);
    }

    QByteArrayView m_bytes;
    qsizetype m_begin = 0; // after a byte-order mark
    qsizetype m_pos = 0;
    qsizetype m_length = 0;
    std::string m_out;
    bool m_failed = false;
    QString m_error;
};

} // namespace

SafeTomlText MakeSafeTomlText(QByteArrayView bytes)
{
    return Scanner(bytes).run();
}
