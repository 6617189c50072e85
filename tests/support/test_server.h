#pragma once

// Local servers for the network tests. Everything listens on 127.0.0.1 only.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QQueue>
#include <QSslCertificate>
#include <QSslKey>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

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

// Answers each request with a chunked body of `size` bytes (endless when
// negative), from a thread of its own, so that it sends as fast as the client
// takes, as a service on another machine would. One connection at a time.
class ChunkedServer : public QThread
{
    Q_OBJECT

public:
    explicit ChunkedServer(qint64 size = -1, int status = 200);
    ~ChunkedServer() override;

    // Listens on 127.0.0.1 on a free port.
    bool start();
    quint16 port() const { return m_port; }
    // Bytes of the reply the system took from the server, head and chunk lines
    // included.
    qint64 bytesSent() const { return m_sent.load(); }
    // Connections the server has finished with (it sent all, or the client left).
    int connectionsDone() const { return m_done.load(); }

protected:
    void run() override;

private:
    void serve(QTcpSocket &socket);

    const qint64 m_size;
    const int m_status;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::atomic<int> m_done{0};
    QSemaphore m_listening;
};
