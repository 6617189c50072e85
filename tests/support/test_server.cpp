#include "tests/support/test_server.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslSocket>

#include <memory>

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

TestIdentity TestIdentity::generate(const QString &folder)
{
    const QString certPath = folder + QStringLiteral("/cert.pem");
    const QString keyPath = folder + QStringLiteral("/key.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath, QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
        return TestIdentity();
    QFile certFile(certPath);
    QFile keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return TestIdentity();
    return {QSslCertificate(certFile.readAll(), QSsl::Pem), QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem)};
}

// One accepted connection: reads requests (and, for the CONNECT proxy, the
// tunnel request first) and answers each from the server's script.
class TestServer::Connection : public QObject
{
public:
    Connection(TestServer *server, QSslSocket *socket)
        : QObject(socket)
        , m_server(server)
        , m_socket(socket)
    {
        connect(socket, &QSslSocket::readyRead, this, &Connection::onReadyRead);
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void onReadyRead()
    {
        m_buffer += m_socket->readAll();
        if (m_server->m_mode == Mode::Silent)
            return;
        while (readOne()) {
        }
    }

    bool readOne()
    {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
        RecordedRequest request;
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (m_buffer.size() < headEnd + 4 + length)
            return false;
        request.body = m_buffer.mid(headEnd + 4, length);
        const QByteArray raw = m_buffer.left(headEnd + 4 + length);
        m_buffer.remove(0, headEnd + 4 + length);

        if (m_server->m_mode == Mode::ConnectTls && m_tunnel.isEmpty()) {
            m_tunnel = request.target;
            m_socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
            m_socket->startServerEncryption();
            return true;
        }
        request.tunnel = m_tunnel;
        m_server->requests.append(request);
        ScriptedResponse response = m_server->nextResponse();
        if (response.echoRequest)
            response.body = raw;
        respond(response);
        emit m_server->requestReceived();
        return true;
    }

    void respond(const ScriptedResponse &response)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
        for (const auto &[name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        if (response.status != 204)
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "\r\n" + response.body;
        m_socket->write(out);
    }

    TestServer *m_server;
    QSslSocket *m_socket;
    QByteArray m_buffer;
    QByteArray m_tunnel;
};

TestServer::TestServer(Mode mode, TestIdentity identity, QObject *parent)
    : QTcpServer(parent)
    , m_mode(mode)
    , m_identity(std::move(identity))
{
}

bool TestServer::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

quint16 TestServer::closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

ScriptedResponse TestServer::nextResponse()
{
    return m_script.isEmpty() ? m_defaultResponse : m_script.dequeue();
}

void TestServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    ++connectionCount;
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    if (m_identity.isValid()) {
        socket->setLocalCertificate(m_identity.certificate);
        socket->setPrivateKey(m_identity.key);
    }
    new Connection(this, socket);
    if (m_mode == Mode::Tls)
        socket->startServerEncryption();
}

ChunkedServer::ChunkedServer(qint64 size, int status)
    : m_size(size)
    , m_status(status)
{
}

ChunkedServer::~ChunkedServer()
{
    m_stop = true;
    wait();
}

bool ChunkedServer::start()
{
    QThread::start();
    m_listening.acquire();
    return m_port != 0;
}

void ChunkedServer::run()
{
    QTcpServer server;
    if (server.listen(QHostAddress::LocalHost, 0))
        m_port = server.serverPort();
    m_listening.release();
    if (!m_port)
        return;
    while (!m_stop) {
        if (!server.waitForNewConnection(50))
            continue;
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        serve(*socket);
        ++m_done;
    }
}

void ChunkedServer::serve(QTcpSocket &socket)
{
    constexpr qint64 chunkSize = 256 * 1024;
    QByteArray request;
    while (!m_stop && !request.contains("\r\n\r\n")) {
        if (!socket.waitForReadyRead(50) && socket.state() != QAbstractSocket::ConnectedState)
            return;
        request += socket.readAll();
    }
    connect(&socket, &QTcpSocket::bytesWritten, &socket, [this](qint64 bytes) { m_sent += bytes; });
    socket.write("HTTP/1.1 " + QByteArray::number(m_status) + " Whatever\r\nTransfer-Encoding: chunked\r\n\r\n");
    const QByteArray chunk = QByteArray::number(chunkSize, 16) + "\r\n" + QByteArray(chunkSize, 'x') + "\r\n";
    qint64 left = m_size;
    while (!m_stop && socket.state() == QAbstractSocket::ConnectedState) {
        if (left == 0) {
            socket.write("0\r\n\r\n");
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(50)) {
            }
            // The client keeps the connection for its next request; wait for it to leave.
            while (!m_stop && socket.state() == QAbstractSocket::ConnectedState)
                socket.waitForDisconnected(50);
            return;
        }
        if (socket.bytesToWrite() < chunkSize) {
            if (left < 0 || left >= chunkSize) {
                socket.write(chunk);
                left = left < 0 ? left : left - chunkSize;
            } else {
                socket.write(QByteArray::number(left, 16) + "\r\n" + QByteArray(left, 'x') + "\r\n");
                left = 0;
            }
        }
        socket.waitForBytesWritten(50);
    }
}
