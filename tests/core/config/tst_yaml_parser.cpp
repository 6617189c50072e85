/*
 * Exercises YamlParser's stages: load, preprocess (which resolves extends against the templates
 * section) and extractRoot (which decodes into Root), plus the standalone parse. Helper functions
 * build YAML texts that each stress one behaviour: long chains, fan-outs, doubling trees, aliases
 * and deep nesting. Results are rendered as ordered flow text, or as a SHA-1 digest, so expected
 * values can be written inline. Most tests call load, then preprocess, then extractRoot in that
 * order. They check both return values and the messages a MessageLog collects. Several also check
 * that a refused call leaves parser.text() as it was.
 */
#include "core/config/yaml_parser.h"
#include "core/log/secrets/log_secrets.h"
#include "tests/support/fake_config_parts.h"
#include "tests/support/message_log.h"

#include <QCryptographicHash>
#include <QTest>

#include <yaml-cpp/yaml.h>

using namespace ServiceConfig;

namespace {

// A flow form that keeps key order, so merged documents compare as text.
QString Flow(const YAML::Node &node)
{
    // The function recurses over the node. Map entries come out in the order yaml-cpp iterates
    // them, so the expected strings below pin the merged key order.
    switch (node.Type()) {
    case YAML::NodeType::Scalar:
        // Scalars are not quoted, and a newline becomes a literal backslash-n so each result stays
        // on one line. So a header scalar "A: 1" plus a newline renders as A: 1\n inside the map,
        // as in the first inheritance row.
        return QString::fromStdString(node.Scalar()).replace(u'\n', QStringLiteral("\\n"));
    case YAML::NodeType::Sequence: {
        QStringList items;
        for (const YAML::Node &item : node)
            items.append(Flow(item));
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    case YAML::NodeType::Map: {
        QStringList items;
        for (auto it = node.begin(); it != node.end(); ++it)
            items.append(Flow(it->first) + QStringLiteral(": ") + Flow(it->second));
        return u'{' + items.join(QStringLiteral(", ")) + u'}';
    }
    // Null renders as ~. The default case covers any other node type, such as a Undefined node,
    // and renders it as ?.
    case YAML::NodeType::Null:
        return QStringLiteral("~");
    default:
        return QStringLiteral("?");
    }
}

QString Preprocessed(const QString &text)
{
    YamlParser parser;
    // The || short-circuits, so preprocess runs only after a successful load. Either failure
    // yields the same marker, which lets a data row expect a refusal.
    if (!parser.load(text) || !parser.preprocess())
        return QStringLiteral("<failed>");
    // The preprocessed text is read back with yaml-cpp, so the comparison depends on the resulting
    // structure and not on how the parser lays its text out.
    YAML::Node document = YAML::Load(parser.text().toStdString());
    // Templates are read only while preprocessing; leave them out of the comparison.
    document.remove("templates");
    return Flow(document);
}

// The whole preprocessed document, templates included, as one digest.
QByteArray PreprocessedDigest(const QString &text)
{
    YamlParser parser;
    if (!parser.load(text) || !parser.preprocess())
        return QByteArrayLiteral("<failed>");
    // Unlike Preprocessed, this keeps the templates section, so a change in how the templates
    // themselves are rewritten also changes the digest. SHA-1 only condenses a long flow string to
    // a short table value.
    const QString flow = Flow(YAML::Load(parser.text().toStdString()));
    return QCryptographicHash::hash(flow.toUtf8(), QCryptographicHash::Sha1).toHex();
}

// Each template extends the one before it, adds a key, a header line and a
// request, and renames the first request.
QString Chain(int length)
{
    // T0 holds method, headers and one request r0. The loop adds T1 up to T(length-1), so
    // Chain(30) builds T0..T29.
    QString text = QStringLiteral("templates:\n  T0: {method: POST, headers: \"A: 1\", requests: [{name: r0, m: x}]}\n");
    for (int i = 1; i < length; ++i)
        text += QStringLiteral("  T%1: {extends: T%2, k%1: v, headers: ++append++x, inner: {extends: T0, n%1: w},"
                               " requests: [{name: r0, m%1: y}, {name: r%1, extends: T0}]}\n")
                    .arg(i)
                    .arg(i - 1);
    // The service extends the last template, T29 for Chain(30). It then merges its own keys into
    // r1, which T1 added, and adds q, which extends T2. So q is resolved against a mid-chain
    // template while the service is resolved against the top.
    return text + QStringLiteral("serviceProviders:\n- name: P\n  services:\n  - name: S\n    extends: T%1\n"
                                 "    requests: [{name: r1, extra: 1}, {name: q, extends: T2}]\n")
                      .arg(length - 1);
}

// Runs all three stages and returns std::nullopt when load or preprocess fails. Otherwise it
// returns whatever extractRoot gives, which is itself empty when decoding is refused.
std::optional<Root> Decode(const QString &text)
{
    YamlParser parser;
    if (!parser.load(text) || !parser.preprocess())
        return std::nullopt;
    return parser.extractRoot();
}

// These are the keys a request needs besides its name and body for decoding to keep it (see
// decodingErrors). They are indented eight spaces so they sit under the "- name: R" line that
// OneRequest writes.
const char kRequestTail[] = "method: POST\n        useProxies: 'false'\n        ignoreSslErrors: 'false'\n"
                            "        display: {request: {selector: s}, reply: {selector: r}}\n";

QString OneRequest(const QString &request)
{
    // Places the caller's lines under provider P, service S and a request named R. Callers pass
    // lines indented eight spaces and ending in a newline, so further keys can follow, as
    // duplicatesKeepTheFirst does with proxies.
    return QStringLiteral("serviceProviders:\n- name: P\n  services:\n  - name: S\n    baseUrl: base\n"
                          "    requests:\n      - name: R\n")
        + request;
}

} // namespace

// QtTest runs these private slots in the order they are declared. That order differs from the
// order of the definitions below; preprocessedDocumentsUnchanged, for example, runs after
// longChainLoads.
class TestYamlParser : public QObject
{
    Q_OBJECT

private slots:
    void inheritance_data();
    void inheritance();
    void cyclesFailWithoutChangingTheParser_data();
    void cyclesFailWithoutChangingTheParser();
    void templatesResolveOnce();
    void preprocessedDocumentsUnchanged_data();
    void overgrownInheritanceIsRefused_data();
    void overgrownInheritanceIsRefused();
    void overgrownDecodingIsRefused_data();
    void overgrownDecodingIsRefused();
    void deepNestingIsRefused_data();
    void deepNestingIsRefused();
    void endlessKeyFileIsReadWithinBounds();
    void longChainLoads_data();
    void longChainLoads();
    void preprocessedDocumentsUnchanged();
    void cancellationStopsTheWalk_data();
    void cancellationStopsTheWalk();
    void documentKinds();
    void failedLoadKeepsPreviousText();
    void decodingErrors_data();
    void decodingErrors();
    void decodedDefaults();
    void duplicatesKeepTheFirst();
    void wrongKindFailsByException_data();
    void wrongKindFailsByException();
    void parse_data();
    void parse();
    void parseFailures_data();
    void parseFailures();
};

void TestYamlParser::inheritance_data()
{
    QTest::addColumn<QString>("yaml");
    QTest::addColumn<QString>("expected");

    // The template's value ends in a newline and the heir's value is the marker followed by a
    // newline. The marker is dropped and the rest appended, so "A: 1\n" plus "\nB: 2\n" gives the
    // doubled newline in the expected text.
    QTest::newRow("append to block scalar")
        << "templates: {T: {headers: \"A: 1\\n\"}}\nx: {extends: T, headers: \"++append++\\nB: 2\\n\"}"
        << "{x: {headers: A: 1\\n\\nB: 2\\n, extends: T}}";
    // ++prepend++ puts the heir's text before the base's: "new-" + "base" gives "new-base".
    QTest::newRow("prepend") << "templates: {T: {h: base}}\nx: {extends: T, h: ++prepend++new-}"
                             << "{x: {h: new-base, extends: T}}";
    // A marker with nothing after it appends an empty string, so the base value comes through
    // unchanged.
    QTest::newRow("marker alone keeps base") << "templates: {T: {h: base}}\nx: {extends: T, h: ++append++}"
                                             << "{x: {h: base, extends: T}}";
    // The marker counts only at the very start of the value. With a leading blank, the whole
    // string is ordinary text and replaces the base, marker included.
    QTest::newRow("blank before marker replaces") << "templates: {T: {h: base}}\nx: {extends: T, h: ' ++append++x'}"
                                                  << "{x: {h:  ++append++x, extends: T}}";
    // Merged maps keep the base's keys in the base's order, carrying the heir's values where it
    // has them (method becomes M). The heir's remaining keys follow in the heir's own order,
    // extends among them.
    QTest::newRow("key order: base keys, then the map's own")
        << "templates: {T: {headers: h, method: m}}\nx: {body: b, extends: T, method: M, display: d}"
        << "{x: {headers: h, method: M, body: b, extends: T, display: d}}";
    // An explicit null is a value like any other: it overrides the base instead of falling back to
    // it.
    QTest::newRow("null replaces") << "templates: {T: {h: base}}\nx: {extends: T, h: ~}" << "{x: {h: ~, extends: T}}";
    // An extends that names no template is no error. The map is left as written, extends key
    // included.
    QTest::newRow("unknown base stands as written") << "x: {extends: Nope, a: 1}" << "{x: {extends: Nope, a: 1}}";
    // Resolving B first gives {a: 1, h: xy, extends: A, b: 2}. x keeps that key order, puts B in
    // place of A under extends, and appends z to h, giving xyz.
    QTest::newRow("chained templates")
        << "templates: {A: {a: 1, h: x}, B: {extends: A, b: 2, h: ++append++y}}\nx: {extends: B, h: ++append++z}"
        << "{x: {a: 1, h: xyz, extends: B, b: 2}}";
    // List elements that are maps with a name merge into the base element with the same name, so a
    // gains y after x. Others are appended after all the base's elements, in the heir's order: c,
    // then the nameless {z: 3}.
    QTest::newRow("named elements merge, others append")
        << "templates: {T: {requests: [{name: a, x: 1}, {name: b}]}}\n"
           "x: {extends: T, requests: [{name: a, y: 2}, {name: c}, {z: 3}]}"
        << "{x: {requests: [{name: a, x: 1, y: 2}, {name: b}, {name: c}, {z: 3}], extends: T}}";
    // Only map elements with a name can match. The scalar b is appended at the end, while the
    // named map n merges in place at index 1.
    QTest::newRow("elements that are no maps never match")
        << "templates: {T: {r: [a, {name: n}]}}\nx: {extends: T, r: [b, {name: n, k: v}]}"
        << "{x: {r: [a, {name: n, k: v}, b], extends: T}}";
    // The first n is new and is appended. The second n then finds that appended element and merges
    // into it, so a name repeated within the heir's list yields one element.
    QTest::newRow("repeated new name: appended, then merged")
        << "templates: {T: {r: []}}\nx: {extends: T, r: [{name: n, a: 1}, {name: n, b: 2}]}"
        << "{x: {r: [{name: n, a: 1, b: 2}], extends: T}}";
    // S has no requests key, so x's list is taken as written. Its element's own extends R stays
    // unresolved and gains no m: POST.
    QTest::newRow("own elements of a template without the list are taken as written")
        << "templates: {R: {m: POST}, S: {baseUrl: u}}\nx: {extends: S, requests: [{name: a, extends: R}]}"
        << "{x: {baseUrl: u, extends: S, requests: [{name: a, extends: R}]}}";
    // a merges into S's element a: name from the base, then m and extends from the element as
    // resolved against R. b is new and resolved against R alone, so R's key m comes before name.
    QTest::newRow("own elements merged into the template's list are resolved")
        << "templates: {R: {m: POST}, S: {requests: [{name: a}]}}\n"
           "x: {extends: S, requests: [{name: a, extends: R}, {name: b, extends: R}]}"
        << "{x: {requests: [{name: a, m: POST, extends: R}, {m: POST, name: b, extends: R}], extends: S}}";
    // extends is resolved wherever it appears, inside list elements and nested maps too, not only
    // under top-level keys.
    QTest::newRow("nested maps and sequences resolve")
        << "templates: {R: {m: POST}}\nlist: [{name: a, extends: R}]\nmap: {inner: {extends: R, k: v}}"
        << "{list: [{m: POST, name: a, extends: R}], map: {inner: {m: POST, extends: R, k: v}}}";
    // One template can serve several heirs, and each gets its own copy of the resolved keys.
    QTest::newRow("a template may be used many times")
        << "templates: {R: {m: POST}}\na: {extends: R}\nb: {extends: R}"
        << "{a: {m: POST, extends: R}, b: {m: POST, extends: R}}";
}

void TestYamlParser::inheritance()
{
    QFETCH(QString, yaml);
    QFETCH(QString, expected);
    QCOMPARE(Preprocessed(yaml), expected);
}

void TestYamlParser::cyclesFailWithoutChangingTheParser_data()
{
    QTest::addColumn<QString>("yaml");
    QTest::newRow("self") << "templates: {A: {extends: A}}\nx: {extends: A}";
    QTest::newRow("mutual") << "templates: {A: {extends: B}, B: {extends: A}}\nx: {extends: A}";
    // The map inside A extends A, so resolving A needs A before it is finished. This is a cycle
    // even though no template names itself directly in its own extends.
    QTest::newRow("from a descendant") << "templates: {A: {inner: {extends: A}}}\nx: {extends: A}";
}

void TestYamlParser::cyclesFailWithoutChangingTheParser()
{
    QFETCH(QString, yaml);
    MessageLog log;
    YamlParser parser;
    QVERIFY(parser.load(yaml));
    QVERIFY(!parser.preprocess());
    QVERIFY(log.contains(QStringLiteral("Failed to preprocess")));
    // After the refusal, text() must still equal the loaded text, so a failed preprocess leaves no
    // partial expansion behind.
    QCOMPARE(parser.text(), yaml);
}

// Each template names the one below it twice, 40 levels deep: expanding every
// use would take 2^40 steps.
QString FanOut(int levels)
{
    // T0 holds h: a. Each Ti has maps l and r, both extending T(i-1), and l also appends l to h. x
    // extends the top template.
    QString text = QStringLiteral("templates:\n  T0: {h: a}\n");
    for (int i = 1; i <= levels; ++i)
        text += QStringLiteral("  T%1: {l: {extends: T%2, h: ++append++l}, r: {extends: T%2}}\n").arg(i).arg(i - 1);
    return text + QStringLiteral("x: {extends: T%1}\n").arg(levels);
}

void TestYamlParser::templatesResolveOnce()
{
    YamlParser parser;
    QVERIFY(parser.load(FanOut(40)));
    QVERIFY(parser.preprocess());
    // Down the left side to the bottom template's first use, read through the
    // aliases the shared results are written with.
    YAML::Node node = YAML::Load(parser.text().toStdString())["x"];
    // reset rebinds the handle; yaml-cpp's operator= on a Node would write into the node it refers
    // to. After 40 steps the node is T1's l map, which extends T0 {h: a} and appends l, so "a" +
    // "l" gives "al".
    for (int i = 0; i < 40; ++i)
        node.reset(node["l"]);
    QCOMPARE(QString::fromStdString(node["h"].as<std::string>()), QStringLiteral("al"));
}

// Digests of what these configurations preprocessed into before template
// chains were resolved without copying every ancestor into every heir.
void TestYamlParser::preprocessedDocumentsUnchanged_data()
{
    // The digest covers the templates section as well (see PreprocessedDigest), so changes to how
    // templates themselves are rewritten show here too.
    QTest::addColumn<QString>("yaml");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("chain of 30") << Chain(30) << QByteArray("05a5393e46bcd0fa4123c812ba4db116a9aa4021");
    QTest::newRow("fan-out of 6") << FanOut(6) << QByteArray("819ba6c5518e559a8fd6844a5183c098bfd911e5");
    // Keys appear twice within the same map in A, in A's nested b, and in B. The digest fixes
    // which of the two occurrences merging carries forward, and how markers in x apply to it.
    QTest::newRow("keys written twice")
        << "templates: {A: {a: 1, a: 2, b: {c: 1, c: 2}}, B: {extends: A, a: 3, b: {c: 4, d: 5}, e: 6, e: 7}}\n"
           "x: {extends: B, a: ++append++z, b: {c: ++prepend++y}}"
        << QByteArray("597a0527b93716c1493e642b2de80379f77b5da7");
    // Each key changes kind on the way down. m goes from map to list and then gets an append
    // marker, s from list to map, t from scalar to null, and n from null to map, which x then
    // merges into.
    QTest::newRow("kinds replace each other")
        << "templates: {A: {m: {x: 1}, s: [1], t: t, n: ~}, B: {extends: A, m: [2], s: {y: 2}, t: ~, n: {z: 1}}}\n"
           "x: {extends: B, m: ++append++q, n: {w: 1}}"
        << QByteArray("dc7b47fb9c16a5479a2b5bf578962d7927ec2f44");
    // An extends at the top level makes the whole document an heir of A. A itself holds a nested
    // map and a named list element that extend B, and the document's own l merges into A's named
    // element n.
    QTest::newRow("document extends")
        << "templates: {A: {a: 1, s: {extends: B}, l: [{name: n, extends: B}]}, B: {b: 1}}\nextends: A\nb: 2\n"
           "l: [{name: n, c: 3}]"
        << QByteArray("ea0458c692a19a5109bd24fe00c720eb0b4be6ec");
    // The document extends A, and A holds a templates section of its own whose Z extends A. This
    // row expects the failure marker.
    QTest::newRow("cycle through a template's own section")
        << "templates: {A: {a: 1, templates: {Z: {extends: A}}}}\nextends: A\nb: 2" << QByteArray("<failed>");
    // The templates section itself carries an extends key beside the templates Q and R.
    QTest::newRow("templates section with extends")
        << "templates: {extends: Q, Q: {a: 1}, R: {extends: Q, b: 2}}\nx: {extends: R}" << QByteArray("4e0491d3fb8b537d222e4a4f447a85657498ccc6");
}

void TestYamlParser::preprocessedDocumentsUnchanged()
{
    QFETCH(QString, yaml);
    QFETCH(QByteArray, digest);
    QCOMPARE(PreprocessedDigest(yaml), digest);
}

// Each template extends the one below it and holds two requests that extend it
// too: the resolved document doubles at every level.
QString Doubling(int levels)
{
    // T0 holds h and two complete requests, a and b. Each Ti extends T(i-1), and its a and b also
    // extend T(i-1), merging into the a and b that T(i-1) already holds.
    QString text = QStringLiteral("templates:\n  T0: {h: x, requests: [{name: a, m: POST}, {name: b, m: GET}]}\n");
    for (int i = 1; i <= levels; ++i)
        text += QStringLiteral("  T%1: {extends: T%2, requests: [{name: a, extends: T%2}, {name: b, extends: T%2}]}\n")
                    .arg(i)
                    .arg(i - 1);
    // S extends the top template, so resolving the service builds the whole tree.
    return text + QStringLiteral("serviceProviders:\n- name: P\n  services:\n  - name: S\n    extends: T%1\n").arg(levels);
}

// Comment lines at the end of a text: they make a file long, not its work.
QString Padded(QString text, qsizetype padding)
{
    // Each comment line is 2 + 77 + 1 = 80 characters. Lines are added until at least `padding`
    // characters are appended, so 10 * 1024 = 10240 adds exactly 128 lines.
    const QString line = QStringLiteral("# ") + QString(77, u'-') + u'\n';
    for (qsizetype added = 0; added < padding; added += line.size())
        text += line;
    return text;
}

// A text of `size` bytes that each template of a chain appends a letter to:
// few nodes, but every template holds a copy.
QString AppendChain(qsizetype size, int length)
{
    // T0's h is `size` letters a. Each Ti appends one x, so Ti's h is size + i long. Across 5000
    // templates of a 65536-letter text, that is roughly 65536 * 5000, about 328 million
    // characters.
    QString text = QStringLiteral("templates:\n  T0: {h: %1}\n").arg(QString(size, u'a'));
    for (int i = 1; i < length; ++i)
        text += QStringLiteral("  T%1: {extends: T%2, h: ++append++x}\n").arg(i).arg(i - 1);
    return text + QStringLiteral("x: {extends: T%1}\n").arg(length - 1);
}

// What inheritance may build is one amount for every file: a long file, or
// one padded with comments, may not build more than a short one.
void TestYamlParser::overgrownInheritanceIsRefused_data()
{
    QTest::addColumn<QString>("yaml");
    // Both rows with Doubling(10) are expected to fail in the same way, whatever the file's size.
    QTest::newRow("fan-out of 10 levels, 1 KB") << Doubling(10);
    QTest::newRow("the same padded with 10 KB of comment lines") << Padded(Doubling(10), 10 * 1024);
    // This is the same failure reached through text length instead of node count. The expected
    // message still speaks of nodes.
    QTest::newRow("64 KB text appended to by 5000 templates") << AppendChain(64 * 1024, 5000);
}

void TestYamlParser::overgrownInheritanceIsRefused()
{
    QFETCH(QString, yaml);
    MessageLog log;
    YamlParser parser;
    QVERIFY(parser.load(yaml));
    QVERIFY(!parser.preprocess());
    const QStringList lines = log.lines();
    // Exactly one line: the refusal is reported once, not once per template or level it passes
    // through.
    QCOMPARE(lines.size(), 1);
    // Only the opening "T of the template's name is checked. Which template crosses the limit
    // depends on the row.
    QVERIFY2(lines.first().startsWith(QStringLiteral("Failed to preprocess: resolving template \"T")), qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(QStringLiteral(" builds more than 2000000 nodes, the most a configuration may build")),
             qPrintable(lines.first()));
    // The refused preprocess leaves the loaded text as it was.
    QCOMPARE(parser.text(), yaml);
    // Three levels are well within the limit, and so is a text appended to a hundred times.
    QVERIFY(parser.load(Doubling(3)));
    QVERIFY(parser.preprocess());
    // The same parser is reused after a refusal. load replaces the text and preprocess succeeds,
    // so a refusal does not block later work.
    QVERIFY(parser.load(AppendChain(64 * 1024, 100)));
    QVERIFY(parser.preprocess());
}

// Every provider, service and request named apart, each extending a template
// that holds the list below it: `count`³ requests, few nodes built.
QString NamedApart(int count)
{
    // Builds a flow list of `count` maps named prefix0 to prefix(count-1), each extending `base`.
    const auto named = [count](const char *prefix, const char *base) {
        QStringList items;
        for (int i = 0; i < count; ++i)
            items.append(QStringLiteral("{name: %1%2, extends: %3}")
                             .arg(QLatin1String(prefix))
                             .arg(i)
                             .arg(QLatin1String(base)));
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    };
    // Each provider extends P, whose services extend S, whose requests extend R. R is a complete
    // request, so decoding keeps each one. NamedApart(100) gives 100 * 100 * 100 = 1,000,000
    // requests, while preprocess succeeds (the test checks it) and decoding is refused.
    return QStringLiteral("templates:\n  R: {body: b, method: POST, useProxies: 'false', ignoreSslErrors: 'false', "
                          "display: {request: {selector: s}, reply: {selector: r}}}\n"
                          "  S: {requests: %1}\n  P: {services: %2}\nserviceProviders: %3\n")
        .arg(named("r", "R"), named("s", "S"), named("p", "P"));
}

// `count` globals that all name one text of `size` bytes.
QString AliasedText(int count, qsizetype size)
{
    // defs anchors one scalar of `size` letters and each global is an alias of it.
    // AliasedText(2000, 64 * 1024) writes the scalar once but stands for 2000 * 65536 =
    // 131,072,000 letters.
    QString text = QStringLiteral("defs: &t '%1'\nglobals:\n").arg(QString(size, u'a'));
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("  G%1: *t\n").arg(i);
    return text;
}

// What decoding visits is one amount for every file too: aliases make a walk
// of the document far longer than the document.
// A service of `count` requests, each without a body.
QString RequestsWithoutBody(int count)
{
    // Each request has only a name and a method, so decoding reports each one for its missing body
    // (see decodingErrors) and drops it.
    QString text = QStringLiteral("serviceProviders:\n- name: P\n  services:\n  - name: S\n    requests:\n");
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("    - {name: R%1, method: POST}\n").arg(i);
    return text;
}

void TestYamlParser::overgrownDecodingIsRefused_data()
{
    QTest::addColumn<QString>("yaml");
    // The start of the location the final message must name.
    QTest::addColumn<QString>("where");
    // The message speaks of the rejected entries the log reports, else of nodes;
    // and of aliases.
    QTest::addColumn<bool>("rejections");
    QTest::addColumn<bool>("aliases");
    // The most per-entry messages allowed before the final refusal line; 0 means that line stands
    // alone.
    QTest::addColumn<int>("mostRejections");
    QTest::newRow("providers, services and requests aliased 100 times each")
        << AliasedServiceConfigText(100) << "provider \"P\" > service \"S\"" << false << true << 0;
    QTest::newRow("the same named apart by templates") << NamedApart(100) << "provider \"p" << false << true << 0;
    QTest::newRow("a long text named by many globals")
        << AliasedText(2000, 64 * 1024) << "global \"G" << false << true << 0;
    // Alone, inheritance builds about 700,000 nodes here and decoding visits
    // about 1,700,000: the limit holds for the two together.
    QTest::newRow("inheritance and aliases, each within the limit")
        << Doubling(7).replace(QStringLiteral("serviceProviders:"), QStringLiteral("built:"))
            + AliasedServiceConfigText(50)
        << "provider \"P\" > service \"S\"" << false << true << 0;
    // A key is looked up by reading the map's keys: a dozen lookups in each of
    // 1000 requests of 10,000 keys are over a hundred million reads.
    QStringList keys;
    for (int i = 0; i < 10000; ++i)
        keys.append(QStringLiteral("k%1: v, ").arg(i));
    QTest::newRow("a wide request aliased 1000 times")
        << AliasedServiceConfigText(10).replace(QStringLiteral("{name: R, "), QStringLiteral("{name: R, ") + keys.join(QString()))
        << "provider \"P\" > service \"S\"" << false << true << 0;
    // Each rejection writes a message: the aliases must not fill the log.
    QTest::newRow("rejected requests aliased 100 times each")
        << AliasedServiceConfigText(100, false) << "provider \"P\" > service \"S\" > request \"R\"" << true << true
        << 2000;
    // No aliases here, only plain requests, each rejected. Only the prefix R19 of the request
    // named as the next one is checked.
    QTest::newRow("2,000 requests without a body") << RequestsWithoutBody(2000)
                                                   << "provider \"P\" > service \"S\" > request \"R19" << true
                                                   << false << 2000;
}

void TestYamlParser::overgrownDecodingIsRefused()
{
    QFETCH(QString, yaml);
    QFETCH(QString, where);
    QFETCH(bool, rejections);
    QFETCH(bool, aliases);
    QFETCH(int, mostRejections);
    YamlParser parser;
    QVERIFY(parser.load(yaml));
    QVERIFY(parser.preprocess());
    // The log is created after preprocess, so only the messages written by extractRoot are
    // counted.
    MessageLog log;
    QVERIFY(!parser.extractRoot());
    const QStringList lines = log.lines();
    // At most mostRejections per-entry lines, plus the single refusal line that is checked as
    // last.
    QVERIFY(lines.size() <= mostRejections + 1);
    const QString &last = lines.last();
    if (rejections) {
        // The count in the refusal must equal the number of lines before it, so every reported
        // rejection is accounted for.
        QVERIFY2(last.startsWith(QStringLiteral("Failed to decode: the configuration has more entries that cannot be "
                                                "used than it may report: %1 are reported above")
                                     .arg(lines.size() - 1)),
                 qPrintable(last));
        QVERIFY2(last.contains(QStringLiteral(", and the next is in ") + where), qPrintable(last));
        // A refusal for too many rejections must not speak of nodes. The cap on reports is a
        // separate limit from the node count.
        QVERIFY2(!last.contains(u"nodes"), qPrintable(last));
    } else {
        QVERIFY2(last.startsWith(QStringLiteral("Failed to decode: reading ") + where), qPrintable(last));
        QVERIFY2(last.contains(QStringLiteral(" visits more than 2000000 nodes with those that inheritance built, "
                                              "the most a configuration may hold")),
                 qPrintable(last));
    }
    // The aliases column decides whether the refusal must mention aliases or must not.
    QCOMPARE(last.contains(u"alias"), aliases);
    // Ten of each are well within the limit.
    const std::optional<Root> root = Decode(AliasedServiceConfigText(10));
    QVERIFY(root);
    // The aliased copies of request R share its name, so the service holds one entry.
    QCOMPARE(root->serviceProviders.at(QStringLiteral("P")).services.at(QStringLiteral("S")).requests.size(), 1);
}

// Maps `depth` deep, each level an alias of the one before, kept out of the
// walk (lists in lists are not walked) until `use` names the last.
QString AliasNesting(const char *name, int depth, const QString &use)
{
    // Level 0 is {k: v}, and level i is {k: alias of level i-1}. AliasNesting("a", 3, use) gives
    // "a: [[&a_0 {k: v}, &a_1 {k: *a_0}, &a_2 {k: *a_1}]]" followed by a newline and `use`. The
    // text stays flat while a_2 stands for maps three deep.
    QStringList items{QStringLiteral("&%1_0 {k: v}").arg(QLatin1String(name))};
    for (int i = 1; i < depth; ++i)
        items.append(QStringLiteral("&%1_%2 {k: *%1_%3}").arg(QLatin1String(name)).arg(i).arg(i - 1));
    return QStringLiteral("%1: [[%2]]\n%3\n").arg(QLatin1String(name), items.join(QStringLiteral(", ")), use);
}

// The same, each level at the top of the document, so that resolving it never
// nests: only merging two of them would.
QString ShallowAliasNesting(const char *name, int depth)
{
    // ShallowAliasNesting("a", 2) gives "a_0: &a_0 {k: v}" and "a_1: &a_1 {k: *a_0}", each as its
    // own top-level key.
    QString text = QStringLiteral("%1_0: &%1_0 {k: v}\n").arg(QLatin1String(name));
    for (int i = 1; i < depth; ++i)
        text += QStringLiteral("%1_%2: &%1_%2 {k: *%1_%3}\n").arg(QLatin1String(name)).arg(i).arg(i - 1);
    return text;
}

// Nesting ten thousand deep would overflow the stack of the thread that loads.
void TestYamlParser::deepNestingIsRefused_data()
{
    QTest::addColumn<QString>("yaml");
    QTest::addColumn<QString>("message");
    const QString tooDeep = QStringLiteral("Failed to preprocess: maps nest more than 500 deep");
    // This row's message is not a preprocess message. The test's if lets load itself refuse the
    // text, and then preprocess is not called.
    QTest::newRow("lists written 10000 deep")
        << QStringLiteral("x: %1%2").arg(QString(10000, u'['), QString(10000, u']'))
        << "(the text nests too deep to be read)";
    // The text is flat, so load accepts it. The alias under use reaches 10,000 levels, and
    // preprocess refuses it at 500, naming no template.
    QTest::newRow("maps nested through aliases") << AliasNesting("a", 10000, QStringLiteral("use: *a_9999"))
                                                 << tooDeep + QStringLiteral(", the deepest a configuration may nest");
    // Here the deep alias sits in template T, so the message names the template being resolved.
    QTest::newRow("the same in a template")
        << AliasNesting("a", 10000, QStringLiteral("templates: {T: {k: *a_9999}}\nx: {extends: T}"))
        << tooDeep + QStringLiteral(" in template \"T\"");
    // Each chain alone lies at top level and is never nested. Only merging x's k into T's k walks
    // both chains together, and that merge is refused while resolving T.
    QTest::newRow("merging two of them")
        << ShallowAliasNesting("a", 10000) + ShallowAliasNesting("b", 10000)
            + QStringLiteral("templates: {T: {k: *a_9999}}\nx: {extends: T, k: *b_9999}\n")
        << tooDeep + QStringLiteral(" in template \"T\"");
}

void TestYamlParser::deepNestingIsRefused()
{
    QFETCH(QString, yaml);
    QFETCH(QString, message);
    MessageLog log;
    YamlParser parser;
    // When load accepts the text, preprocess must be the step that refuses it. Either way the
    // expected message must be in the log.
    if (parser.load(yaml))
        QVERIFY(!parser.preprocess());
    QVERIFY2(log.contains(message), qPrintable(log.joined()));
    // Through aliases 400 levels load, more than the parser reads written out.
    QVERIFY(parser.load(AliasNesting("a", 400, QStringLiteral("templates: {T: {k: *a_399}}\nx: {extends: T}"))));
    QVERIFY(parser.preprocess());
}

// A global named like a key may hold a map that aliases make endless (ten
// to the ninth leaves here), or nest ten thousand deep: what the log learns
// of it is read within a bound, as soon as the text is.
void TestYamlParser::endlessKeyFileIsReadWithinBounds()
{
    // l0 holds a private_key leaf, and l1 to l9 each list ten aliases of the level below. That is
    // nine levels of tenfold repetition, so l9 stands for 10^9 copies of the leaf.
    QString wide = QStringLiteral("l0: &l0 {private_key: wide-leaf-0123456789}\n");
    for (int level = 1; level < 10; ++level) {
        QStringList items;
        for (int i = 0; i < 10; ++i)
            items.append(QStringLiteral("*l%1").arg(level - 1));
        wide += QStringLiteral("l%1: &l%1 [%2]\n").arg(level).arg(items.join(QStringLiteral(", ")));
    }
    YamlParser parser;
    // Both loads must return within bounds: the first through the wide aliases, the second through
    // the 10000-deep nesting.
    QVERIFY(parser.load(wide + QStringLiteral("globals: {SA_KEY: *l9}\n")));
    QVERIFY(parser.load(AliasNesting("a", 10000, QStringLiteral("globals: {SA_KEY: {private_key: *a_9999}}"))));
    const QString echo = QStringLiteral("wide-leaf-0123456789");
    // After the loads, the leaf's text is masked in log output. So the leaf was reached even
    // though the key map behind it could not be walked in full.
    QCOMPARE(LogSecrets::instance().masked(echo), QStringLiteral("***"));
}

void TestYamlParser::longChainLoads_data()
{
    QTest::addColumn<bool>("lastFirst");
    QTest::newRow("first template first") << false;
    // Each template's base comes after it: resolved as met, they would nest 5000 deep.
    QTest::newRow("last template first") << true;
}

void TestYamlParser::longChainLoads()
{
    QFETCH(bool, lastFirst);
    // Each template adds a key and lengthens the base URL by one letter.
    const int length = 5000;
    // T0 holds baseUrl u and R, the only request, complete so decoding keeps it. Every later
    // template extends its predecessor and so carries R down the chain.
    QStringList templates{QStringLiteral("  T0: {baseUrl: u, requests: [{name: R, body: b, method: POST, "
                                         "useProxies: 'false', ignoreSslErrors: 'false', "
                                         "display: {request: {selector: s}, reply: {selector: r}}}]}\n")};
    for (int i = 1; i < length; ++i)
        templates.append(QStringLiteral("  T%1: {extends: T%2, k%1: v, baseUrl: ++append++x}\n").arg(i).arg(i - 1));
    if (lastFirst)
        std::reverse(templates.begin(), templates.end());
    // S extends T4999, the end of the chain, whether its templates were written first or last.
    const QString text = QStringLiteral("templates:\n") + templates.join(QString())
        + QStringLiteral("serviceProviders:\n- name: P\n  services:\n  - {name: S, extends: T%1}\n").arg(length - 1);
    const std::optional<Root> root = Decode(text);
    QVERIFY(root);
    const Service &service = root->serviceProviders.at(QStringLiteral("P")).services.at(QStringLiteral("S"));
    // 4999 templates each append one x after T0's u: the letter u followed by 4999 x's.
    const QString url = u'u' + QString(length - 1, u'x');
    QCOMPARE(service.baseUrl, url);
    // R writes no url of its own, so it takes the service's baseUrl (compare r.url in
    // decodedDefaults).
    QCOMPARE(service.requests.at(QStringLiteral("R")).url, url);
}

void TestYamlParser::cancellationStopsTheWalk_data()
{
    QTest::addColumn<QString>("yaml");
    QTest::addColumn<bool>("decoding");
    QString maps;
    // 3000 small maps, so that the preprocess walk asks the cancellation check a second time.
    for (int i = 0; i < 3000; ++i)
        maps += QStringLiteral("k%1: {a: {b: 1}}\n").arg(i);
    QTest::newRow("preprocessing") << maps << false;
    // Over the limit: a decoding that ignored the check would end in the refusal.
    QTest::newRow("decoding") << AliasedServiceConfigText(100) << true;
}

void TestYamlParser::cancellationStopsTheWalk()
{
    QFETCH(QString, yaml);
    QFETCH(bool, decoding);
    MessageLog log;
    YamlParser parser;
    QVERIFY(parser.load(yaml));
    // Decoding rows preprocess first, before the check is installed, so that the cancellation
    // lands in extractRoot.
    if (decoding)
        QVERIFY(parser.preprocess());
    int asked = 0;
    // The check answers true only on its second call. asked must then stay at 2, so the walk stops
    // at once instead of asking again or finishing.
    parser.setCancellationCheck([&] { return ++asked == 2; });
    QVERIFY(decoding ? !parser.extractRoot() : !parser.preprocess());
    QCOMPARE(asked, 2);
    // A cancelled load is no failure of the text.
    QVERIFY2(!log.contains(QStringLiteral("Failed to")), qPrintable(log.joined()));
    if (!decoding) {
        // Without the check the same text preprocesses.
        parser.setCancellationCheck({});
        QVERIFY(parser.preprocess());
    }
}

void TestYamlParser::documentKinds()
{
    // An empty text and a top-level list both decode to an empty Root, with no globals, proxies or
    // providers.
    for (const QString &text : {QString(), QStringLiteral("- a\n- b\n")}) {
        const std::optional<Root> root = Decode(text);
        QVERIFY(root);
        QVERIFY(root->globals.empty() && root->proxies.empty() && root->serviceProviders.empty());
    }
    // A lone scalar has no keys: the library's error ends the load.
    YamlParser parser;
    QVERIFY(parser.load(QStringLiteral("just text")));
    QVERIFY_THROWS_EXCEPTION(YAML::Exception, parser.preprocess());
}

void TestYamlParser::failedLoadKeepsPreviousText()
{
    MessageLog log;
    YamlParser parser;
    QVERIFY(parser.load(QStringLiteral("a: 1")));
    // The flow list is never closed, so load fails and logs the yaml-cpp exception. The text
    // loaded before stays in place.
    QVERIFY(!parser.load(QStringLiteral("a: [1")));
    QVERIFY(log.contains(QStringLiteral("YAML Parser Exception: ")));
    QCOMPARE(parser.text(), QStringLiteral("a: 1"));
    QVERIFY(parser.preprocess());
    // A clone made after preprocess can still decode.
    QCOMPARE(parser.clone()->extractRoot().has_value(), true);
}

void TestYamlParser::decodingErrors_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("messages");

    const QString tail = QString::fromLatin1(kRequestTail);
    const QString body = QStringLiteral("        body: b\n");
    // With both body and method missing, only the body is reported. Decoding a request stops at
    // its first missing key.
    QTest::newRow("no body and no method: only the body")
        << QStringLiteral("        useProxies: x\n")
        << QStringList{QStringLiteral("Failed to parse http request body, name -  \"R\"")};
    QTest::newRow("no method") << body + QStringLiteral("        useProxies: x\n        ignoreSslErrors: x\n")
                               << QStringList{QStringLiteral("Failed to parse http request method, name -  \"R\"")};
    QTest::newRow("no useProxies") << body + QStringLiteral("        method: m\n        ignoreSslErrors: x\n")
                                   << QStringList{QStringLiteral("Failed to parse http request use proxies, name -  \"R\"")};
    QTest::newRow("no ignoreSslErrors") << body + QStringLiteral("        method: m\n        useProxies: x\n")
                                        << QStringList{QStringLiteral(
                                               "Failed to parse http request ignore ssl errors, name -  \"R\"")};
    const QString flags = body + QStringLiteral("        method: m\n        useProxies: x\n        ignoreSslErrors: x\n");
    // A missing display is reported under the words "request reply".
    QTest::newRow("no display") << flags
                                << QStringList{QStringLiteral("Failed to parse http request reply, name -  \"R\"")};
    // Within display, a missing part adds its own line, and the request's line follows it.
    QTest::newRow("display without reply")
        << flags + QStringLiteral("        display: {request: {selector: s}}\n")
        << QStringList{QStringLiteral("Failed to parse display reply selector"),
                       QStringLiteral("Failed to parse http request reply, name -  \"R\"")};
    QTest::newRow("display without request")
        << flags + QStringLiteral("        display: {reply: {selector: s}}\n")
        << QStringList{QStringLiteral("Failed to parse display request selector"),
                       QStringLiteral("Failed to parse http request reply, name -  \"R\"")};
    QTest::newRow("request without selector")
        << flags + QStringLiteral("        display: {request: {}, reply: {selector: s}}\n")
        << QStringList{QStringLiteral("Failed to parse display request reply selector"),
                       QStringLiteral("Failed to parse http request reply, name -  \"R\"")};
    QTest::newRow("reply without selector")
        << flags + QStringLiteral("        display: {request: {selector: s}, reply: {}}\n")
        << QStringList{QStringLiteral("Failed to parse http request reply selector"),
                       QStringLiteral("Failed to parse http request reply, name -  \"R\"")};
    // A display part that is a scalar gets no line of its own, unlike a part missing its selector.
    QTest::newRow("display part not a map: only the request's message")
        << flags + QStringLiteral("        display: {request: text, reply: {selector: s}}\n")
        << QStringList{QStringLiteral("Failed to parse http request reply, name -  \"R\"")};
}

void TestYamlParser::decodingErrors()
{
    QFETCH(QString, request);
    QFETCH(QStringList, messages);
    MessageLog log;
    const std::optional<Root> root = Decode(OneRequest(request));
    QVERIFY(root);
    // The request is dropped; its service stays.
    const Service &service = root->serviceProviders.at(QStringLiteral("P")).services.at(QStringLiteral("S"));
    QVERIFY(service.requests.empty());
    // The messages must match exactly and in order, so any extra message fails the row.
    QCOMPARE(log.lines(), messages);
}

void TestYamlParser::decodedDefaults()
{
    // The first provider has no name, and the second proxy has no name. R has an empty body and
    // enabled: no, and U has its own url.
    const QString yaml = QStringLiteral(
        "globals: {A: '007', B: 1.0, KEY: , N: ~}\n"
        "proxies: [{name: p, endpoint: '{{ HOST }}:1'}, {endpoint: nameless}]\n"
        "serviceProviders:\n- services: [{name: skipped}]\n- name: P\n  services:\n  - name: S\n    requests:\n"
        "      - name: R\n        body:\n        enabled: no\n        ")
        + QString::fromLatin1(kRequestTail)
        + QStringLiteral("      - name: U\n        url: own\n        body: b\n        ")
        + QString::fromLatin1(kRequestTail);
    MessageLog log;
    const std::optional<Root> root = Decode(yaml);
    QVERIFY(root);
    // The nameless provider and proxy are dropped without any message, unlike the proxy without an
    // endpoint in duplicatesKeepTheFirst.
    QVERIFY2(log.lines().isEmpty(), qPrintable(log.joined()));

    // Scalars keep their text as written; YAML null is an unset (empty) global.
    QCOMPARE(root->globals.at(QStringLiteral("A")).value, QVariant(QStringLiteral("007")));
    QCOMPARE(root->globals.at(QStringLiteral("B")).value, QVariant(QStringLiteral("1.0")));
    QCOMPARE(root->globals.at(QStringLiteral("KEY")).value, QVariant(QString()));
    QCOMPARE(root->globals.at(QStringLiteral("N")).value, QVariant(QString()));
    QCOMPARE(root->proxies.size(), 1u);
    QCOMPARE(root->proxies.at(QStringLiteral("p")).endpoint, QStringLiteral("{{ HOST }}:1"));
    QCOMPARE(root->serviceProviders.size(), 1u);

    const Service &service = root->serviceProviders.at(QStringLiteral("P")).services.at(QStringLiteral("S"));
    const HttpRequest &r = service.requests.at(QStringLiteral("R"));
    QCOMPARE(r.url, QString()); // the service's (absent) baseUrl
    // An empty body is YAML null and decodes to the text null. Globals differ: there null gives an
    // empty string.
    QCOMPARE(r.body, QStringLiteral("null"));
    QCOMPARE(r.enabled, QStringLiteral("no"));
    QCOMPARE(r.headers, QString());
    // The display names default to Display and Request when none are written.
    QCOMPARE(r.display.name, QStringLiteral("Display"));
    QCOMPARE(r.display.request.name, QStringLiteral("Request"));
    QCOMPARE(r.display.reply.selector, QStringLiteral("r"));
    const HttpRequest &u = service.requests.at(QStringLiteral("U"));
    QCOMPARE(u.url, QStringLiteral("own"));
    // enabled defaults to the text true when it is not written.
    QCOMPARE(u.enabled, QStringLiteral("true"));
}

void TestYamlParser::duplicatesKeepTheFirst()
{
    // The second R has only a body. Proxy p appears twice, and q has no endpoint.
    const QString yaml = OneRequest(QStringLiteral("        body: first\n        ") + QString::fromLatin1(kRequestTail)
                                    + QStringLiteral("      - name: R\n        body: second\n"))
        + QStringLiteral("proxies: [{name: p, endpoint: 'a:1'}, {name: p, endpoint: 'b:2'}, {name: q}]\n");
    MessageLog log;
    const std::optional<Root> root = Decode(yaml);
    QVERIFY(root);
    const Service &service = root->serviceProviders.at(QStringLiteral("P")).services.at(QStringLiteral("S"));
    QCOMPARE(service.requests.size(), 1u);
    QCOMPARE(service.requests.at(QStringLiteral("R")).body, QStringLiteral("first"));
    QCOMPARE(root->proxies.at(QStringLiteral("p")).endpoint, QStringLiteral("a:1"));
    // The second request is decoded, reports its own missing keys, and is dropped.
    QCOMPARE(log.lines(), (QStringList{QStringLiteral("Failed to parse proxy endpoint, name -  \"q\""),
                                       QStringLiteral("Failed to parse http request method, name -  \"R\"")}));
    // q is dropped for its missing endpoint and the second p for its repeated name, leaving only
    // the first p.
    QCOMPARE(root->proxies.size(), 1u);
}

void TestYamlParser::wrongKindFailsByException_data()
{
    QTest::addColumn<QString>("yaml");
    // Each row gives a key a kind of node the code does not expect there: a map, a list, or a
    // sequence for the templates section.
    QTest::newRow("headers as map") << OneRequest(QStringLiteral("        headers: {a: b}\n        body: b\n        ")
                                                  + QString::fromLatin1(kRequestTail));
    QTest::newRow("global as list") << QStringLiteral("globals: {A: [1]}");
    QTest::newRow("extends as map") << QStringLiteral("x: {extends: {a: 1}}");
    QTest::newRow("templates as sequence") << QStringLiteral("templates: [a]");
}

void TestYamlParser::wrongKindFailsByException()
{
    QFETCH(QString, yaml);
    YamlParser parser;
    QVERIFY(parser.load(yaml));
    // The && runs extractRoot only when preprocess returns true, so the exception may come from
    // either stage.
    QVERIFY_THROWS_EXCEPTION(YAML::Exception, parser.preprocess() && parser.extractRoot());
}

void TestYamlParser::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("expected");
    // parse converts scalars itself. True becomes a bool, and plain decimal integers become
    // qlonglong.
    QTest::newRow("bool any case") << "True" << QVariant(true);
    QTest::newRow("false") << "false" << QVariant(false);
    QTest::newRow("integer") << "12" << QVariant(qlonglong(12));
    QTest::newRow("negative") << "-3" << QVariant(qlonglong(-3));
    // Leading zeros, hex, floats and exponents stay text. So does 12345678901234567890, which
    // exceeds the largest qlonglong, 9223372036854775807.
    QTest::newRow("leading zeros keep text") << "007" << QVariant(QStringLiteral("007"));
    QTest::newRow("hex stays text") << "0x10" << QVariant(QStringLiteral("0x10"));
    QTest::newRow("float keeps text") << "1.0" << QVariant(QStringLiteral("1.0"));
    QTest::newRow("exponent keeps text") << "1e3" << QVariant(QStringLiteral("1e3"));
    QTest::newRow("20-digit id keeps text") << "12345678901234567890" << QVariant(QStringLiteral("12345678901234567890"));
    // An empty text gives an invalid QVariant.
    QTest::newRow("empty") << "" << QVariant();
    QTest::newRow("map") << "a: [1, b]"
                         << QVariant(QVariantHash{{QStringLiteral("a"), QVariantList{qlonglong(1), QStringLiteral("b")}}});
    // A null key becomes the string null in the hash, and a null value becomes an invalid
    // QVariant.
    QTest::newRow("null key and value") << "~: ~" << QVariant(QVariantHash{{QStringLiteral("null"), QVariant()}});
}

void TestYamlParser::parse()
{
    QFETCH(QString, text);
    QFETCH(QVariant, expected);
    YamlParser parser;
    QCOMPARE(parser.parse(text), expected);
}

void TestYamlParser::parseFailures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("syntax error") << "a: [1" << "yaml-cpp: error at line";
    // Ten of each level: 10^7 values, written out.
    QString laughs = QStringLiteral("a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n");
    for (int i = 1; i < 7; ++i)
        laughs += QStringLiteral("a%1: &a%1 [%2]\n").arg(i).arg(QStringLiteral("*a%1, ").arg(i - 1).repeated(9)
                                                             + QStringLiteral("*a%1").arg(i - 1));
    QTest::newRow("aliases of aliases") << laughs << "the text stands for more than 2000000 values";
    // Each list holds the one before: the 501st nests 501 deep.
    QString nested = QStringLiteral("a0: &a0 [x]\n");
    for (int i = 1; i < 10000; ++i)
        nested += QStringLiteral("a%1: &a%1 [*a%2]\n").arg(i).arg(i - 1);
    QTest::newRow("lists nested through aliases") << nested << "values nest more than 500 deep";
}

void TestYamlParser::parseFailures()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    MessageLog log;
    YamlParser parser;
    // Failure is an invalid QVariant with exactly one log line, which gives the reason after a
    // fixed prefix.
    QVERIFY(!parser.parse(text).isValid());
    QCOMPARE(log.lines().size(), 1);
    QVERIFY2(log.lines().first().startsWith(QStringLiteral("Failed to parse YAML: ") + reason),
             qPrintable(log.joined()));
}

// Runs the tests without a GUI application object. The .moc include supplies the meta-object code
// that Q_OBJECT needs for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestYamlParser)
#include "tst_yaml_parser.moc"
