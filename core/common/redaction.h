#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <algorithm>

// Secrets (API keys in URLs, credential headers) must never reach a log line.
// These helpers mask what names mark as a credential (a query value, an
// Authorization header) and find the values a request carries that are
// secret; the log masks those values wherever they appear.

// A header, query item or fragment item whose value is a credential.
inline bool IsCredentialName(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    return lower.contains(u"key") || lower.contains(u"token") || lower.contains(u"secret")
        || lower.contains(u"auth") || lower.contains(u"password") || lower == u"sig";
}

// A template variable whose value is a credential: its name holds KEY, TOKEN,
// SECRET or PASSWORD, in any case ("GEMINI_API_KEY", "botToken").
inline bool IsCredentialVariableName(const QString &name)
{
    return name.contains(u"key", Qt::CaseInsensitive) || name.contains(u"token", Qt::CaseInsensitive)
        || name.contains(u"secret", Qt::CaseInsensitive) || name.contains(u"password", Qt::CaseInsensitive);
}

// Whether the value of a credential-named variable can be a key: text that is
// not blank, and any value the configuration wrote as a string (`quoted`),
// digits or not ("DB_PASSWORD: '12345678'" reads back as a number). A number
// or a flag written plainly is no key ("MAX_TOKENS: 2000"), and masking it
// would hide what a service complains about. Lists and maps are never masked.
inline bool IsCredentialValue(const QVariant &value, bool quoted)
{
    // A rendered global reads back as text, a list, a map, or one of these:
    // a quoted '12345678901234567890' is above the signed 64-bit range.
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return !value.toString().trimmed().isEmpty();
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return quoted;
    default:
        return false;
    }
}

// Whether a global can hold a key: one named like a credential whose value
// can be a key (above). Its text before rendering counts as written: a plain
// 2000 or true is a count or a flag there too.
inline bool IsCredentialGlobal(const QString &name, const QVariant &value, bool quoted)
{
    if (!IsCredentialVariableName(name))
        return false;
    if (value.metaType().id() == QMetaType::QString && !quoted) {
        const QString text = value.toString().trimmed();
        bool number = false;
        text.toDouble(&number);
        if (number || text.compare(u"true", Qt::CaseInsensitive) == 0
            || text.compare(u"false", Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    return IsCredentialValue(value, quoted);
}

inline bool IsCredentialHeader(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    return lower == u"cookie" || lower == u"set-cookie" || IsCredentialName(lower);
}

inline QString RedactHeaderValue(const QString &name, const QString &value)
{
    return IsCredentialHeader(name) ? QStringLiteral("***") : value;
}

// A path segment after which the next one is a credential ("/key/<value>/").
inline bool IsCredentialPathSegment(const QString &segment)
{
    static const QStringList kNames = {QStringLiteral("key"),          QStringLiteral("apikey"),
                                       QStringLiteral("api-key"),      QStringLiteral("api_key"),
                                       QStringLiteral("token"),        QStringLiteral("access_token"),
                                       QStringLiteral("secret"),       QStringLiteral("password")};
    return kNames.contains(segment.toLower());
}

// Calls mask(index, valueStart) for each path segment that carries a
// credential: the segment after a credential name, or the value of a
// "name=value" segment with a credential name.
template <typename Mask>
void ForEachCredentialPathSegment(const QStringList &segments, Mask mask)
{
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString &segment = segments.at(i);
        const qsizetype equals = segment.indexOf(u'=');
        if (equals > 0 && IsCredentialName(segment.left(equals)))
            mask(i, equals + 1);
        else if (i > 0 && IsCredentialPathSegment(segments.at(i - 1)) && !segment.isEmpty())
            mask(i, 0);
    }
}

// The URL with user info dropped, every query value replaced by "***", and
// likewise every value of a fragment made of "name=value" items and every
// path segment that carries a credential.
inline QString RedactUrl(const QUrl &url)
{
    const auto maskedItems = [](QUrlQuery query) {
        auto items = query.queryItems(QUrl::FullyEncoded);
        for (auto &item : items)
            item.second = QStringLiteral("***");
        query.setQueryItems(items);
        return query;
    };
    QUrl copy = url.adjusted(QUrl::RemoveUserInfo);
    if (copy.hasQuery())
        copy.setQuery(maskedItems(QUrlQuery(copy)));
    if (copy.hasFragment() && copy.fragment().contains(u'=')) {
        copy.setFragment(maskedItems(QUrlQuery(copy.fragment(QUrl::FullyEncoded))).query(QUrl::FullyEncoded),
                         QUrl::TolerantMode);
    }
    QStringList segments = copy.path(QUrl::FullyEncoded).split(u'/');
    bool masked = false;
    ForEachCredentialPathSegment(segments, [&](qsizetype index, qsizetype valueStart) {
        segments[index] = segments[index].left(valueStart) + QStringLiteral("***");
        masked = true;
    });
    if (masked)
        copy.setPath(segments.join(u'/'), QUrl::TolerantMode);
    return copy.toString(QUrl::FullyEncoded);
}

// Qt's error texts quote the request URL ("Error transferring <url> - server
// replied: ..."); this puts the redacted form in place of every spelling of it.
inline QString RedactUrlInText(QString text, const QUrl &url)
{
    const QString redacted = RedactUrl(url);
    if (redacted == url.toString(QUrl::FullyEncoded))
        return text;
    for (const QString &spelling : {url.toString(), url.toString(QUrl::FullyEncoded),
                                    url.toDisplayString(), url.toString(QUrl::RemovePassword)}) {
        if (!spelling.isEmpty())
            text.replace(spelling, redacted);
    }
    return text;
}

// Unquoted parameters of a Digest challenge or answer that name things rather
// than prove anything: masking them would hide a realm or the request's path
// in every line that shows it.
inline bool IsPlainAuthParameter(const QString &name)
{
    static const QStringList kNames = {QStringLiteral("realm"), QStringLiteral("uri"), QStringLiteral("qop"),
                                       QStringLiteral("algorithm"), QStringLiteral("nc")};
    return kNames.contains(name.trimmed().toLower());
}

// The values that are secret in what one request carries, for the log to
// mask wherever they appear (the log generates their other spellings).
// Values that stand in a URL are given as written there and decoded.
class RequestCredentials
{
public:
    // Everything secret in a request: its URL's and its credential headers'.
    static QStringList of(const QUrl &url, const QHash<QString, QString> &headers)
    {
        RequestCredentials credentials;
        credentials.addUrl(url);
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            credentials.addHeader(it.key(), it.value());
        return credentials.values();
    }

    // User name and password, credential query and fragment values, and path
    // segments that carry a credential.
    void addUrl(const QUrl &url)
    {
        addLogin(url.userName(), url.password());
        addItems(QUrlQuery(url));
        if (url.fragment().contains(u'='))
            addItems(QUrlQuery(url.fragment(QUrl::FullyEncoded)));
        const QStringList segments = url.path(QUrl::FullyEncoded).split(u'/');
        ForEachCredentialPathSegment(segments, [&](qsizetype index, qsizetype valueStart) {
            addEncoded(segments.at(index).mid(valueStart));
        });
    }

    // A credential header's whole value, the credentials after an
    // authentication scheme ("Api-Key <key>", "Bearer <token>"), and the
    // values of a list of "name=value" items (cookies, Digest parameters)
    // but for those that only name things.
    void addHeader(const QString &name, const QString &value)
    {
        if (!IsCredentialHeader(name))
            return;
        const QString whole = value.trimmed();
        m_values.append(whole);
        const qsizetype space = whole.indexOf(u' ');
        if (space > 0)
            m_values.append(whole.mid(space + 1).trimmed());
        const QString items = space > 0 && !whole.left(space).contains(u'=') ? whole.mid(space + 1) : whole;
        for (const QString &item : QString(items).replace(u',', u';').split(u';', Qt::SkipEmptyParts)) {
            const qsizetype equals = item.indexOf(u'=');
            if (equals > 0 && !IsPlainAuthParameter(item.left(equals)))
                m_values.append(Unquoted(item.mid(equals + 1).trimmed()));
        }
    }

    // A user name and password (of the URL or a proxy), and what Basic
    // authentication sends for them.
    void addLogin(const QString &user, const QString &password)
    {
        m_values.append(user);
        m_values.append(password);
        if (!password.isEmpty())
            m_values.append(QString::fromLatin1((user + u':' + password).toUtf8().toBase64()));
    }

    QStringList values() const
    {
        QStringList result = m_values;
        result.removeIf([](const QString &value) { return value.trimmed().isEmpty(); });
        result.removeDuplicates();
        return result;
    }

private:
    static QString Unquoted(const QString &text)
    {
        return text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"') ? text.mid(1, text.size() - 2)
                                                                                 : text;
    }

    void addItems(const QUrlQuery &query)
    {
        for (const auto &[name, value] : query.queryItems(QUrl::FullyEncoded)) {
            if (IsCredentialName(QUrl::fromPercentEncoding(name.toUtf8())))
                addEncoded(value);
        }
    }

    // A value as it stands in a URL, and decoded (a form writes a space as '+').
    void addEncoded(const QString &encoded)
    {
        m_values.append(encoded);
        m_values.append(QUrl::fromPercentEncoding(encoded.toUtf8()));
        m_values.append(QUrl::fromPercentEncoding(QString(encoded).replace(u'+', u' ').toUtf8()));
    }

    QStringList m_values;
};

// A request's headers as a log line shows them: "name: value" pairs sorted by
// name and joined by "; ", the value of a header named like a credential
// masked whole. The log masks the known secrets in headers of any name.
inline QString DescribeHeaders(const QHash<QString, QString> &headers)
{
    QStringList names = headers.keys();
    std::sort(names.begin(), names.end());
    QStringList lines;
    for (const QString &name : names)
        lines.append(name + QStringLiteral(": ") + RedactHeaderValue(name, headers.value(name)));
    return lines.join(QStringLiteral("; "));
}
