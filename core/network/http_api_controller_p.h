// Private to HttpApiController: for http_api_controller.cpp and tst_http_api_controller only.
#pragma once

#include "core/network/http_api_controller.h"

#include <QByteArrayList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>
#include <optional>

class HttpApiControllerPrivate
{
public:
    QNetworkRequest lastNetworkRequest;
    QNetworkReply *currentReply = nullptr;
    qint32 proxyIndex = 0;
    HttpApiController::RequestStatus status = HttpApiController::RequestStatus::Idle;
    HttpServiceRequest currentRequest;
    QList<ServiceProxy> proxySnapshot;
    std::unique_ptr<QNetworkAccessManager> manager;
    QList<ServiceProxy> proxies;
    // Counts sendRequest calls, so that a handler can tell whether a receiver
    // of one of its signals has sent a newer request meanwhile.
    quint64 sendCount = 0;

    // Whether the connections the manager keeps were opened while ignoring SSL
    // errors. A connection accepted that way must not carry a request that
    // wants verification, so the cache is dropped whenever the flag changes.
    std::optional<bool> cachedIgnoreSslErrors;
    // Reports a request refused before sending; queued so that the caller
    // sees the same order of events as for a request that went out.
    QTimer rejectionTimer;
    QString rejectionText;
    // The current reply was stopped because its body passed kMaxReplyBodySize.
    bool replyTooLarge = false;
    // The current reply's body as far as it has arrived: in one array made to
    // the announced size, else in the pieces it came in (growing one array
    // would copy it at every doubling, and keep every smaller copy in the heap
    // the program holds on to).
    QByteArrayList replyBody;
    qint64 replyBodySize = 0;

    // Moves what the reply has received into replyBody; false, leaving it
    // unread, when the body would pass kMaxReplyBodySize.
    bool takeBody(QNetworkReply *reply);
    // The body taken so far, in one array; replyBody is left empty.
    QByteArray takeWholeBody();
    void dropBody()
    {
        replyBody.clear();
        replyBodySize = 0;
    }

    // Ends the current request with the given status. An ended request is
    // never sent again, so its body, which may be tens of MiB that the
    // caller's record already holds, is let go, and so is a reply body
    // cut short by a cancel.
    void endRequest(HttpApiController::RequestStatus final)
    {
        currentRequest.body = QByteArray();
        dropBody();
        status = final;
    }
};
