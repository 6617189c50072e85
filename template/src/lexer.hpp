// Splits the inside of a tag into tokens. The parser finds the tags in the
// text; the lexer reads from just after an opener up to and including its
// closer (or the line break that ends a line statement).
#pragma once

#include "ast.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tmpl::detail {

struct LexerConfig
{
    std::string expressionOpen = "{{";
    std::string expressionClose = "}}";
    std::string statementOpen = "{%";
    std::string statementClose = "%}";
    std::string lineStatement = "##";
    std::string commentOpen = "{#";
    std::string commentClose = "#}";
    bool trimBlocks = false;
    bool lstripBlocks = false;
};

enum class Tok : std::uint8_t {
    Id, Number, String,
    LeftParen, RightParen, LeftBracket, RightBracket, LeftBrace, RightBrace,
    Comma, Colon, Dot, Pipe,
    Plus, Minus, Times, Slash, Percent, Caret,
    Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Assign,
    Close, Eof, Unknown,
};

struct Token
{
    Tok kind = Tok::Eof;
    std::size_t pos = 0;
    std::string_view text;
    bool trimsRight = false; // a Close written with '-'
};

enum class TagKind : std::uint8_t { Expression, Statement, LineStatement };

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

class Lexer
{
public:
    Lexer(const TemplateData &tpl, const LexerConfig &config);

    // Starts reading a tag of `kind` whose contents begin at `pos`.
    void start(TagKind kind, std::size_t pos);
    // The next token; a Close when the tag ends. Throws ParserError for an
    // unterminated string or a bad escape.
    Token next();

    TagKind tag() const { return m_tag; }
    // Just after the last token read.
    std::size_t position() const { return m_pos; }
    // The value of the last String token, escapes resolved.
    const std::string &string() const { return m_string; }

private:
    [[noreturn]] void fail(const std::string &message, std::size_t pos) const;
    Token token(Tok kind, std::size_t start, std::size_t length);
    bool closesAfterDash(std::size_t at) const;
    Token lexNumber(std::size_t start);
    Token lexString(std::size_t start);
    unsigned hex4(std::size_t p) const;

    const TemplateData &m_tpl;
    std::string_view m_src;
    const LexerConfig &m_config;
    std::size_t m_pos = 0;
    TagKind m_tag = TagKind::Expression;
    std::string m_string;
    int m_braces = 0; // object literals open in the current tag
};

} // namespace tmpl::detail
