#include "core/common/operation_status.h"
#include "core/config/inja_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/config/yaml_parser.h"
#include "core/conversation_json.h"
#include "core/request_cycle.h"

#include <QTest>

using namespace RequestCycle;
using ServiceConfig::ConfigPtr;

namespace {

// Request R of P > S renders every launcher variable into its body; request
// Broken refers to a variable that never exists. A global named "Files"
// shows that the launcher's value wins and the global keeps its place.
const QString kConfigText = QStringLiteral(
    "globals:\n  First: one\n  Files: global-files\n  Last: two\n"
    "serviceProviders:\n- name: P\n  services:\n  - name: S\n    baseUrl: 'http://127.0.0.1:1'\n    requests:\n"
    "    - name: R\n      headers: '{}'\n      method: post\n      useProxies: 'false'\n"
    "      ignoreSslErrors: 'false'\n"
    "      body: '{{ length(Files) }}|{{ length(Messages) }}|{{ default(CustomPrompt, \"none\") }}'\n"
    "      display:\n        request: {selector: 'shown {{ default(CustomPrompt, \"none\") }}'}\n"
    "        reply: {selector: '{{ ServiceReply.StatusCode }}:{{ ServiceReply.Body }}'}\n"
    "    - name: Broken\n      headers: '{}'\n      method: post\n      useProxies: 'false'\n"
    "      ignoreSslErrors: 'false'\n      body: '{{ Missing.Thing }}'\n"
    "      display:\n        request: {selector: 'x'}\n        reply: {selector: '{{ Missing.Thing }}'}\n");

ConfigPtr Load(const QString &text)
{
    return ServiceConfig::LoadConfigFromData(text, std::make_shared<ServiceConfig::YamlParser>(),
                                             std::make_shared<ServiceConfig::InjaRenderer>(), std::nullopt, nullptr);
}

const ServiceRequestLookUpData kR{QStringLiteral("P"), QStringLiteral("S"), QStringLiteral("R")};
const ServiceRequestLookUpData kBroken{QStringLiteral("P"), QStringLiteral("S"), QStringLiteral("Broken")};
const ServiceRequestLookUpData kUnknown{QStringLiteral("P"), QStringLiteral("S"), QStringLiteral("Nope")};

MimeData Attachment(const QString &name, bool withIcon = true)
{
    MimeData mime;
    mime.sourceName = name;
    mime.sourcePath = QStringLiteral("/tmp/") + name;
    mime.isBase64Encoded = true;
    mime.data = "aGk=";
    if (withIcon) {
        QPixmap icon(4, 4);
        icon.fill(Qt::red);
        mime.icon = icon;
    }
    return mime;
}

RequestEntry Entry(int id, bool failed, int requestMessageId = -1, int replyMessageId = -1)
{
    RequestEntry entry;
    entry.id = id;
    entry.failed = failed;
    entry.requestMessageId = requestMessageId;
    entry.replyMessageId = replyMessageId;
    entry.request.id = id;
    return entry;
}

QStringList Keys(const ServiceConfig::RenderingContext &context)
{
    QStringList keys;
    for (const auto &[name, var] : context.variables)
        keys << name;
    return keys;
}

using Status = std::optional<OperationStatus>;

// How the templates' variables are made: the launcher's way (RenderVariables
// over the kept record) or the QVariant reference it is checked against.
enum class Path { Program, Reference };

// Each row once on either path.
template <typename AddRow>
void OnBothPaths(AddRow &&addRow)
{
    addRow(Path::Program, "program");
    addRow(Path::Reference, "reference");
}

} // namespace

Q_DECLARE_METATYPE(Path)

Q_DECLARE_METATYPE(Status)
Q_DECLARE_METATYPE(ServiceConfigChange)

class TestRequestCycle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void createRequest_data();
    void createRequest();
    void requestVariablesInOrder();
    void replyVariablesInOrder();
    void messagesLeaveOutFailedExchanges();
    void headersGroupRepeatedNames();

    void createServiceReply_data();
    void createServiceReply();

    void chatMessages();

    void serviceConfigChange_data();
    void serviceConfigChange();

private:
    ConfigPtr m_config;
};

void TestRequestCycle::initTestCase()
{
    m_config = Load(kConfigText);
    QVERIFY(m_config);
}

void TestRequestCycle::createRequest_data()
{
    QTest::addColumn<Path>("path");
    QTest::addColumn<bool>("withConfig");
    QTest::addColumn<ServiceRequestLookUpData>("selected");
    QTest::addColumn<std::optional<QString>>("prompt");
    QTest::addColumn<QString>("body");
    QTest::addColumn<Status>("status");
    QTest::addColumn<QStringList>("errors");

    const QString notFound = QStringLiteral("Failed to find http request. Try reloading config (Ctr+R)");
    OnBothPaths([&](Path path, const char *pathName) {
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", pathName, name) << path;
        };
        row("no configuration") << false << kR << std::optional<QString>() << QString()
                                << Status(OperationStatus::Failed)
                                << QStringList{QStringLiteral("Cannot create request with an empty config")};
        row("selection not in the configuration")
            << true << kUnknown << std::optional<QString>() << QString() << Status() << QStringList{notFound};
        row("a template fails") << true << kBroken << std::optional<QString>() << QString() << Status()
                                << QStringList();
        row("action: no prompt") << true << kR << std::optional<QString>() << QStringLiteral("2|1|none") << Status()
                                 << QStringList();
        row("typed prompt") << true << kR << std::optional<QString>(QStringLiteral("hi")) << QStringLiteral("2|1|hi")
                            << Status() << QStringList();
    });
}

void TestRequestCycle::createRequest()
{
    QFETCH(Path, path);
    QFETCH(bool, withConfig);
    QFETCH(ServiceRequestLookUpData, selected);
    QFETCH(std::optional<QString>, prompt);
    QFETCH(QString, body);
    QFETCH(Status, status);
    QFETCH(QStringList, errors);

    const ServiceConfig::ConstConfigPtr config = withConfig ? m_config : nullptr;
    const QList<MimeData> files{Attachment(QStringLiteral("a.png")), Attachment(QStringLiteral("b.txt"))};
    // One earlier exchange that did not fail, and one that did.
    const QMap<int, RequestEntry> entries{{1, Entry(1, false)}, {2, Entry(2, true)}};
    Outcome<HttpServiceRequest> outcome;
    if (path == Path::Program) {
        ConversationJson conversation;
        RenderVariables variables(conversation, entries);
        outcome = CreateRequest(config, selected, variables.data, variables.forRequest(files, prompt));
    } else {
        outcome = CreateRequest(config, selected, files, CollectMessages(entries), prompt);
    }
    QCOMPARE(outcome.value.has_value(), !body.isEmpty());
    if (outcome.value) {
        QCOMPARE(QString::fromUtf8(outcome.value->body), body);
        QCOMPARE(outcome.value->requestDisplayText, QStringLiteral("shown ") + prompt.value_or(QStringLiteral("none")));
    }
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.errors, errors);
}

void TestRequestCycle::requestVariablesInOrder()
{
    auto context = m_config->createRenderingContext();
    AddRequestVariables(*context, {Attachment(QStringLiteral("a.png"))}, {}, std::nullopt);
    QCOMPARE(Keys(*context), (QStringList{"First", "Files", "Last", "Messages"}));
    const QVariantList files = context->variables.at(QStringLiteral("Files")).value.toList();
    QCOMPARE(files.size(), 1);
    const QVariantMap file = files.first().toMap();
    QCOMPARE(file.value("SourceName").toString(), QStringLiteral("a.png"));
    QCOMPARE(file.value("SourcePath").toString(), QStringLiteral("/tmp/a.png"));
    QCOMPARE(file.value("Data").toString(), QStringLiteral("aGk="));
    QCOMPARE(file.value("IsBase64Encoded").toBool(), true);

    AddRequestVariables(*context, {}, {}, QStringLiteral("typed"));
    QCOMPARE(Keys(*context), (QStringList{"First", "Files", "Last", "Messages", "CustomPrompt"}));
    QCOMPARE(context->variables.at(QStringLiteral("Files")).value.toList(), QVariantList());
}

void TestRequestCycle::replyVariablesInOrder()
{
    RequestEntry entry = Entry(3, false, 5);
    entry.request.name = QStringLiteral("R");
    entry.request.replySelector = QStringLiteral("{{ raw }}");
    entry.request.requestDisplayText = QStringLiteral("shown");
    entry.customPrompt = QStringLiteral("p");
    HttpServiceReply reply;
    reply.id = 3;
    reply.statusCode = 200;
    reply.body = "answer";

    auto context = m_config->createRenderingContext();
    AddReplyVariables(*context, entry, reply, {});
    QCOMPARE(Keys(*context),
             (QStringList{"First", "Files", "Last", "ServiceRequest", "ServiceReply", "Messages", "CustomPrompt"}));

    const QVariantMap request = context->variables.at(QStringLiteral("ServiceRequest")).value.toMap();
    QCOMPARE(request.value("Display").toMap().value("Reply").toMap().value("Selector").toString(),
             QStringLiteral("{{ raw }}"));
    QCOMPARE(request.value("Display").toMap().value("Request").toMap().value("Selector").toString(),
             QStringLiteral("shown"));
    const QVariantMap replyMap = context->variables.at(QStringLiteral("ServiceReply")).value.toMap();
    QCOMPARE(replyMap.value("Name").toString(), QString());
    QCOMPARE(replyMap.value("Method").toString(), QString());
    QCOMPARE(replyMap.value("StatusCode").toInt(), 200);
    QCOMPARE(replyMap.value("Body").toString(), QStringLiteral("answer"));
}

void TestRequestCycle::messagesLeaveOutFailedExchanges()
{
    RequestEntry prompted = Entry(1, false, 7, 8);
    prompted.customPrompt = QStringLiteral("first");
    const QMap<int, RequestEntry> entries{
        {1, prompted}, {2, Entry(2, true, 9)}, {3, Entry(3, false, -1, 10)}, {4, Entry(4, false, 11, -1)}};

    const QVariantList messages = CollectMessages(entries);
    QCOMPARE(messages.size(), 3);
    QStringList ids;
    for (const QVariant &message : messages)
        ids << message.toMap().value("Id").toString();
    QCOMPARE(ids, (QStringList{"1", "3", "4"}));

    const QVariantMap first = messages[0].toMap();
    QCOMPARE(first.value("RequestMessageId").toInt(), 7);
    QCOMPARE(first.value("ReplyMessageId").toInt(), 8);
    QCOMPARE(first.value("CustomPrompt").toString(), QStringLiteral("first"));
    // A deleted bubble leaves its id out; an action's request has no prompt.
    QVERIFY(!messages[1].toMap().contains("RequestMessageId"));
    QVERIFY(messages[1].toMap().contains("ReplyMessageId"));
    QVERIFY(!messages[2].toMap().contains("ReplyMessageId"));
    QVERIFY(!messages[2].toMap().contains("CustomPrompt"));
}

void TestRequestCycle::headersGroupRepeatedNames()
{
    const HttpHeaderList headers{{"Set-Cookie", "a=1"}, {"Content-Type", "text/plain"}, {"Set-Cookie", "b=2"}};
    const QVariantMap map = HttpHeadersToVariant(headers);
    QCOMPARE(map.value("Content-Type"), QVariant(QStringLiteral("text/plain")));
    QCOMPARE(map.value("Set-Cookie").toStringList(), (QStringList{"a=1", "b=2"}));
}

void TestRequestCycle::createServiceReply_data()
{
    QTest::addColumn<Path>("path");
    QTest::addColumn<bool>("withConfig");
    QTest::addColumn<bool>("withContext");
    QTest::addColumn<ServiceRequestLookUpData>("selected");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("errors");

    OnBothPaths([&](Path path, const char *pathName) {
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", pathName, name) << path;
        };
        row("no configuration") << false << true << kR << QString()
                                << QStringList{"Cannot create service reply with an empty config"};
        row("selection not in the configuration")
            << true << true << kUnknown << QString()
            << QStringList{"Failed to find http request. Try reloading config (Ctr+R)"};
        row("selector fails") << true << true << kBroken << QString()
                              << QStringList{"Failed to render http reply. Change the configuration"};
        row("rendered") << true << true << kR << QStringLiteral("201:done") << QStringList();
    });
    // The program's path makes its own context from the configuration.
    QTest::newRow("reference: no rendering context")
        << Path::Reference << true << false << kR << QString()
        << QStringList{"Cannot render the reply: the configuration gave no rendering context"};
}

void TestRequestCycle::createServiceReply()
{
    QFETCH(Path, path);
    QFETCH(bool, withConfig);
    QFETCH(bool, withContext);
    QFETCH(ServiceRequestLookUpData, selected);
    QFETCH(QString, text);
    QFETCH(QStringList, errors);

    HttpServiceReply reply;
    reply.id = 1;
    reply.statusCode = 201;
    reply.body = "done";
    const ServiceConfig::ConstConfigPtr config = withConfig ? m_config : nullptr;
    const QMap<int, RequestEntry> entries{{1, Entry(1, false)}};
    const RequestEntry &entry = entries.first();
    Outcome<RenderedReply> outcome;
    if (path == Path::Program) {
        ConversationJson conversation;
        RenderVariables variables(conversation, entries);
        outcome = CreateServiceReply(config, selected, reply, variables.data, variables.forReply(entry, reply));
    } else {
        std::shared_ptr<ServiceConfig::RenderingContext> context;
        if (withContext) {
            context = m_config->createRenderingContext();
            AddReplyVariables(*context, entry, reply, CollectMessages(entries));
        }
        outcome = CreateServiceReply(config, selected, reply, context);
    }
    QCOMPARE(outcome.errors, errors);
    if (text.isEmpty()) {
        QVERIFY(!outcome.value);
        QCOMPARE(outcome.status, Status(OperationStatus::Failed));
    } else {
        QVERIFY(outcome.value);
        QCOMPARE(outcome.value->text, text);
        QCOMPARE(outcome.value->statusCode, 201);
        QCOMPARE(outcome.status, Status());
    }
}

void TestRequestCycle::chatMessages()
{
    const ChatMessage user = UserMessage(QStringLiteral("asked"), {Attachment(QStringLiteral("a.png")),
                                                                    Attachment(QStringLiteral("b"), false),
                                                                    Attachment(QStringLiteral("c.txt"))});
    QCOMPARE(user.role, int(ChatMessage::Role_User));
    QCOMPARE(user.color, QColor(0, 120, 215, 25));
    QCOMPARE(user.text, QStringLiteral("asked"));
    QCOMPARE(user.attachments.size(), 2);
    QCOMPARE(user.attachments[1].name, QStringLiteral("c.txt"));
    QVERIFY(!user.attachments[0].hidden);
    QVERIFY(user.time.isValid());

    const ChatMessage reply = ReplyMessage(RenderedReply{200, QStringLiteral("answer")});
    QCOMPARE(reply.role, int(ChatMessage::Role_Reply));
    QCOMPARE(reply.color, QColor(50, 50, 50, 10));
    QCOMPARE(reply.text, QStringLiteral("answer"));
    QVERIFY(reply.attachments.isEmpty());
}

void TestRequestCycle::serviceConfigChange_data()
{
    QTest::addColumn<bool>("withCurrent");
    QTest::addColumn<QString>("checked");        // "-" for none
    QTest::addColumn<std::optional<QString>>("raw");
    QTest::addColumn<ServiceConfigChange>("change");

    using C = ServiceConfigChange;
    const auto none = std::optional<QString>();
    QTest::newRow("nothing handed over") << true << "-" << none << C::Keep;
    QTest::newRow("checked, same as current") << true << "current" << none << C::Keep;
    QTest::newRow("checked, differs") << true << "other" << none << C::PublishChecked;
    QTest::newRow("checked, none current") << false << "other" << none << C::PublishChecked;
    QTest::newRow("no checked and none current") << false << "-" << none << C::Keep;
    QTest::newRow("text, differs") << true << "-" << std::optional<QString>("edited") << C::LoadText;
    QTest::newRow("text, same as current") << true << "-" << std::optional<QString>("current") << C::Keep;
    QTest::newRow("text, none current") << false << "-" << std::optional<QString>("edited") << C::LoadText;
    QTest::newRow("checked same, text differs")
        << true << "current" << std::optional<QString>("edited") << C::LoadText;
    QTest::newRow("empty text") << true << "-" << std::optional<QString>("") << C::RefuseEmpty;
    QTest::newRow("blank text, none current") << false << "-" << std::optional<QString>(" \n\t") << C::RefuseEmpty;
    QTest::newRow("checked with empty text") << true << "" << none << C::RefuseEmpty;
}

void TestRequestCycle::serviceConfigChange()
{
    QFETCH(bool, withCurrent);
    QFETCH(QString, checked);
    QFETCH(std::optional<QString>, raw);
    QFETCH(ServiceConfigChange, change);

    ConfigPtr current;
    if (withCurrent) {
        current = m_config->clone();
        current->setRawData(QStringLiteral("current"));
    }
    SettingsView view;
    if (checked != u"-") {
        ConfigPtr config = m_config->clone();
        config->setRawData(checked);
        view.serviceConfig = config;
    }
    view.serviceConfigRaw = raw;
    QCOMPARE(ServiceConfigChangeFor(view, current), change);
}

QTEST_MAIN(TestRequestCycle)
#include "tst_request_cycle.moc"
