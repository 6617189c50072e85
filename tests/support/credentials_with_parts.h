#pragma once

#include <QString>

// Credentials whose parts are secrets alone: an Azure storage connection
// string around its account key, and a DSN around its password.
namespace CredentialsWithParts {

inline const QString kAccountKey =
    QStringLiteral("Xq7Lm2Nv9Rt4Ws8Yb3Kd6Fh1Jp5Gc0Zx9Vb2Nm4Ql7Wr8Ty3Ui6Op1As5Df0Gh2Jk4Lz7Xc9Vb3Nm6Qw8Er1Ty5Ui2Op4As7Df9G==");
inline const QString kAzure = QStringLiteral("DefaultEndpointsProtocol=https;AccountName=acmestore;AccountKey=%1;"
                                             "EndpointSuffix=core.windows.net")
                                  .arg(kAccountKey);
inline const QString kDsnPassword = QStringLiteral("S3cr3t-Passw0rd!");
inline const QString kDsn = QStringLiteral("postgres://admin:%1@db.internal.example.com:5432/app").arg(kDsnPassword);

} // namespace CredentialsWithParts
