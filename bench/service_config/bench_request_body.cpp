// Requests as the launcher makes them (RequestCycle::FindRequest, then
// RenderRequest over the record the conversation keeps: the variables
// converted, every field of the request rendered) from the built-in
// configuration, with two screenshots of 8 MiB (Base64) pending and 20
// earlier exchanges recorded. For each request it prints the median and range
// of warm requests and of first requests in fresh processes, beside a copy of
// the body's size into warm memory and into fresh pages, and the aim: a
// request costs at most 3 warm copies of its body.
//
//   bench_request_body                 every built-in request
//   bench_request_body --first INDEX   one first request of INDEX (used by the above)

#include "bench/spread.h"
#include "core/common/allocator.h"
#include "core/config/inja_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/conversation_json.h"
#include "request_data.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMimeDatabase>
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
constexpr double Aim = 3.0;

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

// What the launcher holds when the user sends: the pending attachments and
// the record of earlier exchanges, kept as the launcher keeps it.
struct Setup
{
    ConfigPtr config;
    QList<ServiceRequestLookUpData> requests;
    QList<MimeData> files;
    QMap<int, RequestEntry> entries;
    mutable ConversationJson conversation;
    std::optional<QString> prompt = QStringLiteral("Solve \"it\"");

    Setup()
    {
        config = CreateDefaultConfig();
        if (!config) {
            std::fprintf(stderr, "built-in configuration unavailable\n");
            std::exit(1);
        }
        requests = config->requestsLookUpData();
        const QByteArray screenshot = BenchData::Base64ScreenshotBytes(8 * 1024 * 1024);
        for (const char *name : {"one.png", "two.png"}) {
            MimeData mime;
            mime.type = QMimeDatabase().mimeTypeForName(QStringLiteral("image/png"));
            mime.isBase64Encoded = true;
            mime.sourceName = mime.sourcePath = QString::fromLatin1(name);
            mime.data = screenshot;
            files.append(mime);
        }
        for (int id = 1; id <= 20; ++id) {
            RequestEntry entry;
            entry.id = id;
            entry.customPrompt = QStringLiteral("Question %1?").arg(id);
            entry.request.id = id;
            entry.request.body = "{}";
            entry.reply.id = id;
            entry.reply.statusCode = 200;
            entry.reply.body = BenchData::ReplyBody(id).toUtf8();
            // Kept as the launcher keeps a sent request, converted once its reply came.
            conversation.keep(id, entry.request);
            entry.request.body = QByteArray();
            entries[id] = entry;
        }
        conversation.convertKept();
    }

    // A request as the launcher makes it.
    HttpServiceRequest makeRequest(qsizetype index) const
    {
        const auto found = RequestCycle::FindRequest(config, requests.at(index));
        RenderVariables variables(conversation, entries);
        auto outcome = found.value ? RequestCycle::RenderRequest(config, *found.value, variables.data,
                                                                 variables.forRequest(files, prompt))
                                   : RequestCycle::Outcome<HttpServiceRequest>();
        if (!outcome.value) {
            std::fprintf(stderr, "%s did not render\n", qPrintable(requests.at(index).toString()));
            std::exit(1);
        }
        return std::move(*outcome.value);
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
        const double ms = TimesMs(1, [&] { setup.makeRequest(index); }).front();
        std::printf("%.3f\n", ms);
        return 0;
    }

    std::printf("requests of the built-in configuration as the launcher makes them, 2 x 8 MiB attachments, "
                "20 earlier messages\n(ms: median [min-max]; warm: %d rounds, first: %d fresh processes; ratios to a "
                "copy of the body's size; aim: warm <= %.0fx warm copy)\n",
                WarmRounds, FirstRuns, Aim);
    for (qsizetype i = 0; i < setup.requests.size(); ++i) {
        size_t bytes = 0;
        const Spread warm = SpreadOf(TimesMs(WarmRounds, [&] { bytes = size_t(setup.makeRequest(i).body.size()); }));
        const Spread first = FirstRenderMs(i);
        const Spread warmCopy = WarmCopyMs(bytes);
        const Spread freshCopy = FreshPageCopyMs(bytes);
        std::printf("%s, body %.1f MB\n", qPrintable(setup.requests.at(i).toString()), double(bytes) / 1e6);
        const double ratio = warm.median / warmCopy.median;
        std::printf("  warm  %7.2f [%.2f-%.2f]  %5.2fx [%.2f-%.2f] warm copy (%.2f)  aim <= %.0fx: %s\n", warm.median,
                    warm.low, warm.high, ratio, warm.low / warmCopy.median, warm.high / warmCopy.median,
                    warmCopy.median, Aim, ratio <= Aim ? "met" : "MISSED");
        std::printf("  first %7.2f [%.2f-%.2f]  %5.2fx fresh-page copy (%.2f), %5.2fx warm copy\n", first.median,
                    first.low, first.high, first.median / freshCopy.median, freshCopy.median,
                    first.median / warmCopy.median);
    }
    return 0;
}
