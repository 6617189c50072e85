#include "core/common/redaction.h"
#include "core/config/request_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/config/yaml_parser.h"
#include "core/config/inja_renderer.h"
#include "core/log/secrets/log_secrets.h"
#include "tests/support/fake_config_parts.h"
#include "tests/support/message_log.h"
#include "tests/support/service_account_key.h"

#include <QTest>

#include <algorithm>

using namespace ServiceConfig;

namespace {

// One request whose fields come from the test row, over globals KEY (a secret) and EMPTY.
QString ConfigText(const QString &headers, const QString &flag, const QString &extraGlobals = QString())
{
    return QStringLiteral("globals:\n  KEY: sekret-42\n  EMPTY: ''\n") + extraGlobals
        + QStringLiteral("serviceProviders:\n- name: P\n  services:\n  - name: S\n    baseUrl: "
                         "'https://h/p?key={{ KEY }}'\n    requests:\n    - name: R\n      headers: ")
        + headers
        + QStringLiteral("\n      body: '{\"p\": {{ default(CustomPrompt, \"none\") | json_escape }}}'\n"
                         "      method: post\n      useProxies: ")
        + flag
        + QStringLiteral("\n      ignoreSslErrors: 'false'\n      display:\n        request: {selector: '{{ default(CustomPrompt, "
                         "\"shown\") }}'}\n        reply: {selector: 'sel {{ x }}'}\n");
}

ConfigPtr Load(const QString &text)
{
    return LoadConfigFromData(text, std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>(), std::nullopt,
                              nullptr);
}

const ServiceRequestLookUpData kR{QStringLiteral("P"), QStringLiteral("S"), QStringLiteral("R")};

std::optional<HttpServiceRequest> Render(const ConfigPtr &config, const QVariantMap &variables = {})
{
    const std::optional<HttpRequest> request = config->findRequest(kR);
    if (!request)
        return std::nullopt;
    auto context = config->createRenderingContext();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        context->setVariable(it.key(), it.value());
    return RenderHttpRequest(*request, *context);
}

using Headers = QHash<QString, QString>;

} // namespace

class TestRequestRenderer : public QObject
{
    Q_OBJECT

private slots:
    // Each test starts with no secret known to the log.
    void init() { LogSecrets::instance().resetForTests(); }
    void renderedFields();
    void headers_data();
    void headers();
    void flags_data();
    void flags();
    void headerSecretsStayOutOfTheLog();
    void maskedAsTheFileWroteIt_data();
    void maskedAsTheFileWroteIt();
    void keyFileIsMaskedByItsParts_data();
    void keyFileIsMaskedByItsParts();
    void quotedNumbersAreSentAsWritten_data();
    void quotedNumbersAreSentAsWritten();
    void findRequestMessages_data();
    void findRequestMessages();
    void callerVariablesWin();
    void failures();
};

void TestRequestRenderer::renderedFields()
{
    const ConfigPtr config = Load(ConfigText(QStringLiteral("''"), QStringLiteral("'true'")));
    QVERIFY(config);
    const std::optional<HttpServiceRequest> request = Render(config);
    QVERIFY(request);
    QCOMPARE(request->id, 0);
    QCOMPARE(request->name, QStringLiteral("R"));
    QCOMPARE(request->url, QUrl(QStringLiteral("https://h/p?key=sekret-42")));
    QCOMPARE(request->method, QStringLiteral("post"));
    QVERIFY(request->headers.isEmpty());
    QCOMPARE(request->body, QByteArray(R"({"p": "none"})"));
    QCOMPARE(request->useProxies, true);
    QCOMPARE(request->ignoreSslErrors, false);
    QCOMPARE(request->requestDisplayText, QStringLiteral("shown"));
    QCOMPARE(request->replySelector, QStringLiteral("sel {{ x }}"));

    const QString prompt = QStringLiteral("say \"hi\"\\ \n ünï");
    const std::optional<HttpServiceRequest> typed = Render(config, {{QStringLiteral("CustomPrompt"), prompt}});
    QVERIFY(typed);
    QCOMPARE(typed->requestDisplayText, prompt);
    QCOMPARE(QString::fromUtf8(typed->body), QStringLiteral("{\"p\": \"say \\\"hi\\\"\\\\ \\n ünï\"}"));
}

void TestRequestRenderer::headers_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<Headers>("expected");
    QTest::addColumn<QString>("logged");

    QTest::newRow("two lines, empty key") << "'\"Content-Type\": \"application/json\"\n\n  Authorization: \"Api-Key {{ EMPTY }}\"'"
                                          << Headers{{"Content-Type", "application/json"}, {"Authorization", "Api-Key "}}
                                          << "";
    QTest::newRow("blank block") << "'  '" << Headers{} << "";
    QTest::newRow("values keep their text")
        << "'{X-Id: 007, X-Ver: 1.0, X-Big: 12345678901234567890, X-Hex: 0x10, X-N: 12, X-B: True}'"
        << Headers{{"X-Id", "007"}, {"X-Ver", "1.0"}, {"X-Big", "12345678901234567890"},
                   {"X-Hex", "0x10"}, {"X-N", "12"}, {"X-B", "true"}}
        << "";
    QTest::newRow("null block") << "'null'" << Headers{{"<fail>", ""}}
                                << "Expected map-like value for QHash/QMap conversion";
    QTest::newRow("key without value") << "'X-Empty:'" << Headers{{"<fail>", ""}} << "Failed to parse value ";
    QTest::newRow("nested value") << "'{X: [1]}'" << Headers{{"<fail>", ""}} << "Failed to parse value ";
    QTest::newRow("not YAML") << "'a: [1'" << Headers{{"<fail>", ""}} << "Failed to parse YAML:";
}

void TestRequestRenderer::headers()
{
    QFETCH(QString, block);
    QFETCH(Headers, expected);
    QFETCH(QString, logged);
    const ConfigPtr config = Load(ConfigText(block, QStringLiteral("'true'")));
    QVERIFY(config);
    MessageLog log;
    const std::optional<HttpServiceRequest> request = Render(config);
    if (expected.contains(QStringLiteral("<fail>"))) {
        QVERIFY(!request);
    } else {
        QVERIFY2(request, qPrintable(log.joined()));
        QCOMPARE(request->headers, expected);
    }
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(log.joined()));
}

void TestRequestRenderer::flags_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<int>("expected"); // -1: the request fails
    QTest::newRow("true") << "'true'" << 1;
    QTest::newRow("TRUE") << "'TRUE'" << 1;
    QTest::newRow("1") << "'1'" << 1;
    QTest::newRow("false") << "'false'" << 0;
    QTest::newRow("False") << "'False'" << 0;
    QTest::newRow("0") << "'0'" << 0;
    QTest::newRow("0.0") << "'0.0'" << 0;
    QTest::newRow("010 is ten") << "'010'" << 1;
    QTest::newRow("no") << "'no'" << 1;
    QTest::newRow("rendered") << "'{{ 1 == 1 }}'" << 1;
    QTest::newRow("empty") << "''" << -1;
    QTest::newRow("list") << "'[1]'" << -1;
}

void TestRequestRenderer::flags()
{
    QFETCH(QString, flag);
    QFETCH(int, expected);
    const ConfigPtr config = Load(ConfigText(QStringLiteral("''"), flag));
    QVERIFY(config);
    MessageLog log;
    const std::optional<HttpServiceRequest> request = Render(config);
    if (expected < 0) {
        QVERIFY(!request);
        // The value, then what it is: the key and the request.
        const QStringList lines = log.lines();
        const auto value = std::find_if(lines.cbegin(), lines.cend(),
                                        [](const QString &line) { return line.startsWith(u"Cannot convert "); });
        QVERIFY2(value != lines.cend() && std::next(value) != lines.cend()
                     && *std::next(value) == u"Cannot read useProxies of request R as a flag",
                 qPrintable(log.joined()));
    } else {
        QVERIFY(request);
        QCOMPARE(request->useProxies, expected == 1);
    }
}

void TestRequestRenderer::headerSecretsStayOutOfTheLog()
{
    const ConfigPtr config = Load(ConfigText(
        QStringLiteral("'{Authorization: \"Bearer {{ KEY }}\", X-Api-Key: \"{{ KEY }}\", X-Auth-Token: \"{{ KEY }}\", "
                       "X-Db: \"{{ KEY }}\", Accept: \"*/*\"}'"),
        QStringLiteral("'true'")));
    QVERIFY(config);
    MessageLog log;
    const std::optional<HttpServiceRequest> request = Render(config);
    QVERIFY(request);
    QCOMPARE(request->headers.value(QStringLiteral("Authorization")), QStringLiteral("Bearer sekret-42"));
    const QString traced = log.matching(QStringLiteral("Gonna parse rendered headers: ")).join(u'\n');
    QVERIFY2(traced.contains(u"Authorization: ***") && traced.contains(u"X-Api-Key: ***")
                 && traced.contains(u"X-Auth-Token: ***") && traced.contains(u"X-Db: ***")
                 && traced.contains(u"Accept: */*"),
             qPrintable(log.joined()));
    QVERIFY2(!log.joined().contains(u"sekret"), qPrintable(log.joined()));
    // The value of a global named like a key is known to the log, to be
    // masked wherever a service quotes it back.
    QCOMPARE(LogSecrets::instance().masked(QStringLiteral("echo: sekret-42")), QStringLiteral("echo: ***"));

    // A list or a map under a header of any name is named by its kind, never shown.
    const ConfigPtr listed = Load(ConfigText(QStringLiteral("'{X-Db: [\"plain-list-value\"], Accept: \"*/*\"}'"),
                                             QStringLiteral("'true'")));
    QVERIFY(listed);
    QVERIFY(!Render(listed));
    QVERIFY2(log.contains(QStringLiteral("Cannot convert the value of header X-Db (a list) to text"))
                 && log.contains(QStringLiteral("Failed to parse value of header X-Db")),
             qPrintable(log.joined()));
    QVERIFY2(!log.joined().contains(u"plain-list-value"), qPrintable(log.joined()));

    // Nor when the value is malformed and the request fails.
    const ConfigPtr malformed = Load(ConfigText(QStringLiteral("'{Authorization: [\"{{ KEY }}\"]}'"), QStringLiteral("'true'")));
    QVERIFY(malformed);
    QVERIFY(!Render(malformed));
    QVERIFY(log.contains(QStringLiteral("Failed to parse value ")));
    QVERIFY2(!log.joined().contains(u"sekret"), qPrintable(log.joined()));
}

// A global named like a key is masked wherever a service quotes it back when
// the file wrote it as a string, digits or not; a number or a flag the file
// wrote plainly is never a key and stays readable.
void TestRequestRenderer::maskedAsTheFileWroteIt_data()
{
    QTest::addColumn<QString>("global");
    QTest::addColumn<QString>("value"); // as a service quotes it back
    QTest::addColumn<bool>("masked");
    QTest::newRow("plain number") << "MAX_TOKENS: 2000" << "2000" << false;
    QTest::newRow("plain number, password name") << "DB_PASSWORD: 12345678" << "12345678" << false;
    QTest::newRow("plain flag") << "STREAM_TOKENS: false" << "false" << false;
    QTest::newRow("quoted number") << "DB_PASSWORD: '12345678'" << "12345678" << true;
    QTest::newRow("double-quoted number") << "MAX_TOKENS: \"2000\"" << "2000" << true;
    QTest::newRow("quoted template printing a number") << "MAX_TOKENS: '{{ 1000 * 2 }}'" << "2000" << true;
    QTest::newRow("block scalar") << "DB_PASSWORD: |\n    12345678" << "12345678" << true;
    QTest::newRow("tagged string") << "DB_PASSWORD: !!str 12345678" << "12345678" << true;
    QTest::newRow("quoted flag") << "SECRET_SWITCH: 'true'" << "true" << true;
    // Numbers past the signed 64-bit range, and past the unsigned one.
    QTest::newRow("quoted 20 digits") << "DB_PASSWORD: '12345678901234567890'" << "12345678901234567890" << true;
    QTest::newRow("quoted 30 digits") << "DB_PASSWORD: '123456789012345678901234567890'"
                                      << "123456789012345678901234567890" << true;
    QTest::newRow("plain 20 digits") << "DB_PASSWORD: 12345678901234567890" << "12345678901234567890" << false;
    // Plain parts joined by inheritance make a string.
    QTest::newRow("built by ++append++")
        << "extends: Base\n  DB_PASSWORD: ++append++5678\ntemplates:\n  Base:\n    DB_PASSWORD: 1234"
        << "12345678" << true;
    QTest::newRow("built by ++prepend++")
        << "extends: Base\n  DB_PASSWORD: ++prepend++1234\ntemplates:\n  Base:\n    DB_PASSWORD: 5678"
        << "12345678" << true;
    // The items of a list the global holds are keys, however short.
    const QString keys = QStringLiteral("API_KEYS: '[\"k-8c3Xq9\", \"hunter22pw\"]'");
    QTest::newRow("first item of a list") << keys << "k-8c3Xq9" << true;
    QTest::newRow("second item of a list") << keys << "hunter22pw" << true;
    // A pasted token reply: the token is a key, what describes it is not.
    const QString reply = QStringLiteral(
        "OAUTH_TOKEN: '{\"access_token\": \"ya29.A0ARrdaM-kv7\", \"token_type\": \"Bearer\", \"expires_in\": 3599, "
        "\"scope\": \"https://www.googleapis.com/auth/cloud-platform\", \"auth_type\": \"oauth\"}'");
    QTest::newRow("token of a token reply") << reply << "ya29.A0ARrdaM-kv7" << true;
    QTest::newRow("words of a token reply") << reply << "Explain the Bearer scheme and oauth flows" << false;
    // A credential's parts that count alone, and what of it only names things.
    const QString dsn = QStringLiteral("DB_SECRET: 'postgres://admin:S3cr3t-Passw0rd!@db.internal.example.com:5432/app'");
    QTest::newRow("a DSN's password") << dsn << "S3cr3t-Passw0rd!" << true;
    QTest::newRow("a DSN's password left out") << dsn << "postgres://admin:...@db.internal.example.com:5432/app"
                                               << false;
    const QString azure = QStringLiteral(
        "STORAGE_SECRET: 'DefaultEndpointsProtocol=https;AccountName=acmestore;AccountKey=Kx7Lm2Nv9Rt4Ws8Yb3Kd6Fh1Jp5Gc0Zx9V"
        "b2Nm4Ql7Wr8Ty3Ui6Op1As5Df0G==;EndpointSuffix=core.windows.net'");
    QTest::newRow("a connection string's key") << azure << "Kx7Lm2Nv9Rt4Ws8Yb3Kd6Fh1Jp5Gc0Zx9Vb2Nm4Ql7Wr8Ty3Ui6Op1As5Df0G=="
                                               << true;
    QTest::newRow("a connection string's account") << azure << "AccountName=acmestore" << false;
    QTest::newRow("a connection string's placeholders")
        << azure << "DefaultEndpointsProtocol=https;AccountName=...;AccountKey=...;EndpointSuffix=core.windows.net" << false;
    const QString key = ServiceAccountKey::Json();
    const QString keyFile = QStringLiteral("SA_KEY: '%1'").arg(key);
    QTest::newRow("a key file cut before its key id")
        << keyFile << key.first(key.indexOf(ServiceAccountKey::kKeyId)) + "..." << false;
    QTest::newRow("a key file's client e-mail, shortened")
        << keyFile << "..." + ServiceAccountKey::kClientEmail.sliced(8) << false;
}

void TestRequestRenderer::maskedAsTheFileWroteIt()
{
    QFETCH(QString, global);
    QFETCH(QString, value);
    QFETCH(bool, masked);
    const ConfigPtr config = Load(ConfigText(QStringLiteral("''"), QStringLiteral("'true'"),
                                             QStringLiteral("  GEMINI_API_KEY: AIzaSyEchoedKey0123\n  ") + global
                                                 + QStringLiteral("\n")));
    QVERIFY(config);
    QVERIFY(Render(config));
    // As the log masks what a service quotes back.
    const QString echo = QStringLiteral("key AIzaSyEchoedKey0123: field %1 refused").arg(value);
    QCOMPARE(LogSecrets::instance().masked(echo),
             QStringLiteral("key ***: field %1 refused").arg(masked ? QStringLiteral("***") : value));
}

// A global named like a key that holds a key file (JSON, read as a map once
// rendered) makes each secret in it known: a service that echoes the file
// sent whole, in the engine's spelling, or one of its fields shows none of
// them, while the fields that only name things stay readable (`shown`).
void TestRequestRenderer::keyFileIsMaskedByItsParts_data()
{
    QTest::addColumn<QString>("globals");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("shown");
    const QString text = QStringLiteral("  SA_KEY: '%1'\n").arg(ServiceAccountKey::Json());
    // Known only once rendered: the file's own text is a template.
    const QString built = QStringLiteral("  ACCOUNT_FILE: '%1'\n  SA_KEY: '{{ ACCOUNT_FILE }}'\n").arg(ServiceAccountKey::Json());
    const QString whole = QStringLiteral("{{ SA_KEY }}");
    const QString field = QStringLiteral("{{ SA_KEY.private_key | json_escape }}");
    const QStringList names = ServiceAccountKey::kNames;
    QTest::newRow("text, sent whole") << text << whole << names;
    QTest::newRow("text, one field") << text << field << QStringList();
    QTest::newRow("built, sent whole") << built << whole << names;
    QTest::newRow("built, one field") << built << field << QStringList();
    QTest::newRow("text, project in a Vertex-style URL")
        << text
        << QStringLiteral("https://us-central1-aiplatform.googleapis.com/v1/projects/{{ SA_KEY.project_id }}/locations/"
                          "us-central1 {{ SA_KEY.private_key | json_escape }}")
        << QStringList{QStringLiteral("/v1/projects/%1/locations/").arg(ServiceAccountKey::kProjectId)};
}

void TestRequestRenderer::keyFileIsMaskedByItsParts()
{
    QFETCH(QString, globals);
    QFETCH(QString, body);
    QFETCH(QStringList, shown);
    const ConfigPtr config = Load(QStringLiteral("globals:\n") + globals
                                  + QString(kValidServiceConfigText)
                                        .replace(QStringLiteral("body: b"), QStringLiteral("body: '%1'").arg(body)));
    QVERIFY(config);
    const std::optional<HttpServiceRequest> request = Render(config);
    QVERIFY(request);
    const QString echo = QStringLiteral("service echoed: ") + QString::fromUtf8(request->body);
    QVERIFY2(echo.contains(ServiceAccountKey::kPemLines.at(1)), qPrintable(echo));
    const QString fault = ServiceAccountKey::MaskingFault(LogSecrets::instance().masked(echo), shown);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// A number the file quoted is sent as the file wrote it where reading it as
// JSON would print it otherwise, and stays a number where it would not.
void TestRequestRenderer::quotedNumbersAreSentAsWritten_data()
{
    QTest::addColumn<QString>("global");
    QTest::addColumn<QString>("sent");
    QTest::newRow("trailing zero") << "DEC_PASSWORD: '0.10'" << "0.10 text";
    QTest::newRow("exponent") << "EXP_PASSWORD: '7e5'" << "7e5 text";
    QTest::newRow("version") << "API_VERSION: '3.10'" << "3.10 text";
    QTest::newRow("negative zero") << "OFFSET: '-0'" << "-0 text";
    QTest::newRow("decimal as printed") << "RATE: '0.1'" << "0.1 number";
    QTest::newRow("integer") << "MAX_TOKENS: '2000'" << "2000 number";
    QTest::newRow("float with point") << "SCALE: '1.0'" << "1.0 number";
    QTest::newRow("plain trailing zero") << "LEVEL: 0.10" << "0.1 number";
}

void TestRequestRenderer::quotedNumbersAreSentAsWritten()
{
    QFETCH(QString, global);
    QFETCH(QString, sent);
    const QString name = global.section(u':', 0, 0);
    const ConfigPtr config = Load(
        QStringLiteral("globals:\n  %1\nserviceProviders:\n- name: P\n  services:\n  - name: S\n    baseUrl: "
                       "'https://h/'\n    requests:\n    - name: R\n      body: '{{ %2 }} {% if isNumber(%2) %}number"
                       "{% else %}text{% endif %}'\n      method: post\n      useProxies: 'false'\n"
                       "      ignoreSslErrors: 'false'\n      display:\n        request: {selector: x}\n        reply: {selector: x}\n")
            .arg(global, name));
    QVERIFY(config);
    const std::optional<HttpServiceRequest> request = Render(config);
    QVERIFY(request);
    QCOMPARE(QString::fromUtf8(request->body), sent);
}

void TestRequestRenderer::findRequestMessages_data()
{
    QTest::addColumn<ServiceRequestLookUpData>("data");
    QTest::addColumn<QString>("message");
    QTest::newRow("provider") << ServiceRequestLookUpData{"X", "S", "R"} << "Failed to find service provider X";
    QTest::newRow("service") << ServiceRequestLookUpData{"P", "X", "R"} << "Failed to find service X";
    QTest::newRow("request") << ServiceRequestLookUpData{"P", "S", "X"} << "Failed to find request X";
}

void TestRequestRenderer::findRequestMessages()
{
    QFETCH(ServiceRequestLookUpData, data);
    QFETCH(QString, message);
    const ConfigPtr config = Load(ConfigText(QStringLiteral("''"), QStringLiteral("'true'")));
    MessageLog log;
    QVERIFY(!config->findRequest(data));
    QCOMPARE(log.lines(), QStringList{message});

    const ConfigPtr empty = Config::create(std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>());
    QVERIFY(!empty->findRequest(kR));
    QVERIFY(log.contains(QStringLiteral("Cannot find request as there's no root (config is not properly parsed)")));
}

void TestRequestRenderer::callerVariablesWin()
{
    const ConfigPtr config = Load(ConfigText(QStringLiteral("''"), QStringLiteral("'true'"),
                                             QStringLiteral("  CustomPrompt: from-global\n")));
    QVERIFY(config);
    QCOMPARE(Render(config)->requestDisplayText, QStringLiteral("from-global"));
    QCOMPARE(Render(config, {{QStringLiteral("CustomPrompt"), QStringLiteral("typed")}})->requestDisplayText,
             QStringLiteral("typed"));
}

void TestRequestRenderer::failures()
{
    MessageLog log;
    // A URL that is not valid still makes a request; nothing checks URLs here.
    QString text = ConfigText(QStringLiteral("''"), QStringLiteral("'true'"));
    const ConfigPtr badUrl = Load(text.replace(QStringLiteral("'https://h/p?key={{ KEY }}'"), QStringLiteral("'http://[::1'")));
    const std::optional<HttpServiceRequest> request = Render(badUrl);
    QVERIFY(request);
    QVERIFY(!request->url.isValid());

    QString missingVariable = ConfigText(QStringLiteral("''"), QStringLiteral("'true'"));
    const ConfigPtr broken = Load(missingVariable.replace(QStringLiteral("default(CustomPrompt, \"none\")"),
                                                          QStringLiteral("Nope")));
    QVERIFY(broken);
    QVERIFY(!Render(broken));
    QVERIFY(log.contains(QStringLiteral("Inja rendering failed:")));
}

QTEST_GUILESS_MAIN(TestRequestRenderer)
#include "tst_request_renderer.moc"
