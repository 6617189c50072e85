/*
 * Checks the built-in service configuration from CreateDefaultConfig against what each of its
 * services expects. It covers the configuration's global variables, that every request entry
 * renders to a JSON POST with API keys carried only in headers, and that every reply selector
 * pulls the answer out of a reply. initTestCase builds the one configuration, kept in m_config,
 * that every later test shares. requests_data turns each lookup entry into an "empty" row and a
 * "full" row. requests fills a fresh rendering context for each row and renders the entry through
 * RenderHttpRequest. ReplyBody packs several reply shapes into one JSON document, so a single body
 * serves every selector.
 */
#include "core/config/request_renderer.h"
#include "core/config/service_config_loader.h"
#include "tests/support/message_log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ServiceConfig;

namespace {

// The answer mixes quotes, a backslash, a newline and non-ASCII text, so a template that pastes it
// into JSON without escaping either breaks the JSON or fails the exact comparisons below.
const QString kAnswer = QStringLiteral("Use \"two pointers\": C:\\path\nЁж ✓");
// The prompt carries the same kinds of characters plus a tab, so each request template must escape
// user text as well as reply text.
const QString kPrompt = QStringLiteral("Why \"this\"?\\ \n\tПочему?");

// Builds one attachment map with the fields the templates read; the path holds a quote to exercise
// escaping, and requests() later looks for the Data text in the rendered body.
QVariantMap File(const QString &name, const QString &type)
{
    return {{QStringLiteral("Type"), type},
            {QStringLiteral("IsBase64Encoded"), true},
            {QStringLiteral("SourceName"), name},
            {QStringLiteral("SourcePath"), QStringLiteral("/tmp/\"") + name},
            {QStringLiteral("Data"), QStringLiteral("iVBORw0KGgo=")}};
}

// One reply body that every built-in service can read its answer from.
QString ReplyBody()
{
    // The same text object is reused by two of the reply shapes below.
    const QJsonObject text{{QStringLiteral("text"), kAnswer}};
    QJsonObject body;
    // Answer reachable as candidates.0.content.parts.0.text.
    body[QStringLiteral("candidates")] = QJsonArray{QJsonObject{
        {QStringLiteral("content"),
         QJsonObject{{QStringLiteral("parts"), QJsonArray{text}}, {QStringLiteral("role"), QStringLiteral("model")}}}}};
    // Answer reachable as output.0.content.0.text.
    body[QStringLiteral("output")] = QJsonArray{QJsonObject{{QStringLiteral("content"), QJsonArray{text}}}};
    // The answer also sits as a plain string under "response" and under message.content, so
    // selectors reading either spot find it.
    body[QStringLiteral("response")] = kAnswer;
    body[QStringLiteral("message")] = QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                  {QStringLiteral("content"), kAnswer}};
    return QString::fromUtf8(QJsonDocument(body).toJson());
}

// Builds one conversation entry; an empty body stands for a reply that has not arrived, and Id and
// StatusCode are left at zero.
QVariantMap Exchange(int id, const QVariantList &files, const QString &body, const QString &prompt)
{
    QVariantMap entry{{QStringLiteral("Id"), id},
                      {QStringLiteral("Files"), files},
                      {QStringLiteral("ServiceRequest"), QVariantMap{{QStringLiteral("Body"), QStringLiteral("{}")}}},
                      {QStringLiteral("ServiceReply"),
                       QVariantMap{{QStringLiteral("Id"), 0}, {QStringLiteral("StatusCode"), 0},
                                   {QStringLiteral("Body"), body}, {QStringLiteral("Headers"), QVariantMap{}}}}};
    // A null prompt leaves the CustomPrompt key out entirely rather than setting it to an empty
    // string, which is how the second exchange below is built.
    if (!prompt.isNull())
        entry[QStringLiteral("CustomPrompt")] = prompt;
    return entry;
}

// Walks arrays and object values depth-first, but not object keys, looking for a string equal to
// text; a substring does not count, so the answer must appear as one whole JSON string once
// decoded.
bool ContainsString(const QJsonValue &value, const QString &text)
{
    if (value.isString())
        return value.toString() == text;
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            if (ContainsString(item, text))
                return true;
    }
    if (value.isObject()) {
        for (const QJsonValue &item : value.toObject())
            if (ContainsString(item, text))
                return true;
    }
    return false;
}

} // namespace

class TestDefaultServiceConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void globals();
    void requests_data();
    void requests();
    void replySelectors();

private:
    // Built once in initTestCase and shared by every test function.
    ConfigPtr m_config;
};

void TestDefaultServiceConfig::initTestCase()
{
    m_config = CreateDefaultConfig();
    QVERIFY(m_config);
    // Six built-in request entries, so requests_data yields twelve rows.
    QCOMPARE(m_config->requestsLookUpData().size(), 6);
}

void TestDefaultServiceConfig::globals()
{
    const Variables &globals = m_config->root()->globals;
    // Each key must exist and hold an empty string, which the requests test later overrides on its
    // own context.
    for (const char *key : {"GEMINI_API_KEY", "YANDEX_API_KEY", "YANDEX_FOLDER"})
        QCOMPARE(globals.at(QString::fromLatin1(key)).value, QVariant(QString()));
    const QString prompt = globals.at(QStringLiteral("DEFAULT_PROMPT")).value.toString();
    QVERIFY(!prompt.isEmpty());
    // The Russian prompt must be the default prompt with exactly this suffix appended.
    QCOMPARE(globals.at(QStringLiteral("RUS_PROMPT")).value.toString(), prompt + QStringLiteral(". Write answer in russian."));
}

void TestDefaultServiceConfig::requests_data()
{
    QTest::addColumn<ServiceRequestLookUpData>("request");
    QTest::addColumn<bool>("full");
    for (const ServiceRequestLookUpData &data : m_config->requestsLookUpData()) {
        // Row names come from the entry's toString, so a failing row names the service and
        // request.
        QTest::addRow("%s empty", qPrintable(data.toString())) << data << false;
        QTest::addRow("%s full", qPrintable(data.toString())) << data << true;
    }
}

void TestDefaultServiceConfig::requests()
{
    QFETCH(ServiceRequestLookUpData, request);
    QFETCH(bool, full);

    const std::optional<HttpRequest> configured = m_config->findRequest(request);
    QVERIFY(configured);
    auto context = m_config->createRenderingContext();
    QVERIFY(context);
    const QVariantList files{File(QStringLiteral("a.png"), QStringLiteral("image/png")),
                             File(QStringLiteral("b.jpg"), QStringLiteral("image/jpeg"))};
    // Full rows pass two files, one finished and one pending exchange, and a custom prompt; empty
    // rows pass empty lists and set no CustomPrompt at all.
    if (full) {
        context->setVariable(QStringLiteral("Files"), files);
        // A finished exchange, then one whose reply has not arrived yet.
        context->setVariable(QStringLiteral("Messages"),
                             QVariantList{Exchange(1, files, ReplyBody(), kPrompt), Exchange(2, {}, QString(), QString())});
        context->setVariable(QStringLiteral("CustomPrompt"), kPrompt);
    } else {
        context->setVariable(QStringLiteral("Files"), QVariantList{});
        context->setVariable(QStringLiteral("Messages"), QVariantList{});
    }
    const QString geminiKey = QStringLiteral("gemini-key-0123456789");
    const QString yandexKey = QStringLiteral("yandex-key-0123456789");
    // Non-empty keys are set on the context, so the header checks below can see them.
    context->setVariable(QStringLiteral("GEMINI_API_KEY"), geminiKey);
    context->setVariable(QStringLiteral("YANDEX_API_KEY"), yandexKey);

    // Collects log output for this scope, so a failed render prints why it failed.
    MessageLog log;
    const std::optional<HttpServiceRequest> rendered = RenderHttpRequest(*configured, *context);
    QVERIFY2(rendered, qPrintable(log.joined()));
    QJsonParseError error{};
    // The body must parse as a JSON object even when every list is empty.
    const QJsonDocument body = QJsonDocument::fromJson(rendered->body, &error);
    QVERIFY2(error.error == QJsonParseError::NoError,
             qPrintable(error.errorString() + u'\n' + QString::fromUtf8(rendered->body)));
    QVERIFY(body.isObject());
    QCOMPARE(rendered->method, QStringLiteral("POST"));
    QCOMPARE(rendered->ignoreSslErrors, false);
    QCOMPARE(rendered->headers.value(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    QCOMPARE(rendered->headers.value(QStringLiteral("Accept")), QStringLiteral("*/*"));
    QVERIFY(rendered->url.isValid());
    // A key in a URL reaches every proxy's log: keys travel in headers only.
    const QString url = rendered->url.toString();
    // The URL may hold no query at all, not merely no key.
    QVERIFY2(!url.contains(geminiKey) && !url.contains(yandexKey) && !rendered->url.hasQuery(), qPrintable(url));
    // Each provider puts its key in its own header; other provider names skip both checks.
    if (request.providerName == u"Yandex")
        QCOMPARE(rendered->headers.value(QStringLiteral("Authorization")), QStringLiteral("Api-Key ") + yandexKey);
    if (request.providerName == u"Google")
        QCOMPARE(rendered->headers.value(QStringLiteral("x-goog-api-key")), geminiKey);
    if (full) {
        // With a custom prompt, the text shown for the request is that prompt exactly.
        QCOMPARE(rendered->requestDisplayText, kPrompt);
        // The generate request carries no conversation; every other one hands the answer back.
        if (request.requestName != u"AnalyzeImages")
            QVERIFY2(ContainsString(body.object(), kAnswer), rendered->body.constData());
        QVERIFY(rendered->body.contains("iVBORw0KGgo="));
    } else {
        // Without a custom prompt there is still some display text.
        QVERIFY(!rendered->requestDisplayText.isEmpty());
    }
}

void TestDefaultServiceConfig::replySelectors()
{
    for (const ServiceRequestLookUpData &data : m_config->requestsLookUpData()) {
        const std::optional<HttpRequest> request = m_config->findRequest(data);
        QVERIFY(request);
        auto context = m_config->createRenderingContext();
        // Only the reply body is filled; the selector must print exactly kAnswer, so it has to
        // decode the JSON escapes and add no escaping of its own.
        context->setVariable(QStringLiteral("ServiceReply"), QVariantMap{{QStringLiteral("Body"), ReplyBody()}});
        context->setVariable(QStringLiteral("ServiceRequest"), QVariantMap{});
        context->setVariable(QStringLiteral("Files"), QVariantList{});
        context->setVariable(QStringLiteral("Messages"), QVariantList{});
        QCOMPARE(RenderTemplate(request->display.reply.selector, *context), kAnswer);
    }
}

QTEST_GUILESS_MAIN(TestDefaultServiceConfig)
#include "tst_default_service_config.moc"
