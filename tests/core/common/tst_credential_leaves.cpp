#include "core/common/credential_leaves.h"

#include <QJsonDocument>
#include <QtTest>

// Which leaves of a credential holding a map, a list or JSON text are secrets.
class TestCredentialLeaves : public QObject
{
    Q_OBJECT

private slots:
    void leaves_data();
    void leaves();
};

void TestCredentialLeaves::leaves_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("values");
    const QStringList none;
    QTest::newRow("short leaves under a credential key") << R"({"auth": {"user": "ab", "pin": "4711"}})"
                                                         << QStringList{"4711"};
    QTest::newRow("list under a credential key") << R"({"api_keys": ["k-1234", "k-5678"]})"
                                                 << QStringList{"k-1234", "k-5678"};
    QTest::newRow("numbers and flags") << R"({"private_key_id": 12345678901234567, "secret": true, "pwd": null})"
                                       << none;
    QTest::newRow("short plain leaves") << R"({"name": "fifteen chars..", "region": "europe-west4"})" << none;
    QTest::newRow("long plain leaf") << R"(["sixteen chars..."])" << QStringList{"sixteen chars..."};
    // The credential holds the list itself: its items are keys.
    QTest::newRow("short items of a list") << R"(["k-8c3Xq9", "hunter22pw", "abc"])"
                                           << QStringList{"k-8c3Xq9", "hunter22pw"};
    // Names that describe a token rather than hold one.
    QTest::newRow("OAuth token reply")
        << R"({"access_token": "ya29.A0ARrdaM-kv7", "token_type": "Bearer", "expires_in": 3599,
               "scope": "https://www.googleapis.com/auth/cloud-platform openid", "auth_type": "oauth",
               "refresh_token": "1//0gRt5kLm"})"
        << QStringList{"ya29.A0ARrdaM-kv7", "1//0gRt5kLm"};
    QTest::newRow("names of an account, under a credential key")
        << R"({"credentials": {"project_id": "quillbeck-demo-4711", "client_id": "107331539287617458239",
                               "universe_domain": "googleapis.com", "private_key_id": "01b6faf9"}})"
        << QStringList{"01b6faf9"};
    QTest::newRow("address with a login, under a describing name")
        << R"({"secret": {"token_uri": "https://app:s3cret-pw-77@oauth2.example/token"}})"
        << QStringList{"app", "s3cret-pw-77", "YXBwOnMzY3JldC1wdy03Nw=="};
    QTest::newRow("address under a credential key")
        << R"({"webhook_secret": "https://hooks.example/T000/B000/XXXX"})"
        << QStringList{"https://hooks.example/T000/B000/XXXX"};
    QTest::newRow("address of a credential") << R"({"token_uri": "https://oauth2.example/token"})" << none;
    QTest::newRow("address with a login") << R"({"database": "postgres://app:s3cret-pw-77@db.example/app"})"
                                          << QStringList{"app", "s3cret-pw-77", "YXBwOnMzY3JldC1wdy03Nw=="};
    // An account's address names it, as its id does.
    QTest::newRow("an account's e-mail and certificate address")
        << R"({"client_email": "vertex-caller@acme-prod-ai-427313.iam.gserviceaccount.com",
               "client_x509_cert_url": "https://www.googleapis.com/robot/v1/metadata/x509/vertex-caller%40acme-prod-ai-427313.iam.gserviceaccount.com"})"
        << none;
    // A leaf's parts that count alone count beside it.
    QTest::newRow("connection string under a credential key")
        << R"({"storage_credentials": "AccountName=acme;AccountKey=Kx7Lm2Nv9Rt4==;EndpointSuffix=core.windows.net"})"
        << QStringList{"AccountName=acme;AccountKey=Kx7Lm2Nv9Rt4==;EndpointSuffix=core.windows.net", "Kx7Lm2Nv9Rt4=="};
    QTest::newRow("long connection string") << R"({"connection": "Server=db;Password=Pw-4711-xyz"})"
                                            << QStringList{"Server=db;Password=Pw-4711-xyz", "Pw-4711-xyz"};
    QTest::newRow("address with a login, under a credential key")
        << R"({"db_secret": "postgres://app:s3cret-pw-77@db.example/app"})"
        << QStringList{"postgres://app:s3cret-pw-77@db.example/app", "s3cret-pw-77"};
    QTest::newRow("not JSON") << "{private_key: not json}" << none;
}

void TestCredentialLeaves::leaves()
{
    QFETCH(QString, json);
    QFETCH(QStringList, values);
    values.sort();
    // As written, and as the globals hold it once rendered.
    for (const QVariant &value : {QVariant(json), QJsonDocument::fromJson(json.toUtf8()).toVariant()}) {
        QStringList found = CredentialLeaves::of(value);
        found.sort();
        QCOMPARE(found, values);
    }
}

QTEST_APPLESS_MAIN(TestCredentialLeaves)
#include "tst_credential_leaves.moc"
