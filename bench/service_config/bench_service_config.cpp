// Service configuration speed:
//  (a) the staged load from a file to a finished configuration, beside a bare
//      yaml-cpp parse of the same text: the built-in configuration, generated
//      ones 10 and 100 times its size, and the fan-out and chain shapes of
//      template inheritance;
//  (b) rendering every built-in request with two 8 MB Base64 screenshots and
//      20 earlier messages;
//  (c) rendering a typical request with its templates kept, beside parsing
//      them on every render;
//  (d) files made to build without end by inheritance (a fan-out of
//      "extends", padded with comment lines or not) or by YAML aliases, files
//      nested deep, globals that print JSON nested deep or of millions of
//      values, many globals or proxies that each loop nearly as long as one
//      render may, and large real-looking ones: each load in a fresh process,
//      its time (wall and CPU) and how much the process grew, beside the aim
//      of 2 CPU-seconds and 500 MB for a file of a few hundred KB;
//  (e) a newer load cancelling an older one that renders its globals.
//
//   bench_service_config [CASE]          the cases whose label contains CASE
//   bench_service_config --load INDEX    one load of (d)'s case INDEX (used by the above)

#include "bench/process_memory.h"
#include "bench/spread.h"
#include "core/common/allocator.h"
#include "core/config/request_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/config/inja_renderer.h"
#include "core/config/yaml_parser.h"
#include "request_data.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace ServiceConfig;

namespace {

template <typename F>
double MedianMs(int runs, F &&f)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The built-in configuration copied `copies` times under new names, as a large
// real configuration would be: many providers and services, every copy's request
// template one level deeper than the first's.
QString ScaledConfig(const QString &builtIn, int copies)
{
    const qsizetype templatesAt = builtIn.indexOf(QStringLiteral("\ntemplates:\n"));
    const qsizetype providersAt = builtIn.indexOf(QStringLiteral("\nserviceProviders:\n"));
    const QString head = builtIn.left(templatesAt + 1);
    const QString templates = builtIn.mid(templatesAt + 12, providersAt - templatesAt - 12);
    const QString providers = builtIn.mid(providersAt + 19);
    static const QRegularExpression templateName(QStringLiteral("\\b(RequestBase|YandexServiceBase|GoogleServiceBase)\\b"));
    static const QRegularExpression providerName(QStringLiteral("(- name: )(Google|Yandex|Ollama)\\n"));
    QString result = head + QStringLiteral("templates:\n");
    QString allProviders;
    for (int k = 0; k < copies; ++k) {
        const QString suffix = k == 0 ? QString() : QStringLiteral("_%1").arg(k);
        QString copy = QString(templates).replace(templateName, QStringLiteral("\\1") + suffix);
        if (k > 0)
            copy.replace(QStringLiteral("  RequestBase%1:\n").arg(suffix),
                         QStringLiteral("  RequestBase%1:\n    extends: RequestBase\n").arg(suffix));
        result += copy;
        allProviders += QString(providers)
                            .replace(templateName, QStringLiteral("\\1") + suffix)
                            .replace(providerName, QStringLiteral("\\1\\2") + suffix + u'\n');
    }
    return result + QStringLiteral("\nserviceProviders:\n") + allProviders;
}

const char kService[] = "serviceProviders:\n- name: P\n  services:\n  - name: S\n    extends: %1\n"
                        "    baseUrl: http://127.0.0.1/\n";

// Each template names the one below it twice: resolving the top one by
// expansion would take 2^levels steps.
QString FanOutConfig(int levels)
{
    QString text = QStringLiteral("templates:\n  T0:\n    method: POST\n    headers: \"A: 1\"\n");
    for (int i = 1; i <= levels; ++i)
        text += QStringLiteral("  T%1:\n    left: {extends: T%2, headers: ++append++x}\n"
                               "    right: {extends: T%2, headers: ++prepend++y}\n")
                    .arg(i)
                    .arg(i - 1);
    return text + QString::fromLatin1(kService).arg(QStringLiteral("T%1").arg(levels));
}

// Each template extends the one before it and adds a key.
QString ChainConfig(int length)
{
    QString text = QStringLiteral("templates:\n  T0: {method: POST, headers: \"A: 1\"}\n");
    for (int i = 1; i < length; ++i)
        text += QStringLiteral("  T%1: {extends: T%2, k%1: v, headers: ++append++x}\n").arg(i).arg(i - 1);
    return text + QString::fromLatin1(kService).arg(QStringLiteral("T%1").arg(length - 1));
}

// Each template extends the one below it and holds two requests that extend
// it too: the resolved document doubles at every level. `padding` bytes of
// comment lines follow.
QString DoublingConfig(int levels, qsizetype padding)
{
    QString text = QStringLiteral("templates:\n  T0: {h: x, requests: [{name: a, m: POST}, {name: b, m: GET}]}\n");
    for (int i = 1; i <= levels; ++i)
        text += QStringLiteral("  T%1: {extends: T%2, requests: [{name: a, extends: T%2}, {name: b, extends: T%2}]}\n")
                    .arg(i)
                    .arg(i - 1);
    text += QStringLiteral("serviceProviders:\n- name: P\n  services:\n  - name: S\n    extends: T%1\n").arg(levels);
    const QString line = QStringLiteral("# ") + QString(77, u'-') + u'\n';
    for (qsizetype added = 0; added < padding; added += line.size())
        text += line;
    return text;
}

// A long text that every template of a chain appends a letter to.
QString AppendChainConfig(qsizetype textSize, int length)
{
    QString text = QStringLiteral("templates:\n  T0: {method: POST, headers: '%1'}\n").arg(QString(textSize, u'a'));
    for (int i = 1; i < length; ++i)
        text += QStringLiteral("  T%1: {extends: T%2, headers: ++append++x}\n").arg(i).arg(i - 1);
    return text + QString::fromLatin1(kService).arg(QStringLiteral("T%1").arg(length - 1));
}

const char kRequestKeys[] = "method: POST, useProxies: 'false', ignoreSslErrors: 'false', "
                            "display: {request: {selector: s}, reply: {selector: r}}";

// A flow list of `count` copies of `item`.
QString Repeated(const QString &item, int count)
{
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << item;
    return u'[' + items.join(QStringLiteral(", ")) + u']';
}

// Providers, services and requests named through YAML aliases: `count` of
// each in the one below. Without a body every request is rejected with a
// message; `extraKeys` more keys make the request a wide map.
QString AliasConfig(int count, bool withBody = true, int extraKeys = 0)
{
    QString extra;
    for (int i = 0; i < extraKeys; ++i)
        extra += QStringLiteral("k%1: v, ").arg(i);
    return QStringLiteral("defs:\n  r: &r {name: R, %1%2}\n  s: &s {name: S, requests: %3}\n"
                          "  p: &p {name: P, services: %4}\nserviceProviders: %5\n")
        .arg(extra + (withBody ? QStringLiteral("body: b, ") : QString()), QString::fromLatin1(kRequestKeys),
             Repeated(QStringLiteral("*r"), count), Repeated(QStringLiteral("*s"), count),
             Repeated(QStringLiteral("*p"), count));
}

// As AliasConfig, but every provider, service and request is named apart: each
// extends a template that holds the shared list below it.
QString NamedApartConfig(int count)
{
    const auto named = [count](const char *prefix, const char *base) {
        QStringList items;
        for (int i = 0; i < count; ++i)
            items << QStringLiteral("{name: %1%2, extends: %3}")
                         .arg(QLatin1String(prefix))
                         .arg(i)
                         .arg(QLatin1String(base));
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    };
    return QStringLiteral("templates:\n  R: {body: b, %1}\n  S: {requests: %2}\n  P: {services: %3}\n"
                          "serviceProviders: %4\n")
        .arg(QString::fromLatin1(kRequestKeys), named("r", "R"), named("s", "S"), named("p", "P"));
}

// `count` globals that all name one text of `size` bytes.
QString AliasedTextConfig(int count, qsizetype size)
{
    QString text = QStringLiteral("defs: &t '%1'\nglobals:\n").arg(QString(size, u'a'));
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("  G%1: *t\n").arg(i);
    return text;
}

// `count` globals, each a text of `size` bytes of its own.
QString GlobalsConfig(int count, qsizetype size = 90)
{
    QString text = QStringLiteral("globals:\n");
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("  G%1: \"%2\"\n").arg(i).arg(QString(size, u'v'));
    return text;
}

// `count` globals, each printing the one before it twice: the first holds 1 KB.
QString DoublingGlobalsConfig(int count)
{
    QString text = QStringLiteral("globals:\n  G0: '%1'\n").arg(QString(1024, u'x'));
    for (int i = 1; i < count; ++i)
        text += QStringLiteral("  G%1: '{{ G%2 }}{{ G%2 }}'\n").arg(i).arg(i - 1);
    return text;
}

// One global whose loop prints `size` bytes, `passes` times.
QString PrintingGlobalConfig(int passes, qsizetype size)
{
    return QStringLiteral("globals:\n  G: '{% for i in range(%1) %}%2{% endfor %}'\n").arg(passes).arg(QString(size, u'x'));
}

// `count` globals, each side * side loop passes with an `if` that print
// nothing, over a range made once: together within the load's steps.
QString SlowGlobalsConfig(int count, int side)
{
    QString text = QStringLiteral("globals:\n");
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("  G%1: '{% set r = range(%2) %}{% for i in r %}{% for j in r %}{% if j %}{% endif %}"
                               "{% endfor %}{% endfor %}%1'\n")
                    .arg(i)
                    .arg(side);
    return text;
}

// One global of the template `text`.
QString GlobalConfig(const QString &text)
{
    return QStringLiteral("globals:\n  G: '%1'\n").arg(text);
}

// A credential global holding a pasted file of `lines` lines of 64
// characters, each line its own: the log looks for its lines.
QString PastedKeyFileConfig(int lines)
{
    QString text = QStringLiteral("globals:\n  SA_KEY: |\n");
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("    %1%2\n").arg(i, 10, 10, QLatin1Char('0')).arg(QString(54, QChar(u'A' + i % 26)));
    return text;
}

// A loop of nearly as many steps as one render may take: nested passes over a
// range made once, with an `if` in each pass or not.
QString NearlyLimitLoop(bool withIf)
{
    return withIf ? QStringLiteral("{% set r = range(2500) %}{% for i in r %}{% for j in r %}{% if j %}{% endif %}"
                                   "{% endfor %}{% endfor %}")
                  : QStringLiteral("{% set r = range(4400) %}{% for i in r %}{% for j in r %}{% endfor %}{% endfor %}");
}

// `count` globals, each such a loop.
QString LoopingGlobalsConfig(int count, bool withIf)
{
    QString text = QStringLiteral("globals:\n");
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("  G%1: '%2%1'\n").arg(i).arg(NearlyLimitLoop(withIf));
    return text;
}

// `count` proxies whose endpoints loop so before they print the address.
QString LoopingProxiesConfig(int count)
{
    QString text = QStringLiteral("proxies:\n");
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("  - {name: p%1, endpoint: '%2 10.0.0.1:3128'}\n").arg(i).arg(NearlyLimitLoop(false));
    return text;
}

// Maps `depth` deep, each level an alias of the one before, out of reach of
// inheritance until the last is used.
QString AliasNestingConfig(int depth)
{
    QStringList items{QStringLiteral("&x0 {k: v}")};
    for (int i = 1; i < depth; ++i)
        items << QStringLiteral("&x%1 {k: *x%2}").arg(i).arg(i - 1);
    return QStringLiteral("defs: [[%1]]\nuse: *x%2\n").arg(items.join(QStringLiteral(", "))).arg(depth - 1);
}

// Lists written `depth` deep.
QString WrittenNestingConfig(int depth)
{
    return QStringLiteral("x: %1%2\n").arg(QString(depth, u'['), QString(depth, u']'));
}

// A chain of templates written last first: each extends the one below it.
QString ReversedChainConfig(int length)
{
    QString text = QStringLiteral("templates:\n");
    for (int i = length - 1; i > 0; --i)
        text += QStringLiteral("  T%1: {extends: T%2, k%1: v}\n").arg(i).arg(i - 1);
    text += QStringLiteral("  T0: {method: POST, headers: \"A: 1\"}\n");
    return text + QString::fromLatin1(kService).arg(QStringLiteral("T%1").arg(length - 1));
}

struct LoadCase
{
    const char *label;
    QString text;
};

std::vector<LoadCase> LoadCases(const QString &builtIn)
{
    return {
        {"fan-out 1.4 KB", DoublingConfig(16, 0)},
        {"fan-out 1.4 KB + 10 KB of comments", DoublingConfig(16, 10 * 1024)},
        {"fan-out 1.4 KB + 30 KB of comments", DoublingConfig(16, 30 * 1024)},
        {"fan-out 1.4 KB + 300 KB of comments", DoublingConfig(16, 300 * 1024)},
        {"fan-out of 10 levels + 300 KB", DoublingConfig(10, 300 * 1024)},
        {"fan-out of 13 levels + 300 KB", DoublingConfig(13, 300 * 1024)},
        {"chain of 5000 templates", ChainConfig(5000)},
        {"generated 30x", ScaledConfig(builtIn, 30)},
        {"100 KB text appended to by 5000 templates", AppendChainConfig(100 * 1024, 5000)},
        {"aliases, 100 providers x services x requests", AliasConfig(100)},
        {"aliases, 200 providers x services x requests", AliasConfig(200)},
        {"aliases, 100 x 100 x 100 requests rejected", AliasConfig(100, false)},
        {"aliases, 10 x 10 x 10 requests of 50000 keys", AliasConfig(10, true, 50000)},
        {"extends, 100 x 100 x 100 named apart", NamedApartConfig(100)},
        {"10000 globals aliasing a 100 KB text", AliasedTextConfig(10000, 100 * 1024)},
        {"maps nested 10000 deep by aliases", AliasNestingConfig(10000)},
        {"lists written 10000 deep", WrittenNestingConfig(10000)},
        {"chain of 20000 templates, last first", ReversedChainConfig(20000)},
        {"3000 globals written out", GlobalsConfig(3000)},
        {"10000 short globals written out", GlobalsConfig(10000, 1)},
        {"25 globals, each the one before twice", DoublingGlobalsConfig(25)},
        {"a global printing 512 MB", PrintingGlobalConfig(500'000, 1024)},
        {"a global printing JSON 30000 deep",
         GlobalConfig(QStringLiteral("{% for i in range(30000) %}[{% endfor %}{% for i in range(30000) %}]{% endfor %}"))},
        {"a global of JSON 30000 deep as text", GlobalConfig(QString(30000, u'[') + QString(30000, u']'))},
        {"a global printing 15 M list elements",
         GlobalConfig(QStringLiteral("{% set r = range(1000) %}[{% for i in range(3750) %}{% for j in r %}0,0,0,0,"
                                     "{% endfor %}{% endfor %}0]"))},
        {"a global printing 1.96 M members",
         GlobalConfig(QStringLiteral("{% set r = range(1400) %}{ {% for i in r %}{% for j in r %}\"{{ i }}_{{ j }}\":0,"
                                     "{% endfor %}{% endfor %}\"x\":0}"))},
        {"100 globals, each looping long", LoopingGlobalsConfig(100, false)},
        {"100 globals, each looping long with if", LoopingGlobalsConfig(100, true)},
        {"500 proxies, each looping long", LoopingProxiesConfig(500)},
        {"a credential global of 50000 lines", PastedKeyFileConfig(50000)},
    };
}

// One load of a case in this fresh process: prints its time, how far the
// process grew over what it held before, and whether it loaded.
int LoadOnce(const QString &builtIn, int index)
{
    const std::vector<LoadCase> cases = LoadCases(builtIn);
    if (index < 0 || size_t(index) >= cases.size())
        return 1;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("services.yaml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(cases[size_t(index)].text.toUtf8()) < 0)
        return 1;
    file.close();
    ResetPeak();
    const qint64 before = StatusKiB("VmRSS:");
    const double cpuBefore = ProcessCpuMs();
    QElapsedTimer timer;
    timer.start();
    QFuture<ConfigPtr> future =
        LoadConfigFromFileAsync(path, std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>());
    future.waitForFinished();
    const bool loaded = future.resultCount() > 0 && future.result();
    std::printf("%.3f %lld %d %.3f\n", double(timer.nsecsElapsed()) / 1e6, StatusKiB("VmHWM:") - before, int(loaded),
                ProcessCpuMs() - cpuBefore);
    return 0;
}

void MeasureHostileLoads(const QString &builtIn, const QString &only)
{
    constexpr int runs = 5;
    std::printf("service config files that inheritance, aliases or templates make large, each load in a fresh "
                "process, median (range) of %d; aim: loaded or refused within 2 CPU-seconds and 500 MB:\n",
                runs);
    const std::vector<LoadCase> cases = LoadCases(builtIn);
    for (size_t i = 0; i < cases.size(); ++i) {
        if (!QString::fromLatin1(cases[i].label).contains(only))
            continue;
        std::vector<double> times, cpu, growth;
        bool loaded = false;
        for (int run = 0; run < runs; ++run) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--load"), QString::number(i)});
            if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
                std::printf("  %-40s the load crashed or failed\n", cases[i].label);
                break;
            }
            const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
            times.push_back(fields.value(0).toDouble());
            growth.push_back(fields.value(1).toDouble() / 1024.0);
            loaded = fields.value(2) == "1";
            cpu.push_back(fields.value(3).toDouble());
        }
        if (times.size() < size_t(runs))
            continue;
        const Spread time = SpreadOf(times);
        const Spread cpuTime = SpreadOf(cpu);
        const Spread mib = SpreadOf(growth);
        std::printf("  %-40s %7.1f KB  %-7s %8.1f ms (%.1f-%.1f), CPU %8.1f ms (%.1f-%.1f)  grew %7.1f MiB "
                    "(%.1f-%.1f)  %s\n",
                    cases[i].label, double(cases[i].text.toUtf8().size()) / 1024.0, loaded ? "loaded" : "refused",
                    time.median, time.low, time.high, cpuTime.median, cpuTime.low, cpuTime.high, mib.median, mib.low,
                    mib.high, cpuTime.high <= 2000 && mib.high * 1.048576 <= 500 ? "met" : "MISSED");
    }
}

// (e) A newer load cancels an older one while it renders its globals: the
// time from the cancellation to the older load's end, beside the time the
// stage takes when it runs to its end.
void MeasureGlobalsCancellation(const QString &only)
{
    const char label[] = "globals render cancelled";
    if (!QString::fromLatin1(label).contains(only))
        return;
    constexpr int runs = 5;
    const QString text = SlowGlobalsConfig(1000, 78);
    const auto load = [&text] {
        return LoadConfigFromDataAsync(text, std::make_shared<YamlParser>(), std::make_shared<InjaRenderer>());
    };
    const QString stage = QStringLiteral("Rendering global variables...");
    std::vector<double> whole, stopped;
    for (int run = 0; run < runs; ++run) {
        QFuture<ConfigPtr> future = load();
        while (future.progressText() != stage && !future.isFinished())
            QThread::usleep(50);
        QElapsedTimer timer;
        timer.start();
        future.waitForFinished();
        whole.push_back(double(timer.nsecsElapsed()) / 1e6);

        future = load();
        while (future.progressText() != stage && !future.isFinished())
            QThread::usleep(50);
        // Well into the stage.
        QThread::msleep(50);
        timer.start();
        future.cancel();
        future.waitForFinished();
        stopped.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const Spread w = SpreadOf(whole);
    const Spread c = SpreadOf(stopped);
    std::printf("%s: 1000 globals of 6,084 loop passes each (18 million steps, within the load's 20 million), "
                "median (range) of %d; aim: stopped at once\n",
                label,
                runs);
    std::printf("  stage run to its end %8.1f ms (%.1f-%.1f)  cancelled 50 ms in, ended after %.3f ms (%.3f-%.3f)\n",
                w.median, w.low, w.high, c.median, c.low, c.high);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Loading reports every stage at debug level; keep the figures readable.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    const QString text = ReadTextFile(QStringLiteral(":/others/service-config-default.txt")).value_or(QString());
    if (text.isEmpty() || !CreateDefaultConfig()) {
        std::fprintf(stderr, "built-in configuration unavailable\n");
        return 1;
    }
    if (argc > 2 && std::strcmp(argv[1], "--load") == 0) {
        // The refusal of a file is a warning; keep the child's output to its figures.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false\n*.critical=false"));
        return LoadOnce(text, std::atoi(argv[2]));
    }
    // (a) staged load vs bare parse at growing sizes and in the shapes that used
    // to cost most: interleaved, so both sides meet the same machine load.
    QTemporaryDir dir;
    // An argument names the cases to run: those whose label contains it.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto measure = [&](const char *label, const QString &config, int runs) {
        if (!QString::fromLatin1(label).contains(only))
            return 0.0;
        const QString path = dir.filePath(QStringLiteral("services.yaml"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(config.toUtf8());
        file.close();
        std::vector<double> bareTimes;
        std::vector<double> stagedTimes;
        std::vector<double> ratios;
        double first = 0;
        for (int i = 0; i < runs; ++i) {
            const double bare = MedianMs(1, [&] {
                QFile in(path);
                in.open(QIODevice::ReadOnly | QIODevice::Text);
                const YAML::Node node = YAML::Load(in.readAll().toStdString());
                (void)node;
            });
            const double staged = MedianMs(1, [&] {
                QFuture<ConfigPtr> future = LoadConfigFromFileAsync(path, std::make_shared<YamlParser>(),
                                                                    std::make_shared<InjaRenderer>());
                future.waitForFinished();
                if (!future.result())
                    std::abort();
            });
            if (i == 0)
                first = staged / bare;
            bareTimes.push_back(bare);
            stagedTimes.push_back(staged);
            ratios.push_back(staged / bare);
        }
        const Spread load = SpreadOf(stagedTimes);
        const Spread parse = SpreadOf(bareTimes);
        const Spread ratio = SpreadOf(ratios);
        std::printf("  %-34s %8.1f KB  load %9.3f ms (%.3f-%.3f)  bare parse %9.3f ms  ratio %5.2fx (%.2f-%.2f, "
                    "first run %.2fx, aim <= 3x)\n",
                    label, double(config.toUtf8().size()) / 1024.0, load.median, load.low, load.high, parse.median,
                    ratio.median, ratio.low, ratio.high, first);
        return load.median;
    };
    std::printf("service config load, staged load / bare yaml-cpp parse (aim <= 3x), median (range):\n");
    const double one = measure("built-in (1x)", text, 101);
    const double ten = measure("generated 10x", ScaledConfig(text, 10), 31);
    const double hundred = measure("generated 100x", ScaledConfig(text, 100), 9);
    if (one > 0 && ten > 0 && hundred > 0)
        std::printf("  growth of the load: 10x size %.1fx time, 100x size %.1fx time\n", ten / one, hundred / one);
    measure("fan-out, 5 levels", FanOutConfig(5), 101);
    measure("fan-out, 20 levels", FanOutConfig(20), 101);
    measure("chain of 125 templates", ChainConfig(125), 101);
    measure("chain of 1000 templates", ChainConfig(1000), 31);
    measure("chain of 5000 templates", ChainConfig(5000), 9);

    // (d) files that inheritance makes large: loaded or refused in time.
    MeasureHostileLoads(text, only);
    MeasureGlobalsCancellation(only);

    // (c) a typical request, no attachments and three earlier messages: its templates
    // kept from the first render, beside the same request parsed on every render (a
    // comment that differs each time makes every template new to the engine).
    if (QStringLiteral("typical request").contains(only)) {
        const ConfigPtr config = CreateDefaultConfig();
        QVariantList messages;
        for (int i = 1; i <= 3; ++i)
            messages.append(BenchData::Exchange(i));
        std::printf("typical request, no attachments, 3 earlier messages: median (range) of runs\n");
        for (const ServiceRequestLookUpData &data : config->requestsLookUpData()) {
            const HttpRequest request = *config->findRequest(data);
            int fresh = 0;
            const auto render = [&](bool keep) {
                HttpRequest copy = request;
                if (!keep) {
                    const QString comment = QStringLiteral("{# %1 #}").arg(++fresh);
                    for (QString *field : {&copy.url, &copy.headers, &copy.body, &copy.method, &copy.enabled,
                                           &copy.useProxies, &copy.ignoreSslErrors})
                        *field += comment;
                }
                auto context = config->createRenderingContext();
                context->setVariable(QStringLiteral("Files"), QVariantList{});
                context->setVariable(QStringLiteral("Messages"), messages);
                context->setVariable(QStringLiteral("CustomPrompt"), QStringLiteral("Solve \"it\""));
                if (!RenderHttpRequest(copy, *context))
                    std::abort();
            };
            std::vector<double> kept, parsed, ratios;
            for (int run = 0; run < 15; ++run) {
                kept.push_back(MedianMs(1, [&] { for (int k = 0; k < 50; ++k) render(true); }) / 50);
                parsed.push_back(MedianMs(1, [&] { for (int k = 0; k < 50; ++k) render(false); }) / 50);
                ratios.push_back(parsed.back() / kept.back());
            }
            const Spread k = SpreadOf(kept);
            const Spread p = SpreadOf(parsed);
            const Spread r = SpreadOf(ratios);
            std::printf("  %-50s kept %6.3f ms  parsed each time %6.3f ms  ratio %.2fx (%.2f-%.2f)\n",
                        qPrintable(data.toString()), k.median, p.median, r.median, r.low, r.high);
        }
    }
    if (!only.isEmpty())
        return 0;

    // (b) request rendering with two 8 MB screenshots and 20 earlier messages
    const ConfigPtr config = CreateDefaultConfig();
    const BenchData::RequestVariables variables = BenchData::MakeRequestVariables();

    const auto renderAll = [&](const char *allocator) {
        std::printf("request rendering, two 8 MB screenshots and 20 earlier messages (%s):\n", allocator);
        for (const ServiceRequestLookUpData &data : config->requestsLookUpData()) {
            const HttpRequest request = *config->findRequest(data);
            qsizetype bodySize = 0;
            const double ms = MedianMs(9, [&] {
                auto context = config->createRenderingContext();
                variables.applyTo(*context);
                const std::optional<HttpServiceRequest> rendered = RenderHttpRequest(request, *context);
                if (!rendered)
                    std::abort();
                bodySize = rendered->body.size();
            });
            std::printf("  %-55s %7.2f ms, body %.1f MB, %.0f MB/s\n", qPrintable(data.toString()), ms,
                        double(bodySize) / 1e6, double(bodySize) / 1e6 / (ms / 1000.0));
        }
    };
    renderAll("default allocator");
#ifdef __GLIBC__
    // Buffers of megabytes are mapped afresh and faulted in on every request
    // unless the allocator keeps freed memory; show what that costs.
    KeepFreedMemoryForReuse();
    renderAll("allocator keeping freed memory");
#endif
    return 0;
}
