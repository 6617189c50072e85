/*
 * Tests the request cycle: building an HTTP request from a service configuration, rendering
 * replies, collecting earlier exchanges for templates, grouping headers, making chat bubbles and
 * choosing a configuration change. A small YAML configuration is loaded once in initTestCase. Each
 * test builds a map of RequestEntry values keyed by exchange id. The helpers first copy that map
 * into a ConversationJson with KeepAsSent, then call MakeRequest or MakeReply. Results are
 * compared as an Outcome: an optional value, an optional OperationStatus and a list of error
 * texts. serviceConfigChange clones the shared configuration instead of changing it.
 */
#include "core/common/operation_status.h"
#include "core/config/inja_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/config/yaml_parser.h"
#include "core/conversation_json.h"
#include "core/request_cycle.h"
#include "tests/support/kept_conversation.h"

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

// Builds a configuration from YAML text with the YAML parser and the inja renderer; initTestCase
// fails if the result is null.
ConfigPtr Load(const QString &text)
{
    return ServiceConfig::LoadConfigFromData(text, std::make_shared<ServiceConfig::YamlParser>(),
                                             std::make_shared<ServiceConfig::InjaRenderer>(), std::nullopt, nullptr);
}

const ServiceRequestLookUpData kR{QStringLiteral("P"), QStringLiteral("S"), QStringLiteral("R")};
const ServiceRequestLookUpData kBroken{QStringLiteral("P"), QStringLiteral("S"), QStringLiteral("Broken")};
// "Nope" is not among the requests of S, so looking it up fails.
const ServiceRequestLookUpData kUnknown{QStringLiteral("P"), QStringLiteral("S"), QStringLiteral("Nope")};

// A fixed attachment whose data is already Base64. Its type is left empty, which is why it prints
// as "Type":"" in the expected JSON. Without an icon it is left out of chat bubbles, as
// chatMessages shows.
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

// Message ids default to -1, meaning no bubble. CollectMessages then omits those keys. The
// request's id is kept equal to the entry's id.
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

using Status = std::optional<OperationStatus>;

// A request made as the launcher makes it, over the record kept anew.
Outcome<HttpServiceRequest> MakeRequestOver(const ServiceConfig::ConstConfigPtr &config,
                                            const ServiceRequestLookUpData &selected, QMap<int, RequestEntry> entries,
                                            const QList<MimeData> &files, const std::optional<QString> &prompt,
                                            const std::function<void(ServiceConfig::HttpRequest &)> &change = {})
{
    // The entries are taken by value, so whatever KeepAsSent does to them stays inside the helper
    // and the caller's record is unchanged.
    ConversationJson conversation;
    KeepAsSent(entries, conversation);
    // `change` lets a test edit the configured request before it is rendered;
    // templatesSeeTheLaunchersVariables uses it to swap in its own body template.
    return MakeRequest(config, selected, conversation, entries, files, prompt, change);
}

// A reply to the exchange `exchange` rendered as the launcher renders it.
Outcome<RenderedReply> MakeReplyOver(const ServiceConfig::ConstConfigPtr &config, const QString &selector,
                                     QMap<int, RequestEntry> entries, int exchange, const HttpServiceReply &reply)
{
    ConversationJson conversation;
    KeepAsSent(entries, conversation);
    return MakeReply(config, selector, conversation, entries, exchange, reply);
}

// An exchange that had its answer, a failed one, and one in flight.
QMap<int, RequestEntry> Record()
{
    // Exchange 1 is complete, with request bubble 7 and reply bubble 8.
    RequestEntry answered = Entry(1, false, 7, 8);
    answered.customPrompt = QStringLiteral("first");
    answered.request.name = QStringLiteral("R");
    answered.request.url = QUrl(QStringLiteral("http://127.0.0.1:1/v1"));
    answered.request.method = QStringLiteral("post");
    answered.request.headers = {{QStringLiteral("Accept"), QStringLiteral("*/*")}};
    // The body holds non-ASCII UTF-8 bytes, which must come out unchanged when the request is
    // printed as JSON.
    answered.request.body = "{\"q\": \"Gr\xc3\xbc\xc3\x9f\xc3\xa9\"}";
    answered.request.requestDisplayText = QStringLiteral("asked");
    answered.request.replySelector = QStringLiteral("{{ ServiceReply.Body }}");
    answered.reply.id = 1;
    answered.reply.statusCode = 200;
    answered.reply.url = answered.request.url;
    // Set-Cookie appears twice so that the printed headers show repeated names grouped into one
    // list.
    answered.reply.headers = {{"Set-Cookie", "a=1"}, {"Content-Type", "text/plain"}, {"Set-Cookie", "b=2"}};
    answered.reply.body = "answer";
    // Exchange 3 is in flight: it has request bubble 9 but no reply bubble and no reply.
    RequestEntry inFlight = Entry(3, false, 9);
    // Quotes, a tab and a non-ASCII character test escaping in printed prompts.
    inFlight.customPrompt = QStringLiteral("now \"q\"\t\u20ac");
    inFlight.files = {Attachment(QStringLiteral("a.png"))};
    inFlight.request.name = QStringLiteral("R");
    inFlight.request.body = "{}";
    // Exchange 2 failed, so it must be left out of "Messages".
    return {{1, answered}, {2, Entry(2, true, 5)}, {3, inFlight}};
}

} // namespace

// QFETCH and addColumn need these types registered with the meta-type system.
Q_DECLARE_METATYPE(Status)
Q_DECLARE_METATYPE(ServiceConfigChange)

class TestRequestCycle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void createRequest_data();
    void createRequest();
    void templatesSeeTheLaunchersVariables_data();
    void templatesSeeTheLaunchersVariables();
    void messagesLeaveOutFailedExchanges();
    void headersGroupRepeatedNames();

    void renderReply_data();
    void renderReply();

    void chatMessages();

    void serviceConfigChange_data();
    void serviceConfigChange();

private:
    // Loaded once and shared by every test; tests that need other raw text work on clones.
    ConfigPtr m_config;
};

void TestRequestCycle::initTestCase()
{
    m_config = Load(kConfigText);
    QVERIFY(m_config);
}

void TestRequestCycle::createRequest_data()
{
    QTest::addColumn<bool>("withConfig");
    QTest::addColumn<ServiceRequestLookUpData>("selected");
    QTest::addColumn<std::optional<QString>>("prompt");
    QTest::addColumn<QString>("body");
    QTest::addColumn<Status>("status");
    QTest::addColumn<QStringList>("errors");

    const QString notFound = QStringLiteral("Failed to find http request. Try reloading config (Ctr+R)");
    // Without a configuration the result is Failed with an explanatory error.
    QTest::newRow("no configuration") << false << kR << std::optional<QString>() << QString()
                                      << Status(OperationStatus::Failed)
                                      << QStringList{QStringLiteral("Cannot create request with an empty config")};
    // An unknown selection gives no value and no status, only the not-found error.
    QTest::newRow("selection not in the configuration")
        << true << kUnknown << std::optional<QString>() << QString() << Status() << QStringList{notFound};
    // A broken template gives no value, no status and no error text.
    QTest::newRow("a template fails") << true << kBroken << std::optional<QString>() << QString() << Status()
                                      << QStringList();
    // "2|1|none" means 2 attached files and 1 message, since failed exchange 2 is left out, and no
    // prompt, so the default applies.
    QTest::newRow("action: no prompt") << true << kR << std::optional<QString>() << QStringLiteral("2|1|none")
                                       << Status() << QStringList();
    QTest::newRow("typed prompt") << true << kR << std::optional<QString>(QStringLiteral("hi"))
                                  << QStringLiteral("2|1|hi") << Status() << QStringList();
}

void TestRequestCycle::createRequest()
{
    QFETCH(bool, withConfig);
    QFETCH(ServiceRequestLookUpData, selected);
    QFETCH(std::optional<QString>, prompt);
    QFETCH(QString, body);
    QFETCH(Status, status);
    QFETCH(QStringList, errors);

    const QList<MimeData> files{Attachment(QStringLiteral("a.png")), Attachment(QStringLiteral("b.txt"))};
    // One earlier exchange that did not fail, and one that did.
    const Outcome<HttpServiceRequest> outcome = MakeRequestOver(withConfig ? m_config : nullptr, selected,
                                                            {{1, Entry(1, false)}, {2, Entry(2, true)}}, files, prompt);
    // An empty expected body marks the rows where no request may be produced.
    QCOMPARE(outcome.value.has_value(), !body.isEmpty());
    if (outcome.value) {
        QCOMPARE(QString::fromUtf8(outcome.value->body), body);
        // The display template renders "shown " followed by the prompt, or "none" when there is
        // none.
        QCOMPARE(outcome.value->requestDisplayText, QStringLiteral("shown ") + prompt.value_or(QStringLiteral("none")));
    }
    QCOMPARE(outcome.status, status);
    QCOMPARE(outcome.errors, errors);
}

// What a template reads, printed as it reads it, from the record kept as the
// launcher keeps it. A request sees "Files" (the pending attachments, over
// the global of that name), "Messages" (every exchange that did not fail, the
// one in flight with an empty reply) and, when typed, "CustomPrompt"; a reply
// selector sees also the exchange's "ServiceRequest" and the "ServiceReply".
void TestRequestCycle::templatesSeeTheLaunchersVariables_data()
{
    QTest::addColumn<bool>("reply"); // the reply to exchange 3, else the next request
    QTest::addColumn<std::optional<QString>>("prompt");
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QByteArray>("printed");

    // The attachment as templates print it. Keys come out in alphabetical order, and that order is
    // compared byte for byte.
    const QByteArray file =
        R"({"Data":"aGk=","IsBase64Encoded":true,"SourceName":"a.png","SourcePath":"/tmp/a.png","Type":""})";
    const QByteArray answeredRequest =
        R"({"Body":"{\"q\": \"Grüßé\"}","Display":{"Reply":{"Selector":"{{ ServiceReply.Body }}"},)"
        R"("Request":{"Selector":"asked"}},"Headers":{"Accept":"*/*"},"Id":1,"IgnoreSslErrors":false,)"
        R"("Method":"post","Name":"R","Url":"http://127.0.0.1:1/v1","UseProxies":false})";
    // The repeated Set-Cookie becomes an array, while the single Content-Type stays a plain
    // string.
    const QByteArray answeredReply =
        R"({"Body":"answer","Headers":{"Content-Type":"text/plain","Set-Cookie":["a=1","b=2"]},"Id":1,)"
        R"("Method":"","Name":"","StatusCode":200,"Url":"http://127.0.0.1:1/v1"})";
    // The reply shown for an exchange that has none yet: empty text and zero numbers.
    const QByteArray emptyReply = R"({"Body":"","Headers":{},"Id":0,"Method":"","Name":"","StatusCode":0,"Url":""})";
    // Prints each message's id and then all of its keys, so the expected text shows which keys are
    // present.
    const QString everyKey = QStringLiteral("{% for m in Messages %}{{ m.Id }}:{% for key, v in m %}{{ key }},"
                                            "{% endfor %};{% endfor %}");
    const std::optional<QString> none;

    // The launcher's "Files" replaces the global of that name, while "First" and "Last" still come
    // from the globals.
    QTest::newRow("request: Files over the global") << false << none << "{{ First }}{{ Files }}{{ Last }}"
                                                    << "one[" + file + "]two";
    // Exchange 1 has both bubble ids. Exchange 3 lacks ReplyMessageId, and failed exchange 2 is
    // absent.
    QTest::newRow("request: Messages, failed left out, ids only when set")
        << false << none << everyKey
        << QByteArray("1:CustomPrompt,Files,Id,ReplyMessageId,RequestMessageId,ServiceReply,ServiceRequest,;"
                      "3:CustomPrompt,Files,Id,RequestMessageId,ServiceReply,ServiceRequest,;");
    QTest::newRow("request: an earlier exchange") << false << none << "{{ Messages.0 }}"
                                                  << R"({"CustomPrompt":"first","Files":[],"Id":1,)"
                                                     R"("ReplyMessageId":8,"RequestMessageId":7,"ServiceReply":)"
                                                         + answeredReply + R"(,"ServiceRequest":)" + answeredRequest
                                                         + "}";
    QTest::newRow("request: the exchange in flight, no reply yet")
        << false << none << "{{ Messages.1.Files }}{{ Messages.1.ServiceReply }}" << "[" + file + "]" + emptyReply;
    QTest::newRow("request: no prompt, no CustomPrompt")
        << false << none << R"({{ default(CustomPrompt, "none") }})" << QByteArray("none");
    // json_escape adds surrounding quotes and escapes the quotes and the tab, while the plain
    // print shows them raw.
    QTest::newRow("request: typed prompt") << false << std::optional<QString>(QStringLiteral("typed \"q\"\t€"))
                                           << "{{ CustomPrompt }}|{{ CustomPrompt | json_escape }}"
                                           << QByteArray("typed \"q\"\t€|\"typed \\\"q\\\"\\t€\"");

    // Printed straight into the body by the functions that write as they go.
    QTest::newRow("request: through concat and json_escape")
        << false << none
        << R"({% for f in Files %}{{ concat("data:", f.Type, ";base64,", f.Data) | json_escape }}{% endfor %})"
           R"(|{{ Messages.0.ServiceRequest.Body | json_escape }})"
        << QByteArray(R"("data:;base64,aGk="|"{\"q\": \"Grüßé\"}")");

    // The reply keeps exchange 1's reply apart from its id, which must read 3 when printed.
    QTest::newRow("reply: ServiceRequest and ServiceReply")
        << true << none << "{{ ServiceRequest.Name }}{{ ServiceRequest.Body }}|{{ ServiceReply }}"
        << "R{}|" + QByteArray(answeredReply).replace("\"Id\":1", "\"Id\":3");
    // A reply selector sees the files and prompt of its own exchange, 3, and the same two messages
    // a request sees.
    QTest::newRow("reply: the exchange's Files, Messages and CustomPrompt")
        << true << none << "{{ Files }}|{% for m in Messages %}{{ m.Id }};{% endfor %}|{{ CustomPrompt }}"
        << "[" + file + "]|1;3;|now \"q\"\t€";
}

void TestRequestCycle::templatesSeeTheLaunchersVariables()
{
    QFETCH(bool, reply);
    QFETCH(std::optional<QString>, prompt);
    QFETCH(QString, templ);
    QFETCH(QByteArray, printed);

    const QMap<int, RequestEntry> record = Record();
    // Reply rows render the template as a selector over exchange 3; the other rows render it as
    // the body of request R.
    if (reply) {
        // The reply of exchange 3 reuses what exchange 1's reply held.
        HttpServiceReply arrived = record.value(1).reply;
        arrived.id = 3;
        const Outcome<RenderedReply> outcome = MakeReplyOver(m_config, templ, record, 3, arrived);
        QVERIFY(outcome.value);
        QCOMPARE(outcome.value->text.toUtf8(), printed);
        return;
    }
    const Outcome<HttpServiceRequest> outcome =
        MakeRequestOver(m_config, kR, record, {Attachment(QStringLiteral("a.png"))}, prompt,
                    [&](ServiceConfig::HttpRequest &request) { request.body = templ; });
    QVERIFY(outcome.value);
    QCOMPARE(outcome.value->body, printed);
}

void TestRequestCycle::messagesLeaveOutFailedExchanges()
{
    // Four exchanges. Exchange 2 failed. Exchange 3 has no request bubble and exchange 4 has no
    // reply bubble.
    RequestEntry prompted = Entry(1, false, 7, 8);
    prompted.customPrompt = QStringLiteral("first");
    const QMap<int, RequestEntry> entries{
        {1, prompted}, {2, Entry(2, true, 9)}, {3, Entry(3, false, -1, 10)}, {4, Entry(4, false, 11, -1)}};

    // Only the exchanges that did not fail remain, in id order: 1, 3, 4.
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
    // Repeated names collapse into one list in the order they appear; names that appear once stay
    // plain strings.
    const QVariantMap map = HttpHeadersToVariant(headers);
    QCOMPARE(map.value("Content-Type"), QVariant(QStringLiteral("text/plain")));
    QCOMPARE(map.value("Set-Cookie").toStringList(), (QStringList{"a=1", "b=2"}));
}

void TestRequestCycle::renderReply_data()
{
    QTest::addColumn<bool>("resolved");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("rendered") << true << "{{ ServiceReply.StatusCode }}:{{ ServiceReply.Body }}"
                              << QStringLiteral("201:done") << QStringList();
    // A selector that fails to render gives this error, no value and a Failed status.
    QTest::newRow("selector fails") << true << "{{ Missing.Thing }}" << QString()
                                    << QStringList{"Failed to render http reply. Change the configuration"};
    QTest::newRow("no rendering context")
        << false << "{{ ServiceReply.Body }}" << QString()
        << QStringList{"Cannot render the reply: the configuration gave no rendering context"};
}

void TestRequestCycle::renderReply()
{
    QFETCH(bool, resolved);
    QFETCH(QString, selector);
    QFETCH(QString, text);
    QFETCH(QStringList, errors);

    HttpServiceReply reply;
    reply.id = 1;
    reply.statusCode = 201;
    reply.body = "done";
    // A configuration that never resolved has no tree to make a context of.
    const ConfigPtr config = resolved ? m_config
                                      : ServiceConfig::Config::create(std::make_shared<ServiceConfig::YamlParser>(),
                                                                      std::make_shared<ServiceConfig::InjaRenderer>());
    const Outcome<RenderedReply> outcome = MakeReplyOver(config, selector, {{1, Entry(1, false)}}, 1, reply);
    QCOMPARE(outcome.errors, errors);
    // An empty expected text marks the failing rows.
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
    // Three attachments are given, but "b" has no icon and is dropped. That leaves two, with
    // "c.txt" second.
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
    // Empty or blank text is refused. Text that differs from the current raw text is loaded, even
    // if a checked configuration is also given. A checked configuration whose raw text differs
    // from the current one, or with no current one, is published. Everything else keeps the
    // current configuration.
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
    // A checked configuration whose raw text is empty is refused, just as empty typed text is.
    QTest::newRow("checked with empty text") << true << "" << none << C::RefuseEmpty;
}

void TestRequestCycle::serviceConfigChange()
{
    QFETCH(bool, withCurrent);
    QFETCH(QString, checked);
    QFETCH(std::optional<QString>, raw);
    QFETCH(ServiceConfigChange, change);

    // The current configuration is a clone with raw text "current", so rows compare against that
    // string.
    ConfigPtr current;
    if (withCurrent) {
        current = m_config->clone();
        current->setRawData(QStringLiteral("current"));
    }
    SettingsView view;
    if (checked != u"-") {
        // The checked configuration is another clone whose raw text is the row's value.
        ConfigPtr config = m_config->clone();
        config->setRawData(checked);
        view.serviceConfig = config;
    }
    view.serviceConfigRaw = raw;
    QCOMPARE(ServiceConfigChangeFor(view, current), change);
}

QTEST_MAIN(TestRequestCycle)
#include "tst_request_cycle.moc"
