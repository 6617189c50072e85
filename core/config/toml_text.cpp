#include "core/config/toml_text.h"

#include "core/config/toml_library.h"
#include "core/config/utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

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

namespace {

// A value the formatter would size with undefined behaviour inside an array.
bool IsUnsizable(const toml::node &node)
{
    if (const auto *number = node.as_floating_point()) {
        const double value = number->get();
        return !std::isfinite(value) || (value != 0.0 && std::abs(value) < 1.0);
    }
    if (const auto *number = node.as_integer())
        return number->get() == std::numeric_limits<std::int64_t>::min();
    return false;
}

std::string Format(const toml::table &document)
{
    std::ostringstream stream;
    stream << toml::toml_formatter{document};
    return std::move(stream).str();
}

// The formatter's text for one value, printed as a table's only pair.
std::string FormatAlone(const toml::node &value)
{
    toml::table single;
    value.visit([&single](const auto &node) { single.insert("v", node); });
    constexpr std::string_view prefix = "v = ";
    std::string text = Format(single);
    return text.substr(std::min(prefix.size(), text.size()));
}

// The longest run of 'Q' in the text.
std::size_t LongestRunOfQ(std::string_view text)
{
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char c : text) {
        run = c == 'Q' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Where an unsizable value sits: a key of a table or an index of an array.
struct Slot
{
    toml::table *table = nullptr;
    std::string key;
    toml::array *array = nullptr;
    std::size_t index = 0;
    std::string text; // the value as the formatter prints it alone
};

} // namespace

std::string PrintToml(toml::table document)
{
    // One pass over the whole tree, without recursion: find the unsizable
    // values, and the longest run of 'Q' in any key or string.
    std::vector<Slot> standIns;
    std::size_t longestRun = 0;
    std::vector<toml::node *> pending{&document};
    const auto visit = [&](toml::node &node, Slot slot) {
        if (IsUnsizable(node)) {
            slot.text = FormatAlone(node);
            standIns.push_back(std::move(slot));
        } else if (const auto *text = node.as_string()) {
            longestRun = std::max(longestRun, LongestRunOfQ(text->get()));
        } else if (node.is_table() || node.is_array()) {
            pending.push_back(&node);
        }
    };
    while (!pending.empty()) {
        toml::node *node = pending.back();
        pending.pop_back();
        if (auto *table = node->as_table()) {
            for (auto &&[key, value] : *table) {
                longestRun = std::max(longestRun, LongestRunOfQ(key.str()));
                visit(value, Slot{table, std::string(key.str()), nullptr, 0, {}});
            }
        } else if (auto *array = node->as_array()) {
            for (std::size_t i = 0; i < array->size(); ++i)
                visit((*array)[i], Slot{nullptr, {}, array, i, {}});
        }
    }
    if (standIns.empty())
        return Format(document);

    // Each stand-in is a string of more 'Q's in a row than any other key or
    // string holds, followed by its number. No escape or other token of the
    // formatter's output holds a 'Q', so only the stand-ins show such a run.
    const std::string marker(longestRun + 1, 'Q');
    for (std::size_t i = 0; i < standIns.size(); ++i) {
        const Slot &slot = standIns[i];
        std::string standIn = marker + std::to_string(i);
        if (slot.table)
            slot.table->insert_or_assign(slot.key, std::move(standIn));
        else
            slot.array->replace(slot.array->cbegin() + static_cast<std::ptrdiff_t>(slot.index), std::move(standIn));
    }
    const std::string printed = Format(document);

    // A stand-in prints as a quoted string, 'QQ…Q<number>'; the quotes go with it.
    std::string out;
    out.reserve(printed.size());
    std::size_t from = 0;
    for (std::size_t at = printed.find(marker); at != std::string::npos; at = printed.find(marker, from)) {
        const std::size_t digits = at + marker.size();
        std::size_t end = digits;
        std::size_t index = 0;
        while (end < printed.size() && end - digits < 20 && printed[end] >= '0' && printed[end] <= '9')
            index = index * 10 + std::size_t(printed[end++] - '0');
        const char quote = at > 0 ? printed[at - 1] : '\0';
        if ((quote == '\'' || quote == '"') && end > digits && end < printed.size() && printed[end] == quote
            && index < standIns.size()) {
            out.append(printed, from, at - 1 - from);
            out += standIns[index].text;
            from = end + 1;
        } else { // cannot happen: only stand-ins hold the run
            out.append(printed, from, end - from);
            from = end;
        }
    }
    out.append(printed, from, std::string::npos);
    return out;
}
