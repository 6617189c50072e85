#include "core/common/credential_parts.h"

#include "core/common/credential_leaves.h"
#include "core/common/redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QSet>
#include <QUrl>

#include <optional>

namespace {

// One "name=value" part of a connection string: its name, and where its
// value stands in the text, its quotes or braces left out.
struct Part
{
    QStringView name;
    qsizetype valueBegin = 0;
    qsizetype valueEnd = 0;
    QString value; // a doubled closing quote or brace read as one
};

// A part's name: a letter, then letters, digits, spaces, '_', '.' or '-'
// ("Initial Catalog", "User ID").
bool IsPartName(QStringView name)
{
    if (name.isEmpty() || !name.front().isLetter())
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == u' ' || c == u'_' || c == u'.' || c == u'-'))
            return false;
    }
    return true;
}

// A part whose name says it holds a credential. "Auth" alone names a way to
// authenticate or an authority there, a name ending in "Name" names the
// credential ("SharedAccessKeyName"), and "KeyStoreAuthentication" a kind of
// key store.
bool IsCredentialPartName(QStringView name)
{
    QString lower = name.toString().toLower().remove(u' ');
    if (lower.endsWith(u"name") || lower.endsWith(u"authentication") || IsSettingName(lower))
        return false;
    return CredentialLeaves::IsCredentialKey(lower.remove(QStringLiteral("auth")));
}

bool IsFlag(const QString &value)
{
    return value.compare(u"true", Qt::CaseInsensitive) == 0 || value.compare(u"false", Qt::CaseInsensitive) == 0;
}

// The quoted value at `open` (a quote or a brace), up to its closing one:
// where it ends, and what it reads as; none when it is not closed.
std::optional<qsizetype> ReadQuoted(QStringView text, qsizetype open, QString &value)
{
    const QChar close = text[open] == u'{' ? QChar(u'}') : text[open];
    for (qsizetype k = open + 1; k < text.size(); ++k) {
        if (text[k] != close) {
            value += text[k];
        } else if (k + 1 < text.size() && text[k + 1] == close) {
            value += close;
            ++k;
        } else {
            return k;
        }
    }
    return std::nullopt;
}

// The parts of a text of two or more "name=value" parts joined by ';' (an
// empty part, as a trailing ';' leaves, counts for nothing); none when the
// text is not one.
std::optional<QList<Part>> ConnectionStringParts(QStringView text)
{
    QList<Part> parts;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype equals = i;
        while (equals < text.size() && text[equals] != u'=' && text[equals] != u';')
            ++equals;
        Part part;
        part.name = text.sliced(i, equals - i).trimmed();
        if (equals == text.size() || text[equals] == u';') {
            if (!part.name.isEmpty())
                return std::nullopt;
            i = equals + 1;
            continue;
        }
        if (!IsPartName(part.name))
            return std::nullopt;
        qsizetype at = equals + 1;
        while (at < text.size() && text[at] == u' ')
            ++at;
        if (at < text.size() && (text[at] == u'"' || text[at] == u'\'' || text[at] == u'{')) {
            const std::optional<qsizetype> close = ReadQuoted(text, at, part.value);
            if (!close)
                return std::nullopt;
            part.valueBegin = at + 1;
            part.valueEnd = *close;
            i = *close + 1;
            while (i < text.size() && text[i] == u' ')
                ++i;
            if (i < text.size() && text[i] != u';')
                return std::nullopt;
        } else {
            i = text.indexOf(u';', at);
            if (i < 0)
                i = text.size();
            qsizetype end = i;
            while (end > at && text[end - 1].isSpace())
                --end;
            part.valueBegin = at;
            part.valueEnd = end;
            part.value = text.sliced(at, end - at).toString();
        }
        ++i;
        parts.append(std::move(part));
    }
    if (parts.size() < 2)
        return std::nullopt;
    return parts;
}

bool IsCredentialPart(const Part &part)
{
    return IsCredentialPartName(part.name) && !part.value.trimmed().isEmpty() && !IsFlag(part.value.trimmed());
}

// An address with a login; none for other texts.
std::optional<QUrl> UrlWithLogin(const QString &text)
{
    if (!text.contains(QLatin1String("://")) || !text.contains(u'@'))
        return std::nullopt;
    for (const QChar c : text) {
        if (c.isSpace())
            return std::nullopt;
    }
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

// A JSON string's text between its quotes, read.
QString JsonString(QStringView quoted)
{
    if (!quoted.contains(u'\\'))
        return quoted.toString();
    const QString array = QStringLiteral("[\"%1\"]").arg(quoted);
    return QJsonDocument::fromJson(array.toUtf8()).array().at(0).toString();
}

CredentialParts::Ends JsonEnds(const QString &text)
{
    const QStringList leaves = CredentialLeaves::of(QVariant(text));
    if (leaves.isEmpty())
        return {};
    const QSet<QString> known(leaves.cbegin(), leaves.cend());
    // A string holds a leaf when it is one, or when it is an address whose
    // login is (a leaf's user name or password).
    const auto holdsLeaf = [&known](const QString &string) {
        const QString value = string.trimmed();
        if (known.contains(value))
            return true;
        const std::optional<QUrl> url = UrlWithLogin(value);
        return url && (known.contains(url->userName()) || known.contains(url->password()));
    };
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = text.indexOf(u'"'); i >= 0 && i < text.size(); i = text.indexOf(u'"', i + 1)) {
        qsizetype close = i + 1;
        while (close < text.size() && text[close] != u'"')
            close += text[close] == u'\\' ? 2 : 1;
        if (close >= text.size())
            break;
        qsizetype next = close + 1;
        while (next < text.size() && text[next].isSpace())
            ++next;
        // A member's name is no leaf.
        const bool name = next < text.size() && text[next] == u':';
        if (!name && holdsLeaf(JsonString(QStringView(text).sliced(i + 1, close - i - 1)))) {
            if (first < 0)
                first = i + 1;
            last = close;
        }
        i = close;
    }
    if (first < 0)
        return {};
    return {first, text.size() - last};
}

} // namespace

namespace CredentialParts {

QStringList Of(const QString &raw)
{
    const QString text = raw.trimmed();
    QStringList parts;
    if (const std::optional<QList<Part>> connection = ConnectionStringParts(text)) {
        for (const Part &part : *connection) {
            if (IsCredentialPart(part))
                parts.append(part.value.trimmed());
        }
    } else if (const std::optional<QUrl> url = UrlWithLogin(text)) {
        const QString password = url->password(QUrl::FullyDecoded);
        if (!password.isEmpty())
            parts.append(password);
    }
    return parts;
}

Ends EndsOf(const QString &raw)
{
    const QString text = raw.trimmed();
    if (text.startsWith(u'{') || text.startsWith(u'['))
        return JsonEnds(text);
    const std::optional<QList<Part>> parts = ConnectionStringParts(text);
    if (!parts)
        return {};
    qsizetype first = -1;
    qsizetype last = -1;
    for (const Part &part : *parts) {
        if (IsCredentialPart(part)) {
            if (first < 0)
                first = part.valueBegin;
            last = part.valueEnd;
        }
    }
    if (first < 0)
        return {};
    return {first, text.size() - last};
}

} // namespace CredentialParts
