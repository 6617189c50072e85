#pragma once

#include "core/config/http_service_request.h"
#include "core/network/http_api_controller.h"
#include "core/mime_data.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <optional>

// One exchange of the conversation: what was sent, with which attachments
// and prompt, which chat bubbles show it, and the reply once it rendered.
// A failed exchange stays recorded but no longer reaches the templates.
struct RequestEntry
{
    int id = 0;
    int requestMessageId = -1;
    int replyMessageId = -1;
    bool failed = false;
    QList<MimeData> files;
    std::optional<QString> customPrompt;
    HttpServiceRequest request;
    HttpServiceReply reply;
    int statusCode = 0;
    QString replyText;
};

// A reply's display text as its selector rendered it.
struct RenderedReply
{
    int statusCode = 0;
    QString text;
};

// The values the service configuration's templates see, built from the
// conversation's records.
QVariantMap MimeDataToVariant(const MimeData &mime);
QVariantList MimeDataListToVariant(const QList<MimeData> &list);
QVariantHash StringHashToVariantHash(const QHash<QString, QString> &hash);
// Header name to its value; a name that occurs more than once maps to the
// list of its values in the order received.
QVariantMap HttpHeadersToVariant(const HttpHeaderList &headers);
QVariantMap HttpServiceRequestToVariant(const HttpServiceRequest &request);
QVariantMap HttpServiceReplyToVariant(const HttpServiceReply &reply);
QVariant RequestEntryToVariant(const RequestEntry &entry);

// The same values as JSON, as the template engine reads them, made without
// the QVariant and QString detour that would copy every attachment twice.
nlohmann::json MimeDataToJson(const MimeData &mime);
// The same with the data's text given already converted.
nlohmann::json MimeDataToJson(const MimeData &mime, nlohmann::json data);
nlohmann::json MimeDataListToJson(const QList<MimeData> &list);
nlohmann::json HttpServiceRequestToJson(const HttpServiceRequest &request);
nlohmann::json HttpServiceReplyToJson(const HttpServiceReply &reply);
// One element of "Messages", its request given already converted.
nlohmann::json RequestEntryToJson(const RequestEntry &entry, nlohmann::json serviceRequest);
