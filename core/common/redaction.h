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

// A header, query item or fragment item whose value is a credential, a
// signed URL's signature and access key included ("X-Amz-Signature",
// "X-Amz-Credential", "X-Goog-Signature", "Signature", "X-Sig", "sig").
inline bool IsCredentialName(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    return lower.contains(u"key") || lower.contains(u"token") || lower.contains(u"secret")
        || lower.contains(u"auth") || lower.contains(u"password") || lower.contains(u"signature")
        || lower.contains(u"credential") || lower == u"sig" || lower.endsWith(u"-sig") || lower.endsWith(u"_sig")
        || lower.endsWith(u".sig");
}

// A credential-named URL item that holds a setting of the credential rather
// than the credential ("api_key_version", "max_tokens", "token_type").
inline bool IsSettingName(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    return lower.endsWith(u"_version") || lower.endsWith(u"_count") || lower.endsWith(u"_type")
        || lower.startsWith(u"max_") || lower.startsWith(u"min_");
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
// would hide what a service complains about. A list or a map is never masked
// whole: CredentialLeaves finds the secrets it holds.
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

// Whether text a configuration wrote plainly (unquoted) is a number or a flag.
inline bool IsPlainNumberOrFlag(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool number = false;
    trimmed.toDouble(&number);
    return number || trimmed.compare(u"true", Qt::CaseInsensitive) == 0
        || trimmed.compare(u"false", Qt::CaseInsensitive) == 0;
}

// Whether a global can hold a key: one named like a credential whose value
// can be a key (above). Its text before rendering counts as written: a plain
// 2000 or true is a count or a flag there too.
inline bool IsCredentialGlobal(const QString &name, const QVariant &value, bool quoted)
{
    if (!IsCredentialVariableName(name))
        return false;
    if (value.metaType().id() == QMetaType::QString && !quoted && IsPlainNumberOrFlag(value.toString()))
        return false;
    return IsCredentialValue(value, quoted);
}

inline bool IsCookieHeader(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    return lower == u"cookie" || lower == u"set-cookie";
}

inline bool IsCredentialHeader(const QString &name)
{
    return IsCookieHeader(name) || IsCredentialName(name);
}

// A cookie that holds a session or a credential, whatever its value looks
// like: a credential's name (IsCredentialName), or one that says session,
// login, password or a request-forgery token (PHPSESSID, connect.sid,
// XSRF-TOKEN, csrftoken, jwt, pwd).
inline bool IsCredentialCookieName(const QString &name)
{
    static const QStringList kParts = {QStringLiteral("sess"), QStringLiteral("sid"),  QStringLiteral("csrf"),
                                       QStringLiteral("xsrf"), QStringLiteral("jwt"),  QStringLiteral("pass"),
                                       QStringLiteral("pwd"),  QStringLiteral("login")};
    return IsCredentialName(name)
        || std::any_of(kParts.cbegin(), kParts.cend(),
                       [&name](const QString &part) { return name.contains(part, Qt::CaseInsensitive); });
}

// Whether a value reads as a setting rather than a key: a flag (true, off,
// yes), a number of at most 15 digits (a longer run reads as an id or a PIN),
// a date with an optional time ("2023-06-01T12:00:00Z"), a version ("v2",
// "1.2.3", "2.0-beta", "v1beta") or a language tag ("en-US", "zh-Hans-CN",
// "es-419"). Versions and tags are matched by strict shapes, so that no
// random key ("sk-abcd1234", 32 hex digits) counts.
bool IsOrdinaryValue(const QString &value);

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

// Parameters of a Digest challenge or answer that name things or are sent
// in clear by the server rather than prove anything: masking them would hide
// a realm or the request's path in every line that shows it.
inline bool IsPlainAuthParameter(const QString &name)
{
    static const QStringList kNames = {QStringLiteral("realm"),  QStringLiteral("uri"),       QStringLiteral("qop"),
                                       QStringLiteral("nc"),     QStringLiteral("algorithm"), QStringLiteral("nonce"),
                                       QStringLiteral("cnonce"), QStringLiteral("opaque")};
    return kNames.contains(name.trimmed().toLower());
}

// The values that are secret in what one request carries, for the log to
// mask wherever they appear (it reads a line back through the escapes
// writers apply, so one spelling of each is enough).
// Values that stand in a URL are given as written there and decoded.
//
// A header value that reads as a setting (IsOrdinaryValue: "true", "en-US",
// "2023-06-01") is left out, and so is a short one in a cookie not named like
// a credential ("theme=dark"): masked everywhere, they would hide what many
// lines say. Their own header line still masks them by the header's name. A
// URL item named like a credential is given whatever it looks like ("?pin=
// 4711", a numeric key), but for a flag and for a setting named as one
// (IsSettingName). A login is given whatever it looks like: some services
// take the key as the user name.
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
            const QString &segment = segments.at(index);
            const QString name = valueStart > 0 ? segment.left(valueStart - 1) : segments.at(index - 1);
            addEncoded(name, segment.mid(valueStart));
        });
    }

    // A credential header's whole value, the credentials after an
    // authentication scheme ("Api-Key <key>", "Bearer <token>"), and the
    // values of a list of "name=value" items but for those that only name
    // things. A cookie line and a Digest answer are given by their items
    // alone, so that where a service echoes one whole, what only names
    // things stays readable in it.
    void addHeader(const QString &name, const QString &value)
    {
        if (!IsCredentialHeader(name))
            return;
        const QString whole = value.trimmed();
        const qsizetype space = whole.indexOf(u' ');
        const bool scheme = space > 0 && !whole.left(space).contains(u'=');
        const QString items = scheme ? whole.mid(space + 1).trimmed() : whole;
        const bool cookie = IsCookieHeader(name);
        const bool digest = scheme && whole.left(space).compare(u"Digest", Qt::CaseInsensitive) == 0;
        const bool byItems = (cookie || digest) && items.contains(u'=');
        if (!byItems) {
            addUnlessOrdinary(whole);
            if (scheme)
                addUnlessOrdinary(items);
        }
        for (const QString &item : QString(items).replace(u',', u';').split(u';', Qt::SkipEmptyParts)) {
            const qsizetype equals = item.indexOf(u'=');
            if (equals > 0)
                addItem(name, item.left(equals).trimmed(), Unquoted(item.mid(equals + 1).trimmed()));
            else if (cookie && byItems)
                addItem(name, QString(), item.trimmed()); // a value some sites set without a name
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
    // Shorter than this, a cookie's value is a setting unless its name says
    // otherwise; the log looks for such a value as a whole word only.
    static constexpr qsizetype kShortValueLength = 8;

    static QString Unquoted(const QString &text)
    {
        return text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"') ? text.mid(1, text.size() - 2)
                                                                                 : text;
    }

    // One "name=value" item of a credential header. A cookie's name tells
    // whether its short value is a credential; the other headers' items all
    // are, but for a Digest user name, given as a login is.
    void addItem(const QString &header, const QString &name, const QString &value)
    {
        if (IsPlainAuthParameter(name))
            return;
        if (!IsCookieHeader(header)) {
            if (name.compare(u"username", Qt::CaseInsensitive) == 0)
                m_values.append(value);
            else
                addUnlessOrdinary(value);
        } else if (value.size() >= kShortValueLength || IsCredentialCookieName(name)) {
            addUnlessOrdinary(value);
        }
    }

    void addUnlessOrdinary(const QString &value)
    {
        if (!IsOrdinaryValue(value))
            m_values.append(value);
    }

    void addItems(const QUrlQuery &query)
    {
        for (const auto &[name, value] : query.queryItems(QUrl::FullyEncoded)) {
            if (IsCredentialName(QUrl::fromPercentEncoding(name.toUtf8())))
                addEncoded(name, value);
        }
    }

    // The value of an item named like a credential, as it stands in a URL
    // and decoded (a form writes a space as '+'). "true" or "false" is a
    // switch whatever the name; a setting's name leaves out what reads as one.
    void addEncoded(const QString &name, const QString &encoded)
    {
        const QString decoded = QUrl::fromPercentEncoding(encoded.toUtf8());
        const bool setting = IsSettingName(QUrl::fromPercentEncoding(name.toUtf8()));
        if (setting ? IsOrdinaryValue(decoded) : IsFlag(decoded))
            return;
        m_values.append(encoded);
        m_values.append(decoded);
        m_values.append(QUrl::fromPercentEncoding(QString(encoded).replace(u'+', u' ').toUtf8()));
    }

    static bool IsFlag(const QString &value)
    {
        return value.compare(u"true", Qt::CaseInsensitive) == 0 || value.compare(u"false", Qt::CaseInsensitive) == 0;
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
