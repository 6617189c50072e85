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
    void secretsInText_data();
    void secretsInText();
    void requestLinesMaskKnownValues_data();
    void requestLinesMaskKnownValues();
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
    QTest::newRow("items in the fragment") << QUrl("https://app.example/cb#access_token=SECRET&state=x")
                                           << "https://app.example/cb#access_token=***&state=***";
    QTest::newRow("plain fragment") << QUrl("https://ai.example/doc#usage") << "https://ai.example/doc#usage";
    QTest::newRow("segment after key") << QUrl("https://ai.example/v1/key/SECRET/models")
                                       << "https://ai.example/v1/key/***/models";
    QTest::newRow("name=value segment") << QUrl("https://ai.example/v1/api_key=SECRET/chat")
                                        << "https://ai.example/v1/api_key=***/chat";
    QTest::newRow("token in a method name") << QUrl("https://ai.example/v1/models/m:countTokens")
                                            << "https://ai.example/v1/models/m:countTokens";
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

// What a service may quote back of a request: every credential it carried is
// masked, as sent and percent-encoded; nothing else is touched.
void TestRedaction::secretsInText_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QStringList>("headers"); // "Name: value"
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QStringList none;
    QTest::newRow("key in the query")
        << QUrl("https://ai.example/v1/m:generate?key=AIzaSy-SECRET_12&alt=json") << none
        << R"({"error":"API key AIzaSy-SECRET_12 not valid for m:generate?key=AIzaSy-SECRET_12&alt=json"})"
        << R"({"error":"API key *** not valid for m:generate?key=***&alt=json"})";
    QTest::newRow("key header") << QUrl("https://ai.example/v1") << QStringList{"x-goog-api-key: AIzaSy-SECRET_12"}
                                << "x-goog-api-key: AIzaSy-SECRET_12" << "x-goog-api-key: ***";
    QTest::newRow("scheme and key") << QUrl("https://ai.example/v1") << QStringList{"Authorization: Api-Key AQVN-SECRET"}
                                    << "Authorization: Api-Key AQVN-SECRET, then AQVN-SECRET alone"
                                    << "Authorization: ***, then *** alone";
    QTest::newRow("cookie values") << QUrl("https://ai.example/v1") << QStringList{"Cookie: sid=SESSION-1234; lang=en"}
                                   << "sid=SESSION-1234; lang=en, then SESSION-1234" << "***, then ***";
    QTest::newRow("encoded and decoded") << QUrl("https://ai.example/v1?token=a%2Fb%2Bsecret") << none
                                         << "token=a%2Fb%2Bsecret, a/b+secret" << "token=***, ***";
    QTest::newRow("user info and Basic") << QUrl("https://user:PASSWORD99@ai.example/v1") << none
                                         << "PASSWORD99 dXNlcjpQQVNTV09SRDk5" << "*** ***";
    QTest::newRow("key in the path") << QUrl("https://ai.example/key/SEGMENT-SECRET/chat") << none
                                     << "/key/SEGMENT-SECRET/chat" << "/key/***/chat";
    QTest::newRow("other values stay") << QUrl("https://ai.example/v1?model=gemini-pro&alt=json")
                                       << QStringList{"Content-Type: application/json"}
                                       << "gemini-pro json application/json" << "gemini-pro json application/json";
    QTest::newRow("short key: whole words only") << QUrl("https://ai.example/v1?key=test") << none
                                                 << "key=test; a test, not a contest or testé"
                                                 << "key=***; a ***, not a contest or testé";
    QTest::newRow("too short to look for") << QUrl("https://ai.example/v1?key=abc") << none << "key=abc abcdef"
                                           << "key=abc abcdef";
}

void TestRedaction::secretsInText()
{
    QFETCH(QUrl, url);
    QFETCH(QStringList, headers);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    RequestSecrets secrets;
    secrets.addUrl(url);
    for (const QString &header : headers)
        secrets.addHeader(header.section(u':', 0, 0), header.section(u':', 1).trimmed());
    QCOMPARE(secrets.redact(text), shown);
    QCOMPARE(secrets.redact(text.toUtf8()), shown.toUtf8());
}

// The lines about a request mask the values known as credentials wherever the
// templates put them, beside what names alone mark.
void TestRedaction::requestLinesMaskKnownValues_data()
{
    QTest::addColumn<QString>("credential");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("urlShown");
    QTest::addColumn<QString>("headersShown");
    QTest::newRow("token in the path")
        << "123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw"
        << QUrl("https://bot.example/bot123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw/sendMessage?chat=1")
        << "https://bot.example/bot***/sendMessage?chat=***" << "Accept: */*; X-Db: ***";
    // QUrl writes the space encoded and the colon as it is.
    QTest::newRow("space and colon") << "pass word:1234" << QUrl("https://db.example/u/pass word:1234/q")
                                     << "https://db.example/u/***/q" << "Accept: */*; X-Db: ***";
    QTest::newRow("too short to look for") << "abc" << QUrl("https://db.example/abc/q") << "https://db.example/abc/q"
                                           << "Accept: */*; X-Db: abc";
}

void TestRedaction::requestLinesMaskKnownValues()
{
    QFETCH(QString, credential);
    QFETCH(QUrl, url);
    QFETCH(QString, urlShown);
    QFETCH(QString, headersShown);
    const QHash<QString, QString> headers{{QStringLiteral("X-Db"), credential}, {QStringLiteral("Accept"), QStringLiteral("*/*")}};
    const RequestSecrets secrets = RequestSecrets::fromRequest(url, headers, {credential});
    QCOMPARE(RedactUrl(url, secrets), urlShown);
    QCOMPARE(DescribeHeaders(headers, secrets), headersShown);
}

QTEST_APPLESS_MAIN(TestRedaction)
#include "tst_redaction.moc"
