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
#include <type_traits>

// Secrets (API keys in URLs, credential headers) must never reach a log line.
// Every place that logs a URL, a header or what a service answered goes
// through these helpers.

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

// The credentials one request carried, and their removal from any text that
// may quote them back, such as an error body in which a service echoes the
// request. Each value is masked as sent and percent-encoded.
//
// Short values are common words more often than keys: a value of fewer than
// kMinimumLength characters is not looked for at all, and one shorter than
// kAnywhereLength only where it stands as a whole word, so a key "test" masks
// "key=test" but leaves "contest" alone.
class RequestSecrets
{
public:
    static constexpr qsizetype kMinimumLength = 4;
    static constexpr qsizetype kAnywhereLength = 8;

    // Everything one request carries that is secret: the values known as
    // credentials, wherever they stand, and the credentials of its URL and
    // of its credential headers.
    static RequestSecrets fromRequest(const QUrl &url, const QHash<QString, QString> &headers,
                                      const QStringList &credentials)
    {
        RequestSecrets secrets;
        for (const QString &value : credentials)
            secrets.addValue(value);
        secrets.addUrl(url);
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            secrets.addHeader(it.key(), it.value());
        return secrets;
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
    // authentication scheme ("Api-Key <key>", "Bearer <token>"), and each
    // value of a list of "name=value" items (cookies, Digest parameters).
    void addHeader(const QString &name, const QString &value)
    {
        if (!IsCredentialHeader(name))
            return;
        const QString whole = value.trimmed();
        add(whole);
        const qsizetype space = whole.indexOf(u' ');
        const QString credentials = space > 0 ? whole.mid(space + 1).trimmed() : whole;
        add(credentials);
        const QStringList items = QString(whole).replace(u',', u';').split(u';', Qt::SkipEmptyParts);
        for (const QString &item : items) {
            const qsizetype equals = item.indexOf(u'=');
            if (equals > 0)
                add(Unquoted(item.mid(equals + 1).trimmed()));
        }
    }

    // A user name and password (of the URL or a proxy), and what Basic
    // authentication sends for them.
    void addLogin(const QString &user, const QString &password)
    {
        add(user);
        add(password);
        if (!password.isEmpty())
            add(QString::fromLatin1((user + u':' + password).toUtf8().toBase64()));
    }

    // A value known to be a credential, wherever it was sent.
    void addValue(const QString &value) { add(value.trimmed()); }

    QString redact(QString text) const { return redactIn(std::move(text)); }
    QByteArray redact(QByteArray bytes) const { return redactIn(std::move(bytes)); }

private:
    struct Value
    {
        QString text;
        bool wholeWordOnly;
    };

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

    // A value as it stands in a URL: masked as written and decoded.
    void addEncoded(const QString &encoded)
    {
        add(encoded);
        add(QUrl::fromPercentEncoding(encoded.toUtf8()));
        add(QUrl::fromPercentEncoding(QString(encoded).replace(u'+', u' ').toUtf8()));
    }

    void add(const QString &value)
    {
        if (value.size() < kMinimumLength)
            return;
        // As written, percent-encoded whole, and as a URL's path writes it
        // (QUrl leaves ':', '@' and the sub-delimiters of a path as they are).
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(value));
        const QString inPath = QString::fromLatin1(QUrl::toPercentEncoding(value, "!$&'()*+,;=:@"));
        for (const QString &spelling : {value, encoded, inPath}) {
            const bool known = std::any_of(m_values.cbegin(), m_values.cend(),
                                           [&](const Value &v) { return v.text == spelling; });
            if (known)
                continue;
            // Longest first, so that a value holding another is masked whole.
            const auto at = std::upper_bound(m_values.begin(), m_values.end(), spelling.size(),
                                             [](qsizetype size, const Value &v) { return size > v.text.size(); });
            m_values.insert(at, {spelling, spelling.size() < kAnywhereLength});
        }
    }

    template <typename Text>
    Text redactIn(Text text) const
    {
        constexpr bool isString = std::is_same_v<Text, QString>;
        const auto isWordPart = [&](qsizetype at) {
            if constexpr (isString) {
                const QChar c = text.at(at);
                return c.isLetterOrNumber() || c == u'_';
            } else {
                const uchar c = uchar(text.at(at));
                return c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
            }
        };
        for (const Value &value : m_values) {
            Text needle;
            if constexpr (isString)
                needle = value.text;
            else
                needle = value.text.toUtf8();
            qsizetype from = 0;
            qsizetype at;
            while ((at = text.indexOf(needle, from)) >= 0) {
                const qsizetype end = at + needle.size();
                if (value.wholeWordOnly && ((at > 0 && isWordPart(at - 1)) || (end < text.size() && isWordPart(end)))) {
                    from = at + 1;
                    continue;
                }
                if constexpr (isString)
                    text.replace(at, needle.size(), QStringLiteral("***"));
                else
                    text.replace(at, needle.size(), QByteArrayView("***"));
                from = at + 3;
            }
        }
        return text;
    }

    QList<Value> m_values;
};

// A request's URL as a log line shows it: masked as RedactUrl masks it, and
// the request's secrets wherever they stand ("/bot<token>/sendMessage").
inline QString RedactUrl(const QUrl &url, const RequestSecrets &secrets)
{
    return secrets.redact(RedactUrl(url));
}

// A request's headers as a log line shows them: "name: value" pairs sorted by
// name and joined by "; ", the value of a header named like a credential
// masked whole, and the request's secrets masked wherever they stand, in
// headers of any name.
inline QString DescribeHeaders(const QHash<QString, QString> &headers, const RequestSecrets &secrets)
{
    QStringList names = headers.keys();
    std::sort(names.begin(), names.end());
    QStringList lines;
    for (const QString &name : names)
        lines.append(name + QStringLiteral(": ") + secrets.redact(RedactHeaderValue(name, headers.value(name))));
    return lines.join(QStringLiteral("; "));
}

// A body for the log: a service may answer with megabytes, so only its start
// is shown, with the full size. The window redacted is larger than the part
// shown (up to twice as large: the body may be shorter), so that a secret cut
// at the edge is hidden whole.
inline QString LoggedBody(const RequestSecrets &secrets, const QByteArray &body, qsizetype shown)
{
    if (body.size() <= shown)
        return secrets.redact(QString::fromUtf8(body));
    const QString head = secrets.redact(QString::fromUtf8(body.left(2 * shown))).left(shown);
    return QStringLiteral("%1... [cut, %2 bytes in all]").arg(head).arg(body.size());
}
