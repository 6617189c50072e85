#pragma once

#include "core/config/service_proxy.h"
#include "core/common/operation_status.h"

#include <QList>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;


// Tests one proxy by asking a public IP-echo service, through it, which
// address the request came from.
class ProxyChecker : public QObject
{
    Q_OBJECT

public:
    // Answers GET "?format=json" over HTTPS with {"ip": "<caller's address>"}.
    static constexpr char kDefaultEchoEndpoint[] = "https://api.ipify.org/?format=json";
    static constexpr int kTransferTimeoutMs = 15000;

    explicit ProxyChecker(const ServiceProxy &proxy, QObject *parent = nullptr);
    ~ProxyChecker() override;

    void check();
    void cancel();
    void setProxy(const ServiceProxy &proxy);

    ServiceProxy proxy() const { return m_proxy; }
    OperationStatus status() const { return m_status; }
    QString details() const { return m_details; }

    // How long a silent proxy is given; tests shorten it.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }

    // Where the check is sent; tests point it at a local server.
    void setEchoEndpoint(const QUrl &url) { m_echoEndpoint = url; }
    QUrl echoEndpoint() const { return m_echoEndpoint; }

signals:
    void statusChanged(OperationStatus newStatus, const QString &details);

private slots:
    void onReplyFinished();
    void onSslErrors(const QList<QSslError> &errors);

private:
    void setStatus(OperationStatus status, const QString &details);

    ServiceProxy m_proxy;
    OperationStatus m_status = OperationStatus::Idle;
    QString m_details;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QNetworkReply *m_currentReply = nullptr;
    QUrl m_echoEndpoint{QString::fromLatin1(kDefaultEchoEndpoint)};
    int m_transferTimeoutMs = kTransferTimeoutMs;
};
