/*
 * Tests the service configuration loader from end to end. Text or a file goes through a YAML
 * parser and a template renderer, either synchronously or as a future, and each stage writes a
 * progress line to the log. The tests cover failures and cancellations at each stage, the budgets
 * on rendering and on reading JSON, saving back to disk, default configurations, clones, rendering
 * contexts and request look-up data. Most tests hold a MessageLog and check the lines it gathers.
 * Hooked parser and renderer wrappers share one StageHooks object, whose before callback is called
 * with each stage name, so a test can fail or cancel the load at a chosen point.
 */
#include "core/config/service_config_loader.h"
#include "tests/core/config/file_size_limit.h"
#include "tests/support/fake_config_parts.h"
#include "tests/support/message_log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>


using namespace ServiceConfig;

namespace {

// Three globals (B and the first proxy's endpoint depend on A rendering to 2), a proxy whose
// endpoint parses and one whose host does not, and one provider with a single service and request;
// the leading comment is what a save must keep byte for byte.
const QString kConfig = QStringLiteral(
    "# kept on save\n"
    "globals:\n  A: '{{ 1 + 1 }}'\n  B: '{{ A }}x'\n  N: '2000'\n"
    "proxies:\n  - name: office\n    endpoint: '10.0.0.{{ A }}:3128'\n  - name: bad\n    endpoint: 'host:1'\n"
    "serviceProviders:\n  - name: P\n    services:\n      - name: S\n        baseUrl: u\n        requests:\n"
    "          - name: R\n            body: b\n            method: POST\n            useProxies: 'false'\n"
    "            ignoreSslErrors: 'false'\n            display: {request: {selector: s}, reply: {selector: r}}\n");

// Strips the progress prefix from each matching line, in log order, by cutting its length off the
// front, so every matched line is expected to begin with it and the two literals must stay
// identical.
QStringList ProgressLines(const MessageLog &log)
{
    QStringList result;
    for (const QString &line : log.matching(QStringLiteral("Config progress updated: ")))
        result.append(line.mid(int(qstrlen("Config progress updated: "))));
    return result;
}

// Synchronous load with the real parser and renderer, std::nullopt as fourth argument and no
// promise; without a promise the steps carry no leading "Started" line.
ConfigPtr LoadSync(const QString &text)
{
    return LoadConfigFromData(text, std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>(), std::nullopt,
                              nullptr);
}

// Presumes the config is non-null and resolved, since it dereferences root() directly.
QVariant Global(const ConfigPtr &config, const char *name)
{
    return config->root()->globals.at(QString::fromLatin1(name)).value;
}

} // namespace

// QtTest runs each private slot as a test case; a slot ending in _data supplies the rows that the
// same-named test fetches with QFETCH.
class TestServiceConfigLoader : public QObject
{
    Q_OBJECT

private slots:
    void progressWithPromise();
    void progressWithoutPromise();
    void failingStage_data();
    void failingStage();
    void cancellation_data();
    void cancellation();
    void loadBudget_data();
    void loadBudget();
    void globals();
    void globalsKeepTextWhereJsonFails_data();
    void globalsKeepTextWhereJsonFails();
    void globalValuesStayOutOfTheLog();
    void proxies();
    void fileLoader();
    void fileNotUtf8_data();
    void fileNotUtf8();
    void exceptionReachesTheFuture();
    void saveKeepsTextAndComments();
    void saveFailures();
    void saveNeverTruncatesOnFailure();
    void defaultConfig();
    void cloneAndContext();
    void lookUpData();
};

// The asynchronous loader reports through a promise, so a "Started" step comes first and every
// later step is one higher than in a synchronous load: Done is 9 here and 8 there.
void TestServiceConfigLoader::progressWithPromise()
{
    MessageLog log;
    QFuture<ConfigPtr> future = LoadConfigFromDataAsync(kConfig, std::make_shared<YamlParser>(),
                                                        std::make_shared<InjaRenderer>());
    future.waitForFinished();
    QVERIFY(future.result());
    QCOMPARE(ProgressLines(log),
             (QStringList{"Started, step - 1", "Initializing config..., step - 2", "Parsing config..., step - 3",
                          "Preprocessing..., step - 4", "Resolving..., step - 5",
                          "Rendering global variables..., step - 6", "Rendering proxies..., step - 7",
                          "Collecting request info..., step - 8", "Done, step - 9"}));
    QCOMPARE(future.progressMaximum(), 8);
    QCOMPARE(future.result()->rawData(), kConfig);
    QCOMPARE(future.result()->path(), QString());
}

// With no promise the first line is Initializing at step 1, which is what LoadSync gives every
// other synchronous test.
void TestServiceConfigLoader::progressWithoutPromise()
{
    MessageLog log;
    QVERIFY(LoadSync(kConfig));
    const QStringList lines = ProgressLines(log);
    QCOMPARE(lines.first(), QStringLiteral("Initializing config..., step - 1"));
    QCOMPARE(lines.last(), QStringLiteral("Done, step - 8"));
}

// failAt names the hook stage that should fail; an empty value matches no stage, so the text
// itself must make the load fail. The label is the failure line, numbered one past the stage it
// replaces: an initialize failure during step 2 is logged as step 3.
void TestServiceConfigLoader::failingStage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("failAt");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("label");

    QTest::newRow("initialize") << kConfig << "initialize" << "Renderer failed to initialize"
                                << "Failed to initialize config, step - 3";
    // An unclosed flow sequence fails in the parser's load stage.
    QTest::newRow("syntax") << "a: [1" << "" << "Parser failed to load" << "Failed to parse config, step - 4";
    // A template that extends itself leaves preprocessing unable to finish.
    QTest::newRow("cycle") << "templates: {A: {extends: A}}\nx: {extends: A}" << ""
                           << "Parser failed to preprocess" << "Failed to preprocess config, step - 5";
    QTest::newRow("resolve") << kConfig << "extractRoot" << "Parser failed to extract raw data"
                             << "Failed to resolve config, step - 6";
    // An unclosed template expression fails while A is rendered.
    QTest::newRow("global") << "globals: {A: '{{ a '}" << "" << "Failed to render A variable"
                            << "Failed to render global variables, step - 7";
    // The endpoint refers to a name no global defines, so the proxy render fails.
    QTest::newRow("proxy") << "proxies: [{name: p, endpoint: '{{ nope }}'}]" << ""
                           << "Failed to render proxy p" << "Failed to render proxies, step - 8";
    // Each global twice the one before: 64 MiB by the last, were it rendered.
    QString doubling = QStringLiteral("globals:\n  G0: '%1'\n").arg(QString(1024, u'x'));
    // G0 holds 1024 characters and each Gi prints G(i-1) twice, so Gi is 1024 × 2^i bytes and G15
    // alone would be 33,554,432.
    for (int i = 1; i < 16; ++i)
        doubling += QStringLiteral("  G%1: '{{ G%2 }}{{ G%2 }}'\n").arg(i).arg(i - 1);
    // G0 to G14 use 1024 × (2^15 − 1) = 33,553,408 bytes of the shared 33,554,432-byte output
    // limit, leaving 1024, so G15 is refused and the message counts what earlier renders used.
    QTest::newRow("globals too large") << doubling << "" << "bytes exceeded (33553408 of them by earlier renders)"
                                       << "Failed to render global variables, step - 7";
    // One template printing 40 MB: stopped at 32 MiB, as it prints, both as a
    // global and as a proxy's endpoint (which would not even read as one).
    const QString printing = QStringLiteral("'{% for i in range(40000) %}%1{% endfor %}'").arg(QString(1000, u'x'));
    QTest::newRow("global printing past the limit")
        << QStringLiteral("globals: {G: %1}").arg(printing) << "" << "output size limit of 33554432 bytes exceeded"
        << "Failed to render global variables, step - 7";
    QTest::newRow("proxy printing past the limit")
        << QStringLiteral("proxies: [{name: p, endpoint: %1}]").arg(printing) << ""
        << "output size limit of 33554432 bytes exceeded" << "Failed to render proxies, step - 8";
}

// The same rows drive a promise-backed load, so step numbers include the "Started" step.
void TestServiceConfigLoader::failingStage()
{
    QFETCH(QString, text);
    QFETCH(QString, failAt);
    QFETCH(QString, reason);
    QFETCH(QString, label);

    auto hooks = std::make_shared<StageHooks>();
    // The hook returns false only for the stage named by failAt, which is how the hooked parser or
    // renderer is made to fail there.
    hooks->before = [failAt](const char *stage) { return failAt != QLatin1String(stage); };
    MessageLog log;
    QPromise<ConfigPtr> promise;
    promise.start();
    QVERIFY(!LoadConfigFromData(text, std::make_shared<HookedParser>(hooks), std::make_shared<HookedRenderer>(hooks),
                                std::nullopt, &promise));
    QVERIFY2(log.contains(reason), qPrintable(log.joined()));
    QCOMPARE(ProgressLines(log).last(), label);
    // The future's progress text is the label without its step suffix, e.g. "Failed to parse
    // config" for "Failed to parse config, step - 4".
    QCOMPARE(promise.future().progressText(), label.left(label.indexOf(u',')));
}

// What one load takes, whatever its file asks for. JSON that a global prints
// or holds is read at most 500 levels deep and 256 Ki values in all, and the
// renders of all globals and proxies share one render's 20 million steps: each
// loop below stays under them, and they used to run for seconds each.
void TestServiceConfigLoader::loadBudget_data()
{
    // Loaded synchronously, so the step numbers are one lower than in failingStage: a global
    // rendering failure is step 6, not 7.
    QTest::addColumn<QString>("text");
    // Lines the log must hold; none when the text loads.
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<QString>("stage");

    const QString rendersFailed = QStringLiteral("Failed to render global variables, step - 6");
    const QString proxiesFailed = QStringLiteral("Failed to render proxies, step - 7");
    const QString steps = QStringLiteral("render step limit of 20000000 steps exceeded (");
    const auto global = [](const QString &text) { return QStringLiteral("globals:\n  G: '%1'\n").arg(text); };
    // Yields depth pairs of brackets, e.g. nested(2) is "[[]]".
    const auto nested = [](int depth) { return QString(depth, u'[') + QString(depth, u']'); };
    const QString tooDeep = QStringLiteral("Failed to read global variable G: JSON nested deeper than 500 levels");

    // Exactly 500 levels loads: only deeper nesting is refused.
    QTest::newRow("nested 500 deep, written") << global(nested(500)) << QStringList() << "Done, step - 8";
    QTest::newRow("nested 30000 deep, written") << global(nested(30000)) << QStringList{tooDeep} << rendersFailed;
    // The brackets exist only after rendering, so the depth check applies to what a global prints,
    // not just to what it is written as.
    QTest::newRow("nested 30000 deep, printed")
        << global("{% for i in range(30000) %}[{% endfor %}{% for i in range(30000) %}]{% endfor %}")
        << QStringList{tooDeep} << rendersFailed;
    // 30 MB of text, under what a load may print: the values stop the reading.
    const QString tooManyValues = QStringLiteral(
        "Failed to read global variable G: JSON of more than 262144 values, the most a configuration's globals may hold");
    // 3750 × 1000 × 4 zeros plus the last one are 15,000,001 values in about 30 MB, under the
    // output limit but far over 262,144 values.
    QTest::newRow("list of 15 million elements")
        << global("{% set r = range(1000) %}[{% for i in range(3750) %}{% for j in r %}0,0,0,0,{% endfor %}"
                  "{% endfor %}0]")
        << QStringList{tooManyValues} << rendersFailed;
    // 1400 × 1400 = 1,960,000 keyed members plus "x" exceed the value count, not the output size.
    QTest::newRow("object of 1.96 million members")
        << global("{% set r = range(1400) %}{ {% for i in r %}{% for j in r %}\"{{ i }}_{{ j }}\":0,{% endfor %}"
                  "{% endfor %}\"x\":0}")
        << QStringList{tooManyValues} << rendersFailed;
    // Each global holds 150,001 values, under 262,144 alone, but A and B together hold 300,002, so
    // the count is checked across globals and B is the one named.
    QTest::newRow("globals holding too many values together")
        << QStringLiteral("globals:\n  A: '[%1 0]'\n  B: '[%1 0]'\n").arg(QStringLiteral("0,").repeated(150'000))
        << QStringList{QStringLiteral("with B they hold more than 262144 values")} << rendersFailed;

    // 4400 × 4400 = 19,360,000 inner iterations, under the 20,000,000-step budget alone, so a
    // second such render must exceed it; loopWithIf runs 2500 × 2500 = 6,250,000 iterations, each
    // with an if.
    const QString loop = QStringLiteral("{% set r = range(4400) %}{% for i in r %}{% for j in r %}{% endfor %}{% endfor %}");
    const QString loopWithIf = QStringLiteral(
        "{% set r = range(2500) %}{% for i in r %}{% for j in r %}{% if j %}{% endif %}{% endfor %}{% endfor %}");
    // Each global's text is the body followed by its index, so G0 ends in "0" and G1 in "1".
    const auto globals = [](const QString &body, int count) {
        QString text = QStringLiteral("globals:\n");
        for (int i = 0; i < count; ++i)
            text += QStringLiteral("  G%1: '%2%1'\n").arg(i).arg(body);
        return text;
    };
    // Each loop alone renders: the first global does.
    const QStringList secondFails{QStringLiteral("Rendered G0 variable"), steps, QStringLiteral("Failed to render: G1")};
    QTest::newRow("100 globals looping") << globals(loop, 100) << secondFails << rendersFailed;
    QTest::newRow("100 globals looping with an if") << globals(loopWithIf, 100) << secondFails << rendersFailed;
    QString proxies = QStringLiteral("proxies:\n");
    // Each proxy puts the loop ahead of its address; p0 uses the budget and p1 exceeds it.
    for (int i = 0; i < 500; ++i)
        proxies += QStringLiteral("  - {name: p%1, endpoint: '%2 10.0.0.1:3128'}\n").arg(i).arg(loop);
    QTest::newRow("500 proxies looping")
        << proxies << QStringList{steps, QStringLiteral("Failed to render proxy p1")} << proxiesFailed;
    // "proxies:" ends at index 8, so the first newline found from index 11 ends the p0 line: the
    // text keeps one looping global and one looping proxy, and the proxy fails on what the global
    // used.
    QTest::newRow("a global and a proxy looping")
        << globals(loop, 1) + proxies.left(proxies.indexOf(u'\n', 11) + 1)
        << QStringList{steps, QStringLiteral("Failed to render proxy p0")} << proxiesFailed;
}

void TestServiceConfigLoader::loadBudget()
{
    QFETCH(QString, text);
    QFETCH(QStringList, logged);
    QFETCH(QString, stage);

    MessageLog log;
    // The load succeeds exactly when the row expects no log lines.
    QCOMPARE(bool(LoadSync(text)), logged.isEmpty());
    for (const QString &line : logged)
        QVERIFY2(log.contains(line), qPrintable(log.joined().right(2000)));
    QCOMPARE(ProgressLines(log).last(), stage);
}

// cancelAt is the watched stage and calls is the call of it that cancels; renders is how many
// render calls the hooks must have seen in all.
void TestServiceConfigLoader::cancellation_data()
{
    QTest::addColumn<QString>("cancelAt");
    QTest::addColumn<int>("calls");
    QTest::addColumn<QString>("last");
    QTest::addColumn<int>("renders");

    // The hook cancels during one stage; the next cancellation point stops the load.
    // kConfig renders three globals, then two proxies: a cancellation during one
    // of them stops before the next.
    QTest::newRow("before initializing") << "start" << 0 << "Cancelled, step - 2" << 0;
    QTest::newRow("before parsing") << "initialize" << 1 << "Cancelled, step - 3" << 0;
    QTest::newRow("before preprocessing") << "load" << 1 << "Cancelled, step - 4" << 0;
    QTest::newRow("before resolving") << "preprocess" << 1 << "Cancelled, step - 5" << 0;
    QTest::newRow("before rendering globals") << "extractRoot" << 1 << "Cancelled, step - 6" << 0;
    QTest::newRow("between globals") << "render" << 1 << "Cancelled, step - 7" << 1;
    // The third render is N, the last global, so the load stops at the same step as between
    // globals and no proxy renders.
    QTest::newRow("before rendering proxies") << "render" << 3 << "Cancelled, step - 7" << 3;
    QTest::newRow("between proxies") << "render" << 4 << "Cancelled, step - 8" << 4;
    // rendered equals calls in each render row, so no render call follows the cancelling one.
    QTest::newRow("before collecting") << "render" << 5 << "Cancelled, step - 8" << 5;
}

void TestServiceConfigLoader::cancellation()
{
    QFETCH(QString, cancelAt);
    QFETCH(int, calls);
    QFETCH(QString, last);
    QFETCH(int, renders);

    QPromise<ConfigPtr> promise;
    promise.start();
    auto hooks = std::make_shared<StageHooks>();
    int seen = 0;
    int rendered = 0;
    // Counts every render call, cancels through the promise's future on the chosen call of
    // cancelAt, and always returns true, so only the cancellation can stop the load.
    hooks->before = [&](const char *stage) {
        if (qstrcmp(stage, "render") == 0)
            ++rendered;
        if (cancelAt == QLatin1String(stage) && ++seen == calls)
            promise.future().cancel();
        return true;
    };
    // Cancelling before the call makes the first cancellation point stop the load, before any hook
    // runs.
    if (cancelAt == u"start")
        promise.future().cancel();
    MessageLog log;
    QVERIFY(!LoadConfigFromData(kConfig, std::make_shared<HookedParser>(hooks), std::make_shared<HookedRenderer>(hooks),
                                std::nullopt, &promise));
    QCOMPARE(ProgressLines(log).last(), last);
    QCOMPARE(rendered, renders);
}

void TestServiceConfigLoader::globals()
{
    // The keys are written in the order the test relies on: B comes before A, and C after it.
    const ConfigPtr config = LoadSync(QStringLiteral("globals: {B: '{{ A }}x', A: '{{ 1 + 1 }}', C: '{{ A }}x', "
                                                     "N: '2000', E: '', S: '  ', L: '[1, \"a\"]', T: 'Hello, world', "
                                                     "Sum: '{{ A + N }}', Len: '{{ length(L) }}'}"));
    QVERIFY(config);
    // A global sees the ones before it rendered and the ones after it as written.
    QCOMPARE(Global(config, "B"), QVariant(QStringLiteral("{{ 1 + 1 }}x")));
    // ...with the types they rendered to: numbers add, a list has its length.
    QCOMPARE(Global(config, "Sum"), QVariant(qint64(2002)));
    QCOMPARE(Global(config, "Len"), QVariant(qint64(2)));
    QCOMPARE(Global(config, "A"), QVariant(qint64(2)));
    QCOMPARE(Global(config, "C"), QVariant(QStringLiteral("2x")));
    QCOMPARE(Global(config, "N"), QVariant(qint64(2000)));
    // An empty and a whitespace-only value both become an empty string.
    QCOMPARE(Global(config, "E"), QVariant(QString()));
    QCOMPARE(Global(config, "S"), QVariant(QString()));
    QCOMPARE(Global(config, "L"), QVariant(QVariantList{qint64(1), QStringLiteral("a")}));
    // Text with a comma that is not JSON stays as written.
    QCOMPARE(Global(config, "T"), QVariant(QStringLiteral("Hello, world")));
    // E renders as nothing rather than as a null word, so the brackets close up.
    QCOMPARE(config->renderer()->render(QStringLiteral("[{{ E }}]"), config->root()->globals), QStringLiteral("[]"));
}

// Each row gives G's YAML value; text that does not read as JSON stays text, null forms become an
// empty string, and a digit string too long for a 64-bit integer stays text.
void TestServiceConfigLoader::globalsKeepTextWhereJsonFails_data()
{
    QTest::addColumn<QString>("yaml");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("unfinished array") << "'[1,'" << QVariant(QStringLiteral("[1,"));
    QTest::newRow("brace text") << "'{not json}'" << QVariant(QStringLiteral("{not json}"));
    QTest::newRow("quote text") << "'\"half'" << QVariant(QStringLiteral("\"half"));
    QTest::newRow("YAML null") << "" << QVariant(QString());
    QTest::newRow("YAML tilde") << "~" << QVariant(QString());
    QTest::newRow("rendered null") << "'{{ null }}null'" << QVariant(QString());
    QTest::newRow("20-digit id") << "'123456789012345678901234'" << QVariant(QStringLiteral("123456789012345678901234"));
}

void TestServiceConfigLoader::globalsKeepTextWhereJsonFails()
{
    QFETCH(QString, yaml);
    QFETCH(QVariant, expected);
    // After follows G to check that a value kept as text does not stop the next global from
    // loading.
    const ConfigPtr config = LoadSync(QStringLiteral("globals:\n  G: ") + yaml + QStringLiteral("\n  After: ok\n"));
    QVERIFY(config);
    QCOMPARE(Global(config, "G"), expected);
    QCOMPARE(Global(config, "After"), QVariant(QStringLiteral("ok")));
}

// A global's name may appear in the log but never its value, whether the global renders or fails.
void TestServiceConfigLoader::globalValuesStayOutOfTheLog()
{
    MessageLog log;
    QVERIFY(LoadSync(QStringLiteral("globals: {KEY: sekret-123, BROKEN: '{{ sekret-456 '}")) == nullptr);
    QVERIFY(log.contains(QStringLiteral("Rendered KEY variable")));
    QVERIFY(log.contains(QStringLiteral("BROKEN")));
    QVERIFY2(!log.joined().contains(u"sekret"), qPrintable(log.joined()));
}

void TestServiceConfigLoader::proxies()
{
    MessageLog log;
    const ConfigPtr config = LoadSync(kConfig);
    QVERIFY(config);
    QCOMPARE(config->proxies().size(), 2);
    const ServiceProxy office = config->proxies().at(0);
    QCOMPARE(office.name, QStringLiteral("office"));
    QCOMPARE(office.proxy.type(), QNetworkProxy::HttpProxy);
    QCOMPARE(office.proxy.hostName(), QStringLiteral("10.0.0.2"));
    QCOMPARE(office.proxy.port(), quint16(3128));
    // An endpoint that does not parse keeps a default proxy and the load goes on.
    QCOMPARE(config->proxies().at(1).proxy, QNetworkProxy());
    QVERIFY(log.contains(QStringLiteral("Invalid host address in proxy endpoint:")));
}

void TestServiceConfigLoader::fileLoader()
{
    QTemporaryDir dir;
    MessageLog log;
    const QString missing = dir.filePath(QStringLiteral("missing.yaml"));
    QFuture<ConfigPtr> future = LoadConfigFromFileAsync(missing, std::make_shared<YamlParser>(),
                                                        std::make_shared<InjaRenderer>());
    future.waitForFinished();
    // A missing file still gives exactly one result, a null config, instead of a future without
    // results.
    QCOMPARE(future.resultCount(), 1);
    QVERIFY(!future.result());
    QVERIFY(log.contains(QStringLiteral("Failed to open config file:")));

    const QString path = dir.filePath(QStringLiteral("services.yaml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kConfig.toUtf8());
    file.close();
    future = LoadConfigFromFileAsync(path, std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>());
    future.waitForFinished();
    QVERIFY(future.result());
    QCOMPARE(future.result()->path(), path);
    // kConfig defines one request, so the look-up data has one entry and no "holds no requests"
    // line is logged.
    QCOMPARE(future.result()->requestsLookUpData().size(), 1);
    QVERIFY(!log.contains(QStringLiteral("holds no requests")));

    // An empty file is a configuration without requests, and the log names it.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    future = LoadConfigFromFileAsync(path, std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>());
    future.waitForFinished();
    QVERIFY(log.contains(QStringLiteral("The service configuration file \"%1\" holds no requests").arg(path)));
}

void TestServiceConfigLoader::fileNotUtf8_data()
{
    // The tail follows a head of valid UTF-8, and badAt is the tail index of its first invalid
    // byte.
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<qsizetype>("badAt"); // in the tail
    QTest::newRow("Latin-1 letter") << QByteArray("caf\xe9 au lait") << qsizetype(3);
    QTest::newRow("stray continuation byte") << QByteArray("\x80") << qsizetype(0);
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf") << qsizetype(1);
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << qsizetype(0);
    QTest::newRow("cut off at the end") << QByteArray("\xe2\x82") << qsizetype(0);
}

void TestServiceConfigLoader::fileNotUtf8()
{
    // Loaded with replacement characters, the next save would write those over
    // the user's bytes: the file is refused, naming where the first bad byte is.
    QFETCH(QByteArray, tail);
    QFETCH(qsizetype, badAt);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("services.yaml"));
    const QByteArray head = kConfig.toUtf8() + "# \xc3\xa9t\xc3\xa9: "; // good UTF-8 before it
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(head + tail);
    file.close();

    MessageLog log;
    QFuture<ConfigPtr> future = LoadConfigFromFileAsync(path, std::make_shared<YamlParser>(),
                                                        std::make_shared<InjaRenderer>());
    future.waitForFinished();
    QCOMPARE(future.resultCount(), 1);
    QVERIFY(!future.result());
    // The offset counts from the start of the file, head size plus badAt, and the byte is shown in
    // lowercase hex.
    const QString expected = QStringLiteral("Refused to load %1: it is not valid UTF-8 (byte 0x%2 at offset %3)")
                                 .arg(path, QString::fromLatin1(tail.mid(badAt, 1).toHex()))
                                 .arg(head.size() + badAt);
    QVERIFY2(log.contains(expected), qPrintable(log.joined()));
}

void TestServiceConfigLoader::exceptionReachesTheFuture()
{
    // A list where a scalar global is expected makes the YAML library throw inside the
    // asynchronous load.
    QFuture<ConfigPtr> future = LoadConfigFromDataAsync(QStringLiteral("globals: {A: [1]}"),
                                                        std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>());
    // The future rethrows the worker's exception as QUnhandledException when waited on.
    QVERIFY_THROWS_EXCEPTION(QUnhandledException, future.waitForFinished());
    // The text is the YAML library's own, not Qt's wrapper.
    const std::optional<QString> error = FutureErrorText(future);
    QVERIFY(error);
    QVERIFY2(error->contains(u"bad conversion"), qPrintable(*error));
    // A load that succeeds leaves no error text.
    QCOMPARE(FutureErrorText(LoadConfigFromDataAsync(kConfig, std::make_shared<YamlParser>(),
                                                     std::make_shared<InjaRenderer>())),
             std::nullopt);
}

// The text is written as it is, over a file that earlier versions left
// readable by others, which is owner-only afterwards: it holds API keys.
void TestServiceConfigLoader::saveKeepsTextAndComments()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a/b/services.yaml"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a/b"))));
    QFile older(path);
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.close();
    // Starting from 0644 lets the test show that the save narrows the mode to owner read and
    // write.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    const ConfigPtr config = LoadSync(kConfig);
    QVERIFY(SaveConfigToFile(path, config));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), kConfig);
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type.
    QCOMPARE(int(info.st_mode & 07777), 0600);
}

void TestServiceConfigLoader::saveFailures()
{
    QTemporaryDir dir;
    MessageLog log;
    // A null config is refused and logged before any file is touched.
    QVERIFY(!SaveConfigToFile(dir.filePath(QStringLiteral("x.yaml")), nullptr));
    QVERIFY(log.contains(QStringLiteral("Service config is null, cannot save to ")));

    // A file stands where the folder should be.
    const QString blocker = dir.filePath(QStringLiteral("file"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Creating the parent folder fails because a plain file has that name.
    QVERIFY(!SaveConfigToFile(blocker + QStringLiteral("/sub/x.yaml"), LoadSync(kConfig)));
    QVERIFY(log.contains(QStringLiteral("Failed to create directory ")));
    // The path is an existing directory, so opening it as a file for writing fails.
    QVERIFY(!SaveConfigToFile(dir.path(), LoadSync(kConfig)));
    QVERIFY(log.contains(QStringLiteral("Failed to open file for writing:")));
}

void TestServiceConfigLoader::saveNeverTruncatesOnFailure()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("services.yaml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("old: content\n");
    file.close();

    // The built-in configuration is smaller than Qt's write buffer: its bytes
    // reach the disk only at the end, where a failure used to go unnoticed.
    const ConfigPtr config = CreateDefaultConfig();
    QVERIFY(config);
    QVERIFY(config->rawData().toUtf8().size() < 16 * 1024);
    bool saved_ok = true;
    QString why;
    {
        MessageLog log;
        // Held only inside this block, so the limit is gone before the file is read back.
        const FileSizeLimit limit(4096);
        QVERIFY(limit.isActive());
        saved_ok = SaveConfigToFile(path, config, &why);
    }
    QVERIFY(!saved_ok);
    // The reason reported is the system's own text for the file-too-large error.
    QCOMPARE(why, QString::fromLocal8Bit(strerror(EFBIG)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The earlier content is untouched, so a failed write leaves the file as it was.
    QCOMPARE(file.readAll(), QByteArray("old: content\n"));
}

void TestServiceConfigLoader::defaultConfig()
{
    // Each call builds its own parser and renderer, and a path is kept only when one is given.
    const ConfigPtr first = CreateDefaultConfig(QStringLiteral("/tmp/x/services.yaml"));
    const ConfigPtr second = CreateDefaultConfig();
    QVERIFY(first && second);
    QCOMPARE(first->path(), QStringLiteral("/tmp/x/services.yaml"));
    QCOMPARE(second->path(), QString());
    // The built-in text comes from the resource file, and its look-up data is the same whichever
    // path is set.
    QCOMPARE(first->rawData(), ReadTextFile(QStringLiteral(":/others/service-config-default.txt")).value());
    QVERIFY(first->renderer() != second->renderer());
    QVERIFY(first->parser() != second->parser());
    QCOMPARE(first->requestsLookUpData(), second->requestsLookUpData());

    MessageLog log;
    // ReadTextFile returns an empty optional on failure and logs the path.
    QVERIFY(!ReadTextFile(QStringLiteral("/nonexistent/file")));
    QVERIFY(log.contains(QStringLiteral("Failed to read file at /nonexistent/file")));
}

void TestServiceConfigLoader::cloneAndContext()
{
    const ConfigPtr config = LoadSync(kConfig);
    QVERIFY(config);
    // The clone copies the text, proxies and look-up data but gets its own renderer, which can
    // still render the copied globals.
    const ConfigPtr copy = config->clone();
    QCOMPARE(copy->rawData(), config->rawData());
    QCOMPARE(copy->proxies(), config->proxies());
    QCOMPARE(copy->requestsLookUpData(), config->requestsLookUpData());
    QVERIFY(copy->renderer() != config->renderer());
    QCOMPARE(copy->renderer()->render(QStringLiteral("{{ B }}"), copy->root()->globals), QStringLiteral("2x"));

    // A caller's variable replaces a global of the same name in place.
    const ConfigPtr withFiles = LoadSync(QStringLiteral("globals: {A: a, Files: global, B: b}"));
    // A context starts from the globals in their written order; setVariable replaces a known name
    // in its place and appends a new one.
    auto context = withFiles->createRenderingContext();
    QVERIFY(context);
    context->setVariable(QStringLiteral("Files"), QVariantList{});
    context->setVariable(QStringLiteral("Messages"), QVariantList{});
    QStringList names;
    for (const auto &[name, var] : context->variables)
        names.append(name);
    QCOMPARE(names, (QStringList{"A", "Files", "B", "Messages"}));
    QCOMPARE(context->variables.at(QStringLiteral("Files")).value, QVariant(QVariantList{}));
    // The context's change does not reach the config's own globals.
    QCOMPARE(withFiles->root()->globals.at(QStringLiteral("Files")).value, QVariant(QStringLiteral("global")));

    // A configuration that stopped before resolving cannot render; its clone keeps the text.
    const ConfigPtr unresolved = Config::create(std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>());
    unresolved->setRawData(QStringLiteral("text"));
    QVERIFY(!unresolved->createRenderingContext());
    QVERIFY(!unresolved->clone()->root());
    QCOMPARE(unresolved->clone()->rawData(), QStringLiteral("text"));
}

void TestServiceConfigLoader::lookUpData()
{
    const ServiceRequestLookUpData empty;
    // Each field is joined with " > ", so three empty fields still give the separators.
    QCOMPARE(empty.toString(), QStringLiteral(" >  > "));
    const ServiceRequestLookUpData a{QStringLiteral("Ollama"), QStringLiteral("gemma3:27b"), QStringLiteral("A")};
    ServiceRequestLookUpData b = a;
    QCOMPARE(a, b);
    b.requestName = QStringLiteral("B");
    QVERIFY(!(a == b));
    QCOMPARE(a.toString(), QStringLiteral("Ollama > gemma3:27b > A"));
    QString text;
    // QDebug quotes the string form and puts a space after each item, which gives the trailing
    // space.
    QDebug(&text) << a << 1;
    QCOMPARE(text, QStringLiteral("\"Ollama > gemma3:27b > A\" 1 "));
}

// Runs the tests with a non-GUI application object; the moc include is needed because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestServiceConfigLoader)
#include "tst_service_config_loader.moc"
