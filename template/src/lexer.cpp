/*
 * Splits the inside of a template tag into tokens on demand. The parser calls start with the tag
 * kind and the position where tokens begin, then calls next repeatedly, each call advancing m_pos
 * past the token it returns. The tag kind picks how a tag ends: expressions and statements end at
 * their configured close text, optionally preceded by a dash that sets trimsRight, while a line
 * statement ends at a newline or the end of input. m_braces counts open object braces so that a
 * `}` inside an object literal is read as a brace rather than as the start of a closer. String
 * literals are decoded into m_string while their token keeps the raw source text, and errors throw
 * ParserError carrying the template location.
 */
#include "lexer.hpp"

namespace tmpl::detail {

namespace {

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isIdStart(char c)
{
    // Identifiers may start with `@` or `$` but never with a digit, so `1a` lexes as Number `1`
    // then Id `a`.
    return isLetter(c) || c == '_' || c == '@' || c == '$';
}

bool isIdChar(char c)
{
    // Dots, dashes and slashes continue an identifier, so `a.b` and `a-b` are each one Id token.
    return isLetter(c) || isDigit(c) || c == '_' || c == '-' || c == '.' || c == '/';
}

// Encodes a code point as one to four UTF-8 bytes; e.g. 0xE9 is below 0x800, giving 0xC0|3 = 0xC3
// and 0x80|0x29 = 0xA9.
void appendUtf8(std::string &out, unsigned code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        // Surrogate pairs combine to at most 0x10FFFF, so the lead byte here is 0xF0 to 0xF4.
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

} // namespace

Lexer::Lexer(const TemplateData &tpl, const LexerConfig &config)
    : m_tpl(tpl)
    , m_src(tpl.content)
    , m_config(config)
{
}

// The brace count restarts at zero, so braces left open in an earlier tag cannot hide this tag's
// closer.
void Lexer::start(TagKind kind, std::size_t pos)
{
    m_tag = kind;
    m_pos = pos;
    m_braces = 0;
}

void Lexer::fail(const std::string &message, std::size_t pos) const
{
    throw ParserError(message, m_tpl.location(pos));
}

Token Lexer::token(Tok kind, std::size_t start, std::size_t length)
{
    m_pos = start + length;
    return Token{kind, start, m_src.substr(start, length)};
}

Token Lexer::next()
{
    // In a line statement the newline is its closer, so whitespace skipping must stop there.
    while (m_pos < m_src.size()) {
        const char c = m_src[m_pos];
        if (c == '\n' && m_tag == TagKind::LineStatement)
            break;
        if (!isSpace(c))
            break;
        ++m_pos;
    }
    const std::size_t start = m_pos;
    if (m_tag == TagKind::LineStatement) {
        // A line statement on the last line needs no newline: end of input closes it with an empty
        // Close token rather than Eof.
        if (m_pos >= m_src.size())
            return Token{Tok::Close, start, {}};
        if (m_src[m_pos] == '\n')
            return token(Tok::Close, start, 1);
    } else {
        if (m_pos >= m_src.size())
            return Token{Tok::Eof, start, {}};
        const std::string &close = m_tag == TagKind::Expression ? m_config.expressionClose
                                                                : m_config.statementClose;
        const std::string_view rest = m_src.substr(m_pos);
        // `{{ {"a": {"b": 1}} }}`: inside an object a brace closes the object.
        if (m_braces > 0 && rest[0] == '}') {
            --m_braces;
            return token(Tok::RightBrace, start, 1);
        }
        // This is tested only once no object brace is open; an empty closer is never matched.
        if (!close.empty() && rest.starts_with(close))
            return token(Tok::Close, start, close.size());
        // `-}}` closes the tag and marks that whitespace after it is trimmed; the token spans the
        // dash plus the closer.
        if (!close.empty() && rest[0] == '-' && rest.substr(1).starts_with(close)) {
            Token t = token(Tok::Close, start, close.size() + 1);
            t.trimsRight = true;
            return t;
        }
    }

    const char c = m_src[m_pos];
    if (isIdStart(c)) {
        std::size_t end = m_pos + 1;
        // The dash is held back only when the closer follows it, so `a-}}` gives Id `a` and then a
        // trimming Close.
        while (end < m_src.size() && isIdChar(m_src[end]) && !closesAfterDash(end))
            ++end;
        return token(Tok::Id, start, end - start);
    }
    if (isDigit(c))
        return lexNumber(start);
    if (c == '"')
        return lexString(start);

    // One character of lookahead, '\0' past the end, chooses between `=` and `==`, `<` and `<=`,
    // and so on.
    const char next = m_pos + 1 < m_src.size() ? m_src[m_pos + 1] : '\0';
    switch (c) {
    case '(': return token(Tok::LeftParen, start, 1);
    case ')': return token(Tok::RightParen, start, 1);
    case '[': return token(Tok::LeftBracket, start, 1);
    case ']': return token(Tok::RightBracket, start, 1);
    case '{':
        ++m_braces;
        return token(Tok::LeftBrace, start, 1);
    case '}': return token(Tok::RightBrace, start, 1);
    case ',': return token(Tok::Comma, start, 1);
    case ':': return token(Tok::Colon, start, 1);
    case '.': return token(Tok::Dot, start, 1);
    case '|': return token(Tok::Pipe, start, 1);
    case '+': return token(Tok::Plus, start, 1);
    case '-': return token(Tok::Minus, start, 1);
    case '*': return token(Tok::Times, start, 1);
    case '/': return token(Tok::Slash, start, 1);
    case '%': return token(Tok::Percent, start, 1);
    case '^': return token(Tok::Caret, start, 1);
    case '=': return next == '=' ? token(Tok::Equal, start, 2) : token(Tok::Assign, start, 1);
    case '!':
        if (next == '=')
            return token(Tok::NotEqual, start, 2);
        // A lone `!` is no operator and falls through to Unknown.
        break;
    case '<': return next == '=' ? token(Tok::LessEqual, start, 2) : token(Tok::Less, start, 1);
    case '>': return next == '=' ? token(Tok::GreaterEqual, start, 2) : token(Tok::Greater, start, 1);
    default:
        break;
    }
    // One whole UTF-8 sequence, so the message quotes a readable character.
    std::size_t length = 1;
    // Continuation bytes have 10 as their top bits; at most four bytes are taken, the longest
    // UTF-8 sequence.
    while (start + length < m_src.size() && (static_cast<unsigned char>(m_src[start + length]) & 0xC0) == 0x80
           && length < 4)
        ++length;
    return token(Tok::Unknown, start, length);
}

// `name-}}` ends the identifier before the dash.
bool Lexer::closesAfterDash(std::size_t at) const
{
    // Line statements end at a newline, so a dash there never ends an identifier.
    if (m_src[at] != '-' || m_tag == TagKind::LineStatement)
        return false;
    const std::string &close = m_tag == TagKind::Expression ? m_config.expressionClose
                                                            : m_config.statementClose;
    return !close.empty() && m_src.substr(at + 1).starts_with(close);
}

// A fraction is taken only when a digit follows the dot, and an exponent only when digits follow;
// `1.x` gives Number `1` then Dot, and `2e` gives `2` then Id `e`. No sign is read, so a leading
// minus is a separate token.
Token Lexer::lexNumber(std::size_t start)
{
    std::size_t end = start;
    auto digits = [&] {
        while (end < m_src.size() && isDigit(m_src[end]))
            ++end;
    };
    digits();
    if (end + 1 < m_src.size() && m_src[end] == '.' && isDigit(m_src[end + 1])) {
        ++end;
        digits();
    }
    if (end < m_src.size() && (m_src[end] == 'e' || m_src[end] == 'E')) {
        std::size_t e = end + 1;
        if (e < m_src.size() && (m_src[e] == '+' || m_src[e] == '-'))
            ++e;
        if (e < m_src.size() && isDigit(m_src[e])) {
            end = e;
            digits();
        }
    }
    return token(Tok::Number, start, end - start);
}

// The token spans the raw text from quote to quote, e.g. `"a\n"` is 5 characters long while
// m_string holds 2.
Token Lexer::lexString(std::size_t start)
{
    m_string.clear();
    std::size_t p = start + 1;
    while (true) {
        // An unclosed string is reported at the end of the source, where its close was expected.
        if (p >= m_src.size())
            fail("expected string close, got '<eof>'", m_src.size());
        const char c = m_src[p];
        if (c == '"')
            break;
        if (c != '\\') {
            m_string.push_back(c);
            ++p;
            continue;
        }
        if (p + 1 >= m_src.size())
            fail("expected string close, got '<eof>'", m_src.size());
        const char e = m_src[p + 1];
        p += 2;
        switch (e) {
        case '"': m_string.push_back('"'); break;
        case '\\': m_string.push_back('\\'); break;
        case '/': m_string.push_back('/'); break;
        case 'b': m_string.push_back('\b'); break;
        case 'f': m_string.push_back('\f'); break;
        case 'n': m_string.push_back('\n'); break;
        case 'r': m_string.push_back('\r'); break;
        case 't': m_string.push_back('\t'); break;
        case 'u': {
            unsigned code = hex4(p);
            p += 4;
            if (code >= 0xD800 && code < 0xDC00 && m_src.substr(p, 2) == "\\u") {
                const unsigned low = hex4(p + 2);
                if (low >= 0xDC00 && low < 0xE000) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    p += 6;
                }
            }
            appendUtf8(m_string, code);
            break;
        }
        default:
            // p is already past the two escape characters, so p - 2 is the backslash.
            fail("invalid escape in string", p - 2);
        }
    }
    return token(Tok::String, start, p + 1 - start);
}

// Reads four hex digits, most significant first; a bad digit is reported at p - 2, the backslash
// before the `u`.
unsigned Lexer::hex4(std::size_t p) const
{
    unsigned code = 0;
    for (std::size_t i = p; i < p + 4; ++i) {
        // Past the end it reads '\0', which is not hex, so a truncated escape fails instead of
        // reading out of range.
        const char c = i < m_src.size() ? m_src[i] : '\0';
        code <<= 4;
        if (isDigit(c))
            code |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            code |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            code |= static_cast<unsigned>(c - 'A' + 10);
        else
            fail("invalid escape in string", p - 2);
    }
    return code;
}

} // namespace tmpl::detail
