/*
 * Converts the conversation's records into the values the service configuration's templates read,
 * in two forms with the same keys. The first form is QVariant maps. The second is nlohmann JSON,
 * built by converting a copy of each record with its large field emptied through the variant path
 * and then setting that field directly. The keys are fixed strings the templates spell, so
 * renaming one changes what the templates see. RequestEntry's failed, statusCode and replyText
 * fields appear in neither form.
 */
#include "core/request_entry.h"

#include "core/config/inja_renderer.h"

#include <QStringList>

QVariantMap MimeDataToVariant(const MimeData &mime)
{
    // fromLatin1 maps each byte to one character, so the data's bytes come through unchanged,
    // whether base64 or raw.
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
    // Names are grouped case-sensitively and the map sorts them: two Set-Cookie headers give a
    // list of two, one Content-Type gives a plain string, and a set-cookie header would be a key
    // of its own.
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
    // The display texts nest as Display.Request.Selector and Display.Reply.Selector.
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

namespace {

// An exchange's own small values; its attachments, request and reply are
// the callers' to add.
QVariantMap EntryIdsAndPrompt(const RequestEntry &entry)
{
    QVariantMap map{{QStringLiteral("Id"), entry.id}};
    // The message ids default to -1 and are left out until a bubble has given them a positive
    // value; the prompt is added only when one was set.
    if (entry.requestMessageId > 0)
        map.insert(QStringLiteral("RequestMessageId"), entry.requestMessageId);
    if (entry.replyMessageId > 0)
        map.insert(QStringLiteral("ReplyMessageId"), entry.replyMessageId);
    if (entry.customPrompt)
        map.insert(QStringLiteral("CustomPrompt"), *entry.customPrompt);
    return map;
}

// The record with its large value left empty: the small rest converts the
// ordinary way, the large one straight.
template <typename Record, typename Field>
Record Without(Record record, Field Record::*large)
{
    // The record arrives as a copy; emptying the field keeps VariantToJson from converting it,
    // since the caller sets that field afterwards.
    record.*large = {};
    return record;
}

} // namespace

QVariant RequestEntryToVariant(const RequestEntry &entry)
{
    QVariantMap map = EntryIdsAndPrompt(entry);
    map.insert(QStringLiteral("Files"), MimeDataListToVariant(entry.files));
    map.insert(QStringLiteral("ServiceRequest"), HttpServiceRequestToVariant(entry.request));
    map.insert(QStringLiteral("ServiceReply"), HttpServiceReplyToVariant(entry.reply));
    return map;
}

nlohmann::json MimeDataToJson(const MimeData &mime)
{
    // The bytes are converted straight with Latin1ToJson rather than going through a QString.
    return MimeDataToJson(mime, ServiceConfig::Latin1ToJson(mime.data));
}

nlohmann::json MimeDataToJson(const MimeData &mime, nlohmann::json data)
{
    nlohmann::json result = ServiceConfig::VariantToJson(MimeDataToVariant(Without(mime, &MimeData::data)));
    // Replaces the empty "Data" that the emptied copy produced.
    result["Data"] = std::move(data);
    return result;
}

nlohmann::json MimeDataListToJson(const QList<MimeData> &list)
{
    // An empty list stays an empty array rather than becoming null.
    nlohmann::json result = nlohmann::json::array();
    for (const MimeData &mime : list)
        result.push_back(MimeDataToJson(mime));
    return result;
}

nlohmann::json HttpServiceRequestToJson(const HttpServiceRequest &request)
{
    nlohmann::json result =
        ServiceConfig::VariantToJson(HttpServiceRequestToVariant(Without(request, &HttpServiceRequest::body)));
    // Set straight from the bytes, since the emptied copy gave an empty Body.
    result["Body"] = ServiceConfig::Utf8ToJson(request.body);
    return result;
}

nlohmann::json HttpServiceReplyToJson(const HttpServiceReply &reply)
{
    nlohmann::json result =
        ServiceConfig::VariantToJson(HttpServiceReplyToVariant(Without(reply, &HttpServiceReply::body)));
    result["Body"] = ServiceConfig::Utf8ToJson(reply.body);
    return result;
}

nlohmann::json RequestEntryToJson(const RequestEntry &entry, nlohmann::json serviceRequest)
{
    nlohmann::json result = ServiceConfig::VariantToJson(EntryIdsAndPrompt(entry));
    // Unlike RequestEntryToVariant, the request is not converted here: it arrives already
    // converted and is moved in.
    result["ServiceReply"] = HttpServiceReplyToJson(entry.reply);
    result["Files"] = MimeDataListToJson(entry.files);
    result["ServiceRequest"] = std::move(serviceRequest);
    return result;
}
