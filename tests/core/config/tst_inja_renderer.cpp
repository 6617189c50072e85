/*
 * Tests InjaRenderer, the template engine behind the service configuration. The tests cover its
 * template functions (concat, json_escape, get, json_parse, json_extract and the log family),
 * parseJson, rendering over JSON text and conversions between QVariant and nlohmann::json. They
 * also cover the limits on nesting depth, list size and built values, what parse errors write to
 * the log, logging through LogManager, clone, and reuse of parsed templates. Most tests take a
 * fresh, initialized engine from Engine(), while keptTemplatesRenderAsNew reuses one engine on
 * purpose. A MessageLog in scope collects log output, so tests can both check for messages and
 * print them when a check fails. ReadJson sends one text through any of four JSON readers, so the
 * same data rows exercise each reader.
 */
#include "core/config/inja_renderer.h"
#include "core/log/log.h"
#include "core/log/log_component.h"
#include "tests/support/message_log.h"

#include <QDateTime>
#include <QTest>

using namespace ServiceConfig;

namespace {

// Wraps each map entry in a GlobalVar whose name and key are the map key.
Variables MakeVariables(const QVariantMap &values)
{
    Variables variables;
    for (auto it = values.begin(); it != values.end(); ++it) {
        GlobalVar var;
        var.name = it.key();
        var.value = it.value();
        variables.insert_or_assign(it.key(), var);
    }
    return variables;
}

// Calls initialize before returning, so each test starts from a ready engine.
std::shared_ptr<InjaRenderer> Engine()
{
    auto engine = std::make_shared<InjaRenderer>();
    engine->initialize();
    return engine;
}

// Smallest reply with the answer "x" at candidates.0.content.parts.0.text.
const QString kReply = QStringLiteral(R"({"candidates": [{"content": {"parts": [{"text": "x"}]}}]})");

// Reads `text` as JSON the way `reader` does: json_parse or json_extract in a
// template, printing what they pick out as the reply selector does, parseJson,
// or the JSON data of a render. What it printed, or nullopt where it refused.
std::optional<QString> ReadJson(InjaRenderer &engine, const QString &reader, const QString &text)
{
    // An invalid QVariant from parseJson counts as a refusal and becomes nullopt.
    if (reader == u"parseJson") {
        const QVariant value = engine.parseJson(text);
        return value.isValid() ? std::optional(value.toString()) : std::nullopt;
    }
    // Renders the constant template "ok" with the text as the JSON data, so only reading the data
    // can fail.
    if (reader == u"render data")
        return engine.render(QStringLiteral("ok"), text, {});
    // Otherwise it calls the named function on V with an empty second argument; for json_extract
    // an empty path yields the whole value, so the printed output can be compared with the input.
    return engine.render(QStringLiteral("{{ %1(V, \"\") }}").arg(reader), MakeVariables({{QStringLiteral("V"), text}}));
}

// Whether `text` holds a piece of `secret` 8 characters long or longer.
bool HoldsPieceOf(const QString &text, const QString &secret)
{
    // Slides an 8-character window over the secret; a 16-character secret gives 9 windows (i = 0
    // to 8), and a secret shorter than 8 never matches.
    for (qsizetype i = 0; i + 8 <= secret.size(); ++i) {
        if (text.contains(QStringView(secret).sliced(i, 8)))
            return true;
    }
    return false;
}

// Keeps the records the logging system hands it.
class RecordSink : public ILogComponent
{
public:
    RecordSink()
        : ILogComponent(QStringLiteral("TemplateRecords"), nullptr)
    {
    }
    // Unregisters on destruction, so the logging system keeps no pointer to a sink that has gone
    // out of scope.
    ~RecordSink() override { unregisterComponent(); }
    // Keeps every record and reports success.
    bool write(const LogMessage &message) override
    {
        records.append(message);
        return true;
    }
    QList<LogMessage> records;
};

} // namespace

class TestInjaRenderer : public QObject
{
    Q_OBJECT

private slots:
    void functions_data();
    void functions();
    void parseJson_data();
    void parseJson();
    void renderOverJsonText();
    void jsonFromOutsideNestsAtMost500Deep_data();
    void jsonFromOutsideNestsAtMost500Deep();
    void parseErrorsQuoteNoPieceOfTheText_data();
    void parseErrorsQuoteNoPieceOfTheText();
    void deepestBuiltValueRenders();
    void conversions();
    void jsonEscapeMatchesJsonText();
    void jsonEscapeAtEveryPosition();
    void largeAttachmentsRender();
    void largeReplyRenders();
    void logFunctionsWriteRecords();
    void cloneRendersAlike();
    void keptTemplatesRenderAsNew();
};

void TestInjaRenderer::functions_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QVariantMap>("variables");
    // Null string: the render fails.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("logged");

    const QVariantMap none;
    const QString failed;
    const QVariantMap obj{{QStringLiteral("V"), QStringLiteral(R"({"a": {"b": 5}})")}};
    const QVariantMap reply{{QStringLiteral("Body"), kReply}};

    // Numbers, booleans and arrays are printed as compact JSON, and strings appear without quotes.
    QTest::newRow("concat mixes kinds") << R"({{ concat("a", 1, true, [1, "é"]) }})" << none << R"(a1true[1,"é"])" << "";
    QTest::newRow("concat of nothing") << "[{{ concat() }}]" << none << "[]" << "";
    QTest::newRow("json_escape quotes") << R"({{ json_escape("a\"b\\c\n") }})" << none << R"("a\"b\\c\n")" << "";
    QTest::newRow("json_escape keeps non-ASCII") << R"({{ json_escape("ж") }})" << none << "\"ж\"" << "";
    QTest::newRow("json_escape of nothing") << "{{ json_escape() }}" << none << failed << "Inja rendering failed:";
    QTest::newRow("get over json_parse") << R"({{ get(json_parse(V), "a.b") }})" << obj << "5" << "";
    QTest::newRow("get missing member prints nothing") << R"({{ get(json_parse(V), "a.c") }})" << obj << "" << "";
    // "..a..b." splits into the segments a and b, so it reaches 5.
    QTest::newRow("get skips empty segments") << R"({{ get(json_parse(V), "..a..b.") }})" << obj << "5" << "";
    QTest::newRow("get empty path is the value") << R"({{ get(json_parse(V), "") }})" << obj << R"({"a":{"b":5}})" << "";
    // Stepping into a number prints nothing rather than failing.
    QTest::newRow("get into a scalar") << R"({{ get(json_parse(V), "a.b.c") }})" << obj << "" << "";
    QTest::newRow("get non-string path") << R"({{ get(json_parse(V), 1) }})" << obj << failed << "Inja rendering failed:";
    QTest::newRow("get array index")
        << R"({{ get(json_parse(R.Body), "candidates.0.content.parts.0.text") }})"
        << QVariantMap{{QStringLiteral("R"), reply}} << "x" << "";
    QTest::newRow("get index out of range")
        << R"({{ get(json_parse(R.Body), "candidates.1.content") }})" << QVariantMap{{QStringLiteral("R"), reply}}
        << "" << "";
    // "1st" is read as index 1, which gives 20.
    QTest::newRow("get index reads leading digits") << R"({{ get([10, 20], "1st") }})" << none << "20" << "";
    QTest::newRow("get index that is no number") << R"({{ get([10, 20], "x") }})" << none << "" << "";
    QTest::newRow("json_parse non-string") << "{{ json_parse(1) }}" << none << failed << "Inja rendering failed:";
    QTest::newRow("json_parse bad text") << R"({{ json_parse("{") }})" << none << failed << "Inja rendering failed:";
    QTest::newRow("json_parse no argument") << "{{ json_parse() }}" << none << failed << "Inja rendering failed:";
    QTest::newRow("json_extract from text") << R"({{ json_extract(V, "a.b") }})" << obj << "5" << "";
    QTest::newRow("json_extract from a value") << R"({{ json_extract(json_parse(V), "a") }})" << obj << R"({"b":5})"
                                               << "";
    // Unlike json_parse, json_extract logs the parse error but still renders, printing nothing.
    QTest::newRow("json_extract of non-JSON succeeds empty")
        << R"([{{ json_extract(V, "a") }}])" << QVariantMap{{QStringLiteral("V"), QStringLiteral("<html>")}} << "[]"
        << "JSON parse error in json_extract:";
    QTest::newRow("json_extract of empty text") << R"([{{ json_extract("", "a") }}])" << none << "[]"
                                                << "JSON parse error in json_extract:";
    QTest::newRow("json_extract one argument") << R"({{ json_extract(V) }})" << obj << failed
                                               << "Inja rendering failed:";
    // The unknown function fails the render even though its branch never runs.
    QTest::newRow("unknown function in a dead branch")
        << "{% if false %}{{ nope(1) }}{% endif %}" << none << failed << "Inja rendering failed:";
    // Only exact lowercase level names are accepted; an unknown one fails the render with the
    // library's message.
    QTest::newRow("log with unknown level")
        << R"({{ log("verbose", "m") }})" << none << failed << "log callback error: unrecognized log lvl - verbose.";
    QTest::newRow("log with known level prints nothing") << R"([{{ log("info", "m") }}])" << none << "[]" << "";
    QTest::newRow("log level is case-sensitive") << R"({{ log("Info", "m") }})" << none << failed
                                                 << "unrecognized log lvl - Info.";
    QTest::newRow("log_warning") << R"([{{ log_warning("m") }}])" << none << "[]" << "";
    QTest::newRow("log_info takes one argument") << R"({{ log_info("a", "b") }})" << none << failed
                                                 << "Inja rendering failed:";
    QTest::newRow("log_error non-string") << "{{ log_error(1) }}" << none << failed << "Inja rendering failed:";
    QTest::newRow("64-bit integer") << "{{ N }}" << QVariantMap{{QStringLiteral("N"), qlonglong(2000)}} << "2000" << "";
    QTest::newRow("loop over list of maps")
        << "{% for m in L %}{{ m.k }};{% endfor %}"
        << QVariantMap{{QStringLiteral("L"), QVariantList{QVariantMap{{QStringLiteral("k"), 1}},
                                                          QVariantHash{{QStringLiteral("k"), QStringLiteral("b")}}}}}
        << "1;b;" << "";
    // A QDateTime has no JSON form, becomes null and prints as nothing.
    QTest::newRow("value without JSON form is null")
        << "[{{ D }}]" << QVariantMap{{QStringLiteral("D"), QDateTime::currentDateTime()}} << "[]" << "";
    QTest::newRow("missing variable") << "{{ missing }}" << none << failed << "Inja rendering failed:";
    // Mistakes that would run until memory runs out fail the render instead.
    QTest::newRow("huge range") << "{{ range(2049638230412172402) }}" << none << failed << "list size limit";
    QTest::newRow("length of a huge range") << "{{ length(range(100000000)) }}" << none << failed << "list size limit";
    // Each pass copies the whole of a into two of its own members, so its size keeps growing until
    // the built-value limit stops the render.
    QTest::newRow("value stored into itself")
        << "{% set a.x = 1 %}{% for i in range(15) %}{% set a.b = a %}{% set a.c = a %}{% endfor %}done" << none
        << failed << "built value limit of 524288 nodes exceeded";
}

void TestInjaRenderer::functions()
{
    QFETCH(QString, templ);
    QFETCH(QVariantMap, variables);
    QFETCH(QString, expected);
    QFETCH(QString, logged);

    MessageLog log;
    const std::optional<QString> result = Engine()->render(templ, MakeVariables(variables));
    // A null expected value means the render must fail; if it succeeds anyway, its output is
    // printed.
    if (expected.isNull()) {
        QVERIFY2(!result, qPrintable(result.value_or(QString())));
    } else {
        QVERIFY2(result, qPrintable(log.joined()));
        QCOMPARE(*result, expected);
    }
    // An empty logged text skips the log check.
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(log.joined()));
}

void TestInjaRenderer::parseJson_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("logged");

    QTest::newRow("integer") << "2000" << QVariant(qint64(2000)) << "";
    // A number above the signed 64-bit range comes back unsigned rather than as a float.
    QTest::newRow("above signed range") << "18446744073709551615" << QVariant(quint64(18446744073709551615ull)) << "";
    QTest::newRow("bool") << "true" << QVariant(true) << "";
    QTest::newRow("float") << "2.5" << QVariant(2.5) << "";
    QTest::newRow("string") << "\"s\"" << QVariant(QStringLiteral("s")) << "";
    QTest::newRow("array") << "[1, \"a\"]" << QVariant(QVariantList{qint64(1), QStringLiteral("a")}) << "";
    QTest::newRow("object") << "{\"a\": {\"b\": 1}}"
                            << QVariant(QVariantMap{{QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), qint64(1)}}}})
                            << "";
    // Text that is not JSON comes back as the string itself, while the empty, blank and
    // unfinished-array rows fail with an invalid QVariant.
    QTest::newRow("plain text") << "Hello, world" << QVariant(QStringLiteral("Hello, world")) << "";
    QTest::newRow("empty") << "" << QVariant() << "Failed to parse json, details: ";
    QTest::newRow("spaces") << "   " << QVariant() << "Failed to parse json, details: ";
    QTest::newRow("unfinished array") << " [1," << QVariant() << "Failed to parse json, details: ";
    // JSON null also gives an invalid QVariant, but the logged message differs from a failed
    // parse.
    QTest::newRow("null") << "null" << QVariant() << "Failed to parse from json, details: ";
}

void TestInjaRenderer::parseJson()
{
    QFETCH(QString, text);
    QFETCH(QVariant, expected);
    QFETCH(QString, logged);
    MessageLog log;
    QCOMPARE(Engine()->parseJson(text), expected);
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(log.joined()));
}

void TestInjaRenderer::renderOverJsonText()
{
    MessageLog log;
    auto engine = Engine();
    const Variables variables = MakeVariables({{QStringLiteral("b"), QVariant()}, {QStringLiteral("c"), 3}});
    // The variables are a merge patch: null removes a member.
    QCOMPARE(engine->render(QStringLiteral("{{ a }}{{ c }}{{ exists(\"b\") }}"), QStringLiteral(R"({"a": 1, "b": 2})"),
                            variables),
             QStringLiteral("13false"));
    // Data that does not parse fails the render and logs a parse message.
    QVERIFY(!engine->render(QStringLiteral("{{ a }}"), QStringLiteral("{"), variables));
    QVERIFY(log.contains(QStringLiteral("Failed to parse json, details: ")));
    // A template that does not parse fails with a different message than bad data does.
    QVERIFY(!engine->render(QStringLiteral("{{ a "), QStringLiteral("{}"), variables));
    QVERIFY(log.contains(QStringLiteral("Failed to render: ")));
}

// Printing, copying and converting a value recurse once per level: JSON read
// from a reply or from rendered text is refused past 500 levels, by each
// reader, and a refused document fails the render rather than reading as
// "not JSON".
void TestInjaRenderer::jsonFromOutsideNestsAtMost500Deep_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");

    // arrays(3) gives [[[]]], three levels.
    const auto arrays = [](int depth) { return QString(depth, u'[') + QString(depth, u']'); };
    // objects(2) gives {"a":{}}; depth - 1 wrappers around {} make exactly depth levels.
    const auto objects = [](int depth) {
        return QStringLiteral("{\"a\":").repeated(depth - 1) + QStringLiteral("{}") + QString(depth - 1, u'}');
    };
    // Every reader accepts 500 levels and refuses 501.
    for (const char *reader : {"json_parse", "json_extract", "parseJson", "render data"}) {
        QTest::addRow("%s, arrays 500 deep", reader) << reader << arrays(500) << true;
        QTest::addRow("%s, arrays 501 deep", reader) << reader << arrays(501) << false;
    }
    QTest::newRow("json_parse, objects 500 deep") << "json_parse" << objects(500) << true;
    QTest::newRow("json_parse, objects 501 deep") << "json_parse" << objects(501) << false;
    // The shape that ended the program: Gemini's reply with an answer nested 100,000 deep.
    QTest::newRow("json_parse, reply 100,000 deep")
        << "json_parse"
        << QStringLiteral(R"({"candidates": [{"content": {"parts": [{"text": %1}]}}]})").arg(arrays(100'000)) << false;
}

void TestInjaRenderer::jsonFromOutsideNestsAtMost500Deep()
{
    QFETCH(QString, reader);
    QFETCH(QString, text);
    QFETCH(bool, taken);

    MessageLog log;
    const std::optional<QString> read = ReadJson(*Engine(), reader, text);
    QCOMPARE(read.has_value(), taken);
    // The json_ readers print the whole document compactly, and these inputs contain spaces only
    // in the reply row, so the printed length equals the input length minus its spaces.
    if (read && reader.startsWith(u"json_"))
        QCOMPARE(read->size(), text.size() - text.count(u' '));
    if (!taken) {
        const QString refusal = QStringLiteral("JSON nested deeper than 500 levels");
        // The json_ readers prefix the refusal with their own name, while parseJson and render
        // data log it bare.
        QVERIFY2(log.contains(reader.startsWith(u"json_") ? reader + QStringLiteral(": ") + refusal : refusal),
                 qPrintable(log.joined()));
    }
}

// A reply that is not JSON may repeat the request, secrets and all, and a
// pasted key may be cut short: the parser's error keeps where it failed and
// quotes nothing of the text, whoever reads it.
void TestInjaRenderer::parseErrorsQuoteNoPieceOfTheText_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("where");

    // Each row holds a text that fails to parse, the part that must never reach the log, and the
    // position text the message must keep.
    const struct
    {
        const char *name;
        QString text;
        QString secret;
        QString where;
    } texts[] = {
        {"a reply repeating the request",
         QStringLiteral("{\"ok\": true,\n \"echo\": \"POST /botBOTtok9Qx7Lm2Pz/send/2000/n12345678901234567891?q=hi"),
         QStringLiteral("POST /botBOTtok9Qx7Lm2Pz/send/2000/n12345678901234567891?q=hi"), QStringLiteral("at line 2, column 72")},
        {"a pasted key cut short", QStringLiteral(R"({"type": "service_account", "private_key": "SAprivKEY9911abc)"),
         QStringLiteral("SAprivKEY9911abc"), QStringLiteral("at line 1, column 61")},
        {"a bad escape inside a secret", QStringLiteral(R"({"k": "SAprivKEY99\q11abc"})"),
         QStringLiteral("SAprivKEY99"), QStringLiteral("at line 1, column 20")},
        {"a number past every float", QStringLiteral(R"({"n": 12345678901234567890e400})"),
         QStringLiteral("12345678901234567890e400"), QStringLiteral("number overflow at byte 30")},
    };
    // Four readers times four texts gives sixteen rows.
    for (const char *reader : {"json_parse", "json_extract", "parseJson", "render data"}) {
        for (const auto &t : texts)
            QTest::addRow("%s, %s", reader, t.name) << reader << t.text << t.secret << t.where;
    }
}

void TestInjaRenderer::parseErrorsQuoteNoPieceOfTheText()
{
    QFETCH(QString, reader);
    QFETCH(QString, text);
    QFETCH(QString, secret);
    QFETCH(QString, where);

    MessageLog log;
    // The result is ignored; only the log is checked.
    ReadJson(*Engine(), reader, text);
    QVERIFY2(log.contains(where), qPrintable(log.joined()));
    // No run of eight characters from the secret may appear anywhere in the log.
    QVERIFY2(!HoldsPieceOf(log.joined(), secret), qPrintable(log.joined()));
}

// What a template makes is no safer than what it reads: a value stored into
// itself under 90 levels at each pass nested some 8,600 deep within the budget
// of built values, and copying it overflowed the stack. A value stored or
// copied deeper than 500 levels is refused; what is within renders.
void TestInjaRenderer::deepestBuiltValueRenders()
{
    // Each pass wraps x in 90 more levels of brackets around its previous value.
    const QString levels = QString(90, u'[') + QStringLiteral("x") + QString(90, u']');
    const QString templ = QStringLiteral("{% set x = 1 %}{% for i in range(%1) %}{% set x = %2 %}{% endfor %}{{ x }}");
    MessageLog log;
    auto engine = Engine();
    // 450 levels are within the bound, 540 are not.
    const std::optional<QByteArray> text = engine->renderJson(templ.arg(5).arg(levels), nlohmann::json::object());
    QVERIFY2(text, qPrintable(log.joined()));
    QCOMPARE(text->size(), 2 * 450 + 1);
    // A sixth pass reaches 540 levels and fails the render.
    QVERIFY(!engine->renderJson(templ.arg(6).arg(levels), nlohmann::json::object()));
    QVERIFY2(log.contains(QStringLiteral("value nesting limit of 500 levels exceeded by 'set x'")),
             qPrintable(log.joined()));
}

void TestInjaRenderer::conversions()
{
    const QVariantMap map{{QStringLiteral("list"), QStringList{QStringLiteral("a")}},
                          {QStringLiteral("hash"), QVariantHash{{QStringLiteral("k"), true}}},
                          {QStringLiteral("bytes"), QByteArray("ab")},
                          {QStringLiteral("none"), QVariant()},
                          {QStringLiteral("big"), quint64(1) << 63}};
    const nlohmann::json json = VariantToJson(map);
    // Bytes become null, the QStringList becomes an array, and 2^63 stays an unsigned integer; the
    // keys come out sorted.
    QCOMPARE(QString::fromStdString(json.dump()),
             QStringLiteral(R"({"big":9223372036854775808,"bytes":null,"hash":{"k":true},"list":["a"],"none":null})"));
    const QVariant back = JsonToVariant(json);
    // Converting back restores the unsigned value and turns the QStringList into a QVariantList.
    QCOMPARE(back.toMap().value(QStringLiteral("big")), QVariant(quint64(1) << 63));
    QCOMPARE(back.toMap().value(QStringLiteral("list")), QVariant(QVariantList{QStringLiteral("a")}));
}

void TestInjaRenderer::jsonEscapeMatchesJsonText()
{
    // Holds every control character from 0 to 0x1f, plus DEL and non-ASCII text, so json_escape is
    // compared with nlohmann::json on each of them.
    QString text = QStringLiteral("\"q\" \\ é ✓ \b\f\n\r\t\x7f");
    for (char16_t c = 0; c < 0x20; ++c)
        text.append(QChar(c));
    const std::string expected = nlohmann::json(text.toStdString()).dump();
    const std::optional<QString> rendered =
        Engine()->render(QStringLiteral("{{ json_escape(V) }}"), MakeVariables({{QStringLiteral("V"), text}}));
    QCOMPARE(rendered, QString::fromStdString(expected));
    // Parsing the escaped output back must give the original text.
    QCOMPARE(nlohmann::json::parse(rendered->toStdString()).get<std::string>(), text.toStdString());
}

void TestInjaRenderer::jsonEscapeAtEveryPosition()
{
    // Plain runs are copied in blocks: an escape at any place of a block, and
    // several in a row, read as the JSON library writes them.
    auto engine = Engine();
    const QString templ = QStringLiteral("{{ json_escape(V) }}");
    // Lengths on either side of 16 and 64 put the special text at the start, middle and end of a
    // block and across block edges.
    for (int length : {0, 1, 15, 16, 17, 63, 64, 65, 80, 130}) {
        for (const char *special : {"\"", "\\", "\n", "\x01", "\x1f", "\"\\\t"}) {
            for (int at = 0; at <= length; ++at) {
                // Plain characters, one of two bytes among them, the special one at `at`.
                std::string text;
                // The loop runs to length inclusive, so at == length puts the special text after
                // the last plain character.
                for (int i = 0; i <= length; ++i) {
                    if (i == at)
                        text += special;
                    if (i < length)
                        text += i % 9 == 8 ? "\xc3\xa9" : std::string(1, "Az09+/ \x7f."[i % 9]);
                }
                const nlohmann::json variables = {{"V", text}};
                const std::optional<QByteArray> rendered = engine->renderJson(templ, variables);
                QVERIFY(rendered);
                // The expected output is nlohmann::json's own serialization of the same string.
                QCOMPARE(rendered->toStdString(), variables["V"].dump());
            }
        }
    }
}

void TestInjaRenderer::largeAttachmentsRender()
{
    // A request with attachments of 64 MiB stays within the render limits
    // (one attachment sent twice, to spare the test's memory).
    const std::string data(size_t(64) << 20, 'A');
    const nlohmann::json variables = {{"Files", {{{"Type", "image/png"}, {"Data", data}}}}};
    const QString templ = QStringLiteral(
        R"([{% for i in range(2) %}{% for f in Files %}{{ concat("data:", f.Type, ";base64,", f.Data) | json_escape }}{% endfor %}{% if not loop.is_last %},{% endif %}{% endfor %}])");
    const std::string item = "\"data:image/png;base64," + data + "\"";
    // The third argument is set to exactly the expected length: two items plus the two brackets
    // and the comma.
    const std::optional<QByteArray> body = Engine()->renderJson(templ, variables, 2 * item.size() + 3);
    QVERIFY(body);
    QCOMPARE(size_t(body->size()), 2 * item.size() + 3);
    QVERIFY(body->startsWith("[\"data:image/png;base64,AAAA"));
    QVERIFY(body->endsWith("AAAA\"]"));
}

void TestInjaRenderer::largeReplyRenders()
{
    // The built-in reply selector parses the whole reply and copies the answer
    // out of it; what it builds stays within the render limits for a reply of
    // 64 MiB, the most the controller takes.
    const std::string head = R"({"candidates":[{"content":{"parts":[{"text":")";
    const std::string tail = R"("}],"role":"model"}}]})";
    std::string body = head;
    // resize fills the answer with 'a', so the whole body is exactly 64 MiB once the tail is
    // appended.
    body.resize((size_t(64) << 20) - tail.size(), 'a');
    body += tail;
    // The answer's length is whatever lies between the head and the tail.
    const size_t answer = body.size() - head.size() - tail.size();
    const nlohmann::json variables = {{"ServiceReply", {{"Body", std::move(body)}}}};
    const QString selector =
        QStringLiteral(R"({{ get(json_parse(ServiceReply.Body), "candidates.0.content.parts.0.text") }})");
    MessageLog log;
    const std::optional<QByteArray> text = Engine()->renderJson(selector, variables);
    QVERIFY2(text, qPrintable(log.joined()));
    // The selector prints the answer without quotes, so its length must equal the count of 'a'
    // characters.
    QCOMPARE(size_t(text->size()), answer);
}

void TestInjaRenderer::logFunctionsWriteRecords()
{
    RecordSink sink;
    LogManager &manager = LogManager::instance();
    QVERIFY(manager.addComponent(&sink));
    LogManager::Settings settings;
    // Synchronous logging delivers records before the checks run, and the Qt message handler is
    // left alone.
    settings.async = false;
    settings.installQtMessageHandler = false;
    QVERIFY(manager.initialize(settings));
    sink.records.clear(); // records of earlier tests waited for initialize

    const QString templ = QStringLiteral(R"({{ log("info", "one") }}{{ log_trace("two") }}{{ log_fatal("three") }})");
    // The log functions print nothing, so the render yields an empty string rather than failing.
    QCOMPARE(Engine()->render(templ, {}), QString());
    QCOMPARE(sink.records.size(), 3);
    const QList<std::pair<LogLevel, QString>> expected{
        {LogLevel_Info, QStringLiteral("one")}, {LogLevel_Trace, QStringLiteral("two")}, {LogLevel_Fatal, QStringLiteral("three")}};
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(sink.records[i].level, expected[i].first);
        QCOMPARE(sink.records[i].message, expected[i].second);
        // Each record names the renderer's source file, not the template.
        QVERIFY(sink.records[i].file.contains(u"core/config/inja_renderer"));
    }
    // Shuts the manager down before the sink on the stack goes out of scope.
    manager.shutdown();
}

void TestInjaRenderer::cloneRendersAlike()
{
    auto engine = Engine();
    const Variables variables = MakeVariables({{QStringLiteral("x"), QStringLiteral("{\"a\": [1, 2]}")}});
    const QString templ = QStringLiteral(R"({{ concat(json_extract(x, "a.1"), "!") }})");
    // The copy is made before any render and must give the same output as the original.
    const auto copy = engine->clone();
    QCOMPARE(copy->render(templ, variables), engine->render(templ, variables));
    // json_extract picks element 1 of "a", which is 2, and concat appends "!".
    QCOMPARE(copy->render(templ, variables), QStringLiteral("2!"));
}

// A template is parsed on its first render and kept: later renders see new data, hold the
// render limits, and a text that does not parse fails at each render with the same message.
void TestInjaRenderer::keptTemplatesRenderAsNew()
{
    auto engine = Engine();
    const QString loop = QStringLiteral("{{ length(range(N)) }}");
    const auto withN = [](qlonglong n) { return MakeVariables({{QStringLiteral("N"), n}}); };
    // The same template text with a new N gives a new result, so keeping a template does not keep
    // its output.
    QCOMPARE(engine->render(loop, withN(3)), QStringLiteral("3"));
    QCOMPARE(engine->render(loop, withN(5)), QStringLiteral("5"));
    {
        MessageLog log;
        // The list size limit still holds for a kept template.
        QVERIFY(!engine->render(loop, withN(100000000)));
        QVERIFY2(log.contains(QStringLiteral("list size limit")), qPrintable(log.joined()));
    }
    const QString broken = QStringLiteral("{{ unknown_function(1) }}");
    QStringList messages;
    // The broken template is rendered twice, and both failures must log the same text.
    for (int i = 0; i < 2; ++i) {
        MessageLog log;
        QVERIFY(!engine->render(broken, withN(1)));
        messages.append(log.joined());
    }
    QVERIFY(messages.front().contains(QStringLiteral("Inja rendering failed:")));
    QCOMPARE(messages.back(), messages.front());
    // After the failures the engine still renders the good template with fresh data.
    QCOMPARE(engine->render(loop, withN(2)), QStringLiteral("2"));
}

QTEST_GUILESS_MAIN(TestInjaRenderer)
#include "tst_inja_renderer.moc"
