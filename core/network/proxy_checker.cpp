/*
 * Tests a ServiceProxy by sending one GET through it to an echo endpoint and reporting the outcome
 * through statusChanged. Each checker owns a QNetworkAccessManager set to its proxy. check cancels
 * any earlier request and starts a new one. onReplyFinished turns the reply into Succeeded, with
 * the echoed "ip", or into Failed with the reason. m_currentReply holds the one reply in flight;
 * cancel and onReplyFinished clear it before acting, so each reply is handled at most once.
 */
#include "core/network/proxy_checker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalBlocker>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

ProxyChecker::ProxyChecker(const ServiceProxy &proxy, QObject *parent)
    : QObject(parent)
    , m_proxy(proxy)
    , m_manager(std::make_unique<QNetworkAccessManager>())
{
    // Registration lets OperationStatus travel through queued signal connections.
    qRegisterMetaType<OperationStatus>();
    m_manager->setProxy(m_proxy.proxy);
}

ProxyChecker::~ProxyChecker()
{
    // The owner may be half torn down by now: a dying checker announces nothing.
    const QSignalBlocker blocker(this);
    cancel();
}

void ProxyChecker::check()
{
    // Any earlier reply is disconnected first, so its finish cannot be reported as this check's
    // result.
    cancel();
    setStatus(OperationStatus::Processing, QStringLiteral("Sending request..."));

    QNetworkRequest request(m_echoEndpoint);
    // Peer verification is turned off on the request itself, and the reply is also told to ignore
    // SSL errors below.
    if (m_proxy.ignoreSslErrors) {
        QSslConfiguration ssl = request.sslConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        request.setSslConfiguration(ssl);
    }
    request.setTransferTimeout(m_transferTimeoutMs);

    m_currentReply = m_manager->get(request);
    connect(m_currentReply, &QNetworkReply::finished, this, &ProxyChecker::onReplyFinished);
    if (m_proxy.ignoreSslErrors)
        m_currentReply->ignoreSslErrors();
    else
        connect(m_currentReply, &QNetworkReply::sslErrors, this, &ProxyChecker::onSslErrors);
}

void ProxyChecker::cancel()
{
    if (!m_currentReply)
        return;
    QNetworkReply *reply = m_currentReply;
    m_currentReply = nullptr;
    // Disconnecting before abort keeps the finished signal that abort emits from reaching
    // onReplyFinished, where it would read as a time-out.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    // A check that has already finished keeps its Succeeded or Failed result.
    if (m_status == OperationStatus::Processing)
        setStatus(OperationStatus::Idle, QStringLiteral("Check cancelled by user."));
}

void ProxyChecker::setProxy(const ServiceProxy &proxy)
{
    cancel();
    // A connection kept from a check that skipped verification must not carry
    // the next one; the proxy itself may have changed too.
    m_manager->clearConnectionCache();
    m_proxy = proxy;
    m_manager->setProxy(m_proxy.proxy);
    // setStatus emits only on a change, so a checker that was already Idle stays silent, although
    // its details are cleared.
    setStatus(OperationStatus::Idle, QString());
}

void ProxyChecker::onReplyFinished()
{
    // A reply that was cancelled or already handled is ignored.
    if (!m_currentReply)
        return;
    QNetworkReply *reply = m_currentReply;
    m_currentReply = nullptr;

    if (reply->error() == QNetworkReply::OperationCanceledError) {
        // Only the transfer time-out ends a check this way: a check cancelled
        // here is disconnected before it is aborted. Qt's "Operation canceled"
        // would read as if the user had cancelled.
        setStatus(OperationStatus::Failed,
                  QStringLiteral("Network Error: %1")
                      .arg(QStringLiteral("The proxy did not answer within %1 s").arg(m_transferTimeoutMs / 1000.0)));
    } else if (reply->error() != QNetworkReply::NoError) {
        setStatus(OperationStatus::Failed, QStringLiteral("Network Error: %1").arg(reply->errorString()));
    } else {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            setStatus(OperationStatus::Failed, QStringLiteral("JSON Parse Error: %1").arg(parseError.errorString()));
        } else if (!document.isObject()) {
            setStatus(OperationStatus::Failed, QStringLiteral("Response is not a valid JSON object."));
        } else if (const QString ip = document.object().value(u"ip").toString(); ip.isEmpty()) {
            setStatus(OperationStatus::Failed, QStringLiteral("JSON response did not contain an 'ip' field."));
        } else {
            setStatus(OperationStatus::Succeeded, QStringLiteral("Answer: ") + ip);
        }
    }
    reply->deleteLater();
}

void ProxyChecker::onSslErrors(const QList<QSslError> &errors)
{
    QString text;
    for (const QSslError &error : errors)
        text += error.errorString() + u'\n';
    // Each error takes its own line; trimmed drops the last line break.
    setStatus(OperationStatus::Failed, QStringLiteral("SSL Error(s):\n") + text.trimmed());
}

void ProxyChecker::setStatus(OperationStatus status, const QString &details)
{
    const OperationStatus old = m_status;
    m_status = status;
    m_details = details;
    // Details are stored even when nothing is emitted, so a new text under the same status is not
    // announced.
    if (old != status)
        emit statusChanged(status, details);
}
