#pragma once

#include "core/config/http_service_request.h"
#include "core/config/service_config.h"
#include "core/log/secrets/log_secrets.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <optional>

namespace ServiceConfig {

// The values of the variables named like credentials (KEY, TOKEN, SECRET or
// PASSWORD in the name) that can be keys: non-blank text, and whatever the
// file wrote as a string (IsCredentialGlobal); and the secrets inside a map,
// a list or a JSON text such a variable holds (CredentialLeaves). The loader
// makes them known to the log as it reads and renders the globals.
QStringList CredentialValues(const Variables &variables);

// Values for the log to look for, each with what of it only names things at
// its start and its end (CredentialParts::EndsOf: a connection string's
// parts around its credentials, a key file's type and project).
QList<LogSecrets::Value> ForTheLog(const QStringList &values);

// The global rendered over data (the context's variables converted already:
// globals render one after another, and converting them all for each would
// cost their square) and its text read as JSON where it is JSON; values that
// are not text stay as they are. A number the file quoted stays text where
// reading it would change how it is written ('0.10', '7e5'). None when
// rendering fails.
std::optional<GlobalVar> RenderGlobalVar(const GlobalVar &var, const RenderingContext &context,
                                         const nlohmann::json &data);

// Every field of the request rendered over the context; none when any fails.
std::optional<HttpServiceRequest> RenderHttpRequest(const HttpRequest &request, const RenderingContext &context);
// The same over variables the caller has converted already (large ones are
// made once that way); the context's variables of other names are added to
// data, converted, so a caller's entry wins over a global of its name.
std::optional<HttpServiceRequest> RenderHttpRequest(const HttpRequest &request, const RenderingContext &context,
                                                    nlohmann::json &data);

// The context's engine's rendering of the template over the context's variables.
std::optional<QString> RenderTemplate(const QString &templ, const RenderingContext &context);
// The same over converted variables, as above.
std::optional<QString> RenderTemplate(const QString &templ, const RenderingContext &context, nlohmann::json &data);

} // namespace ServiceConfig

// A parsed map as header name -> value text; none when it is not a map or a
// value has no text form.
std::optional<QHash<QString, QString>> VariantToStringHash(const QVariant &value);

// A parsed flag: booleans as they are, numbers true unless zero, "true" and
// "false" in any case, other non-empty text true.
std::optional<bool> VariantToBool(const QVariant &value);
