#pragma once

#include <QString>
#include <QStringList>

// A key file pasted into a credential global: JSON that the configuration may
// hold as text or, written unquoted, as a YAML map. Its private key (but for
// its armour lines, which every key has), key id, client secret and refresh
// token are secrets; its type, project, client id, client e-mail and
// addresses only name things, however long.
namespace ServiceAccountKey {

inline const QStringList kPemLines = {
    QStringLiteral("-----BEGIN PRIVATE KEY-----"),
    QStringLiteral("F/zzMib/vU3XFL8vTRZa6rjs992peIpiY4BnUbjzbf2IxaEKoUEK9DuDtAOSdtY5"),
    QStringLiteral("DWA7FoCkv20xOsM0aStOVNQCG9PvaU9TXJ4zPXcs1yo4T40pcDVNoiHTsrdq03iV"),
    QStringLiteral("mr0bZtGo5BRBDtCzskJMUEUgFZlqynN/fBF7Q4xaH0c5ZI9seJcsokYO+jzMo7r+"),
    QStringLiteral("WtVrUrRa"),
    QStringLiteral("-----END PRIVATE KEY-----")};
inline const QString kKeyId = QStringLiteral("01b6faf9c8f6756bef01385f6d3d69607ff6d0be");
inline const QString kClientSecret = QStringLiteral("GOCSPX-q7Rw2xYz9AbCdEfGh");
inline const QString kRefreshToken = QStringLiteral("1//0gRt5kLmNoPqRsTuVwXyZ");
inline const QString kClientEmail = QStringLiteral("quillbeck-bot@example-project.iam.gserviceaccount.com");
inline const QString kProjectId = QStringLiteral("quillbeck-demo-4711");
inline const QString kClientId = QStringLiteral("107331539287617458239");
inline const QString kCertificateUrl =
    QStringLiteral("https://www.googleapis.com/robot/v1/metadata/x509/quillbeck-bot%40example-project.iam.gserviceaccount.com");

// The fields that only name things, as any spelling of the whole key shows them.
inline const QStringList kNames = {QStringLiteral("service_account"), kProjectId, kClientId, kClientEmail,
                                   QStringLiteral("https://accounts.google.com/o/oauth2/auth"),
                                   QStringLiteral("https://oauth2.googleapis.com/token"), kCertificateUrl,
                                   QStringLiteral("googleapis.com")};

// The key's members, written with spaces as a key file is, in its order.
inline QStringList Members()
{
    const auto member = [](const char *name, const QString &value) {
        return QStringLiteral("\"%1\": \"%2\"").arg(QLatin1String(name), value);
    };
    return {member("type", QStringLiteral("service_account")),
            member("project_id", kProjectId),
            member("private_key_id", kKeyId),
            member("private_key", kPemLines.join(QStringLiteral("\\n")) + QStringLiteral("\\n")),
            member("client_email", kClientEmail),
            member("client_id", kClientId),
            member("client_secret", kClientSecret),
            member("refresh_token", kRefreshToken),
            member("auth_uri", QStringLiteral("https://accounts.google.com/o/oauth2/auth")),
            member("token_uri", QStringLiteral("https://oauth2.googleapis.com/token")),
            member("client_x509_cert_url", kCertificateUrl),
            member("universe_domain", QStringLiteral("googleapis.com"))};
}

// The key as one line of JSON.
inline QString Json()
{
    return u'{' + Members().join(QStringLiteral(", ")) + u'}';
}

// The key as its file holds it: a member a line.
inline QString FileText()
{
    return QStringLiteral("{\n  ") + Members().join(QStringLiteral(",\n  ")) + QStringLiteral("\n}\n");
}

// What a masked text shows that it must not: a secret, or that it hides one
// of the texts in `shown`. Empty when it shows just what it may.
inline QString MaskingFault(const QString &masked, const QStringList &shown = {})
{
    for (const QString &secret : kPemLines.mid(1, kPemLines.size() - 2) + QStringList{kKeyId, kClientSecret, kRefreshToken}) {
        if (masked.contains(secret))
            return QStringLiteral("shows %1 in: %2").arg(secret, masked);
    }
    for (const QString &name : shown) {
        if (!masked.contains(name))
            return QStringLiteral("hides %1 in: %2").arg(name, masked);
    }
    return {};
}

} // namespace ServiceAccountKey
