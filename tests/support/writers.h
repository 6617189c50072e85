#pragma once

#include <QByteArray>
#include <QDebug>
#include <QString>
#include <QStringView>
#include <QUrl>

// How common writers quote a text a service echoes: JSON writers of several
// languages, HTML and XML escapers, form and URL encoders, Python's repr and
// QDebug. Written here from their documented output, so that a test checks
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

// What QDebug writes for a string, quotes included.
inline QString QtQuoted(const QString &text)
{
    QString quoted;
    QDebug(&quoted) << text;
    return quoted.trimmed();
}

} // namespace Writers
