#include "core/log/secret_spellings.h"

#include <QHash>
#include <QUrl>

namespace {

enum class Hex { Raw, Lower, Upper };

// Past this length a value gets only its plainest spellings: each costs the
// matcher its length, and a key file's lines are looked for one by one.
constexpr qsizetype kFewSpellingsLength = 1024;

void AppendEscape(QString &out, char16_t c, bool upper)
{
    static constexpr char lowerDigits[] = "0123456789abcdef";
    static constexpr char upperDigits[] = "0123456789ABCDEF";
    const char *digits = upper ? upperDigits : lowerDigits;
    out += u"\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += QLatin1Char(digits[(c >> shift) & 0xF]);
}

// The two-character escape JSON and QDebug share for a character; null for
// one that has none.
const char16_t *ShortEscape(char16_t c)
{
    switch (c) {
    case u'"': return u"\\\"";
    case u'\\': return u"\\\\";
    case u'\b': return u"\\b";
    case u'\f': return u"\\f";
    case u'\n': return u"\\n";
    case u'\r': return u"\\r";
    case u'\t': return u"\\t";
    default: return nullptr;
    }
}

// A JSON writer's escaping: quote, backslash and control characters always
// (as the program's json_escape writes them), and, as some writers do, '/' as
// "\/" (PHP), non-ASCII as \uXXXX with surrogate pairs (Python, PHP) and
// & < > as \uXXXX (Go).
QString JsonSpelling(QStringView value, bool escapeSlash, Hex nonAscii, Hex markup)
{
    QString out;
    out.reserve(value.size() + 16);
    const bool upperControls = nonAscii == Hex::Upper || markup == Hex::Upper;
    for (const QChar qc : value) {
        const char16_t c = qc.unicode();
        if (const char16_t *escape = ShortEscape(c)) {
            out += QStringView(escape);
            continue;
        }
        switch (c) {
        case u'/':
            if (escapeSlash) {
                out += u"\\/";
                continue;
            }
            break;
        case u'&':
        case u'<':
        case u'>':
            if (markup != Hex::Raw) {
                AppendEscape(out, c, markup == Hex::Upper);
                continue;
            }
            break;
        default:
            break;
        }
        if (c < 0x20)
            AppendEscape(out, c, upperControls);
        else if (c >= 0x80 && nonAscii != Hex::Raw)
            AppendEscape(out, c, nonAscii == Hex::Upper);
        else
            out += qc;
    }
    return out;
}

bool HasNonAscii(QStringView value)
{
    for (const QChar c : value)
        if (c.unicode() >= 0x80)
            return true;
    return false;
}

bool HasMarkup(QStringView value)
{
    return value.contains(u'&') || value.contains(u'<') || value.contains(u'>');
}

// Every JSON writer's spelling of a value, each escaping chosen only where
// the value holds what it escapes.
QList<QString> JsonSpellings(QStringView value)
{
    const bool slash = value.contains(u'/');
    const bool nonAscii = HasNonAscii(value);
    const bool markup = HasMarkup(value);
    QList<QString> forms;
    for (const bool escapeSlash : {false, true}) {
        if (escapeSlash && !slash)
            continue;
        for (const Hex n : {Hex::Raw, Hex::Lower, Hex::Upper}) {
            if (n != Hex::Raw && !nonAscii)
                continue;
            for (const Hex m : {Hex::Raw, Hex::Lower, Hex::Upper}) {
                if (m != Hex::Raw && !markup)
                    continue;
                forms.append(JsonSpelling(value, escapeSlash, n, m));
            }
        }
    }
    return forms;
}

// Letters, digits, '-' and '.': what QUrl lower-cases as a host.
bool IsHostShaped(QStringView value)
{
    bool upper = false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            upper = true;
        else if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'.'))
            return false;
    }
    return upper;
}

// The spellings of one value, each with its QDebug-quoted form, gathered
// without repeats. A text met both as a short value's spelling and a long
// one's is masked anywhere.
class Collector
{
public:
    void addAllOf(QStringView value)
    {
        const bool wholeWordOnly = value.size() < SecretSpellings::kAnywhereLength;
        QList<QString> forms{value.toString()};
        // A long value (a key file pasted whole) is looked for as written and
        // as json_escape writes it; its lines get every spelling on their own.
        if (value.size() > kFewSpellingsLength) {
            forms.append(JsonSpelling(value, false, Hex::Raw, Hex::Raw));
            addWithQtQuoting(forms, wholeWordOnly);
            return;
        }

        forms += JsonSpellings(value);
        // A service that echoes the body it was sent inside a JSON reply
        // escapes what json_escape wrote once more.
        const QString escaped = JsonSpelling(value, false, Hex::Raw, Hex::Raw);
        if (escaped != value)
            forms += JsonSpellings(escaped);
        // Servers that read header bytes as Latin-1 (Python's, Node's) echo a
        // header's non-ASCII letters as the two or more letters of their UTF-8.
        if (HasNonAscii(value)) {
            const QString misread = QString::fromLatin1(value.toUtf8());
            forms.append(misread);
            forms += JsonSpellings(misread);
        }

        // As QUrl writes the value in a path and in a query, fully encoded
        // (what goes out on the wire, and what a service echoes) and in its
        // default form (what toString() and QDebug show).
        const QString text = value.toString();
        const auto addUrlForms = [&forms](const QUrl &url, QLatin1StringView before) {
            if (url.isValid()) {
                forms.append(url.toString(QUrl::FullyEncoded).mid(before.size()));
                forms.append(url.toString().mid(before.size()));
            }
        };
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral("h"));
        url.setPath(QLatin1Char('/') + text, QUrl::TolerantMode);
        addUrlForms(url, QLatin1StringView("http://h/"));
        url.setPath(QStringLiteral("/"));
        url.setQuery(QLatin1String("x=") + text, QUrl::TolerantMode);
        addUrlForms(url, QLatin1StringView("http://h/?x="));
        forms.append(QString::fromLatin1(QUrl::toPercentEncoding(text)));
        forms.append(QString::fromLatin1(QUrl::toPercentEncoding(text, "!$&'()*+,;=:@")));

        if (value.size() >= SecretSpellings::kAnywhereLength && IsHostShaped(value))
            forms.append(text.toLower());

        addWithQtQuoting(forms, wholeWordOnly);
    }

    QList<SecretSpelling> take()
    {
        QList<SecretSpelling> result;
        result.reserve(m_order.size());
        for (QString &text : m_order) {
            const bool wholeWordOnly = m_wholeWordOnly.value(text);
            result.append({std::move(text), wholeWordOnly});
        }
        return result;
    }

private:
    void addWithQtQuoting(const QList<QString> &forms, bool wholeWordOnly)
    {
        for (const QString &form : forms) {
            add(form, wholeWordOnly);
            add(SecretSpellings::QtQuoted(form), wholeWordOnly);
        }
    }

    void add(const QString &form, bool wholeWordOnly)
    {
        if (form.isEmpty())
            return;
        const auto it = m_wholeWordOnly.find(form);
        if (it == m_wholeWordOnly.end()) {
            m_wholeWordOnly.insert(form, wholeWordOnly);
            m_order.append(form);
        } else if (!wholeWordOnly) {
            *it = false;
        }
    }

    QHash<QString, bool> m_wholeWordOnly;
    QList<QString> m_order;
};

bool Searchable(QStringView value)
{
    return value.size() >= SecretSpellings::kMinimumLength && value.size() <= SecretSpellings::kMaximumLength;
}

} // namespace

namespace SecretSpellings {

QList<SecretSpelling> Of(QStringView raw)
{
    const QStringView value = raw.trimmed();
    Collector collector;
    if (Searchable(value))
        collector.addAllOf(value);
    // A PEM block or a pasted file is logged a line at a time as often as
    // whole (an error quoting one line of it, a body cut at some line).
    if (value.contains(u'\n') || value.contains(u'\r')) {
        for (QStringView line : value.tokenize(u'\n')) {
            line = line.trimmed();
            if (line.size() != value.size() && Searchable(line))
                collector.addAllOf(line);
        }
    }
    return collector.take();
}

QString QtQuoted(QStringView text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t ucs4 = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            if (QChar::isPrint(ucs4)) {
                out += text.mid(i, 2);
            } else {
                static constexpr char digits[] = "0123456789ABCDEF";
                out += u"\\U";
                for (int shift = 28; shift >= 0; shift -= 4)
                    out += QLatin1Char(digits[(ucs4 >> shift) & 0xF]);
            }
            ++i;
            continue;
        }
        if (const char16_t *escape = ShortEscape(c))
            out += QStringView(escape);
        else if (QChar::isPrint(char32_t(c)))
            out += QChar(c);
        else
            AppendEscape(out, c, true);
    }
    return out;
}

bool IsWordCodePoint(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

} // namespace SecretSpellings
