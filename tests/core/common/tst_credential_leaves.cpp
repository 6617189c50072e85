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
    QTest::newRow("address under a credential key")
        << R"({"webhook_secret": "https://hooks.example/T000/B000/XXXX"})"
        << QStringList{"https://hooks.example/T000/B000/XXXX"};
    QTest::newRow("address of a credential") << R"({"token_uri": "https://oauth2.example/token"})" << none;
    QTest::newRow("address with a login") << R"({"database": "postgres://app:s3cret-pw-77@db.example/app"})"
                                          << QStringList{"app", "s3cret-pw-77", "YXBwOnMzY3JldC1wdy03Nw=="};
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
