#pragma once

#include <QString>
#include <QStringList>

// A key file pasted into a credential global: JSON that the configuration may
// hold as text or, written unquoted, as a YAML map. Its private key, key id,
// client secret, refresh token and long client e-mail are secrets; its type,
// short client id and addresses only name things.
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

// The key as one line of JSON, written with spaces, as a key file is.
inline QString Json()
{
    return QStringLiteral("{\"type\": \"service_account\", \"project_id\": \"demo\", \"private_key_id\": \"%1\", "
                          "\"private_key\": \"%2\\n\", \"client_email\": \"%3\", \"client_id\": \"1234567\", "
                          "\"client_secret\": \"%4\", \"refresh_token\": \"%5\", "
                          "\"auth_uri\": \"https://accounts.google.com/o/oauth2/auth\", "
                          "\"token_uri\": \"https://oauth2.googleapis.com/token\"}")
        .arg(kKeyId, kPemLines.join(QStringLiteral("\\n")), kClientEmail, kClientSecret, kRefreshToken);
}

// What a masked text shows that it must not: a secret, or, where it was
// given whole (`names`), anything but the fields that only name things.
// Empty when it shows just what it may.
inline QString MaskingFault(const QString &masked, bool names)
{
    for (const QString &secret : kPemLines + QStringList{kKeyId, kClientSecret, kRefreshToken, kClientEmail}) {
        if (masked.contains(secret))
            return QStringLiteral("shows %1 in: %2").arg(secret, masked);
    }
    const QStringList shown = {QStringLiteral("service_account"), QStringLiteral("\"1234567\""),
                               QStringLiteral("https://accounts.google.com/o/oauth2/auth"),
                               QStringLiteral("https://oauth2.googleapis.com/token")};
    for (const QString &name : shown) {
        if (names && !masked.contains(name))
            return QStringLiteral("hides %1 in: %2").arg(name, masked);
    }
    return {};
}

} // namespace ServiceAccountKey
