#include "core/config/proxy_endpoint.h"
#include "tests/support/message_log.h"

#include <QTest>

class TestProxyEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void statusNames();
};

void TestProxyEndpoint::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("endpoint"); // empty: refused
    QTest::addColumn<QString>("warning");

    const QString format = QStringLiteral("Invalid proxy endpoint format (expected 'host:port'):");
    const QString port = QStringLiteral("Invalid port in proxy endpoint:");
    const QString host = QStringLiteral("Invalid host address in proxy endpoint:");

    QTest::newRow("plain") << "127.0.0.1:8080" << "127.0.0.1:8080" << "";
    QTest::newRow("empty parts skipped") << ":127.0.0.1::8080:" << "127.0.0.1:8080" << "";
    QTest::newRow("port bounds") << "10.0.0.1:65535" << "10.0.0.1:65535" << "";
    QTest::newRow("port 1") << "255.255.255.255:1" << "255.255.255.255:1" << "";
    QTest::newRow("no port") << "127.0.0.1" << "" << format;
    QTest::newRow("empty") << "" << "" << format;
    QTest::newRow("three parts") << "127.0.0.1:80:81" << "" << format;
    QTest::newRow("IPv6") << "fe80::1:8080" << "" << format;
    QTest::newRow("port 0") << "127.0.0.1:0" << "" << port;
    QTest::newRow("port too big") << "127.0.0.1:65536" << "" << port;
    QTest::newRow("port with letters") << "127.0.0.1:80a" << "" << port;
    QTest::newRow("port with inner blank") << "127.0.0.1:80 80" << "" << port;
    QTest::newRow("negative port") << "127.0.0.1:-80" << "" << port;
    QTest::newRow("port of blanks") << "127.0.0.1: " << "" << port;
    // The port reads as QString::toUShort reads a number.
    QTest::newRow("port with trailing blank") << "127.0.0.1:8080 " << "127.0.0.1:8080" << "";
    QTest::newRow("port with leading blank") << "127.0.0.1: 80" << "127.0.0.1:80" << "";
    QTest::newRow("port with leading zeros") << "127.0.0.1:008080" << "127.0.0.1:8080" << "";
    QTest::newRow("port with sign") << "127.0.0.1:+80" << "127.0.0.1:80" << "";
    QTest::newRow("port before host") << "localhost:0" << "" << port;
    QTest::newRow("host name") << "localhost:8080" << "" << host;
    // Shorthand and octal forms would silently name another host.
    QTest::newRow("leading zeros") << "192.168.001.010:80" << "" << host;
    QTest::newRow("octal") << "010.0.0.1:80" << "" << host;
    QTest::newRow("shorthand") << "127.1:80" << "" << host;
    QTest::newRow("single number") << "2130706433:80" << "" << host;
    QTest::newRow("octet too big") << "1.2.3.256:80" << "" << host;
    QTest::newRow("hex octet") << "0x7f.0.0.1:80" << "" << host;
    QTest::newRow("trailing dot") << "1.2.3.4.:80" << "" << host;
}

void TestProxyEndpoint::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, endpoint);
    QFETCH(QString, warning);

    {
        MessageLog quiet;
        QCOMPARE(IsValidProxyEndpoint(text), !endpoint.isEmpty());
        QVERIFY(quiet.lines().isEmpty());
    }
    MessageLog log;
    const std::optional<QNetworkProxy> proxy = ParseProxyEndpoint(text);
    if (endpoint.isEmpty()) {
        QVERIFY(!proxy);
        QCOMPARE(log.lines(), QStringList{warning + QStringLiteral(" \"") + text + u'"'});
        return;
    }
    QVERIFY(proxy);
    QVERIFY(log.lines().isEmpty());
    QCOMPARE(proxy->type(), QNetworkProxy::HttpProxy);
    QVERIFY(proxy->user().isEmpty() && proxy->password().isEmpty());
    QCOMPARE(ProxyEndpointToString(*proxy), endpoint);
    QCOMPARE(ParseProxyEndpoint(ProxyEndpointToString(*proxy)), proxy);
}

void TestProxyEndpoint::statusNames()
{
    QCOMPARE(OperationStatusToString(OperationStatus::Processing), QStringLiteral("Processing"));
    QCOMPARE(OperationStatusToString(OperationStatus::Max), QStringLiteral("Max"));
    QCOMPARE(OperationStatusToString(OperationStatus(6)), QString());
    QCOMPARE(OperationStatusToString(OperationStatus(-1)), QString());
    QCOMPARE(fmt::format("{}", OperationStatus::Failed), std::string("Failed"));
    QCOMPARE(fmt::format("{:>8}|", OperationStatus::Failed), std::string("  Failed|"));
}

QTEST_GUILESS_MAIN(TestProxyEndpoint)
#include "tst_proxy_endpoint.moc"
