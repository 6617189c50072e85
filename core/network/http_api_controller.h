#pragma once

#include "core/config/http_service_request.h"
#include "core/config/service_proxy.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class HttpApiControllerPrivate;

// Response headers as they arrived; a repeated header comes merged as "a, b".
using HttpHeaderList = QList<QNetworkReply::RawHeaderPair>;

// One finished exchange, filled from the network reply alone: name and
// method stay empty.
struct HttpServiceReply
{
    HttpServiceReply() = default;
    // Reads the reply's whole body.
    HttpServiceReply(QNetworkReply *reply, qint32 requestId);
    HttpServiceReply(QNetworkReply *reply, qint32 requestId, QByteArray body);

    qint32 id = 0;
    QString name;
    QUrl url;
    QString method;
    HttpHeaderList headers;
    QByteArray body;
    qint32 statusCode = 0;
};
Q_DECLARE_METATYPE(HttpServiceReply)

// A failed exchange: the reply's fields plus the error text. The text never
// carries a credential the request sent, so it is safe to log and show; the
// body is kept as it came and may echo them (the log masks them).
struct HttpServiceError : HttpServiceReply
{
    HttpServiceError() = default;
    HttpServiceError(QNetworkReply *reply, qint32 requestId, QByteArray body);
    // A request refused before anything was sent.
    HttpServiceError(const HttpServiceRequest &request, QString text);

    QString errorText;
};
Q_DECLARE_METATYPE(HttpServiceError)

// Sends one rendered request at a time, directly or through the chain of
// configured proxies, and reports its outcome once.
class HttpApiController : public QObject
{
    Q_OBJECT

public:
    enum class RequestStatus : qint32 {
        Processing = 0,
        Idle = 1,
        Failed = 3,
        Canceled = 4,
    };
    Q_ENUM(RequestStatus)

    static constexpr int kTransferTimeoutMs = 600000;
    // No service answers with more than this; a larger reply body ends the
    // transfer as a failure instead of filling memory.
    static constexpr qint64 kMaxReplyBodySize = 64 * 1024 * 1024;
    // How much of a reply body Qt's network thread holds before it waits for
    // the controller to take it.
    static constexpr qint64 kReadBufferSize = 1024 * 1024;
    // An error body is logged up to this size, with its full size stated.
    static constexpr qsizetype kLoggedErrorBodySize = 4096;

    explicit HttpApiController(QObject *parent = nullptr);
    ~HttpApiController() override;

    void initialize();
    void setProxies(QList<ServiceProxy> proxies);
    void sendRequest(const HttpServiceRequest &request);
    bool cancelRequest();
    RequestStatus status() const;

signals:
    void replyReady(const HttpServiceReply &reply);
    void errorOccurred(const HttpServiceError &error);
    void statusChanged(HttpApiController::RequestStatus oldStatus,
                       HttpApiController::RequestStatus currentStatus);
    void proxySucceeded(const QString &name);
    void proxyFailed(const QString &name);

private:
    void onReplyFinished(QNetworkReply *reply, int requestId);
    void stopTooLargeReply(QNetworkReply *reply);
    void sendRequestImpl();
    void applyProxy(int index);
    void rejectRequest();

    std::unique_ptr<HttpApiControllerPrivate> d;
};
