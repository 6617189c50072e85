#pragma once

// Local servers for the network tests. Everything listens on 127.0.0.1 only.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QQueue>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>

struct RecordedRequest
{
    QByteArray method;
    QByteArray target; // origin form "/path", or absolute form when sent to a proxy
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray tunnel; // the CONNECT target the request came through, if any

    QByteArray header(const QByteArray &name) const;
};

struct ScriptedResponse
{
    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The body is the request as it arrived, head and body, as some services
    // quote it back in an error.
    bool echoRequest = false;
};

// A self-signed certificate for 127.0.0.1, made with openssl for this run.
struct TestIdentity
{
    QSslCertificate certificate;
    QSslKey key;

    static TestIdentity generate(const QString &folder);
    bool isValid() const { return !certificate.isNull() && !key.isNull(); }
};

// Plays the AI service, a plain HTTP proxy (it answers absolute-form requests
// itself), a TLS server, a CONNECT proxy that terminates TLS itself, or a
// server that accepts connections and never answers.
class TestServer : public QTcpServer
{
    Q_OBJECT

public:
    enum class Mode { Http, Tls, ConnectTls, Silent };

    explicit TestServer(Mode mode = Mode::Http, TestIdentity identity = TestIdentity(), QObject *parent = nullptr);

    // Listens on 127.0.0.1 on a free port.
    bool start();
    quint16 port() const { return serverPort(); }
    // Answers in order; once the queue is empty every answer is the default.
    void enqueue(const ScriptedResponse &response) { m_script.enqueue(response); }
    void setDefaultResponse(const ScriptedResponse &response) { m_defaultResponse = response; }

    QList<RecordedRequest> requests;
    int connectionCount = 0;

    // A port on 127.0.0.1 that refuses connections.
    static quint16 closedPort();

signals:
    void requestReceived();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    class Connection;
    ScriptedResponse nextResponse();

    Mode m_mode;
    TestIdentity m_identity;
    QQueue<ScriptedResponse> m_script;
    ScriptedResponse m_defaultResponse;
};
