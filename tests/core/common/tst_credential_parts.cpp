#include "core/common/credential_parts.h"
#include "tests/support/credentials_with_parts.h"
#include "tests/support/service_account_key.h"

#include <QtTest>

using namespace CredentialsWithParts;

// The parts of a credential's text that are secrets on their own, and what
// of it at its ends only names things.
class TestCredentialParts : public QObject
{
    Q_OBJECT

private slots:
    void parts_data();
    void parts();
    void ends_data();
    void ends();
};

void TestCredentialParts::parts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("parts");
    const QStringList none;
    QTest::newRow("a DSN's password") << kDsn << QStringList{"S3cr3t-Passw0rd!"};
    QTest::newRow("a password percent-encoded") << "mysql://app:p%40ss%2Fw0rd-77@db/app" << QStringList{"p@ss/w0rd-77"};
    QTest::newRow("a URL without a login") << "https://db.internal.example.com:5432/app" << none;
    QTest::newRow("a login without a password") << "https://admin@db.internal.example.com/app" << none;
    QTest::newRow("Azure storage") << kAzure << QStringList{kAccountKey};
    // A name that names the key, not the key.
    QTest::newRow("Service Bus")
        << "Endpoint=sb://acme.servicebus.windows.net/;SharedAccessKeyName=RootManageSharedAccessKey;"
           "SharedAccessKey=Qx7Lm2Nv9Rt4Ws8Yb3Kd6Fh1Jp5Gc0Zx9Vb2Nm4Ql7W="
        << QStringList{"Qx7Lm2Nv9Rt4Ws8Yb3Kd6Fh1Jp5Gc0Zx9Vb2Nm4Ql7W="};
    // A way to authenticate, an account and a setting are no credentials.
    QTest::newRow("SQL Server")
        << "Server=tcp:acme.database.windows.net,1433;Initial Catalog=app;User ID=reader;Password=Pw-4711-xyz;"
           "Authentication=Active Directory Password;Encrypt=True;"
        << QStringList{"Pw-4711-xyz"};
    QTest::newRow("quoted and braced values")
        << "Server=db;Password=\"a;b\"\"c-77\";Pwd={p;ss}}w0rd}" << QStringList{"a;b\"c-77", "p;ss}w0rd"};
    QTest::newRow("a flag under a credential's name") << "Server=db;Password=true" << none;
    QTest::newRow("one part only") << "AccountKey=Qx7Lm2Nv9Rt4Ws8Yb" << none;
    QTest::newRow("a part with no name") << "Server=db;=Qx7Lm2Nv9Rt4Ws8Yb" << none;
    QTest::newRow("a key holding '=' and ';'") << "sk-proj-Wr4p=X9zQ;2mN7vB5k" << none;
}

void TestCredentialParts::parts()
{
    QFETCH(QString, text);
    QFETCH(QStringList, parts);
    QCOMPARE(CredentialParts::Of(text), parts);
}

void TestCredentialParts::ends_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lead");
    QTest::addColumn<QString>("trail");
    QTest::newRow("Azure storage") << kAzure << "DefaultEndpointsProtocol=https;AccountName=acmestore;AccountKey="
                                   << ";EndpointSuffix=core.windows.net";
    QTest::newRow("two credentials")
        << "Server=db;User ID=reader;Password=Pw-4711-xyz;Database=app;ClientSecret='s3-cr;et';Encrypt=True"
        << "Server=db;User ID=reader;Password=" << "';Encrypt=True";
    QTest::newRow("a connection string without a credential") << "Server=db;Database=app" << "" << "";
    // A key file's type and project come first; its addresses and domain
    // after its refresh token.
    const QString key = ServiceAccountKey::Json();
    const qsizetype keyId = key.indexOf(ServiceAccountKey::kKeyId);
    const qsizetype afterToken = key.indexOf(ServiceAccountKey::kRefreshToken) + ServiceAccountKey::kRefreshToken.size();
    QTest::newRow("a key file") << key << key.first(keyId) << key.sliced(afterToken);
    QTest::newRow("a key file, trimmed") << "\n " + key + "\n" << key.first(keyId) << key.sliced(afterToken);
    QTest::newRow("a login in an address")
        << R"({"name": "prod", "database": "postgres://app:s3cret-pw-77@db.example/app", "region": "eu"})"
        << R"({"name": "prod", "database": ")" << R"(", "region": "eu"})";
    QTest::newRow("JSON without a credential") << R"({"name": "prod"})" << "" << "";
    // A URL's ends come from its own shape, wherever it is known from.
    QTest::newRow("a DSN") << kDsn << "" << "";
}

void TestCredentialParts::ends()
{
    QFETCH(QString, text);
    QFETCH(QString, lead);
    QFETCH(QString, trail);
    const CredentialParts::Ends ends = CredentialParts::EndsOf(text);
    const QString trimmed = text.trimmed();
    QCOMPARE(trimmed.first(ends.lead), lead);
    QCOMPARE(trimmed.last(ends.trail), trail);
}

QTEST_APPLESS_MAIN(TestCredentialParts)
#include "tst_credential_parts.moc"
