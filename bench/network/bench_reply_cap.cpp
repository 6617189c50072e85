// Replies larger than the 64 MiB the HTTP controller takes, from a service on
// 127.0.0.1 that sends as fast as the connection takes them:
//  - a chunked reply that never ends (no size announced),
//  - a 200 MB reply with its Content-Length.
// For each, in a fresh process per run: the time from sending the request, and
// from the moment the service had sent 64 MiB of body, to the controller's
// error; how much the process grew and how much the service sent in all.
// Medians and ranges of several runs, beside the aims: stopped within 1 s of
// the cap, growth at most about twice the cap.
//
//   bench_reply_cap              every case
//   bench_reply_cap --once CASE  one request of CASE (used by the above)

#include "bench/process_memory.h"
#include "bench/spread.h"
#include "core/common/allocator.h"
#include "core/network/http_api_controller.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr qint64 kCap = HttpApiController::kMaxReplyBodySize;

// Answers one request with `size` bytes of body (endless when negative),
// chunked or with its Content-Length, from a thread of its own.
class Service : public QThread
{
public:
    Service(qint64 size, bool chunked)
        : m_size(size)
        , m_chunked(chunked)
    {
    }
    ~Service() override
    {
        m_stop = true;
        wait();
    }

    quint16 listen()
    {
        start();
        m_listening.acquire();
        return m_port;
    }
    qint64 sent() const { return m_sent.load(); }
    // When the body sent passed the cap.
    Clock::time_point capPassed() const { return Clock::time_point(Clock::duration(m_capPassed.load())); }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        m_port = server.serverPort();
        m_listening.release();
        while (!m_stop && !server.waitForNewConnection(50)) {
        }
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        if (!socket)
            return;
        QByteArray request;
        while (!m_stop && !request.contains("\r\n\r\n") && socket->waitForReadyRead(1000))
            request += socket->readAll();
        QObject::connect(socket.get(), &QTcpSocket::bytesWritten, [this](qint64 bytes) { m_sent += bytes; });
        socket->write(m_chunked ? QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                                : "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_size) + "\r\n\r\n");
        constexpr qint64 piece = 256 * 1024;
        const QByteArray body(piece, 'x');
        const QByteArray chunk = QByteArray::number(piece, 16) + "\r\n" + body + "\r\n";
        qint64 body_sent = 0;
        while (!m_stop && socket->state() == QAbstractSocket::ConnectedState && (m_size < 0 || body_sent < m_size)) {
            if (socket->bytesToWrite() < piece) {
                socket->write(m_chunked ? chunk : body);
                body_sent += piece;
                if (body_sent > kCap && m_capPassed.load() == 0) {
                    // Roughly when the service handed over the cap's worth: the
                    // kernel takes what it holds at once on a loopback connection.
                    m_capPassed = Clock::now().time_since_epoch().count();
                }
            }
            socket->waitForBytesWritten(50);
        }
        while (!m_stop && socket->state() == QAbstractSocket::ConnectedState)
            socket->waitForDisconnected(50);
    }

private:
    const qint64 m_size;
    const bool m_chunked;
    quint16 m_port = 0;
    QSemaphore m_listening;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::atomic<Clock::rep> m_capPassed{0};
};

struct Case
{
    const char *label;
    qint64 size;
    bool chunked;
};

const Case kCases[] = {
    {"chunked, never ends", -1, true},
    {"200 MB with Content-Length", 200'000'000, false},
};

// One request in this fresh process: prints the times from sending and from
// the cap to the error in ms (-1: the service never sent that much), the
// growth of the process in KiB and the bytes the service sent.
int Once(int index)
{
    const Case &c = kCases[index];
    Service service(c.size, c.chunked);
    const quint16 port = service.listen();

    HttpApiController controller;
    controller.initialize();
    Clock::time_point stopped;
    bool failed = false;
    QObject::connect(&controller, &HttpApiController::errorOccurred, [&](const HttpServiceError &) {
        stopped = Clock::now();
        failed = true;
        QCoreApplication::quit();
    });
    QObject::connect(&controller, &HttpApiController::replyReady, [](const HttpServiceReply &) {
        QCoreApplication::quit();
    });
    HttpServiceRequest request;
    request.id = 1;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/v1/generate").arg(port));
    request.method = QStringLiteral("POST");
    request.body = R"({"prompt":"hi"})";

    ResetPeak();
    const qint64 before = StatusKiB("VmRSS:");
    const Clock::time_point sent = Clock::now();
    controller.sendRequest(request);
    QCoreApplication::exec();
    if (!failed)
        return 1;
    const auto ms = [stopped](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(stopped - from).count();
    };
    const bool capPassed = service.capPassed() != Clock::time_point();
    const qint64 grew = StatusKiB("VmHWM:") - before;
    std::printf("%.3f %.3f %lld %lld\n", ms(sent), capPassed ? ms(service.capPassed()) : -1.0, grew,
                service.sent());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && std::strcmp(argv[1], "--once") == 0) {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        KeepFreedMemoryForReuse(); // as the program does first thing
        return Once(std::atoi(argv[2]));
    }
    constexpr int runs = 7;
    // "About" twice the cap: the body may be copied once as it grows, beside
    // what Qt holds of the connection.
    constexpr double aimMiB = 2.0 * double(kCap >> 20) + 8;
    std::printf("replies past the %lld MiB cap from a service on 127.0.0.1, a fresh process per run, median (range) "
                "of %d; aims: stopped within 1000 ms of the cap, growth <= %.0f MiB:\n",
                kCap >> 20, runs, aimMiB);
    for (int i = 0; i < int(std::size(kCases)); ++i) {
        std::vector<double> fromSend, fromCap, grew, sent;
        for (int run = 0; run < runs; ++run) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--once"), QString::number(i)});
            if (!child.waitForFinished(-1) || child.exitCode() != 0) {
                std::printf("  %-28s the request did not fail as it should\n", kCases[i].label);
                return 1;
            }
            const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
            fromSend.push_back(fields.value(0).toDouble());
            // A run whose service never reached the cap was stopped before it.
            fromCap.push_back(std::max(0.0, fields.value(1).toDouble()));
            grew.push_back(fields.value(2).toDouble() / 1024.0);
            sent.push_back(fields.value(3).toDouble() / (1024.0 * 1024.0));
        }
        const Spread t = SpreadOf(fromSend);
        const Spread c = SpreadOf(fromCap);
        const Spread g = SpreadOf(grew);
        const Spread s = SpreadOf(sent);
        const bool met = c.high <= 1000 && g.high <= aimMiB;
        std::printf("  %-28s stopped %7.1f ms after sending (%.1f-%.1f), %6.1f ms after the cap (%.1f-%.1f)  "
                    "grew %6.1f MiB (%.1f-%.1f)  service sent %6.1f MiB (%.1f-%.1f)  %s\n",
                    kCases[i].label, t.median, t.low, t.high, c.median, c.low, c.high, g.median, g.low, g.high,
                    s.median, s.low, s.high, met ? "met" : "MISSED");
    }
    return 0;
}
