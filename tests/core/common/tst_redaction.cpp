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
    void ordinaryValues_data();
    void ordinaryValues();
    void requestCredentials_data();
    void requestCredentials();
    void headersByName();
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

// Settings a request carries under a credential's name, told from keys by
// strict shapes.
void TestRedaction::ordinaryValues_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("ordinary");
    for (const char *value : {"true", "OFF", "Yes", "4096", "-0.5", "2023-06-01", "2023-06-01T12:00:00Z",
                              "2023-06-01T12:00:00.5+02:00", "v2", "1.2.3", "2.0-beta", "v1beta", "en", "en-US",
                              "zh-Hans-CN", "es-419"}) {
        QTest::newRow(value) << QString::fromLatin1(value) << true;
    }
    for (const char *value : {"sk-abcd1234", "sk-abcd1234efgh", "0123456789abcdef0123456789abcdef",
                              "12345678901234567890", "1e10", "2023-06-01x", "v2abc", "2.0-sk1234", "en-us-x1",
                              "AIzaSy-SECRET_12", "truex"}) {
        QTest::newRow(value) << QString::fromLatin1(value) << false;
    }
}

void TestRedaction::ordinaryValues()
{
    QFETCH(QString, value);
    QFETCH(bool, ordinary);
    QCOMPARE(IsOrdinaryValue(value), ordinary);
}

// What a request carries that is secret, for the log to mask wherever it
// appears: credentials marked by a name, as written in the URL and decoded;
// nothing that only names things.
void TestRedaction::requestCredentials_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QStringList>("headers"); // "Name: value"
    QTest::addColumn<QStringList>("values");
    const QStringList none;
    QTest::newRow("key in the query") << QUrl("https://ai.example/v1/m:generate?key=AIzaSy-SECRET_12&alt=json")
                                      << none << QStringList{"AIzaSy-SECRET_12"};
    QTest::newRow("key header") << QUrl("https://ai.example/v1") << QStringList{"x-goog-api-key: AIzaSy-SECRET_12"}
                                << QStringList{"AIzaSy-SECRET_12"};
    QTest::newRow("scheme and key") << QUrl("https://ai.example/v1")
                                    << QStringList{"Authorization: Api-Key AQVN-SECRET"}
                                    << QStringList{"Api-Key AQVN-SECRET", "AQVN-SECRET"};
    // A cookie line is given by its items: echoed whole, it keeps its settings.
    QTest::newRow("cookie values") << QUrl("https://ai.example/v1") << QStringList{"Cookie: sid=SESSION-1234; lang=en"}
                                   << QStringList{"SESSION-1234"};
    // Settings stay readable in every line but their own header's.
    QTest::newRow("cookie settings") << QUrl("https://ai.example/v1")
                                     << QStringList{"Cookie: theme=dark; consent=true; lang=en-US"} << none;
    QTest::newRow("short session cookie") << QUrl("https://ai.example/v1")
                                          << QStringList{"Cookie: theme=dark; session=abc123"}
                                          << QStringList{"abc123"};
    QTest::newRow("long cookie of any name") << QUrl("https://ai.example/v1")
                                             << QStringList{"Cookie: id=Zm9vYmFyYmF6cXV4MTIz; seen=1"}
                                             << QStringList{"Zm9vYmFyYmF6cXV4MTIz"};
    QTest::newRow("cookie without items") << QUrl("https://ai.example/v1") << QStringList{"Cookie: Zm9vYmFy"}
                                          << QStringList{"Zm9vYmFy"};
    QTest::newRow("dated key header") << QUrl("https://ai.example/v1") << QStringList{"X-Api-Key-Version: 2023-06-01"}
                                      << none;
    QTest::newRow("version") << QUrl("https://ai.example/v1") << QStringList{"X-Token-Version: v2"} << none;
    QTest::newRow("count") << QUrl("https://ai.example/v1") << QStringList{"X-Max-Tokens: 4096"} << none;
    QTest::newRow("flag after a scheme") << QUrl("https://ai.example/v1") << QStringList{"X-Auth: Stream TRUE"}
                                         << QStringList{"Stream TRUE"};
    QTest::newRow("key shaped like a version") << QUrl("https://ai.example/v1")
                                               << QStringList{"X-Api-Key: sk-abcd1234efgh"}
                                               << QStringList{"sk-abcd1234efgh"};
    QTest::newRow("hex token") << QUrl("https://ai.example/v1")
                               << QStringList{"Authorization: Bearer 0123456789abcdef0123456789abcdef"}
                               << QStringList{"Bearer 0123456789abcdef0123456789abcdef",
                                              "0123456789abcdef0123456789abcdef"};
    QTest::newRow("query settings") << QUrl("https://ai.example/v1?key=AIzaSy-SECRET_12&api_key_version=2023-06-01"
                                            "&max_tokens=2000&api_key=480715263948271")
                                    << none << QStringList{"AIzaSy-SECRET_12", "480715263948271"};
    // Named like a credential, an item of a URL is one whatever it looks
    // like, but for a switch.
    QTest::newRow("URL items shaped like settings")
        << QUrl("https://ai.example/key/20240101/chat?password=2023-06-01&token=1.2.3&auth=true#access_token=4807152")
        << none << QStringList{"2023-06-01", "1.2.3", "4807152", "20240101"};
    QTest::newRow("AWS signed URL")
        << QUrl("https://bucket.s3.example/o?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=AKIAIOSFODNN7EXAMPLE"
                "%2F20240101%2Fus-east-1%2Fs3%2Faws4_request&X-Amz-Date=20240101T000000Z&X-Amz-Expires=300"
                "&X-Amz-SignedHeaders=host&X-Amz-Signature=9f0d4be1c2a3")
        << none
        << QStringList{"AKIAIOSFODNN7EXAMPLE%2F20240101%2Fus-east-1%2Fs3%2Faws4_request",
                       "AKIAIOSFODNN7EXAMPLE/20240101/us-east-1/s3/aws4_request", "9f0d4be1c2a3"};
    QTest::newRow("other signed URLs")
        << QUrl("https://storage.example/o?x-goog-credential=bot%40p.example&X-GOOG-SIGNATURE=5b6a7c8d"
                "&Expires=1700000000&Signature=Zm9vYmFy&X-Sig=1f2e3d4c&hmac-sig=a1b2c3d4&url_sig=b2c3d4e5"
                "&req.sig=c3d4e5f6&signed=yes&design=modern")
        << none
        << QStringList{"bot%40p.example", "bot@p.example", "5b6a7c8d", "Zm9vYmFy", "1f2e3d4c", "a1b2c3d4",
                       "b2c3d4e5", "c3d4e5f6"};
    // Some services take the key as the user, whatever it looks like.
    QTest::newRow("numeric Digest user")
        << QUrl("https://ai.example/v1")
        << QStringList{"Authorization: Digest username=\"40212345\", nonce=\"dcd98b7102dd2f0e\""}
        << QStringList{"40212345"};
    QTest::newRow("numeric URL user") << QUrl("https://40212345:2023-06-01@ai.example/v1") << none
                                      << QStringList{"40212345", "2023-06-01", "NDAyMTIzNDU6MjAyMy0wNi0wMQ=="};
    QTest::newRow("encoded and decoded") << QUrl("https://ai.example/v1?token=a%2Fb%2Bsecret") << none
                                         << QStringList{"a%2Fb%2Bsecret", "a/b+secret"};
    QTest::newRow("user info and Basic") << QUrl("https://user:PASSWORD99@ai.example/v1") << none
                                         << QStringList{"user", "PASSWORD99", "dXNlcjpQQVNTV09SRDk5"};
    QTest::newRow("key in the path") << QUrl("https://ai.example/key/SEGMENT-SECRET/chat") << none
                                     << QStringList{"SEGMENT-SECRET"};
    QTest::newRow("other values are none") << QUrl("https://ai.example/v1?model=gemini-pro&alt=json")
                                           << QStringList{"Content-Type: application/json", "X-Db: not by name"}
                                           << none;
    // A Digest answer is given by its user and response: its realm, path,
    // quality of protection and the server's nonce name things or are sent
    // in clear.
    QTest::newRow("Digest") << QUrl("https://ai.example/v1")
                            << QStringList{"Authorization: Digest username=\"bob\", realm=\"api.example.com\", "
                                           "nonce=\"dcd98b7102dd2f0e\", uri=\"/v1/chat\", qop=auth, nc=00000001, "
                                           "cnonce=\"0a4f113b\", algorithm=MD5, "
                                           "response=\"6629fae49393a05397450978507c4ef1\", "
                                           "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""}
                            << QStringList{"bob", "6629fae49393a05397450978507c4ef1"};
}

void TestRedaction::requestCredentials()
{
    QFETCH(QUrl, url);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, values);
    QHash<QString, QString> map;
    for (const QString &header : headers)
        map.insert(header.section(u':', 0, 0), header.section(u':', 1).trimmed());
    QCOMPARE(RequestCredentials::of(url, map), values);
}

void TestRedaction::headersByName()
{
    const QHash<QString, QString> headers{{QStringLiteral("X-Api-Key"), QStringLiteral("k")},
                                          {QStringLiteral("Accept"), QStringLiteral("*/*")},
                                          {QStringLiteral("X-Db"), QStringLiteral("by value, in the log")}};
    QCOMPARE(DescribeHeaders(headers), QStringLiteral("Accept: */*; X-Api-Key: ***; X-Db: by value, in the log"));
}

QTEST_APPLESS_MAIN(TestRedaction)
#include "tst_redaction.moc"
