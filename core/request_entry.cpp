#include "core/request_entry.h"

#include <QStringList>

QVariantMap MimeDataToVariant(const MimeData &mime)
{
    return {
        {QStringLiteral("Type"), mime.type.name()},
        {QStringLiteral("IsBase64Encoded"), mime.isBase64Encoded},
        {QStringLiteral("SourceName"), mime.sourceName},
        {QStringLiteral("SourcePath"), mime.sourcePath},
        {QStringLiteral("Data"), QString::fromLatin1(mime.data)},
    };
}

QVariantList MimeDataListToVariant(const QList<MimeData> &list)
{
    QVariantList result;
    result.reserve(list.size());
    for (const MimeData &mime : list)
        result.append(MimeDataToVariant(mime));
    return result;
}

QVariantHash StringHashToVariantHash(const QHash<QString, QString> &hash)
{
    QVariantHash result;
    for (auto it = hash.cbegin(); it != hash.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

QVariantMap HttpHeadersToVariant(const HttpHeaderList &headers)
{
    QMap<QString, QStringList> grouped;
    for (const auto &[name, value] : headers)
        grouped[QString::fromUtf8(name)].append(QString::fromUtf8(value));

    QVariantMap result;
    for (auto it = grouped.cbegin(); it != grouped.cend(); ++it) {
        if (it.value().size() == 1)
            result.insert(it.key(), it.value().first());
        else
            result.insert(it.key(), it.value());
    }
    return result;
}

QVariantMap HttpServiceRequestToVariant(const HttpServiceRequest &request)
{
    const QVariantMap display{
        {QStringLiteral("Request"), QVariantMap{{QStringLiteral("Selector"), request.requestDisplayText}}},
        {QStringLiteral("Reply"), QVariantMap{{QStringLiteral("Selector"), request.replySelector}}},
    };
    return {
        {QStringLiteral("Id"), request.id},
        {QStringLiteral("Name"), request.name},
        {QStringLiteral("Url"), request.url.toString()},
        {QStringLiteral("Method"), request.method},
        {QStringLiteral("Headers"), StringHashToVariantHash(request.headers)},
        {QStringLiteral("Body"), QString::fromUtf8(request.body)},
        {QStringLiteral("IgnoreSslErrors"), request.ignoreSslErrors},
        {QStringLiteral("UseProxies"), request.useProxies},
        {QStringLiteral("Display"), display},
    };
}

QVariantMap HttpServiceReplyToVariant(const HttpServiceReply &reply)
{
    return {
        {QStringLiteral("Id"), reply.id},
        {QStringLiteral("StatusCode"), reply.statusCode},
        {QStringLiteral("Name"), reply.name},
        {QStringLiteral("Url"), reply.url.toString()},
        {QStringLiteral("Method"), reply.method},
        {QStringLiteral("Headers"), HttpHeadersToVariant(reply.headers)},
        {QStringLiteral("Body"), QString::fromUtf8(reply.body)},
    };
}

QVariant RequestEntryToVariant(const RequestEntry &entry)
{
    QVariantMap map{
        {QStringLiteral("Id"), entry.id},
        {QStringLiteral("Files"), MimeDataListToVariant(entry.files)},
        {QStringLiteral("ServiceRequest"), HttpServiceRequestToVariant(entry.request)},
        {QStringLiteral("ServiceReply"), HttpServiceReplyToVariant(entry.reply)},
    };
    if (entry.requestMessageId > 0)
        map.insert(QStringLiteral("RequestMessageId"), entry.requestMessageId);
    if (entry.replyMessageId > 0)
        map.insert(QStringLiteral("ReplyMessageId"), entry.replyMessageId);
    if (entry.customPrompt)
        map.insert(QStringLiteral("CustomPrompt"), *entry.customPrompt);
    return map;
}
