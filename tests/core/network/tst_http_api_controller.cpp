/*
 * Runs HttpApiController against local test servers and records what it reports. Each test builds
 * a controller, calls initialize, may set proxies, and attaches a Reports recorder to its four
 * signals. It then sends one or more HttpServiceRequests and waits in the event loop until a reply
 * or an error is recorded. A message handler installed around each test keeps every log line after
 * LogSecrets masking, so tests can compare what the log shows with what the server actually
 * received. The cases cover proxy fallback order, direct attempts, verbs and status codes,
 * cancelling or replacing a request in flight, per-request TLS verification, redaction, reply size
 * caps, log truncation, refused request lines and joined reply headers.
 */
#include "core/config/inja_renderer.h"
#include "core/config/request_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/config/yaml_parser.h"
#include "core/network/http_api_controller.h"
#include "core/log/secrets/log_secrets.h"
#include "core/request_entry.h"
#include "tests/support/test_server.h"

#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Default wait in milliseconds for the QTRY_ macros. The tests that stream up to the reply cap
// wait 60000 instead.
constexpr int kWaitMs = 10000;

// Filled by CollectMessage and cleared in init, so each test sees only its own log lines. It is
// global because a QtMessageHandler is a plain function pointer with no context to carry a member.
QStringList g_messages;

// As the log's sinks see a record: masked.
void CollectMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    // Message type and context are dropped and only the masked text is kept. Assertions therefore
    // match whole masked lines, such as "No proxy is used".
    g_messages.append(LogSecrets::instance().masked(text));
}

// Builds an HTTP proxy on loopback at the given port. The name is what proxySucceeded and
// proxyFailed carry into Reports.order.
ServiceProxy LocalProxy(const QString &name, quint16 port)
{
    return {name, false, true, QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port)};
}

// P1 refuses the connection; P2 and P3 are the given servers.
QList<ServiceProxy> RefusingThenLocalProxies(const TestServer &second, const TestServer &third)
{
    // The list order P1, P2, P3 is the order the tests expect the controller to try. P1's port
    // gives "Connection refused", which directAttempt shows for the same closedPort().
    return {LocalProxy(QStringLiteral("P1"), TestServer::closedPort()), LocalProxy(QStringLiteral("P2"), second.port()),
            LocalProxy(QStringLiteral("P3"), third.port())};
}

QUrl LocalUrl(quint16 port, const QString &scheme = QStringLiteral("http"), const QString &pathAndQuery = QStringLiteral("/v1/generate"))
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port).arg(pathAndQuery));
}

// Id 7 is what Reports records as "reply 7" or "error 7". Tests that send several requests
// overwrite the id to tell them apart. useProxies defaults to false, so most tests go direct.
HttpServiceRequest MakeRequest(const QUrl &url, bool useProxies = false)
{
    HttpServiceRequest request;
    request.id = 7;
    request.name = QStringLiteral("Generate");
    request.url = url;
    request.method = QStringLiteral("POST");
    request.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
    // statusAndVerb checks that the server receives these exact bytes, and
    // echoedGlobalsMaskedAsTheFileWroteThem shows bodies rendered from configuration.
    request.body = R"({"prompt":"hi"})";
    request.useProxies = useProxies;
    return request;
}

// Every report of the controller, in the order it came.
struct Reports
{
    // One entry per signal, such as "reply 7" or "proxyFailed P1". A single QCOMPARE then checks
    // both which signals fired and in what order.
    QStringList order;
    // Full reply records, kept so tests can inspect status, body and headers beyond the order.
    QList<HttpServiceReply> replies;
    // Full error records, including status code, body, URL and the error text shown to the user.
    QList<HttpServiceError> errors;

    // The lambdas capture this with no context object. The Reports must therefore stay alive as
    // long as the controller can still emit.
    explicit Reports(HttpApiController &controller)
    {
        QObject::connect(&controller, &HttpApiController::replyReady, [this](const HttpServiceReply &reply) {
            order << QStringLiteral("reply %1").arg(reply.id);
            replies << reply;
        });
        QObject::connect(&controller, &HttpApiController::errorOccurred, [this](const HttpServiceError &error) {
            order << QStringLiteral("error %1").arg(error.id);
            errors << error;
        });
        QObject::connect(&controller, &HttpApiController::proxySucceeded,
                         [this](const QString &name) { order << QStringLiteral("proxySucceeded ") + name; });
        QObject::connect(&controller, &HttpApiController::proxyFailed,
                         [this](const QString &name) { order << QStringLiteral("proxyFailed ") + name; });
    }
    // True once a reply or an error has arrived. Proxy signals alone do not count, because they
    // are not the final outcome of a request.
    bool finished() const { return !replies.isEmpty() || !errors.isEmpty(); }
};

} // namespace

// QtTest runs the private slots in declaration order, calling init and cleanup around each one and
// initTestCase once before all of them. A slot ending in _data supplies the rows for the slot of
// the same name.
class TestHttpApiController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstProxyRefusedSecondAnswers();
    void allProxiesFail();
    void directAttempt_data();
    void directAttempt();
    void statusAndVerb_data();
    void statusAndVerb();
    void newRequestAbortsTheOneInFlight();
    void newRequestFromProxyFailedReceiver();
    void sslVerificationIsNotSticky();
    void proxyIgnoreSslFlagPlaysNoPart();
    void secretsStayOutOfLogAndErrorText();
    void errorBodyEchoingTheRequest_data();
    void errorBodyEchoingTheRequest();
    void echoedGlobalsMaskedAsTheFileWroteThem();
    void oversizedReplyEndsTheTransfer_data();
    void oversizedReplyEndsTheTransfer();
    void announcedReply_data();
    void announcedReply();
    void chunkedReply_data();
    void chunkedReply();
    void longErrorBodyIsCutInTheLog_data();
    void longErrorBodyIsCutInTheLog();
    void refusedRequestLine_data();
    void refusedRequestLine();
    void repeatedReplyHeadersArriveJoined();

private:
    // Holds the generated certificate files for the whole run. The directory is removed when the
    // test object is destroyed.
    QTemporaryDir m_certDir;
    // The certificate and key used by the Tls and ConnectTls servers. It is made once and shared
    // by both TLS tests.
    TestIdentity m_identity;
    // The handler that was active before init, put back by cleanup.
    QtMessageHandler m_previousHandler = nullptr;
};

void TestHttpApiController::initTestCase()
{
    QVERIFY(m_certDir.isValid());
    // If certificate generation fails, every TLS test would fail for an unrelated reason, so the
    // whole case stops here.
    m_identity = TestIdentity::generate(m_certDir.path());
    QVERIFY2(m_identity.isValid(), "openssl could not make the test certificate");
}

void TestHttpApiController::init()
{
    g_messages.clear();
    // Installing the handler in init and restoring it in cleanup limits log capture to one test at
    // a time.
    m_previousHandler = qInstallMessageHandler(CollectMessage);
}

void TestHttpApiController::cleanup()
{
    qInstallMessageHandler(m_previousHandler);
}

void TestHttpApiController::firstProxyRefusedSecondAnswers()
{
    // The target URL points at the closed port, so only a proxy can produce the reply.
    TestServer second;
    TestServer third;
    QVERIFY(second.start() && third.start());
    second.enqueue({200, "OK", {{"X-Answer", "yes"}}, R"({"text":"hello"})"});

    HttpApiController controller;
    controller.initialize();
    // P1 refuses, P2 answers 200, and P3 has nothing queued; the assertions show whether the walk
    // stops at P2.
    controller.setProxies(RefusingThenLocalProxies(second, third));
    Reports reports(controller);

    const QUrl url = LocalUrl(TestServer::closedPort());
    // useProxies is true, so the request takes the proxy path. The setProxies({}) that follows
    // must not affect a request already sent.
    controller.sendRequest(MakeRequest(url, true));
    // The request walks the proxies it started with.
    controller.setProxies({});
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), kWaitMs);

    // Expected order: P1 fails first, then the reply arrives, and P2 is named as the proxy that
    // worked.
    QCOMPARE(reports.order, (QStringList{"proxyFailed P1", "reply 7", "proxySucceeded P2"}));
    QCOMPARE(controller.status(), HttpApiController::RequestStatus::Idle);
    // P3 never sees a connection, which shows the walk stops at the first success.
    QCOMPARE(third.connectionCount, 0);
    QCOMPARE(second.requests.size(), 1);
    const RecordedRequest &sent = second.requests.first();
    QCOMPARE(sent.target, url.toEncoded()); // absolute form: it went through the proxy
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(sent.body, QByteArray(R"({"prompt":"hi"})"));

    const HttpServiceReply &reply = reports.replies.first();
    QCOMPARE(reply.id, 7);
    QCOMPARE(reply.statusCode, 200);
    QCOMPARE(reply.body, QByteArray(R"({"text":"hello"})"));
    // The reply does not carry the request's name or method, although the request set both.
    QVERIFY(reply.name.isEmpty() && reply.method.isEmpty());
    QVERIFY(reply.headers.contains(QNetworkReply::RawHeaderPair("X-Answer", "yes")));
}

void TestHttpApiController::allProxiesFail()
{
    TestServer second;
    TestServer third;
    QVERIFY(second.start() && third.start());
    // A 502 from P2 and a 404 from P3 both count as proxy failures, not as final answers.
    second.enqueue({502, "Bad Gateway", {}, "upstream down"});
    third.enqueue({404, "Not Found", {}, "no such model"});

    HttpApiController controller;
    controller.initialize();
    controller.setProxies(RefusingThenLocalProxies(second, third));
    Reports reports(controller);
    controller.sendRequest(MakeRequest(LocalUrl(TestServer::closedPort()), true));
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), kWaitMs);

    // Every proxy is reported before the single error, and the error comes last.
    QCOMPARE(reports.order, (QStringList{"proxyFailed P1", "proxyFailed P2", "proxyFailed P3", "error 7"}));
    QCOMPARE(controller.status(), HttpApiController::RequestStatus::Failed);
    const HttpServiceError &error = reports.errors.first();
    // The error carries the status, body and reason phrase of the last proxy tried, which is P3's
    // 404, not P2's 502.
    QCOMPARE(error.statusCode, 404);
    QCOMPARE(error.body, QByteArray("no such model"));
    QVERIFY2(error.errorText.contains(u"Not Found"), qPrintable(error.errorText));
    // The log line is matched whole, including its trailing space.
    QVERIFY(g_messages.contains(QStringLiteral("All proxies failed. ")));
}

void TestHttpApiController::directAttempt_data()
{
    QTest::addColumn<bool>("useProxies");
    QTest::addColumn<bool>("proxiesConfigured");
    // Proxies are configured, but the request does not ask for them.
    QTest::newRow("proxies off, proxies configured") << false << true;
    // The request asks for proxies, but none are configured, so it falls back to a direct attempt.
    QTest::newRow("proxies on, none configured") << true << false;
}

void TestHttpApiController::directAttempt()
{
    QFETCH(bool, useProxies);
    QFETCH(bool, proxiesConfigured);
    TestServer proxy;
    QVERIFY(proxy.start());

    HttpApiController controller;
    controller.initialize();
    if (proxiesConfigured)
        controller.setProxies({LocalProxy(QStringLiteral("P1"), proxy.port())});
    Reports reports(controller);
    controller.sendRequest(MakeRequest(LocalUrl(TestServer::closedPort()), useProxies));
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), kWaitMs);

    // Both rows end in a single direct error, with no proxy signals before it.
    QCOMPARE(reports.order, QStringList{"error 7"});
    QCOMPARE(reports.errors.first().errorText, QStringLiteral("Connection refused"));
    // Status 0 means no HTTP response was received; the failure happened at connection level.
    QCOMPARE(reports.errors.first().statusCode, 0);
    QCOMPARE(controller.status(), HttpApiController::RequestStatus::Failed);
    // The configured proxy never saw a connection, which shows the first row ignored it.
    QCOMPARE(proxy.connectionCount, 0);
    QVERIFY(g_messages.contains(QStringLiteral("No proxy is used")));
    // A direct attempt does not log the all-proxies message, even when proxies were asked for.
    QVERIFY(!g_messages.contains(QStringLiteral("All proxies failed. ")));
}

void TestHttpApiController::statusAndVerb_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("204 is a success") << "POST" << QByteArray("{}") << 204 << true;
    QTest::newRow("404 is a failure") << "POST" << QByteArray("{}") << 404 << false;
    QTest::newRow("GET without body") << "GET" << QByteArray() << 200 << true;
    QTest::newRow("custom verb") << "PROPFIND" << QByteArray("<x/>") << 200 << true;
}

void TestHttpApiController::statusAndVerb()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, succeeds);
    TestServer server;
    QVERIFY(server.start());
    // The 204 row answers with an empty body. The other rows answer with a text body that is
    // checked against the result.
    const QByteArray answer = status == 204 ? QByteArray() : QByteArray("answer body");
    server.enqueue({status, "Whatever", {}, answer});

    HttpApiController controller;
    controller.initialize();
    Reports reports(controller);
    HttpServiceRequest request = MakeRequest(LocalUrl(server.port()));
    request.method = method;
    // Built from raw data, so sent and request.body share one buffer that only they hold.
    const QByteArray sent(body.constData(), body.size()); // shared with nobody but the request
    request.body = sent;
    controller.sendRequest(request);
    // Clearing the caller's copy leaves sent's buffer shared only with whatever the controller
    // still holds for the request.
    request.body.clear();
    // The assertion after this wait checks the request body buffer. Once a reply or error is
    // reported, it must be released soon, not kept for the controller's life.
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), kWaitMs);
    // A body may be tens of MiB: once the request has ended, nothing holds it.
    QTRY_VERIFY_WITH_TIMEOUT(sent.isEmpty() || sent.isDetached(), kWaitMs);

    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.first().method, method.toLatin1());
    QCOMPARE(server.requests.first().target, QByteArray("/v1/generate"));
    QCOMPARE(server.requests.first().body, body);
    // HttpServiceError is used here as an HttpServiceReply, so one result covers both kinds of
    // row. value(0) yields a default object if the list is empty, so the compares below fail
    // instead of crashing.
    const HttpServiceReply result = succeeds ? reports.replies.value(0) : reports.errors.value(0);
    QCOMPARE(reports.replies.size(), succeeds ? 1 : 0);
    QCOMPARE(result.statusCode, status);
    QCOMPARE(result.body, answer);
    QCOMPARE(controller.status(),
             succeeds ? HttpApiController::RequestStatus::Idle : HttpApiController::RequestStatus::Failed);
}

void TestHttpApiController::newRequestAbortsTheOneInFlight()
{
    // Used for requests that must still be in flight when the next step runs. Its connectionCount
    // shows when a request has reached it.
    TestServer silent(TestServer::Mode::Silent);
    TestServer server;
    QVERIFY(silent.start() && server.start());

    HttpApiController controller;
    controller.initialize();
    Reports reports(controller);
    // Cancelling with nothing in flight returns false and leaves the status Idle.
    QVERIFY(!controller.cancelRequest());
    QCOMPARE(controller.status(), HttpApiController::RequestStatus::Idle);

    HttpServiceRequest first = MakeRequest(LocalUrl(silent.port()));
    first.id = 1;
    controller.sendRequest(first);
    // Waiting for the connection makes sure the replacement aborts a request that is really on the
    // wire.
    QTRY_COMPARE_WITH_TIMEOUT(silent.connectionCount, 1, kWaitMs);
    HttpServiceRequest second = MakeRequest(LocalUrl(server.port()));
    second.id = 2;
    controller.sendRequest(second);
    // Checked right after sendRequest without waiting, so the abort of request 1 happens inside
    // that call.
    QVERIFY(g_messages.contains(QStringLiteral("Request cancelled")));
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), kWaitMs);
    // Request 1 produces no signal at all; only request 2 is reported.
    QCOMPARE(reports.order, QStringList{"reply 2"});

    // A request cancelled on its own is not reported either.
    HttpServiceRequest third = MakeRequest(LocalUrl(silent.port()));
    third.id = 3;
    controller.sendRequest(third);
    QTRY_COMPARE_WITH_TIMEOUT(silent.connectionCount, 2, kWaitMs);
    // The first cancel succeeds and sets the status to Canceled. A second cancel finds nothing
    // left and returns false.
    QVERIFY(controller.cancelRequest());
    QCOMPARE(controller.status(), HttpApiController::RequestStatus::Canceled);
    QVERIFY(!controller.cancelRequest());
    // Lets any queued signal from the aborted reply be delivered. Order must stay unchanged
    // afterwards.
    QCoreApplication::processEvents();
    QCOMPARE(reports.order, QStringList{"reply 2"});
}

void TestHttpApiController::newRequestFromProxyFailedReceiver()
{
    TestServer second;
    TestServer third;
    TestServer direct;
    QVERIFY(second.start() && third.start() && direct.start());

    HttpApiController controller;
    controller.initialize();
    controller.setProxies(RefusingThenLocalProxies(second, third));
    Reports reports(controller);
    HttpServiceRequest next = MakeRequest(LocalUrl(direct.port()));
    next.id = 8;
    // The request is sent from inside the proxyFailed handler, while the controller is still
    // handling P1's failure. SingleShotConnection keeps it to one send.
    QObject::connect(&controller, &HttpApiController::proxyFailed, &controller,
                     [&] { controller.sendRequest(next); }, Qt::SingleShotConnection);

    controller.sendRequest(MakeRequest(LocalUrl(TestServer::closedPort()), true));
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), kWaitMs);
    // Flushes anything the replaced request might still have queued before the checks below.
    QCoreApplication::processEvents();

    // The replaced request is neither reported nor walked on to P2.
    QCOMPARE(reports.order, (QStringList{"proxyFailed P1", "reply 8"}));
    // P2 never got a connection, which shows the replaced request stopped walking the proxy list.
    QCOMPARE(second.connectionCount, 0);
    QCOMPARE(direct.requests.size(), 1);
    QCOMPARE(controller.status(), HttpApiController::RequestStatus::Idle);
}

void TestHttpApiController::sslVerificationIsNotSticky()
{
    TestServer server(TestServer::Mode::Tls, m_identity);
    QVERIFY(server.start());
    // One default answer serves all three requests. Two of them are expected never to reach the
    // server.
    server.setDefaultResponse({200, "OK", {}, "secure"});

    HttpApiController controller;
    controller.initialize();
    Reports reports(controller);
    HttpServiceRequest request = MakeRequest(LocalUrl(server.port(), QStringLiteral("https")));


    // Without the flag the self-signed certificate fails the request.
    request.ignoreSslErrors = false;
    controller.sendRequest(request);
    // The wait counts entries in order, since finished() stays true after the first outcome.
    QTRY_COMPARE_WITH_TIMEOUT(reports.order.size(), 1, kWaitMs);
    QCOMPARE(reports.order.last(), QStringLiteral("error 7"));
    // Status 0 shows that the certificate check failed before any HTTP response was read.
    QCOMPARE(reports.errors.last().statusCode, 0);

    request.ignoreSslErrors = true;
    controller.sendRequest(request);
    QTRY_COMPARE_WITH_TIMEOUT(reports.order.size(), 2, kWaitMs);
    QCOMPARE(reports.order.last(), QStringLiteral("reply 7"));
    QCOMPARE(reports.replies.last().body, QByteArray("secure"));

    // The connection accepted while ignoring errors must not carry a request
    // that asks for verification.
    request.ignoreSslErrors = false;
    controller.sendRequest(request);
    QTRY_COMPARE_WITH_TIMEOUT(reports.order.size(), 3, kWaitMs);
    QCOMPARE(reports.order.last(), QStringLiteral("error 7"));
    // Only the second request reached the server. The third failed at the handshake instead of
    // reusing the connection accepted while errors were ignored.
    QCOMPARE(server.requests.size(), 1);
}

void TestHttpApiController::proxyIgnoreSslFlagPlaysNoPart()
{
    TestServer tunnel(TestServer::Mode::ConnectTls, m_identity);
    QVERIFY(tunnel.start());
    tunnel.setDefaultResponse({200, "OK", {}, "through the tunnel"});
    ServiceProxy proxy = LocalProxy(QStringLiteral("P1"), tunnel.port());
    // The proxy's own flag is set, yet the first request below still fails. Only the request's
    // flag governs certificate checks on the tunnelled connection.
    proxy.ignoreSslErrors = true;

    HttpApiController controller;
    controller.initialize();
    controller.setProxies({proxy});
    Reports reports(controller);
    // The tunnel answers for the target itself; nothing reaches port 9.
    HttpServiceRequest request = MakeRequest(LocalUrl(9, QStringLiteral("https")), true);
    // Sent through P1 with the request's ignoreSslErrors still false.
    controller.sendRequest(request);
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), kWaitMs);
    // A certificate failure inside the tunnel counts against the proxy, then ends the request as
    // error 7.
    QCOMPARE(reports.order, (QStringList{"proxyFailed P1", "error 7"}));
    // No HTTP request was made inside the tunnel before the handshake failed.
    QCOMPARE(tunnel.requests.size(), 0);

    request.ignoreSslErrors = true;
    controller.sendRequest(request);
    QTRY_COMPARE_WITH_TIMEOUT(reports.replies.size(), 1, kWaitMs);
    QCOMPARE(reports.replies.first().body, QByteArray("through the tunnel"));
    // The CONNECT target recorded by the tunnel is host:port from the request URL.
    QCOMPARE(tunnel.requests.first().tunnel, QByteArray("127.0.0.1:9"));
}

void TestHttpApiController::secretsStayOutOfLogAndErrorText()
{
    TestServer server;
    QVERIFY(server.start());
    server.enqueue({404, "Not Found", {}, "unknown model"});

    HttpApiController controller;
    controller.initialize();
    Reports reports(controller);
    HttpServiceRequest request = MakeRequest(LocalUrl(server.port(), QStringLiteral("http"),
                                                      QStringLiteral("/v1/models:generate?key=SECRET-KEY&alt=json")));
    // The secret travels in a header as well as in the query, so both redaction paths are
    // exercised.
    request.headers.insert(QStringLiteral("Authorization"), QStringLiteral("Api-Key SECRET-HEADER"));
    controller.sendRequest(request);
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), kWaitMs);

    // The key still goes out; only what is logged or shown is redacted.
    QCOMPARE(server.requests.first().header("Authorization"), QByteArray("Api-Key SECRET-HEADER"));
    QVERIFY(server.requests.first().target.contains("key=SECRET-KEY"));
    // The error record keeps the URL as sent. Only text meant for people is redacted.
    QCOMPARE(reports.errors.first().url, request.url);

    const QString log = g_messages.join(u'\n');
    QVERIFY2(!log.contains(u"SECRET"), qPrintable(log));
    // Every query value is masked, including alt=json, which is not a secret.
    QVERIFY2(log.contains(u"key=***&alt=***"), qPrintable(log));
    const QString errorText = reports.errors.first().errorText;
    // The error text mentions the URL with the key masked, not removed.
    QVERIFY2(!errorText.contains(u"SECRET") && errorText.contains(u"key=***"), qPrintable(errorText));
}

// A service that answers an error by quoting the request: the key goes out,
// but the log and the error text show "***" in its place, and what only
// names things (`readable`) stays as it was. A redirected request is sent
// to the path and query the service redirects it to.
void TestHttpApiController::errorBodyEchoingTheRequest_data()
{
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<bool>("redirected");
    QTest::addColumn<QString>("headerName");
    QTest::addColumn<QString>("headerValue");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("inBody");
    QTest::addColumn<QString>("readable");
    // A path with a colon in its last segment, used by the first two rows.
    const QString gemini = QStringLiteral("/v1beta/models/gemini-2.5-flash:generateContent");
    const QString json = QStringLiteral("Content-Type: application/json");
    // Columns are: path and query, whether redirected, extra header name and value, status, the
    // secret to hide, whether it sits in the body, and text that must stay readable.
    QTest::newRow("Gemini, key in the query") << gemini + "?key=AIzaSyEchoed-Key_0123" << false << "Accept" << "*/*"
                                              << 400 << "AIzaSyEchoed-Key_0123" << false << json;
    QTest::newRow("Gemini, key in a header") << gemini << false << "x-goog-api-key" << "AIzaSyEchoed-Key_0123" << 403
                                             << "AIzaSyEchoed-Key_0123" << false << json;
    QTest::newRow("Yandex, Api-Key authorization") << "/v1/responses" << false << "Authorization"
                                                   << "Api-Key AQVNEchoedKey0123" << 500 << "AQVNEchoedKey0123" << false
                                                   << json;
    // A template may put a key anywhere; a global named like one is masked all the same.
    QTest::newRow("key in the body, oddly named header") << "/v1/chat" << false << "X-Client" << "sk-EchoedBodyKey0123"
                                                         << 400 << "sk-EchoedBodyKey0123" << true << json;
    // Items of a signed URL the request was redirected to.
    for (const char *name : {"X-Amz-Signature", "X-Amz-Credential", "X-Goog-Signature", "X-Sig"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 after a redirect").arg(QLatin1String(name))))
            << QStringLiteral("/signed?%1=Echoed5ig-0123&X-Amz-Expires=300").arg(QLatin1String(name)) << true
            << "Accept" << "*/*" << 403 << "Echoed5ig-0123" << false << "X-Amz-Expires=300";
    }
    // A cookie line and a Digest answer echoed whole keep what only names things.
    QTest::newRow("cookie line") << "/v1/chat" << false << "Cookie"
                                 << "theme=dark; consent=true; lang=en-US; session=Ses5ion-77ab-Echoed" << 400
                                 << "Ses5ion-77ab-Echoed" << false
                                 << "Cookie: theme=dark; consent=true; lang=en-US; session=***";
    // The readable column escapes quotes because the log shows the echoed body as a quoted string.
    // username and response are masked, and the other Digest fields stay readable.
    QTest::newRow("Digest answer")
        << "/v1/chat" << false << "Authorization"
        << "Digest username=\"Mufasa-4711\", realm=\"api.example.com\", nonce=\"dcd98b7102dd2f0e\", uri=\"/v1/chat\", "
           "qop=auth, nc=00000001, cnonce=\"0a4f113b\", algorithm=MD5, response=\"6629fae49393a05397450978507c4ef1\", "
           "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""
        << 400 << "6629fae49393a05397450978507c4ef1" << false
        << "Digest username=\\\"***\\\", realm=\\\"api.example.com\\\", nonce=\\\"dcd98b7102dd2f0e\\\", "
           "uri=\\\"/v1/chat\\\", qop=auth, nc=00000001, cnonce=\\\"0a4f113b\\\", algorithm=MD5, response=\\\"***\\\", "
           "opaque=\\\"5ccc069c403ebaf9f0171e9517f40e41\\\"";
}

void TestHttpApiController::errorBodyEchoingTheRequest()
{
    QFETCH(QString, pathAndQuery);
    QFETCH(bool, redirected);
    QFETCH(QString, headerName);
    QFETCH(QString, headerValue);
    QFETCH(int, status);
    QFETCH(QString, secret);
    QFETCH(bool, inBody);
    QFETCH(QString, readable);
    TestServer server;
    QVERIFY(server.start());
    // Redirected rows start at /v1/start and get a 307 to pathAndQuery. The secret then appears
    // only in the URL the controller follows.
    if (redirected)
        server.enqueue({307, "Temporary Redirect", {{"Location", pathAndQuery.toUtf8()}}, {}});
    // The reason phrase, which Qt puts in its error text, quotes the key too.
    ScriptedResponse echo{status, "Refused " + secret.toUtf8(), {}, {}};
    // The server answers with a body that quotes the request it received, so the secret returns in
    // the response.
    echo.echoRequest = true;
    server.enqueue(echo);

    HttpApiController controller;
    controller.initialize();
    Reports reports(controller);
    HttpServiceRequest request = MakeRequest(
        LocalUrl(server.port(), QStringLiteral("http"), redirected ? QStringLiteral("/v1/start") : pathAndQuery));
    request.headers.insert(headerName, headerValue);
    if (inBody) {
        request.body = R"({"auth":{"value":")" + secret.toUtf8() + R"("}})";
        LogSecrets::instance().addConfigurationSecrets({secret}); // as the configuration makes it known
    }
    controller.sendRequest(request);
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), kWaitMs);

    QCOMPARE(reports.errors.size(), 1);
    // A redirected row makes two requests: the original and the one sent to the Location.
    QCOMPARE(server.requests.size(), redirected ? 2 : 1);
    // The error record keeps the echoed secret. Masking applies only to the log and the error
    // text.
    QVERIFY(reports.errors.first().body.contains(secret.toUtf8()));
    const QString log = g_messages.join(u'\n');
    QVERIFY2(log.contains(u"Response body:"), qPrintable(log));
    QVERIFY2(!log.contains(secret), qPrintable(log));
    QVERIFY2(log.contains(u"***"), qPrintable(log));
    // The rest of the echo stays readable.
    QVERIFY2(log.contains(readable), qPrintable(log));
    const QString errorText = reports.errors.first().errorText;
    // Qt puts the reason phrase into its error text, so the masked reason appears there as
    // "Refused ***".
    QVERIFY2(errorText.contains(u"server replied: Refused ***"), qPrintable(errorText));
}

// A request made from the configuration, answered by an error that quotes it:
// a global named like a key that the file quoted is masked though it reads as
// a number, while numbers the file wrote plainly stay readable.
void TestHttpApiController::echoedGlobalsMaskedAsTheFileWroteThem()
{
    // DB_PASSWORD is quoted in YAML and PLAIN_PASSWORD is bare. The body template inserts both
    // without quotes, so both render as digits.
    const ServiceConfig::ConfigPtr config = ServiceConfig::LoadConfigFromData(
        QStringLiteral("globals:\n  DB_PASSWORD: '12345678'\n  PLAIN_PASSWORD: 87654321\n  MAX_TOKENS: 2000\n"
                       "serviceProviders:\n- name: P\n  services:\n  - name: S\n    baseUrl: 'http://127.0.0.1:1'\n"
                       "    requests:\n    - name: R\n      headers: '{}'\n      method: POST\n"
                       "      useProxies: 'false'\n      ignoreSslErrors: 'false'\n"
                       "      body: '{\"password\": {{ DB_PASSWORD }}, \"pin\": {{ PLAIN_PASSWORD }}, "
                       "\"max_tokens\": {{ MAX_TOKENS }}}'\n"
                       "      display:\n        request: {selector: x}\n        reply: {selector: x}\n"),
        std::make_shared<ServiceConfig::YamlParser>(), std::make_shared<ServiceConfig::InjaRenderer>(), std::nullopt,
        nullptr);
    QVERIFY(config);
    // Looks up the request by provider, service and request name, all taken from the YAML above.
    const std::optional<ServiceConfig::HttpRequest> configured =
        config->findRequest({QStringLiteral("P"), QStringLiteral("S"), QStringLiteral("R")});
    QVERIFY(configured);
    // Rendering fills the body from the globals. The rendered request is what the controller
    // sends.
    std::optional<HttpServiceRequest> request =
        ServiceConfig::RenderHttpRequest(*configured, *config->createRenderingContext());
    QVERIFY(request);

    TestServer server;
    QVERIFY(server.start());
    ScriptedResponse echo{400, "Bad Request", {}, {}};
    echo.echoRequest = true;
    server.enqueue(echo);
    HttpApiController controller;
    controller.initialize();
    Reports reports(controller);
    // The configured baseUrl points at port 1, so the URL is replaced with the test server's.
    request->url = LocalUrl(server.port());
    controller.sendRequest(*request);
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), kWaitMs);

    QCOMPARE(reports.errors.size(), 1);
    // The server saw plain digits for both passwords, so masking cannot rely on the value's shape.
    QVERIFY(reports.errors.first().body.contains(R"({"password": 12345678, "pin": 87654321, "max_tokens": 2000})"));
    const QString log = g_messages.join(u'\n');
    QVERIFY2(log.contains(u"Response body:"), qPrintable(log));
    // The body is logged as a quoted string.
    QVERIFY2(log.contains(uR"({\"password\": ***, \"pin\": 87654321, \"max_tokens\": 2000})"), qPrintable(log));
    // The quoted global's digits appear nowhere in the log, while the bare PLAIN_PASSWORD value
    // stays readable.
    QVERIFY2(!log.contains(u"12345678"), qPrintable(log));
}

void TestHttpApiController::oversizedReplyEndsTheTransfer_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("success") << 200;
    QTest::newRow("error") << 500;
}

void TestHttpApiController::oversizedReplyEndsTheTransfer()
{
    QFETCH(int, status);
    TestServer server;
    QVERIFY(server.start());
    // One byte over the cap, so the controller must stop the transfer even though the server sends
    // a finite body.
    server.enqueue({status, "Whatever", {}, QByteArray(HttpApiController::kMaxReplyBodySize + 1, 'x')});

    HttpApiController controller;
    controller.initialize();
    Reports reports(controller);
    controller.sendRequest(MakeRequest(LocalUrl(server.port())));
    // The longer wait allows for moving about 64 MiB over loopback.
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), 60000);

    QCOMPARE(reports.order, QStringList{"error 7"});
    QCOMPARE(controller.status(), HttpApiController::RequestStatus::Failed);
    const HttpServiceError &error = reports.errors.first();
    // The partial body is dropped, not handed over truncated.
    QVERIFY(error.body.isEmpty());
    QCOMPARE(error.errorText, QStringLiteral("The reply is larger than 64 MiB: the transfer was stopped"));
    // The same text goes to the log, prefixed with the request id.
    QVERIFY2(g_messages.contains(QStringLiteral("Request 7 failed: ") + error.errorText),
             qPrintable(g_messages.join(u'\n')));
}

// A body of announced size arrives whole, in one read or many, and so does one
// that Qt inflates past the size announced for it compressed.
void TestHttpApiController::announcedReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("deflated");
    // The size 3 * kReadBufferSize + 5 needs at least four reads. The pattern 'a' + (i * 7) % 26
    // makes a misplaced chunk visible; bytes 0, 1 and 2 are 'a', 'h' and 'o'.
    QByteArray large(3 * HttpApiController::kReadBufferSize + 5, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char('a' + (i * 7) % 26);
    QTest::newRow("in one read") << QByteArray("short answer") << false;
    QTest::newRow("larger than the read buffer") << large << false;
    // Compressed, the announced length is smaller than the inflated body, which the controller
    // must still accept whole.
    QTest::newRow("deflated, larger than announced") << large << true;
}

void TestHttpApiController::announcedReply()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, deflated);
    TestServer server;
    QVERIFY(server.start());
    ScriptedResponse response{200, "OK", {}, body};
    if (deflated) {
        response.headers = {{"Content-Encoding", "deflate"}};
        response.body = qCompress(body).mid(4); // the zlib stream without Qt's length
        // Guards the premise of the row: the compressed stream really is shorter than the body.
        QVERIFY(response.body.size() < body.size());
    }
    server.enqueue(response);

    HttpApiController controller;
    controller.initialize();
    Reports reports(controller);
    controller.sendRequest(MakeRequest(LocalUrl(server.port())));
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), kWaitMs);
    QCOMPARE(reports.order, QStringList{"reply 7"});
    QCOMPARE(reports.replies.first().body.size(), body.size());
    // Compared after the size check, so a failure first reports a length mismatch, not a dump of
    // megabytes.
    QVERIFY(reports.replies.first().body == body);
}

// A body without an announced size is counted as it arrives: an endless one
// is stopped at the cap, before the network layer has taken much more from the
// server, and one that ends arrives whole however it was cut into pieces.
void TestHttpApiController::chunkedReply_data()
{
    QTest::addColumn<qint64>("size"); // negative: endless
    QTest::addColumn<int>("status");
    QTest::newRow("endless") << qint64(-1) << 200;
    QTest::newRow("endless error") << qint64(-1) << 500;
    // Sizes larger than one read buffer must arrive whole when no length was announced.
    QTest::newRow("larger than the read buffer") << 3 * HttpApiController::kReadBufferSize + 5 << 200;
    QTest::newRow("error larger than the read buffer") << 3 * HttpApiController::kReadBufferSize + 5 << 500;
    // Exactly kMaxReplyBodySize bytes is accepted. oversizedReplyEndsTheTransfer shows that one
    // byte more is refused.
    QTest::newRow("exactly the cap") << HttpApiController::kMaxReplyBodySize << 200;
}

void TestHttpApiController::chunkedReply()
{
    QFETCH(qint64, size);
    QFETCH(int, status);
    // A negative size makes the server stream without end. A non-negative size sends that many 'x'
    // bytes in chunks.
    ChunkedServer server(size, status);
    QVERIFY(server.start());

    HttpApiController controller;
    controller.initialize();
    Reports reports(controller);
    controller.sendRequest(MakeRequest(LocalUrl(server.port())));
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), 60000);

    // Finite rows check the result body byte for byte. The error row shows that error bodies are
    // collected the same way.
    if (size >= 0) {
        const HttpServiceReply &result = status == 200 ? reports.replies.value(0) : reports.errors.value(0);
        QCOMPARE(reports.order, QStringList{status == 200 ? "reply 7" : "error 7"});
        QCOMPARE(result.body.size(), size);
        QVERIFY(result.body == QByteArray(size, 'x'));
        return;
    }
    QCOMPARE(reports.order, QStringList{"error 7"});
    QCOMPARE(controller.status(), HttpApiController::RequestStatus::Failed);
    const HttpServiceError &error = reports.errors.first();
    QVERIFY(error.body.isEmpty());
    QCOMPARE(error.errorText, QStringLiteral("The reply is larger than 64 MiB: the transfer was stopped"));
    // What the connection and Qt's buffers hold beyond the cap is a few MiB.
    QTRY_COMPARE_WITH_TIMEOUT(server.connectionsDone(), 1, 60000);
    // Bounds what the server managed to send at the cap plus 32 MiB; with a 64 MiB cap, that means
    // under 96 MiB.
    QVERIFY2(server.bytesSent() < HttpApiController::kMaxReplyBodySize + 32 * 1024 * 1024,
             qPrintable(QString::number(server.bytesSent())));
}

void TestHttpApiController::longErrorBodyIsCutInTheLog_data()
{
    QTest::addColumn<int>("size");
    // Far longer than both the part of the body shown in the log and the part that is redacted.
    QTest::newRow("200 KiB") << 200 * 1024;
    // Longer than the part shown, shorter than the part redacted.
    QTest::newRow("6 KiB") << 6 * 1024;
}

void TestHttpApiController::longErrorBodyIsCutInTheLog()
{
    QFETCH(int, size);
    TestServer server;
    QVERIFY(server.start());
    // A known prefix followed by filler. In the 6 KiB row the body is 6 * 1024 + 19 = 6163 bytes.
    const QByteArray body = "start of the error " + QByteArray(size, 'y');
    server.enqueue({500, "Internal Server Error", {}, body});

    HttpApiController controller;
    controller.initialize();
    Reports reports(controller);
    controller.sendRequest(MakeRequest(LocalUrl(server.port())));
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), kWaitMs);

    // Only the log line is shortened. The error record keeps the full body.
    QCOMPARE(reports.errors.first().body, body); // the record keeps it whole
    const auto line = std::find_if(g_messages.cbegin(), g_messages.cend(),
                                   [](const QString &message) { return message.contains(u"Response body:"); });
    QVERIFY(line != g_messages.cend());
    // The log line stays under twice kLoggedErrorBodySize, whatever the size of the body.
    QVERIFY2(line->size() < 2 * HttpApiController::kLoggedErrorBodySize, qPrintable(line->left(300)));
    QVERIFY(line->contains(u"start of the error yyy"));
    // The note gives the full length. In the 200 KiB row that is 204800 + 19 = 204819 bytes.
    QVERIFY(line->contains(QStringLiteral("[cut, %1 bytes in all]").arg(body.size())));
}

void TestHttpApiController::refusedRequestLine_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("headerName");
    QTest::addColumn<QString>("headerValue");
    QTest::addColumn<QString>("expectedText");
    // A trailing newline, as left by a YAML block scalar, is refused. The error text shows it
    // escaped inside quotes.
    QTest::newRow("method from a block scalar") << "POST\n" << "Accept" << "*/*" << R"(method "POST\n")";
    QTest::newRow("method with a space") << "GET /x HTTP/1.1" << "Accept" << "*/*" << "method \"GET /x HTTP/1.1\"";
    QTest::newRow("empty method") << "" << "Accept" << "*/*" << "method \"\"";
    // CR LF in a header value is refused. The error text names the header without echoing the
    // injected line.
    QTest::newRow("line break in header value") << "POST" << "Accept" << "*/*\r\nX-Injected: 1" << "header \"Accept\"";
    QTest::newRow("line break in header name") << "POST" << "X-A\nX-B" << "1" << R"(header "X-A\nX-B")";
}

void TestHttpApiController::refusedRequestLine()
{
    QFETCH(QString, method);
    QFETCH(QString, headerName);
    QFETCH(QString, headerValue);
    QFETCH(QString, expectedText);
    TestServer server;
    QVERIFY(server.start());

    HttpApiController controller;
    controller.initialize();
    Reports reports(controller);
    HttpServiceRequest request = MakeRequest(LocalUrl(server.port()));
    request.method = method;
    request.headers.insert(headerName, headerValue);
    // Even a request refused before sending is reported later from the event loop, never inside
    // sendRequest.
    controller.sendRequest(request);
    // Reported from the event loop, as any other outcome.
    QVERIFY(!reports.finished());
    // Until that report arrives, the status stays Processing.
    QCOMPARE(controller.status(), HttpApiController::RequestStatus::Processing);
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), kWaitMs);

    QCOMPARE(reports.order, QStringList{"error 7"});
    const HttpServiceError &error = reports.errors.first();
    QVERIFY2(error.errorText.contains(expectedText), qPrintable(error.errorText));
    QVERIFY(!error.errorText.contains(u"X-Injected"));
    QCOMPARE(error.url, request.url);
    QCOMPARE(controller.status(), HttpApiController::RequestStatus::Failed);
    // Nothing reached the server, which shows the request was refused before any connection.
    QCOMPARE(server.connectionCount, 0);

    // Cancelling before the report drops it like any request in flight.
    controller.sendRequest(request);
    // The refused request counts as in flight, so cancel returns true and its pending report is
    // dropped.
    QVERIFY(controller.cancelRequest());
    QCoreApplication::processEvents();
    // Still one error, from the first send only.
    QCOMPARE(reports.errors.size(), 1);
}

// Creates a QCoreApplication with no GUI and runs the test slots. Tests need only an event loop
// and sockets.
QTEST_GUILESS_MAIN(TestHttpApiController)
// Qt joins repeated header lines of a reply into one value before the
// controller sees it: templates get one text per header name, never a list.
void TestHttpApiController::repeatedReplyHeadersArriveJoined()
{
    TestServer server;
    QVERIFY(server.start());
    // Each name is sent on two separate header lines.
    server.enqueue({200, "OK", {{"X-Tag", "first"}, {"X-Tag", "second"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}},
                    "{}"});
    HttpApiController controller;
    controller.initialize();
    Reports reports(controller);
    controller.sendRequest(MakeRequest(LocalUrl(server.port())));
    QTRY_VERIFY_WITH_TIMEOUT(reports.finished(), kWaitMs);
    QCOMPARE(reports.replies.size(), 1);

    const HttpServiceReply &reply = reports.replies.first();
    // Counts pairs whose name matches regardless of case, so differently cased duplicates would
    // still be counted.
    const auto count = [&reply](const QByteArray &name) {
        return std::count_if(reply.headers.cbegin(), reply.headers.cend(),
                             [&name](const auto &pair) { return pair.first.compare(name, Qt::CaseInsensitive) == 0; });
    };
    QCOMPARE(count("X-Tag"), 1);
    // One pair per name shows that the lines were joined before the controller built the reply.
    QCOMPARE(count("Set-Cookie"), 1);

    // The variant form used by templates maps each header name to one value.
    const QVariantMap headers = HttpServiceReplyToVariant(reply).value(QStringLiteral("Headers")).toMap();
    QCOMPARE(headers.value(QStringLiteral("X-Tag")).metaType().id(), QMetaType::QString);
    // Repeated lines are joined with a comma and a space, in the order they were sent.
    QCOMPARE(headers.value(QStringLiteral("X-Tag")).toString(), QStringLiteral("first, second"));
    // Cookies are the one exception: Qt joins them with a line break.
    QCOMPARE(headers.value(QStringLiteral("Set-Cookie")).toString(), QStringLiteral("a=1\nb=2"));
}

#include "tst_http_api_controller.moc"
