/*
 * Tests that the direct JSON conversions of exchanges, requests, replies and attachments equal
 * what the QVariant conversions give once passed through VariantToJson, and that a
 * ConversationJson lending its kept record yields that same JSON. The built-in service templates,
 * rendered over the lent conversation, are compared byte for byte with a reference render in which
 * every printed value is set first. A global operator new adds up allocated bytes. With that
 * total, two tests check that a new request, or a reply selector, over a conversation of megabyte
 * request bodies allocates less than those bodies would take to convert.
 */
#include "core/config/inja_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/config/yaml_parser.h"
#include "core/conversation_json.h"
#include "tests/support/kept_conversation.h"

#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <new>

// Counts what is allocated through operator new (the JSON values' strings
// among it), so that a test can tell a conversion of megabytes from none.
namespace {
// Running total of bytes requested, never lowered by delete. Tests read it before and after a call
// and subtract. It is atomic so that allocations on any thread add to the same total.
std::atomic<size_t> g_newBytes = 0;
}

// A zero-byte request still asks malloc for one byte, so each call returns its own pointer. A
// failed malloc throws bad_alloc, as the standard operator new does.
void *operator new(size_t size)
{
    g_newBytes += size;
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
// Memory now comes from malloc, so every delete form must hand it back to free.
void operator delete(void *memory) noexcept
{
    std::free(memory);
}
// The sized form ignores the size, since free needs none.
void operator delete(void *memory, size_t) noexcept
{
    std::free(memory);
}

using ServiceConfig::ConfigPtr;

namespace {

ConfigPtr Load(const QString &text)
{
    // Builds a configuration from YAML text with the YAML parser and the Inja renderer; the last
    // two arguments are passed empty.
    return ServiceConfig::LoadConfigFromData(text, std::make_shared<ServiceConfig::YamlParser>(),
                                             std::make_shared<ServiceConfig::InjaRenderer>(), std::nullopt, nullptr);
}

MimeData Attachment(const QString &name, const QByteArray &data)
{
    // Always typed image/png and marked Base64, whatever the data holds. The /tmp path is only a
    // name; no file is written.
    MimeData mime;
    mime.type = QMimeDatabase().mimeTypeForName(QStringLiteral("image/png"));
    mime.sourceName = name;
    mime.sourcePath = QStringLiteral("/tmp/") + name;
    mime.isBase64Encoded = true;
    mime.data = data;
    return mime;
}

// A reply that every built-in service's templates can read an answer from.
QByteArray ServiceAnswer(const QString &text)
{
    // The json dump quotes and escapes the text once. That one quoted string is then spliced into
    // four reply shapes (candidates, output, response and message), so whichever shape a built-in
    // selector reads finds the answer.
    const QByteArray quoted = QByteArray::fromStdString(nlohmann::json(text.toStdString()).dump());
    return R"({"candidates":[{"content":{"parts":[{"text":)" + quoted + R"(}],"role":"model"}}],)"
           R"("output":[{"content":[{"text":)" + quoted + R"(}]}],"response":)" + quoted
           + R"(,"message":{"role":"assistant","content":)" + quoted + "}}";
}

RequestEntry Exchange(int id, const QList<MimeData> &files, std::optional<QString> prompt, bool failed = false)
{
    // Message ids follow the exchange id: request 2*id, reply 2*id+1. Exchange 2 instead gets
    // reply id -1, as if it had no reply bubble. For example, id 3 gives 6 and 7.
    RequestEntry entry;
    entry.id = id;
    entry.requestMessageId = id * 2;
    entry.replyMessageId = id == 2 ? -1 : id * 2 + 1;
    entry.failed = failed;
    entry.files = files;
    entry.customPrompt = std::move(prompt);
    entry.request.id = id;
    entry.request.name = QStringLiteral("Sent");
    entry.request.url = QUrl(QStringLiteral("https://example.com/v1?key=k%1").arg(id));
    entry.request.method = QStringLiteral("POST");
    entry.request.headers = {{QStringLiteral("Accept"), QStringLiteral("*/*")}};
    // Non-ASCII UTF-8 bytes plus the id, so the conversions must keep multibyte text and each
    // exchange's body differs.
    entry.request.body = "{\"earlier\": \"Gr\xc3\xbc\xc3\x9f" "e " + QByteArray::number(id) + "\"}";
    entry.request.requestDisplayText = QStringLiteral("shown");
    entry.request.replySelector = QStringLiteral("{{ ServiceReply.Body }}");
    entry.reply.id = id;
    entry.reply.statusCode = 200;
    entry.reply.url = entry.request.url;
    // Set-Cookie appears twice, so the conversions are also compared on a repeated header name.
    entry.reply.headers = {{"Set-Cookie", "a=1"}, {"Content-Type", "application/json"}, {"Set-Cookie", "b=2"}};
    entry.reply.body = ServiceAnswer(QStringLiteral("answer %1: use \"a map\"\n```cpp\nint x;\n```").arg(id));
    entry.statusCode = 200;
    return entry;
}

// Every printed expression as a value set first and then printed: the
// engine's ordinary path, beside which the direct printing of callbacks must
// write the same bytes.
QString PrintedThroughSet(QString text)
{
    // The lazy .*? stops at the first }}, so two prints on a line stay two. For example, {{ a }}
    // becomes {% set qb_printed = a %}{{ qb_printed }}.
    static const QRegularExpression print(QStringLiteral(R"(\{\{(.*?)\}\})"));
    return text.replace(print, QStringLiteral(R"({% set qb_printed =\1%}{{ qb_printed }})"));
}

// Equal JSON values; both written out when they differ.
bool Same(const nlohmann::json &made, const nlohmann::json &expected)
{
    if (made == expected)
        return true;
    qWarning("made:     %s\nexpected: %s", made.dump().c_str(), expected.dump().c_str());
    return false;
}

} // namespace

class TestConversationJson : public QObject
{
    Q_OBJECT

private slots:
    void jsonIsWhatTheVariantsConvertTo_data();
    void jsonIsWhatTheVariantsConvertTo();
    void builtInRequestsRenderTheSameBytes();
    void earlierRequestsAreNotConvertedAgain();
    void replySelectorConvertsWhatItReads();
};

void TestConversationJson::jsonIsWhatTheVariantsConvertTo_data()
{
    // Each row's data goes into the attachment, and its body into both the request and the reply
    // body. Together the rows cover invalid UTF-8, a byte-order mark, control characters, an
    // absent prompt and empty values.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<QString>>("prompt");
    QTest::newRow("Base64 and JSON") << QByteArray("aGVsbG8=") << QByteArray(R"({"a": "b"})")
                                     << std::optional<QString>(QStringLiteral("typed"));
    QTest::newRow("Latin-1 bytes, invalid UTF-8") << QByteArray("caf\xe9") << QByteArray("bad \xff\xfe end")
                                                  << std::optional<QString>();
    QTest::newRow("byte-order mark, control characters")
        << QByteArray("\x01\x7f") << QByteArray("\xef\xbb\xbf{\"x\": \"\t\"}")
        << std::optional<QString>(QStringLiteral("Grüße \"q\"\n"));
    QTest::newRow("empty") << QByteArray() << QByteArray() << std::optional<QString>(QString());
}

void TestConversationJson::jsonIsWhatTheVariantsConvertTo()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, body);
    QFETCH(std::optional<QString>, prompt);
    RequestEntry entry = Exchange(3, {Attachment(QStringLiteral("a.png"), data)}, prompt);
    entry.request.body = body;
    entry.reply.body = body;

    // Each direct conversion is checked against the variant route through VariantToJson, which
    // serves as the reference.
    QVERIFY(Same(RequestEntryToJson(entry, HttpServiceRequestToJson(entry.request)),
                 ServiceConfig::VariantToJson(RequestEntryToVariant(entry))));
    QVERIFY(Same(HttpServiceReplyToJson(entry.reply), ServiceConfig::VariantToJson(HttpServiceReplyToVariant(entry.reply))));
    QVERIFY(Same(MimeDataListToJson(entry.files), ServiceConfig::VariantToJson(MimeDataListToVariant(entry.files))));

    // Not kept by the conversation, the exchange is converted from the
    // record and reads the same.
    const nlohmann::json expected = ServiceConfig::VariantToJson(QVariantList{RequestEntryToVariant(entry)});
    ConversationJson conversation;
    // The conversation keeps nothing, so borrowMessages must build the exchange from the record it
    // is given.
    nlohmann::json messages = conversation.borrowMessages({{entry.id, entry}});
    QVERIFY(Same(messages, expected));

    // Kept as sent, the record without the body: the same whether a render
    // converts it or it was converted before, and the same again when lent twice.
    for (const bool convertFirst : {false, true}) {
        ConversationJson sent;
        RequestEntry recorded = entry;
        // The record's body is cleared, so the body in the expected JSON can only come from what
        // keep() stored.
        recorded.request.body = QByteArray();
        const QMap<int, RequestEntry> record{{entry.id, recorded}};
        HttpServiceRequest request = entry.request;
        request.id = 0; // numbered by keep()
        sent.keep(entry.id, request);
        if (convertFirst)
            sent.convertKept();
        // Two passes check that giveBack leaves the lent JSON in a state the next borrow lends
        // unchanged.
        for (int pass = 0; pass < 2; ++pass) {
            messages = sent.borrowMessages(record);
            QVERIFY(Same(messages, expected));
            sent.giveBack(messages);
        }
        // request() yields the full request, body included, although the record handed in has
        // none.
        QVERIFY(Same(sent.request(recorded), HttpServiceRequestToJson(entry.request)));
    }
}

// The built-in requests print their values straight into the body (json_escape
// and concat write as they go) over the record the conversation lends, render
// after render; the same templates with every value set first and then
// printed, the engine's ordinary path, over a record kept anew for each
// render, write the same bytes. (What the values are is fixed byte by byte in
// tst_request_cycle.)
void TestConversationJson::builtInRequestsRenderTheSameBytes()
{
    const std::optional<QString> text = ReadTextFile(QStringLiteral(":/others/service-config-default.txt"));
    QVERIFY(text);
    const ConfigPtr config = Load(*text);
    // The same templates with every print rewritten through a set; both texts must load.
    const ConfigPtr reference = Load(PrintedThroughSet(*text));
    QVERIFY(config && reference);

    QByteArray picture(3000, Qt::Uninitialized);
    // i*131+7 cut to a char gives 3000 varied bytes. Their 4000 Base64 characters must reach each
    // built-in body whole.
    for (qsizetype i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 131 + 7);
    const QList<MimeData> files{Attachment(QStringLiteral("one.png"), picture.toBase64()),
                                Attachment(QStringLiteral("two.png"), QByteArray("aGk="))};
    // Exchange 2 is failed and has no reply bubble; exchange 3 reuses the large attachment.
    const QMap<int, RequestEntry> recorded{
        {1, Exchange(1, files, QStringLiteral("Erste Frage: \"warum\"?\n"))},
        {2, Exchange(2, {}, std::nullopt, true)},
        {3, Exchange(3, {files.first()}, std::nullopt)},
    };
    // As the launcher keeps it: one conversation lent to every render.
    QMap<int, RequestEntry> entries = recorded;
    ConversationJson conversation;
    KeepAsSent(entries, conversation);

    const QList<ServiceRequestLookUpData> requests = config->requestsLookUpData();
    QVERIFY(requests.size() >= 5);
    // Each request is rendered with no prompt and with one holding quotes, a tab and a non-ASCII
    // sign, so escaping is compared too.
    for (const std::optional<QString> &prompt : {std::optional<QString>(), std::optional<QString>(QStringLiteral("Typed \"q\"\t€"))}) {
        for (const ServiceRequestLookUpData &selected : requests) {
            const QString name = selected.toString();
            const auto made = MakeRequest(config, selected, conversation, entries, files, prompt);
            // The reference gets a fresh record copy and a fresh conversation for each render,
            // while conversation and entries are reused for every render. Any state a render
            // leaves behind therefore shows up as a difference.
            QMap<int, RequestEntry> again = recorded;
            ConversationJson fresh;
            KeepAsSent(again, fresh);
            const auto plain = MakeRequest(reference, selected, fresh, again, files, prompt);
            QVERIFY2(made.value && plain.value, qPrintable(name));
            QCOMPARE(made.value->body, plain.value->body);
            QCOMPARE(made.value->url, plain.value->url);
            QCOMPARE(made.value->headers, plain.value->headers);
            QCOMPARE(made.value->requestDisplayText, plain.value->requestDisplayText);
            QCOMPARE(made.value->useProxies, plain.value->useProxies);
            QVERIFY2(made.value->body.contains(picture.toBase64()), qPrintable(name));
        }
    }
}

// Each earlier exchange's request carries megabytes; a new request converts
// none of them again.
void TestConversationJson::earlierRequestsAreNotConvertedAgain()
{
    // The body prints the message count, then each message's request body length, so the bodies
    // are read but never printed.
    const ConfigPtr config = Load(QStringLiteral(
        "serviceProviders:\n- name: P\n  services:\n  - name: S\n    baseUrl: 'http://127.0.0.1:1'\n    requests:\n"
        "    - name: R\n      headers: '{}'\n      method: post\n      useProxies: 'false'\n"
        "      ignoreSslErrors: 'false'\n"
        "      body: '{{ length(Messages) }}|{% for m in Messages %}{{ length(m.ServiceRequest.Body) }};{% endfor %}'\n"
        "      display:\n        request: {selector: 'x'}\n        reply: {selector: '{{ ServiceReply.Body }}'}\n"));
    QVERIFY(config);
    constexpr int kExchanges = 24;
    // 24 exchanges of 1 MiB each (1 << 20 bytes). Converting even two of them would pass the bound
    // checked below.
    constexpr qsizetype kBody = 1 << 20;
    QMap<int, RequestEntry> entries;
    for (int id = 1; id <= kExchanges; ++id) {
        RequestEntry entry = Exchange(id, {}, std::nullopt);
        entry.request.body = QByteArray(kBody, 'b');
        entries[id] = entry;
    }
    ConversationJson conversation;
    KeepAsSent(entries, conversation);

    QByteArray body;
    // Both rounds must stay under 2 MiB, so the second render, over the same conversation, does
    // not convert the bodies either.
    for (int round = 0; round < 2; ++round) {
        const size_t before = g_newBytes;
        const auto made = MakeRequest(config, {QStringLiteral("P"), QStringLiteral("S"), QStringLiteral("R")},
                                      conversation, entries, {}, std::nullopt);
        const size_t converted = g_newBytes - before;
        QVERIFY(made.value);
        body = made.value->body;
        QVERIFY2(converted < size_t(2 * kBody), qPrintable(QString::number(converted)));
    }
    // A count of 24 and lengths of 1048576 show that the templates still saw every body whole
    // through the kept conversation.
    QVERIFY(body.startsWith("24|1048576;1048576;"));
}

void TestConversationJson::replySelectorConvertsWhatItReads()
{
    const std::optional<QString> text = ReadTextFile(QStringLiteral(":/others/service-config-default.txt"));
    QVERIFY(text);
    const ConfigPtr config = Load(*text);
    QVERIFY(config);
    QMap<int, RequestEntry> entries;
    for (int id = 1; id <= 8; ++id) {
        RequestEntry entry = Exchange(id, {}, std::nullopt);
        // Eight earlier request bodies of 1 MiB each, which the reply selector has no need to
        // read.
        entry.request.body = QByteArray(1 << 20, 'b');
        entries[id] = entry;
    }
    ConversationJson conversation;
    KeepAsSent(entries, conversation);
    const RequestEntry &last = entries.last();
    // The first built-in request's reply selector is used. Its answer text comes from one of the
    // shapes ServiceAnswer writes.
    const auto gemini = RequestCycle::FindRequest(config, config->requestsLookUpData().first());
    QVERIFY(gemini.value);

    const size_t before = g_newBytes;
    const auto outcome =
        MakeReply(config, gemini.value->display.reply.selector, conversation, entries, last.id, last.reply);
    const size_t converted = g_newBytes - before;
    QVERIFY(outcome.value);
    // The text comes back unescaped: quotes, newline and code fence as in the reply.
    QCOMPARE(outcome.value->text, QStringLiteral("answer 8: use \"a map\"\n```cpp\nint x;\n```"));
    // Reading one reply must allocate less than a single 1 MiB request body, so none of the eight
    // bodies was converted.
    QVERIFY2(converted < size_t(1 << 20), qPrintable(QString::number(converted)));
}

QTEST_MAIN(TestConversationJson)
#include "tst_conversation_json.moc"
