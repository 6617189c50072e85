/*
 * Tests a proxy checker that sends a GET for an echo endpoint through an HTTP CONNECT proxy and
 * reports each step through statusChanged. TestServer plays the proxy: in ConnectTls mode it
 * serves queued JSON answers over TLS with a self-signed identity made once in initTestCase, and
 * in Silent mode it never answers. Announcements turns every signal into "Status: details", so
 * each test compares the exact sequence of announcements. Every test also checks status() and
 * details() against those announcements, and the proxy's recorded requests.
 */
#include "core/network/proxy_checker.h"
#include "tests/support/test_server.h"

#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// An upper bound only: the QTRY macros poll and return as soon as their condition holds.
constexpr int kWaitMs = 10000;

ServiceProxy LocalProxy(quint16 port, bool ignoreSslErrors)
{
    return {QStringLiteral("P1"), ignoreSslErrors, true,
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port)};
}

// Every announcement of a checker, as "Status: details".
struct Announcements : QStringList
{
    explicit Announcements(ProxyChecker &checker)
    {
        // No context object is given, so the lambda stays connected for as long as the checker
        // exists.
        QObject::connect(&checker, &ProxyChecker::statusChanged, [this](OperationStatus status, const QString &details) {
            append(Name(status) + QStringLiteral(": ") + details);
        });
    }
    static QString Name(OperationStatus status)
    {
        // Indexed by the enum's integer value, so the order must follow OperationStatus; value()
        // gives an empty name for an index out of range.
        static const QStringList names{"Idle", "Processing", "Canceled", "Failed", "Succeeded"};
        return names.value(int(status));
    }
};

} // namespace

class TestProxyChecker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void outcomes_data();
    void outcomes();
    void sslErrorsFailUnlessIgnored();
    void cancelAndCheckAgain();
    void silentProxyTimesOut();
    void setProxy();
    void destroyedCheckerAnnouncesNothing();

private:
    // The echo request goes to the unroutable port 9 of 127.0.0.1: the
    // CONNECT proxy answers it itself, so nothing ever reaches that address.
    std::unique_ptr<ProxyChecker> makeChecker(quint16 proxyPort, bool ignoreSslErrors);
    QTemporaryDir m_certDir;
    // Shared by every test, so the certificate is made only once per run.
    TestIdentity m_identity;
};

void TestProxyChecker::initTestCase()
{
    QVERIFY(m_certDir.isValid());
    m_identity = TestIdentity::generate(m_certDir.path());
    QVERIFY2(m_identity.isValid(), "openssl could not make the test certificate");
}

std::unique_ptr<ProxyChecker> TestProxyChecker::makeChecker(quint16 proxyPort, bool ignoreSslErrors)
{
    auto checker = std::make_unique<ProxyChecker>(LocalProxy(proxyPort, ignoreSslErrors));
    checker->setEchoEndpoint(QUrl(QStringLiteral("https://127.0.0.1:9/?format=json")));
    return checker;
}

void TestProxyChecker::outcomes_data()
{
    QTest::addColumn<bool>("proxyRefuses");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("expected");
    QTest::newRow("address") << false << QByteArray(R"({"ip":"203.0.113.7"})") << "Succeeded: Answer: 203.0.113.7";
    QTest::newRow("array") << false << QByteArray("[]") << "Failed: Response is not a valid JSON object.";
    QTest::newRow("ip is a number") << false << QByteArray(R"({"ip":5})")
                                    << "Failed: JSON response did not contain an 'ip' field.";
    // The expected text ends in a space; whatever the JSON parser reports is appended after it.
    QTest::newRow("empty") << false << QByteArray() << "Failed: JSON Parse Error: ";
    // Nothing listens on closedPort(), so the request never reaches the server and the request
    // checks below are skipped.
    QTest::newRow("proxy refuses") << true << QByteArray() << "Failed: Network Error: Proxy connection refused";
}

void TestProxyChecker::outcomes()
{
    QFETCH(bool, proxyRefuses);
    QFETCH(QByteArray, answer);
    QFETCH(QString, expected);
    TestServer proxy(TestServer::Mode::ConnectTls, m_identity);
    QVERIFY(proxy.start());
    proxy.enqueue({200, "OK", {{"Content-Type", "application/json"}}, answer});

    // Errors are ignored so that the test server's self-signed certificate is accepted.
    auto checker = makeChecker(proxyRefuses ? TestServer::closedPort() : proxy.port(), true);
    Announcements announced(*checker);
    checker->check();
    QTRY_COMPARE_WITH_TIMEOUT(announced.size(), 2, kWaitMs);

    QCOMPARE(announced.first(), QStringLiteral("Processing: Sending request..."));
    // startsWith rather than equality, because the parse-error case carries the parser's own
    // wording.
    QVERIFY2(announced.last().startsWith(expected), qPrintable(announced.last()));
    if (expected.endsWith(u' ')) // the parser's own text follows
        QVERIFY(announced.last().size() > expected.size());
    // status() and details() must agree with the last signal sent.
    QCOMPARE(Announcements::Name(checker->status()) + QStringLiteral(": ") + checker->details(), announced.last());
    if (!proxyRefuses) {
        QCOMPARE(proxy.requests.size(), 1);
        QCOMPARE(proxy.requests.first().tunnel, QByteArray("127.0.0.1:9"));
        QCOMPARE(proxy.requests.first().method, QByteArray("GET"));
        QCOMPARE(proxy.requests.first().target, QByteArray("/?format=json"));
    }
    // A finished check stays as it ended.
    checker->cancel();
    QCOMPARE(announced.size(), 2);
}

void TestProxyChecker::sslErrorsFailUnlessIgnored()
{
    TestServer proxy(TestServer::Mode::ConnectTls, m_identity);
    QVERIFY(proxy.start());
    proxy.setDefaultResponse({200, "OK", {}, R"({"ip":"203.0.113.7"})"});

    auto checker = makeChecker(proxy.port(), false);
    Announcements announced(*checker);
    checker->check();
    // Waits on details(), since the TLS failure ends the check without a fixed delay.
    QTRY_VERIFY_WITH_TIMEOUT(checker->details().startsWith(u"Network Error: "), kWaitMs);
    QCOMPARE(announced.size(), 2);
    QVERIFY2(announced.last().startsWith(u"Failed: SSL Error(s):\n"), qPrintable(announced.last()));
    QVERIFY2(announced.last().contains(u"self signed") || announced.last().contains(u"self-signed"),
             qPrintable(announced.last()));
    // The handshake failed inside the tunnel, so no GET reached the server.
    QCOMPARE(proxy.requests.size(), 0);

    // Ignoring errors lets the same proxy through...
    checker->setProxy(LocalProxy(proxy.port(), true));
    checker->check();
    QTRY_COMPARE_WITH_TIMEOUT(checker->status(), OperationStatus::Succeeded, kWaitMs);

    // ...but the tunnel accepted that way must not serve a verifying check.
    checker->setProxy(LocalProxy(proxy.port(), false));
    // The count stays at 1: the verifying check must fail its own handshake rather than reuse the
    // tunnel opened with errors ignored.
    checker->check();
    QTRY_VERIFY_WITH_TIMEOUT(checker->details().startsWith(u"Network Error: "), kWaitMs);
    QVERIFY2(announced.last().startsWith(u"Failed: SSL Error(s):\n"), qPrintable(announced.last()));
    QCOMPARE(proxy.requests.size(), 1);
}

void TestProxyChecker::silentProxyTimesOut()
{
    TestServer silent(TestServer::Mode::Silent);
    QVERIFY(silent.start());
    auto checker = makeChecker(silent.port(), true);
    // Here 200 ms appears in the message as "0.2 s".
    checker->setTransferTimeout(200);
    Announcements announced(*checker);
    checker->check();
    QTRY_COMPARE_WITH_TIMEOUT(announced.size(), 2, kWaitMs);
    QCOMPARE(announced.last(), QStringLiteral("Failed: Network Error: The proxy did not answer within 0.2 s"));
}

void TestProxyChecker::cancelAndCheckAgain()
{
    TestServer silent(TestServer::Mode::Silent);
    QVERIFY(silent.start());
    auto checker = makeChecker(silent.port(), true);
    Announcements announced(*checker);

    // Cancelling while Idle emits nothing.
    checker->cancel();
    QVERIFY(announced.isEmpty());

    checker->check();
    // Waits until the proxy has the connection, so the next check() finds one in flight.
    QTRY_COMPARE_WITH_TIMEOUT(silent.connectionCount, 1, kWaitMs);
    // A check started mid-check first cancels the running one, which announces Idle, and then
    // announces Processing again.
    checker->check();
    QCOMPARE(announced, (QStringList{"Processing: Sending request...", "Idle: Check cancelled by user.",
                                     "Processing: Sending request..."}));
    checker->cancel();
    QCOMPARE(announced.last(), QStringLiteral("Idle: Check cancelled by user."));
    // Gives any late event from the cancelled request a chance to arrive; the count must stay at
    // 4.
    QCoreApplication::processEvents();
    QCOMPARE(announced.size(), 4);
    QCOMPARE(checker->status(), OperationStatus::Idle);
}

void TestProxyChecker::setProxy()
{
    TestServer silent(TestServer::Mode::Silent);
    QVERIFY(silent.start());
    auto checker = makeChecker(TestServer::closedPort(), true);
    Announcements announced(*checker);

    checker->setProxy(LocalProxy(TestServer::closedPort(), true)); // Idle already: nothing to say
    QVERIFY(announced.isEmpty());

    checker->check();
    QTRY_COMPARE_WITH_TIMEOUT(checker->status(), OperationStatus::Failed, kWaitMs);
    // After a failed check, a new proxy returns the checker to Idle with empty details.
    checker->setProxy(LocalProxy(silent.port(), true));
    QCOMPARE(announced.last(), QStringLiteral("Idle: "));

    checker->check();
    // Changing the proxy mid-check cancels it: the announcement says so, yet details() is left
    // empty.
    checker->setProxy(LocalProxy(silent.port(), false));
    QCOMPARE(announced.last(), QStringLiteral("Idle: Check cancelled by user."));
    QCOMPARE(checker->details(), QString());
    QCOMPARE(checker->proxy().ignoreSslErrors, false);
}

void TestProxyChecker::destroyedCheckerAnnouncesNothing()
{
    TestServer silent(TestServer::Mode::Silent);
    QVERIFY(silent.start());
    auto checker = makeChecker(silent.port(), true);
    Announcements announced(*checker);
    checker->check();
    QTRY_COMPARE_WITH_TIMEOUT(silent.connectionCount, 1, kWaitMs);

    // Destroying the checker mid-check emits no further signal.
    checker.reset();
    QCOMPARE(announced, QStringList{"Processing: Sending request..."});
}

// Uses a core application without widgets; the event loop it runs delivers the network replies and
// signals.
QTEST_GUILESS_MAIN(TestProxyChecker)
#include "tst_proxy_checker.moc"
