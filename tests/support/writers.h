#pragma once

#include <QByteArray>
#include <QDebug>
#include <QHash>
#include <QString>
#include <QStringDecoder>
#include <QStringView>
#include <QUrl>

#include <algorithm>

// How common writers quote a text a service echoes: JSON writers of several
// languages, HTML and XML escapers, form and URL encoders, Python's repr,
// Perl's Data::Dumper, shells, regular-expression escapers, SQL, CSV and
// YAML quoting, and QDebug. Written here from their documented output, so that a test checks
// the log against the writers and not against the code that reads them back.
namespace Writers {

inline QString Hex4(char16_t unit)
{
    return QStringLiteral("\\u%1").arg(uint(unit), 4, 16, QLatin1Char('0'));
}

struct JsonStyle
{
    bool escapeSlash = false;   // PHP: "\/"
    bool asciiOnly = false;     // Python, PHP: \uXXXX for all but ASCII
    bool escapeMarkup = false;  // Go: \u003c \u003e \u0026
    bool everyCharacter = false; // \uXXXX for every character
};

// A JSON string's contents as a writer of this style writes them.
inline QString Json(QStringView text, JsonStyle style = {})
{
    QString out;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (style.everyCharacter) {
            out += Hex4(c);
            continue;
        }
        switch (c) {
        case u'"': out += u"\\\""; continue;
        case u'\\': out += u"\\\\"; continue;
        case u'\n': out += u"\\n"; continue;
        case u'\r': out += u"\\r"; continue;
        case u'\t': out += u"\\t"; continue;
        case u'/':
            out += style.escapeSlash ? u"\\/" : u"/";
            continue;
        case u'<':
        case u'>':
        case u'&':
            if (style.escapeMarkup) {
                out += Hex4(c);
                continue;
            }
            break;
        default:
            break;
        }
        if (c < 0x20 || (style.asciiOnly && c >= 0x80))
            out += Hex4(c);
        else
            out += qc;
    }
    return out;
}

// Python's html.escape, PHP's htmlspecialchars with ENT_QUOTES, Go's
// html.EscapeString, and xml.sax.saxutils.escape.
enum class Html { Python, Php, Go, Xml, NamedLatin1 };

inline QString HtmlEscaped(QStringView text, Html writer)
{
    QString out;
    for (const QChar qc : text) {
        switch (qc.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"':
            out += writer == Html::Xml ? u"\"" : writer == Html::Go ? u"&#34;" : u"&quot;";
            break;
        case u'\'':
            out += writer == Html::Python ? u"&#x27;"
                : writer == Html::Php     ? u"&#039;"
                : writer == Html::Go      ? u"&#39;"
                                          : u"'";
            break;
        case 0xE9:
            out += writer == Html::NamedLatin1 ? QStringView(u"&eacute;") : QStringView(u"\u00e9");
            break;
        default:
            out += qc;
        }
    }
    return out;
}

// application/x-www-form-urlencoded, as urlencode, URLSearchParams and Java's
// URLEncoder write a value: a space as '+'.
inline QString FormEncoded(QStringView text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text.toString()).replace("%20", "+"));
}

inline QString PercentEncoded(QStringView text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text.toString()));
}

// Python's repr of a str: single quotes unless the text holds one and no
// double quote; \' when it holds both.
inline QString PythonRepr(QStringView text)
{
    const bool useDouble = text.contains(u'\'') && !text.contains(u'"');
    const QChar quote = useDouble ? u'"' : u'\'';
    QString out(quote);
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if (qc == quote || c == u'\\')
            out += u'\\' + QString(qc);
        else if (c == u'\n')
            out += u"\\n";
        else if (c < 0x20)
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else
            out += qc;
    }
    return out + quote;
}

// Python's repr of the UTF-8 bytes: b'...' with \xHH past ASCII.
inline QString PythonBytesRepr(QStringView text)
{
    QString out = QStringLiteral("b'");
    for (const char byte : text.toUtf8()) {
        const uchar b = uchar(byte);
        if (b == '\'' || b == '\\')
            out += u'\\' + QString(QLatin1Char(byte));
        else if (b < 0x20 || b >= 0x7F)
            out += QStringLiteral("\\x%1").arg(uint(b), 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(byte);
    }
    return out + u'\'';
}

// Rust's escape_debug with escape_unicode past ASCII: "\u{e9}".
inline QString RustEscaped(QStringView text)
{
    QString out;
    for (const char32_t c : text.toUcs4()) {
        if (c == U'"' || c == U'\\')
            out += u'\\' + QString(QChar(c));
        else if (c == U'\n')
            out += u"\\n";
        else if (c >= 0x80)
            out += QStringLiteral("\\u{%1}").arg(uint(c), 0, 16);
        else
            out += QChar(c);
    }
    return out;
}

// C's octal escapes of the UTF-8, as git quotes a path: "\303\251".
inline QString OctalQuoted(QStringView text)
{
    QString out;
    for (const char byte : text.toUtf8()) {
        const uchar b = uchar(byte);
        if (b >= 0x80 || b == '"' || b == '\\' || b < 0x20)
            out += QStringLiteral("\\%1").arg(uint(b), 3, 8, QLatin1Char('0'));
        else
            out += QLatin1Char(byte);
    }
    return out;
}

// A text's UTF-8 read as Latin-1, as Python's and Node's servers read the
// bytes of a header.
inline QString Latin1Misread(QStringView text)
{
    return QString::fromLatin1(text.toUtf8());
}

// UTF-8 read as Windows-1252, as browsers and Windows programs read bytes
// of no declared encoding.
inline QString Windows1252Misread(QStringView text)
{
    QStringDecoder decoder("windows-1252");
    return decoder.decode(text.toUtf8());
}

// The text with a backslash before each character of `special`.
inline QString BackslashedBefore(QStringView text, QStringView special)
{
    QString out;
    for (const QChar c : text) {
        if (special.contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

// Perl's Data::Dumper with Useqq: double quotes; a backslash before \ " @
// and $; in a string of characters past ASCII, each of them as \x{...}; C's
// letters for control characters that have one, octal for the rest (one or
// two digits where no digit follows, three where one does).
inline QString PerlDumper(QStringView text)
{
    const QList<uint> chars = text.toUcs4();
    QString out(u'"');
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        const bool digitFollows = i + 1 < chars.size() && chars[i + 1] >= U'0' && chars[i + 1] <= U'9';
        switch (c) {
        case U'\\': case U'"': case U'@': case U'$': out += u'\\' + QString(QChar(c)); continue;
        case U'\a': out += u"\\a"; continue;
        case U'\b': out += u"\\b"; continue;
        case U'\t': out += u"\\t"; continue;
        case U'\n': out += u"\\n"; continue;
        case U'\f': out += u"\\f"; continue;
        case U'\r': out += u"\\r"; continue;
        case 0x1B: out += u"\\e"; continue;
        default: break;
        }
        if (c >= 0x80)
            out += QStringLiteral("\\x{%1}").arg(uint(c), 0, 16);
        else if (c < 0x20 || c == 0x7F)
            out += QStringLiteral("\\%1").arg(uint(c), digitFollows ? 3 : 0, 8, QLatin1Char('0'));
        else
            out += QChar(c);
    }
    return out + u'"';
}

// Perl's quotemeta over a text of characters: a backslash before every
// ASCII character but a letter, a digit and '_' ('%' included, so a text
// percent-encoded before shows "\%C3\%A4"); past ASCII, before white
// space, controls, format characters and what Unicode calls pattern syntax
// (the Latin-1 signs, general punctuation, arrows, box drawing...).
inline QString PerlQuotemeta(QStringView text)
{
    const auto quoted = [](char32_t c) {
        if (c < 0x80)
            return !((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_');
        static constexpr QStringView kLatin1Syntax = u"\u00a1\u00a2\u00a3\u00a4\u00a5\u00a6\u00a7\u00a9\u00ab\u00ac"
                                                     u"\u00ae\u00b0\u00b1\u00b6\u00bb\u00bf\u00d7\u00f7";
        const QChar::Category category = QChar::category(c);
        return QChar::isSpace(c) || category == QChar::Other_Control || category == QChar::Other_Format
            || (c < 0x100 && kLatin1Syntax.contains(QChar(c))) || (c >= 0x2010 && c <= 0x2027)
            || (c >= 0x2030 && c <= 0x203E) || (c >= 0x2041 && c <= 0x2053) || (c >= 0x2055 && c <= 0x205E)
            || (c >= 0x2190 && c <= 0x245F) || (c >= 0x2500 && c <= 0x2775) || (c >= 0x2794 && c <= 0x2BFF)
            || (c >= 0x2E00 && c <= 0x2E7F) || (c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3020)
            || c == 0x3030;
    };
    QString out;
    for (const char32_t c : text.toUcs4()) {
        if (quoted(c))
            out += u'\\';
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

// bash's printf %q: a text it can print with a backslash before each
// character the shell gives a meaning; one with a character it cannot print
// (a line break) in $'...' with C's escapes.
inline QString BashPrintfQ(QStringView text)
{
    const QList<uint> chars = text.toUcs4();
    const bool printable = std::all_of(chars.begin(), chars.end(), [](char32_t c) { return QChar::isPrint(c); });
    if (!printable) {
        QString out = QStringLiteral("$'");
        for (const char32_t c : chars) {
            switch (c) {
            case U'\\': out += u"\\\\"; break;
            case U'\'': out += u"\\'"; break;
            case U'\n': out += u"\\n"; break;
            case U'\t': out += u"\\t"; break;
            case U'\r': out += u"\\r"; break;
            default:
                if (QChar::isPrint(c))
                    out += QString::fromUcs4(&c, 1);
                else
                    out += QStringLiteral("\\%1").arg(uint(c), 3, 8, QLatin1Char('0'));
            }
        }
        return out + u'\'';
    }
    static constexpr QStringView kSpecial = u" '\"\\|&;()<>!{}*[?]^$`,";
    QString out = BackslashedBefore(text, kSpecial);
    // A comment's mark at the start, and a tilde where it would expand.
    out.replace(QStringLiteral("=~"), QStringLiteral("=\\~")).replace(QStringLiteral(":~"), QStringLiteral(":\\~"));
    if (out.startsWith(u'#') || out.startsWith(u'~'))
        out.prepend(u'\\');
    return out;
}

// .NET's Regex.Escape: a backslash before \ * + ? | { [ ( ) ^ $ . # and a
// space; tab, line feed, carriage return and form feed as \t \n \r \f.
inline QString DotNetRegexEscape(QStringView text)
{
    return BackslashedBefore(text, u"\\*+?|{[()^$.# ")
        .replace(u'\t', QStringLiteral("\\t"))
        .replace(u'\n', QStringLiteral("\\n"))
        .replace(u'\r', QStringLiteral("\\r"))
        .replace(u'\f', QStringLiteral("\\f"));
}

// Python's re.escape (3.7 on): a backslash before each of
// ()[]{}?*+-|^$\.&~# and white space, a line break included.
inline QString PythonReEscape(QStringView text)
{
    return BackslashedBefore(text, u"()[]{}?*+-|^$\\.&~# \t\n\r\v\f");
}

// A text in shell single quotes, a ' in it written as '\'' (bash, curl's
// command lines) or as '"'"' (Python's shlex.quote, which leaves a text of
// safe characters as it is).
enum class ShellQuote { Backslash, DoubleQuoted };

inline QString ShellQuoted(QStringView text, ShellQuote style)
{
    if (style == ShellQuote::DoubleQuoted && !text.isEmpty()) {
        static constexpr QStringView kSafe = u"@%+=:,./-_";
        const bool safe = std::all_of(text.begin(), text.end(), [](QChar c) {
            return (c.unicode() < 0x80 && c.isLetterOrNumber()) || kSafe.contains(c);
        });
        if (safe)
            return text.toString();
    }
    const QString quote = style == ShellQuote::Backslash ? QStringLiteral("'\\''") : QStringLiteral("'\"'\"'");
    return u'\'' + text.toString().replace(u'\'', quote) + u'\'';
}

// A quoted text in which the quote is written twice: SQL's string literal,
// RFC 4180's CSV field (quoted only where it holds a quote, a comma or a
// line break), and YAML's single-quoted style, where a line break folds to
// a space, so one is written as an empty line.
enum class Doubling { Sql, Csv, Yaml };

inline QString QuoteDoubled(QStringView text, Doubling style)
{
    const QChar quote = style == Doubling::Csv ? u'"' : u'\'';
    QString body = text.toString().replace(quote, QString(2, quote));
    if (style == Doubling::Yaml)
        body.replace(u'\n', QStringLiteral("\n\n"));
    if (style == Doubling::Csv && !text.contains(u'"') && !text.contains(u',') && !text.contains(u'\n')
        && !text.contains(u'\r'))
        return body;
    return quote + body + quote;
}

// PHP's htmlentities with ENT_QUOTES, its default: & < > " ' as
// htmlspecialchars writes them, and a character HTML 4.01 names by its name.
// Of those names, the ones of the characters the tests' secrets hold.
inline QString PhpHtmlEntities(QStringView text)
{
    static const QHash<char16_t, QString> kNames{
        {0xE9, QStringLiteral("eacute")}, {0x20AC, QStringLiteral("euro")}, {0xA3, QStringLiteral("pound")},
        {0x2019, QStringLiteral("rsquo")}, {0x2014, QStringLiteral("mdash")}, {0x3B1, QStringLiteral("alpha")}};
    QString out;
    for (const QChar qc : text) {
        const auto name = kNames.constFind(qc.unicode());
        if (name != kNames.cend())
            out += u'&' + *name + u';';
        else
            out += HtmlEscaped(QStringView(&qc, 1), Html::Php);
    }
    return out;
}

// JavaScript's escape(): letters, digits and @*_+-./ as they are, other
// code units below 256 as %XX, the rest as %uXXXX.
inline QString JsEscape(QStringView text)
{
    static constexpr QStringView kKept = u"@*_+-./";
    const auto hex = [](char16_t c, int width) { return QString::number(c, 16).toUpper().rightJustified(width, u'0'); };
    QString out;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        if ((c < 0x80 && qc.isLetterOrNumber()) || kKept.contains(qc))
            out += qc;
        else if (c < 0x100)
            out += u'%' + hex(c, 2);
        else
            out += QStringLiteral("%u") + hex(c, 4);
    }
    return out;
}

// What QDebug writes for a string, quotes included.
inline QString QtQuoted(const QString &text)
{
    QString quoted;
    QDebug(&quoted) << text;
    return quoted.trimmed();
}

} // namespace Writers
