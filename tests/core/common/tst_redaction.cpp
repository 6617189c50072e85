#include "core/common/redaction.h"

#include <QtTest>

// What log lines and error texts may show of a request.
class TestRedaction : public QObject
{
    Q_OBJECT

private slots:
    void headerValue_data();
    void headerValue();
    void url_data();
    void url();
    void urlInQtErrorText();
};

void TestRedaction::headerValue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("secret");
    QTest::newRow("Authorization") << "Authorization" << true;
    QTest::newRow("any case, padded") << " proxy-AUTHORIZATION " << true;
    QTest::newRow("Cookie") << "Cookie" << true;
    QTest::newRow("X-Api-Key") << "X-Api-Key" << true;
    QTest::newRow("vendor key") << "x-goog-api-key" << true;
    QTest::newRow("token") << "X-Auth-Token" << true;
    QTest::newRow("secret") << "Client-Secret" << true;
    QTest::newRow("Content-Type") << "Content-Type" << false;
    QTest::newRow("Accept") << "Accept" << false;
}

void TestRedaction::headerValue()
{
    QFETCH(QString, name);
    QFETCH(bool, secret);
    QCOMPARE(IsCredentialHeader(name), secret);
    QCOMPARE(RedactHeaderValue(name, QStringLiteral("Bearer abc")),
             secret ? QStringLiteral("***") : QStringLiteral("Bearer abc"));
}

void TestRedaction::url_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("key in query") << QUrl("https://ai.example/v1/models/m:generateContent?key=AIza-SECRET&alt=sse")
                                  << "https://ai.example/v1/models/m:generateContent?key=***&alt=***";
    QTest::newRow("user info") << QUrl("http://user:SECRET@127.0.0.1:8080/api") << "http://127.0.0.1:8080/api";
    QTest::newRow("encoded value") << QUrl("https://ai.example/?token=a%26b%3Dc") << "https://ai.example/?token=***";
    QTest::newRow("no query") << QUrl("https://ai.example/api/chat") << "https://ai.example/api/chat";
}

void TestRedaction::url()
{
    QFETCH(QUrl, url);
    QFETCH(QString, shown);
    QCOMPARE(RedactUrl(url), shown);
}

void TestRedaction::urlInQtErrorText()
{
    const QUrl url(QStringLiteral("https://ai.example/v1/m?key=AIza SECRET"));
    const QString text = QStringLiteral("Error transferring %1 - server replied: Not Found").arg(url.toString());
    QCOMPARE(RedactUrlInText(text, url),
             QStringLiteral("Error transferring https://ai.example/v1/m?key=*** - server replied: Not Found"));
    QCOMPARE(RedactUrlInText(QStringLiteral("Connection refused"), url), QStringLiteral("Connection refused"));
}

QTEST_APPLESS_MAIN(TestRedaction)
#include "tst_redaction.moc"
