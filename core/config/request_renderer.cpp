#include "core/config/request_renderer.h"

#include "core/config/bounded_json.h"
#include "core/config/inja_renderer.h"
#include "core/common/credential_leaves.h"
#include "core/common/credential_parts.h"
#include "core/common/redaction.h"
#include "core/log/secrets/log_secrets.h"
#include "core/log/secrets/secret_spellings.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

// The logging system records messages of "__trace__" categories as TRACE.
Q_LOGGING_CATEGORY(lcConfigTrace, "__trace__.config")

// A scalar's text; none for a list, a map or no value.
std::optional<QString> ScalarText(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    default:
        return std::nullopt;
    }
}

// What a value that has no text form is, for a message that must not show it.
QString KindOf(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return QStringLiteral("a list");
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return QStringLiteral("a map");
    case QMetaType::UnknownType:
        return QStringLiteral("no value");
    default:
        return QStringLiteral("a value of type %1").arg(QString::fromLatin1(value.metaType().name()));
    }
}

bool IsIntegerLiteral(const QString &text)
{
    const QStringView digits = text.startsWith(u'-') ? QStringView(text).mid(1) : QStringView(text);
    if (digits.isEmpty())
        return false;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// The context's variables that data lacks, converted into it.
void AddMissingVariables(nlohmann::json &data, const ServiceConfig::RenderingContext &context)
{
    if (!data.is_object())
        data = nlohmann::json::object();
    for (const auto &[name, var] : context.variables) {
        std::string key = name.toStdString();
        if (!data.contains(key))
            data[std::move(key)] = ServiceConfig::VariantToJson(var.value);
    }
}

// What the body will likely take: the template and the text it may print,
// leaving out the earlier exchanges' requests, which templates rarely print.
size_t BodySizeHint(const QString &templ, const nlohmann::json &data)
{
    size_t hint = size_t(templ.size()) + ServiceConfig::JsonTextSize(data);
    const auto messages = data.find("Messages");
    if (messages != data.end() && messages->is_array()) {
        for (const nlohmann::json &message : *messages) {
            const auto request = message.is_object() ? message.find("ServiceRequest") : message.end();
            if (message.is_object() && request != message.end())
                hint -= std::min(hint, ServiceConfig::JsonTextSize(*request));
        }
    }
    return hint;
}

} // namespace

std::optional<QHash<QString, QString>> VariantToStringHash(const QVariant &value)
{
    QVariantMap map;
    if (value.metaType().id() == QMetaType::QVariantMap) {
        map = value.toMap();
    } else if (value.metaType().id() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
    } else {
        qWarning("Expected map-like value for QHash/QMap conversion");
        return std::nullopt;
    }
    QHash<QString, QString> result;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const std::optional<QString> text = ScalarText(it.value());
        if (!text) {
            // Named by its kind, never shown: a list or a map under a header
            // may hold a key, whatever the header's name.
            qWarning().noquote() << QStringLiteral("Cannot convert the value of header %1 (%2) to text")
                                        .arg(it.key(), KindOf(it.value()));
            qWarning().noquote() << QStringLiteral("Failed to parse value of header %1").arg(it.key());
            return std::nullopt;
        }
        result.insert(it.key(), *text);
    }
    return result;
}

std::optional<bool> VariantToBool(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            break;
        if (text.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(u"false", Qt::CaseInsensitive) == 0)
            return false;
        // Numbers are read in base 10 ("010" is ten, not eight).
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok)
            return number != 0.0;
        return true;
    }
    default:
        break;
    }
    qWarning() << "Cannot convert " << value;
    return std::nullopt;
}

namespace ServiceConfig {

// The log looks for a JSON text by the leaves given here instead of its
// lines: both must take the same texts for JSON.
static_assert(CredentialLeaves::kMaxJsonText == SecretSpellings::kMaxJsonText);

QStringList CredentialValues(const Variables &variables)
{
    QStringList values;
    for (const auto &[name, var] : variables)
        values += CredentialLeaves::ofGlobal(name, var.value, var.quoted);
    return values;
}

QList<LogSecrets::Value> ForTheLog(const QStringList &values)
{
    QList<LogSecrets::Value> known;
    known.reserve(values.size());
    for (const QString &value : values) {
        const CredentialParts::Ends ends = CredentialParts::EndsOf(value);
        known.append({value, ends.lead, ends.trail});
    }
    return known;
}

std::optional<GlobalVar> RenderGlobalVar(const GlobalVar &var, const RenderingContext &context,
                                         const nlohmann::json &data)
{
    if (var.value.metaType().id() != QMetaType::QString && !var.value.canConvert<QString>())
        return var;
    const std::optional<QByteArray> text = context.renderer->renderJson(var.value.toString(), data);
    const std::optional<QString> rendered = text ? std::optional(QString::fromUtf8(*text)) : std::nullopt;
    if (!rendered) {
        // The template may hold a secret: name the global only.
        qCritical().noquote() << QStringLiteral("Failed to render: ") + var.name;
        return std::nullopt;
    }
    GlobalVar result;
    result.name = var.name;
    result.quoted = var.quoted;
    const QString trimmed = rendered->trimmed();
    if (trimmed.isEmpty() || trimmed == u"null") {
        result.value = QString();
        return result;
    }
    nlohmann::json parsed;
    try {
        parsed = BoundedJson::Parse(trimmed.toStdString(), false, kMaxGlobalValues);
    } catch (const BoundedJson::TooManyValues &e) {
        qCritical().noquote() << QStringLiteral("Failed to read global variable %1: %2, the most a configuration's "
                                                "globals may hold")
                                     .arg(var.name, QString::fromUtf8(e.what()));
        return std::nullopt;
    } catch (const BoundedJson::TooDeep &e) {
        qCritical().noquote() << QStringLiteral("Failed to read global variable %1: %2")
                                     .arg(var.name, QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    if (parsed.is_discarded()) {
        // Text that only looks like JSON stays text rather than failing the load.
        if (trimmed.startsWith(u'[') || trimmed.startsWith(u'{') || trimmed.startsWith(u'"'))
            qWarning().noquote() << QStringLiteral("Global variable %1 is not valid JSON, kept as text").arg(var.name);
        result.value = *rendered;
    } else if (parsed.is_number_float() && IsIntegerLiteral(trimmed)) {
        // An integer too long for 64 bits would be rounded: keep its digits.
        result.value = trimmed;
    } else if (var.quoted && parsed.is_number() && parsed.dump() != trimmed.toStdString()) {
        // What the file quoted is sent as written: '0.10' would print as 0.1
        // and '7e5' as 700000.0, another credential or version than the one
        // written.
        result.value = *rendered;
    } else {
        // Read once: the text just parsed is the value.
        result.value = JsonToVariant(parsed);
        if (!result.value.isValid())
            return std::nullopt;
    }
    return result;
}

std::optional<QString> RenderTemplate(const QString &templ, const RenderingContext &context)
{
    nlohmann::json data = nlohmann::json::object();
    return RenderTemplate(templ, context, data);
}

std::optional<QString> RenderTemplate(const QString &templ, const RenderingContext &context, nlohmann::json &data)
{
    if (!context.renderer)
        return std::nullopt;
    AddMissingVariables(data, context);
    const std::optional<QByteArray> text = context.renderer->renderJson(templ, data, 0, context.cancel);
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(*text);
}

std::optional<HttpServiceRequest> RenderHttpRequest(const HttpRequest &request, const RenderingContext &context)
{
    nlohmann::json data = nlohmann::json::object();
    return RenderHttpRequest(request, context, data);
}

std::optional<HttpServiceRequest> RenderHttpRequest(const HttpRequest &request, const RenderingContext &context,
                                                    nlohmann::json &data)
{
    if (!context.renderer || !context.parser)
        return std::nullopt;
    // One conversion of the variables (attachments included) serves every field.
    AddMissingVariables(data, context);
    ITemplateEngine &engine = *context.renderer;
    const auto renderText = [&](const QString &templ) -> std::optional<QString> {
        const std::optional<QByteArray> text = engine.renderJson(templ, data, 0, context.cancel);
        if (!text)
            return std::nullopt;
        return QString::fromUtf8(*text);
    };
    const auto readFlag = [&](const QString &templ, QLatin1StringView key) -> std::optional<bool> {
        const std::optional<QString> text = renderText(templ);
        if (!text)
            return std::nullopt;
        const std::optional<bool> flag = VariantToBool(context.parser->parse(*text));
        if (!flag)
            qWarning().noquote() << QStringLiteral("Cannot read %1 of request %2 as a flag").arg(key, request.name);
        return flag;
    };

    HttpServiceRequest result;
    result.name = request.name;
    result.replySelector = request.display.reply.selector;

    const std::optional<QString> url = renderText(request.url);
    if (!url)
        return std::nullopt;
    result.url = QUrl(*url, QUrl::TolerantMode);

    const std::optional<QString> method = renderText(request.method);
    if (!method)
        return std::nullopt;
    result.method = *method;

    const std::optional<QString> headers = renderText(request.headers);
    if (!headers)
        return std::nullopt;
    if (!headers->trimmed().isEmpty()) {
        std::optional<QHash<QString, QString>> parsed = VariantToStringHash(context.parser->parse(*headers));
        if (!parsed)
            return std::nullopt;
        result.headers = std::move(*parsed);
    }
    // Written once the block is read and its credentials are known to the
    // log: the rendered text itself carries the API keys, under any header name.
    // (The configuration's own keys are known since it was read.)
    LogSecrets::instance().addRequestSecrets(RequestCredentials::of(result.url, result.headers));
    qCDebug(lcConfigTrace).noquote() << QStringLiteral("Gonna parse rendered headers: ")
            + DescribeHeaders(result.headers);

    // The body stays UTF-8 all the way: a text detour would copy megabytes twice.
    std::optional<QByteArray> body =
        engine.renderJson(request.body, data, BodySizeHint(request.body, data), context.cancel);
    if (!body)
        return std::nullopt;
    result.body = std::move(*body);

    const std::optional<bool> ignoreSslErrors = readFlag(request.ignoreSslErrors, QLatin1StringView("ignoreSslErrors"));
    if (!ignoreSslErrors)
        return std::nullopt;
    result.ignoreSslErrors = *ignoreSslErrors;

    const std::optional<bool> useProxies = readFlag(request.useProxies, QLatin1StringView("useProxies"));
    if (!useProxies)
        return std::nullopt;
    result.useProxies = *useProxies;

    const std::optional<QString> display = renderText(request.display.request.selector);
    if (!display)
        return std::nullopt;
    result.requestDisplayText = *display;
    return result;
}

} // namespace ServiceConfig
