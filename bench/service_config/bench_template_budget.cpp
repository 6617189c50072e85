// What a render may build, under the program's render limits. Templates that
// store a value into itself end in a render error: the time to the error and
// the peak memory of the process, each run in a process of its own, beside
// the aim (1 s, 100 MB) and beside a process that renders a plain text. The
// real renders must still come through: the built-in requests of a 16-prompt
// chat whose kept request bodies are 64 MiB each, with a 64 MiB attachment
// pending, and the built-in reply selector over a reply of 64 MiB. A reply
// whose answer nests 100,000 deep fails its selector, within the aim of 1 s.
//
//   bench_template_budget             every case
//   bench_template_budget --run CASE  one run of CASE (used by the above)

#include "bench/process_memory.h"
#include "bench/spread.h"
#include "core/config/inja_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/conversation_json.h"
#include "request_data.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ServiceConfig;

namespace {

constexpr int Runs = 5;
constexpr double AimMs = 1000;
constexpr double AimMB = 100;
constexpr qsizetype Big = qsizetype(64) << 20;

struct Case
{
    const char *name;
    QString text;
};

QList<Case> Cases()
{
    QString selfSets = QStringLiteral("{% set a.x = 1 %}");
    for (int k = 1; k <= 24; ++k)
        selfSets += QStringLiteral("{% set a.k%1 = a %}").arg(k);
    return {
        {"plain text (beside)", QStringLiteral("done")},
        {"self-set in a loop",
         QStringLiteral("{% set a.x = 1 %}{% for i in range(15) %}{% set a.b = a %}{% set a.c = a %}{% endfor %}done")},
        {"24 self-sets", selfSets + QStringLiteral("done")},
    };
}

double PeakMB()
{
    return double(StatusKiB("VmHWM:")) / 1024.0;
}

// One render in this process: prints its time, the process's peak and how it ended.
int RunOnce(int index)
{
    auto engine = std::make_shared<InjaRenderer>();
    engine->initialize();
    QElapsedTimer timer;
    timer.start();
    const std::optional<QByteArray> text = engine->renderJson(Cases().at(index).text, nlohmann::json::object());
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%.3f %.1f %s\n", ms, PeakMB(), text ? "rendered" : "error");
    return 0;
}

void HostileTemplates()
{
    std::printf("templates that build without end (program limits, each run a process of its own, %d runs)\n", Runs);
    const QList<Case> cases = Cases();
    for (qsizetype index = 0; index < cases.size(); ++index) {
        std::vector<double> times;
        std::vector<double> peaks;
        QByteArray ended;
        QByteArray message;
        for (int run = 0; run < Runs; ++run) {
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--run"), QString::number(index)});
            if (!child.waitForFinished(600000) || child.exitCode() != 0) {
                std::fprintf(stderr, "%s: the run failed\n", cases[index].name);
                std::exit(1);
            }
            const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
            times.push_back(fields.value(0).toDouble());
            peaks.push_back(fields.value(1).toDouble());
            ended = fields.value(2);
            message = child.readAllStandardError().trimmed();
        }
        const Spread time = SpreadOf(times);
        const Spread peak = SpreadOf(peaks);
        std::printf("  %-22s %-9s time %8.1f ms [%.1f-%.1f]   peak %6.1f MB [%.1f-%.1f]", cases[index].name,
                    ended.constData(), time.median, time.low, time.high, peak.median, peak.low, peak.high);
        if (index > 0)
            std::printf("   aim: error within %.0f ms and %.0f MB", AimMs, AimMB);
        std::printf("\n");
        if (!message.isEmpty())
            std::printf("    %s\n", message.constData());
    }
}

MimeData Attachment(const QByteArray &base64)
{
    MimeData mime;
    mime.type = QMimeDatabase().mimeTypeForName(QStringLiteral("image/png"));
    mime.isBase64Encoded = true;
    mime.sourceName = mime.sourcePath = QStringLiteral("big.png");
    mime.data = base64;
    return mime;
}

// The built-in requests as the launcher makes them, with everything lent that
// the launcher lends: if what a render is given counted, 16 bodies of 64 MiB
// would not fit.
void LongChat(const ConfigPtr &config)
{
    std::printf("a 16-prompt chat, kept request bodies of 64 MiB each, a 64 MiB attachment pending\n");
    const QList<MimeData> files{Attachment(BenchData::Base64ScreenshotBytes(Big))};
    QMap<int, RequestEntry> entries;
    ConversationJson conversation;
    const QByteArray body(Big, 'b');
    for (int id = 1; id <= 16; ++id) {
        RequestEntry entry;
        entry.id = id;
        entry.customPrompt = QStringLiteral("Question %1?").arg(id);
        entry.request.id = id;
        entry.request.body = body;
        entry.reply.id = id;
        entry.reply.statusCode = 200;
        entry.reply.body = BenchData::ReplyBody(id).toUtf8();
        conversation.keep(entries[id] = entry);
    }
    const std::optional<QString> prompt = QStringLiteral("Solve \"it\"");
    for (const ServiceRequestLookUpData &selected : config->requestsLookUpData()) {
        QElapsedTimer timer;
        timer.start();
        RenderVariables variables(conversation, entries);
        const auto outcome =
            RequestCycle::CreateRequest(config, selected, variables.data, variables.forRequest(files, prompt));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (outcome.value)
            std::printf("  %-60s rendered, body %6.1f MiB, %7.1f ms\n", qPrintable(selected.toString()),
                        double(outcome.value->body.size()) / double(1 << 20), ms);
        else
            std::printf("  %-60s FAILED\n", qPrintable(selected.toString()));
    }
}

void LargeReply(const ConfigPtr &config)
{
    std::printf("the built-in Gemini reply selector over a reply of 64 MiB\n");
    const QByteArray head = R"({"candidates":[{"content":{"parts":[{"text":")";
    const QByteArray tail = R"("}],"role":"model"}}]})";
    RequestEntry entry;
    entry.id = 1;
    entry.reply.id = 1;
    entry.reply.statusCode = 200;
    entry.reply.body = head + QByteArray(Big - head.size() - tail.size(), 'a') + tail;
    const QMap<int, RequestEntry> entries{{1, entry}};
    ConversationJson conversation;
    QElapsedTimer timer;
    timer.start();
    RenderVariables variables(conversation, entries);
    const auto outcome = RequestCycle::CreateServiceReply(config, config->requestsLookUpData().first(), entry.reply,
                                                          variables.data, variables.forReply(entry, entry.reply));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (outcome.value)
        std::printf("  rendered, answer %.1f MiB, %.1f ms\n", double(outcome.value->text.size()) / double(1 << 20), ms);
    else
        std::printf("  FAILED\n");
}

// The reply that ended the program while the selector printed its answer:
// Gemini's shape, the answer an array nested 100,000 deep (200 KB).
void DeepReply(const ConfigPtr &config)
{
    constexpr int depth = 100'000;
    RequestEntry entry;
    entry.id = 1;
    entry.reply.id = 1;
    entry.reply.statusCode = 200;
    entry.reply.body = R"({"candidates":[{"content":{"parts":[{"text":)" + QByteArray(depth, '[') + QByteArray(depth, ']')
        + R"(}],"role":"model"}}]})";
    const QMap<int, RequestEntry> entries{{1, entry}};
    std::vector<double> times;
    bool failed = true;
    for (int run = 0; run < Runs; ++run) {
        ConversationJson conversation;
        QElapsedTimer timer;
        timer.start();
        RenderVariables variables(conversation, entries);
        const auto outcome = RequestCycle::CreateServiceReply(config, config->requestsLookUpData().first(),
                                                              entry.reply, variables.data,
                                                              variables.forReply(entry, entry.reply));
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        failed = failed && !outcome.value;
    }
    const Spread time = SpreadOf(times);
    std::printf("the built-in Gemini reply selector over a reply nested %d deep (%d runs)\n", depth, Runs);
    std::printf("  %s, %.2f ms [%.2f-%.2f]   aim: fails within %.0f ms\n", failed ? "failed" : "RENDERED",
                time.median, time.low, time.high, AimMs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false")); // a failed render still warns
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == u"--run")
        return RunOnce(args[2].toInt());

    HostileTemplates();
    const ConfigPtr config = CreateDefaultConfig();
    if (!config) {
        std::fprintf(stderr, "built-in configuration unavailable\n");
        return 1;
    }
    LongChat(config);
    LargeReply(config);
    DeepReply(config);
    return 0;
}
