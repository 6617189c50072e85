// Request bodies as the program renders them: the built-in configuration's own
// body templates and the program's template functions, over two screenshots of
// 8 MiB (Base64) and 20 earlier messages. For each request it prints the median
// and range of warm renders and of first renders in fresh processes, beside a
// copy of the same size into warm memory and into fresh pages.
//
//   bench_request_body                 every built-in request
//   bench_request_body --first INDEX   one first render of request INDEX (used by the above)

#include "bench/spread.h"
#include "core/common/allocator.h"
#include "core/config/inja_renderer.h"
#include "core/config/service_config_loader.h"
#include "request_data.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ServiceConfig;

namespace {

constexpr int WarmRounds = 15;
constexpr int FirstRuns = 5;
constexpr int CopyRounds = 9;

template <typename F>
std::vector<double> TimesMs(int rounds, F &&run)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return times;
}

// Everything a render needs, made before any timing: the body templates and
// the variables as JSON, converted once per request as the program does.
struct Setup
{
    ConfigPtr config;
    QList<ServiceRequestLookUpData> requests;
    QStringList bodies;
    nlohmann::json data;
    std::shared_ptr<ITemplateEngine> engine;

    Setup()
    {
        config = CreateDefaultConfig();
        if (!config) {
            std::fprintf(stderr, "built-in configuration unavailable\n");
            std::exit(1);
        }
        requests = config->requestsLookUpData();
        for (const ServiceRequestLookUpData &request : requests)
            bodies.append(config->findRequest(request)->body);
        auto context = config->createRenderingContext();
        BenchData::MakeRequestVariables().applyTo(*context);
        data = VariablesToJson(context->variables);
        engine = context->renderer;
    }

    // The body step of rendering a request, size hint included.
    QByteArray renderBody(qsizetype index) const
    {
        const QString &templ = bodies.at(index);
        std::optional<QByteArray> body = engine->renderJson(templ, data, size_t(templ.size()) + JsonTextSize(data));
        if (!body) {
            std::fprintf(stderr, "%s did not render\n", qPrintable(requests.at(index).toString()));
            std::exit(1);
        }
        return std::move(*body);
    }
};

Spread WarmCopyMs(size_t bytes)
{
    std::vector<char> source(bytes, 'x');
    std::vector<char> target(bytes, 0);
    return SpreadOf(TimesMs(CopyRounds * 3, [&] { std::memcpy(target.data(), source.data(), bytes); }));
}

// A copy into memory the process has never touched: each page faults in.
Spread FreshPageCopyMs(size_t bytes)
{
    std::vector<char> source(bytes, 'x');
    std::vector<double> times;
    for (int i = 0; i < CopyRounds; ++i) {
        void *target = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (target == MAP_FAILED)
            std::exit(1);
        times.push_back(TimesMs(1, [&] { std::memcpy(target, source.data(), bytes); }).front());
        munmap(target, bytes);
    }
    return SpreadOf(times);
}

// First renders, each in a process of its own.
Spread FirstRenderMs(qsizetype index)
{
    std::vector<double> times;
    for (int i = 0; i < FirstRuns; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first"), QString::number(index)});
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
            std::fprintf(stderr, "first render %lld failed\n", static_cast<long long>(index));
            std::exit(1);
        }
        times.push_back(child.readAllStandardOutput().trimmed().toDouble());
    }
    return SpreadOf(times);
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const Setup setup;

    if (argc == 3 && std::strcmp(argv[1], "--first") == 0) {
        const qsizetype index = std::atoi(argv[2]);
        const double ms = TimesMs(1, [&] { setup.renderBody(index); }).front();
        std::printf("%.3f\n", ms);
        return 0;
    }

    std::printf("request bodies of the built-in configuration, 2 x 8 MiB attachments, 20 earlier messages\n"
                "(ms: median [min-max]; warm: %d rounds, first: %d fresh processes; ratios to a copy of the body's size)\n",
                WarmRounds, FirstRuns);
    for (qsizetype i = 0; i < setup.requests.size(); ++i) {
        size_t bytes = 0;
        const Spread warm = SpreadOf(TimesMs(WarmRounds, [&] { bytes = size_t(setup.renderBody(i).size()); }));
        const Spread first = FirstRenderMs(i);
        const Spread warmCopy = WarmCopyMs(bytes);
        const Spread freshCopy = FreshPageCopyMs(bytes);
        std::printf("%s, body %.1f MB\n", qPrintable(setup.requests.at(i).toString()), double(bytes) / 1e6);
        std::printf("  warm  %7.2f [%.2f-%.2f]  %5.2fx warm copy (%.2f)\n", warm.median, warm.low, warm.high,
                    warm.median / warmCopy.median, warmCopy.median);
        std::printf("  first %7.2f [%.2f-%.2f]  %5.2fx fresh-page copy (%.2f), %5.2fx warm copy\n", first.median,
                    first.low, first.high, first.median / freshCopy.median, freshCopy.median,
                    first.median / warmCopy.median);
    }
    return 0;
}
