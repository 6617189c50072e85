#pragma once

#include "core/config/http_service_request.h"
#include "core/network/http_api_controller.h"
#include "core/mime_data.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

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
