#include "core/network/http_api_controller.h"

#include "core/network/http_api_controller_p.h"
#include "core/common/redaction.h"
#include "core/log/secrets/log_secrets.h"

#include <QDebug>
#include <QNetworkProxy>
#include <QSslError>

#include <algorithm>

namespace {

constexpr char kProxyNameProperty[] = "ProxyName";

qint32 HttpStatusCode(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// RFC 9110 token: what a method may be on the request line.
bool IsHttpToken(QStringView text)
{
    static constexpr QStringView kSeparatorsAllowed = u"!#$%&'*+-.^_`|~";
    if (text.isEmpty())
        return false;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        const bool alnum = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!alnum && !kSeparatorsAllowed.contains(ch))
            return false;
    }
    return true;
}

bool HasLineBreak(QStringView text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

QString Printable(QString text)
{
    text.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
    return u'"' + text + u'"';
}

// A method or header that would let rendered text start a new header line or a
// second request. Header values are never quoted back: they may be secrets.
QString FindRequestLineProblem(const HttpServiceRequest &request)
{
    if (!IsHttpToken(request.method)) {
        return QStringLiteral("Refused to send the request: method %1 is not a valid HTTP method "
                              "(letters, digits and !#$%&'*+-.^_`|~ only, no spaces or line breaks)")
            .arg(Printable(request.method));
    }
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
        if (HasLineBreak(it.key()) || HasLineBreak(it.value())) {
            return QStringLiteral("Refused to send the request: header %1 contains a line break "
                                  "in its name or value")
                .arg(Printable(it.key()));
        }
    }
    return {};
}

// Makes the log mask what the request behind a reply carried that is secret:
// its URL's (and that of a redirect), its headers' and its proxy's credentials.
void NoteSecretsOf(const QNetworkReply *reply)
{
    RequestCredentials credentials;
    const QNetworkRequest request = reply->request();
    credentials.addUrl(request.url());
    credentials.addUrl(reply->url());
    for (const QByteArray &name : request.rawHeaderList())
        credentials.addHeader(QString::fromUtf8(name), QString::fromUtf8(request.rawHeader(name)));
    if (const QNetworkAccessManager *manager = reply->manager()) {
        const QNetworkProxy proxy = manager->proxy();
        credentials.addLogin(proxy.user(), proxy.password());
    }
    LogSecrets::instance().addRequestSecrets(credentials.values());
}

QString ReplyTooLargeText()
{
    return QStringLiteral("The reply is larger than %1 MiB: the transfer was stopped")
        .arg(HttpApiController::kMaxReplyBodySize / (1024 * 1024));
}

// The body's size as the headers announce it; 0 when they do not.
qint64 AnnouncedSize(const QNetworkReply *reply)
{
    return reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
}

} // namespace

HttpServiceReply::HttpServiceReply(QNetworkReply *reply, qint32 requestId)
    : HttpServiceReply(reply, requestId, reply->readAll())
{
}

HttpServiceReply::HttpServiceReply(QNetworkReply *reply, qint32 requestId, QByteArray body)
    : id(requestId)
    , url(reply->url())
    , headers(reply->rawHeaderPairs())
    , body(std::move(body))
    , statusCode(HttpStatusCode(reply))
{
}

HttpServiceError::HttpServiceError(QNetworkReply *reply, qint32 requestId, QByteArray body)
    : HttpServiceReply(reply, requestId, std::move(body))
    , errorText(LogSecrets::instance().masked(RedactUrlInText(reply->errorString(), reply->url())))
{
}

HttpServiceError::HttpServiceError(const HttpServiceRequest &request, QString text)
    : errorText(std::move(text))
{
    id = request.id;
    url = request.url;
}

HttpApiController::HttpApiController(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<HttpApiControllerPrivate>())
{
    qRegisterMetaType<HttpServiceReply>();
    qRegisterMetaType<HttpServiceError>();
    qRegisterMetaType<HttpApiController::RequestStatus>();
    d->manager = std::make_unique<QNetworkAccessManager>();
    d->rejectionTimer.setSingleShot(true);
    d->rejectionTimer.setInterval(0);
    connect(&d->rejectionTimer, &QTimer::timeout, this, &HttpApiController::rejectRequest);
}

HttpApiController::~HttpApiController()
{
    // Nothing a dying reply emits may reach a half-destroyed controller.
    if (d->currentReply)
        d->currentReply->disconnect(this);
    d->rejectionTimer.stop();
    d->manager.reset();
}

void HttpApiController::initialize()
{
    d->manager->setTransferTimeout(kTransferTimeoutMs);
}

void HttpApiController::setProxies(QList<ServiceProxy> proxies)
{
    d->proxies = std::move(proxies);
}

HttpApiController::RequestStatus HttpApiController::status() const
{
    return d->status;
}

void HttpApiController::sendRequest(const HttpServiceRequest &request)
{
    if (d->status == RequestStatus::Processing)
        cancelRequest();

    ++d->sendCount;
    d->currentRequest = request;
    d->proxyIndex = 0;
    d->proxySnapshot = d->proxies;

    d->rejectionText = FindRequestLineProblem(request);
    if (!d->rejectionText.isEmpty()) {
        d->status = RequestStatus::Processing;
        d->rejectionTimer.start();
        return;
    }

    if (request.useProxies && !d->proxySnapshot.isEmpty()) {
        applyProxy(0);
        qDebug() << "Using proxy:" << d->manager->proxy();
    } else {
        applyProxy(-1);
        qDebug() << "No proxy is used";
    }
    sendRequestImpl();
}

bool HttpApiController::cancelRequest()
{
    if (d->status != RequestStatus::Processing)
        return false;
    if (QNetworkReply *reply = d->currentReply) {
        d->currentReply = nullptr;
        // Delivers finished at once; the handler sees a reply that is no
        // longer current and drops it without a report.
        reply->abort();
    } else if (d->rejectionTimer.isActive()) {
        d->rejectionTimer.stop();
    } else {
        return false;
    }
    d->endRequest(RequestStatus::Canceled);
    qDebug() << "Request cancelled";
    return true;
}

void HttpApiController::applyProxy(int index)
{
    if (index < 0) {
        // Explicit: neither an application-wide nor a system proxy applies.
        d->manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        d->manager->setProperty(kProxyNameProperty, QVariant());
        return;
    }
    const ServiceProxy &proxy = d->proxySnapshot.at(index);
    d->manager->setProxy(proxy.proxy);
    d->manager->setProperty(kProxyNameProperty, proxy.name);
}

void HttpApiController::sendRequestImpl()
{
    const HttpServiceRequest &request = d->currentRequest;
    QNetworkRequest networkRequest(request.url);
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        networkRequest.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    d->lastNetworkRequest = networkRequest;

    const QByteArray verb = request.method.toLatin1();
    qInfo() << QStringLiteral("Method (%1), name (%2), url (%3), verb(%4)")
                   .arg(request.method, request.name, RedactUrl(request.url), QString::fromLatin1(verb));
    qDebug() << "Transferring body size:" << request.body.size();

    if (d->cachedIgnoreSslErrors && *d->cachedIgnoreSslErrors != request.ignoreSslErrors)
        d->manager->clearConnectionCache();
    d->cachedIgnoreSslErrors = request.ignoreSslErrors;

    QNetworkReply *reply = d->manager->sendCustomRequest(networkRequest, verb, request.body);
    d->currentReply = reply;
    d->replyTooLarge = false;
    d->dropBody();
    // Qt's network thread stops taking the body from the connection while this
    // much of it waits to be read, so the body is taken out as it arrives and
    // counted here: a body with no announced size (chunked, or endless) is
    // stopped as soon as it passes the cap, not after the network thread has
    // buffered gigabytes ahead of the event loop. Qt 6.4 passes the limit on
    // to that thread only once the request has started, which it does on the
    // next turn of the event loop; a limit set before is never applied.
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(kReadBufferSize); }, Qt::QueuedConnection);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == d->currentReply && !d->replyTooLarge && !d->takeBody(reply))
            stopTooLargeReply(reply);
    });
    // A size announced with the headers stops the transfer before the body.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply == d->currentReply && AnnouncedSize(reply) > kMaxReplyBodySize)
            stopTooLargeReply(reply);
    });
    if (request.ignoreSslErrors) {
        connect(reply, &QNetworkReply::sslErrors, this, [reply](const QList<QSslError> &errors) {
            qWarning() << "SSL Errors encountered, but ignoring due to configuration:" << errors;
            reply->ignoreSslErrors(errors);
        });
    }
    const int requestId = request.id;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, requestId] { onReplyFinished(reply, requestId); });
    d->status = RequestStatus::Processing;
}

bool HttpApiControllerPrivate::takeBody(QNetworkReply *reply)
{
    const qint64 available = reply->bytesAvailable();
    if (replyBodySize + available > HttpApiController::kMaxReplyBodySize)
        return false;
    // A body of announced size is read into one array made to fit as it
    // arrives: joining tens of MiB of pieces when it ends would hold up the
    // GUI thread. One of no announced size, or one that outgrows it (Qt
    // inflates a compressed body), comes in pieces.
    if (replyBody.isEmpty()) {
        const qint64 announced = AnnouncedSize(reply);
        if (announced > available && announced <= HttpApiController::kMaxReplyBodySize) {
            QByteArray whole;
            whole.reserve(qsizetype(announced));
            replyBody.append(std::move(whole));
        }
    }
    if (replyBody.size() == 1 && replyBody.first().capacity() - replyBody.first().size() >= available) {
        QByteArray &whole = replyBody.first();
        const qsizetype at = whole.size();
        whole.resize(at + qsizetype(available));
        const qint64 read = std::max<qint64>(reply->read(whole.data() + at, available), 0);
        whole.resize(at + qsizetype(read));
        replyBodySize += read;
        return true;
    }
    QByteArray piece = reply->readAll();
    if (!piece.isEmpty()) {
        replyBodySize += piece.size();
        replyBody.append(std::move(piece));
    }
    return true;
}

QByteArray HttpApiControllerPrivate::takeWholeBody()
{
    const QByteArray body = replyBody.size() == 1 ? replyBody.first() : replyBody.join();
    dropBody();
    return body;
}

void HttpApiController::stopTooLargeReply(QNetworkReply *reply)
{
    if (std::exchange(d->replyTooLarge, true))
        return;
    d->dropBody();
    // Delivers finished at once, to a reply that is still current.
    reply->abort();
}

void HttpApiController::onReplyFinished(QNetworkReply *reply, int requestId)
{
    qDebug() << "On reply finished, request id -" << requestId;
    if (reply != d->currentReply) {
        qWarning() << "Already cancelled";
        reply->deleteLater();
        return;
    }
    NoteSecretsOf(reply);
    // What arrived after the last readyRead counts too.
    if (!d->replyTooLarge && !d->takeBody(reply))
        d->replyTooLarge = true;
    d->currentReply = nullptr;
    QByteArray body = d->takeWholeBody();
    const QVariant proxyName = d->manager->property(kProxyNameProperty);
    const qint32 statusCode = HttpStatusCode(reply);

    if (!d->replyTooLarge && reply->error() == QNetworkReply::NoError && statusCode >= 200 && statusCode <= 299) {
        const HttpServiceReply result(reply, requestId, std::move(body));
        d->endRequest(RequestStatus::Idle);
        emit replyReady(result);
        if (proxyName.isValid())
            emit proxySucceeded(proxyName.toString());
        reply->deleteLater();
        qDebug() << "Received QNetworkReply:" << reply->error();
        return;
    }

    if (d->replyTooLarge) {
        // Another proxy would bring the same reply: this ends the request.
        d->replyTooLarge = false;
        HttpServiceError error(reply, requestId, QByteArray());
        error.errorText = ReplyTooLargeText();
        qCritical().noquote() << QStringLiteral("Request %1 failed: %2").arg(requestId).arg(error.errorText);
        d->endRequest(RequestStatus::Failed);
        emit errorOccurred(error);
        reply->deleteLater();
        return;
    }

    const HttpServiceError error(reply, requestId, std::move(body));
    // Some services echo the request, credentials included, in an error body.
    qWarning() << "Network request failed for ID" << requestId << "Error:" << reply->error()
               << "Error String:" << error.errorText << "HTTP Status Code:" << statusCode
               << "Response body:" << LogSecrets::instance().excerpt(error.body, kLoggedErrorBodySize);
    if (proxyName.isValid()) {
        const quint64 sendCount = d->sendCount;
        emit proxyFailed(proxyName.toString());
        // A receiver that sent a newer request has replaced this one: it is
        // neither retried nor reported.
        if (sendCount != d->sendCount) {
            reply->deleteLater();
            return;
        }
    }
    qWarning() << "Received QNetworkReply:" << reply->error();

    if (d->currentRequest.useProxies && !d->proxySnapshot.isEmpty()) {
        ++d->proxyIndex;
        if (d->proxyIndex < d->proxySnapshot.size()) {
            const ServiceProxy &next = d->proxySnapshot.at(d->proxyIndex);
            qInfo() << "Gonna try next proxy:" << next.name << next.proxy;
            reply->deleteLater();
            applyProxy(d->proxyIndex);
            sendRequestImpl();
            return;
        }
        qWarning() << "All proxies failed. ";
    }

    d->endRequest(RequestStatus::Failed);
    emit errorOccurred(error);
    reply->deleteLater();
}

void HttpApiController::rejectRequest()
{
    qWarning() << "Request" << d->currentRequest.id << "not sent:" << d->rejectionText;
    const HttpServiceError error(d->currentRequest, d->rejectionText);
    d->endRequest(RequestStatus::Failed);
    emit errorOccurred(error);
}
