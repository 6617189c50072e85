#pragma once

#include <QString>
#include <QUrl>
#include <QUrlQuery>

// Secrets (API keys in URLs, credential headers) must never reach a log line.
// Every place that logs a URL or a header goes through these helpers.

inline bool IsCredentialHeader(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    return lower == u"authorization" || lower == u"proxy-authorization" || lower == u"cookie"
        || lower == u"set-cookie" || lower == u"x-api-key" || lower.contains(u"key")
        || lower.contains(u"token") || lower.contains(u"secret");
}

inline QString RedactHeaderValue(const QString &name, const QString &value)
{
    return IsCredentialHeader(name) ? QStringLiteral("***") : value;
}

// The URL with user info dropped and every query value replaced by "***".
inline QString RedactUrl(const QUrl &url)
{
    QUrl copy = url.adjusted(QUrl::RemoveUserInfo);
    if (copy.hasQuery()) {
        QUrlQuery query(copy);
        auto items = query.queryItems(QUrl::FullyEncoded);
        for (auto &item : items)
            item.second = QStringLiteral("***");
        query.setQueryItems(items);
        copy.setQuery(query);
    }
    return copy.toString(QUrl::FullyEncoded);
}

// Qt's error texts quote the request URL ("Error transferring <url> - server
// replied: ..."); this puts the redacted form in place of every spelling of it.
inline QString RedactUrlInText(QString text, const QUrl &url)
{
    if (!url.hasQuery() && url.userInfo().isEmpty())
        return text;
    const QString redacted = RedactUrl(url);
    for (const QString &spelling : {url.toString(), url.toString(QUrl::FullyEncoded),
                                    url.toDisplayString(), url.toString(QUrl::RemovePassword)}) {
        if (!spelling.isEmpty())
            text.replace(spelling, redacted);
    }
    return text;
}
