#pragma once

#include <QString>
#include <QStringList>

// The parts of a credential's text that are secrets on their own, and what of
// it only names things. A writer may quote a part alone: a DSN's password in
// "password authentication failed", an Azure connection string's AccountKey
// in an SDK's error. And a shortened copy that shows only what every text of
// its kind shares (a connection string's "DefaultEndpointsProtocol=https;
// AccountName=...;", a key file's type and project) shows no secret.
//
// A connection string is a text of two or more "name=value" parts joined by
// ';', a value perhaps in quotes or ODBC's braces; a part is a credential
// where its name says so as a map key's does (CredentialLeaves::
// IsCredentialKey: "AccountKey", "SharedAccessKey", "Password", "Pwd"), but
// for a name that names the credential ("SharedAccessKeyName") or a way to
// authenticate ("Authentication", "KeyStoreAuthentication") or a setting.
namespace CredentialParts {

// The values of a connection string's credential parts, and the password of
// a URL's login ("postgres://user:password@host/db"), as they read once out
// of their quotes or their percent-encoding. None for other texts.
QStringList Of(const QString &text);

// Of the text trimmed, how many units at its start and at its end only name
// things: a connection string's parts before its first credential part's
// value and after its last one's, and a JSON text's parts before its first
// string that holds a credential leaf (CredentialLeaves::of) and after its
// last. Zero where the text is neither, or holds no credential.
struct Ends
{
    qsizetype lead = 0;
    qsizetype trail = 0;
};
Ends EndsOf(const QString &text);

} // namespace CredentialParts
