// What a render may build, under the program's render limits. Templates that
// store a value into itself, or double a string again and again, end in a
// render error: the time to the error (wall and CPU) and the peak memory of
// the process, each run in a process of its own, beside the aim (1 s and
// 100 MB for a value stored into itself, 2 CPU-seconds and 1 GB for a doubled
// string) and beside a process that renders a plain text. The real renders
// must still come through: the built-in requests of a 16-prompt chat whose
// kept request bodies are 64 MiB each, with a 64 MiB attachment pending, and
// the built-in reply selector over a reply of 64 MiB. Last, how long a chat
// of screenshots grows before a template that copies the conversation meets
// the budget. A reply whose answer nests 100,000 deep fails its selector,
// within the aim of 1 s.
//
//   bench_template_budget             every case
//   bench_template_budget --run CASE  one run of CASE (used by the above)

#include "bench/process_memory.h"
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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

using namespace ServiceConfig;

namespace {

constexpr int Runs = 5;
constexpr qsizetype Big = qsizetype(64) << 20;
constexpr double DeepReplyAimMs = 1000;

struct Case
{
    const char *name;
    QString text;
    double aimMs = 0; // of CPU time; 0 for the case beside
    double aimMB = 0;
};

QList<Case> Cases()
{
    QString selfSets = QStringLiteral("{% set a.x = 1 %}");
    QString doubledSets = QStringLiteral("{% set s = \"x\" %}");
    for (int k = 1; k <= 40; ++k) {
        if (k <= 24)
            selfSets += QStringLiteral("{% set a.k%1 = a %}").arg(k);
        doubledSets += QStringLiteral("{% set s = s + s %}");
    }
    const auto doubled = [](const char *step) {
        return QStringLiteral("{% set s = \"x\" %}{% for i in range(40) %}%1{% endfor %}").arg(QLatin1String(step));
    };
    return {
        {"plain text (beside)", QStringLiteral("done")},
        {"self-set in a loop",
         QStringLiteral("{% set a.x = 1 %}{% for i in range(15) %}{% set a.b = a %}{% set a.c = a %}{% endfor %}done"),
         1000, 100},
        {"24 self-sets", selfSets + QStringLiteral("done"), 1000, 100},
        {"doubled by +", doubled("{% set s = s + s %}"), 2000, 1000},
        {"doubled by + unrolled", doubledSets, 2000, 1000},
        {"doubled by join", doubled("{% set s = join([s, s], \"\") %}"), 2000, 1000},
        {"doubled by replace", doubled("{% set s = replace(s, \"x\", \"xx\") %}"), 2000, 1000},
        {"doubled, set copies", doubled("{% set t = s + s %}{% set s = t %}"), 2000, 1000},
    };
}

double CpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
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
    const QString text = Cases().at(index).text;
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = CpuMs();
    const std::optional<QByteArray> result = engine->renderJson(text, nlohmann::json::object());
    const double cpuMs = CpuMs() - cpuStart;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    std::printf("%.3f %.3f %.1f %s\n", ms, cpuMs, PeakMB(), result ? "rendered" : "error");
    return 0;
}

void HostileTemplates()
{
    std::printf("templates that build without end (program limits, each run a process of its own, %d runs)\n", Runs);
    const QList<Case> cases = Cases();
    for (qsizetype index = 0; index < cases.size(); ++index) {
        std::vector<double> times;
        std::vector<double> cpuTimes;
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
            cpuTimes.push_back(fields.value(1).toDouble());
            peaks.push_back(fields.value(2).toDouble());
            ended = fields.value(3);
            message = child.readAllStandardError().trimmed();
        }
        const Spread time = SpreadOf(times);
        const Spread cpu = SpreadOf(cpuTimes);
        const Spread peak = SpreadOf(peaks);
        std::printf("  %-22s %-9s time %8.1f ms [%.1f-%.1f]   cpu %8.1f ms [%.1f-%.1f]   peak %6.1f MB [%.1f-%.1f]",
                    cases[index].name, ended.constData(), time.median, time.low, time.high, cpu.median, cpu.low,
                    cpu.high, peak.median, peak.low, peak.high);
        if (cases[index].aimMs > 0)
            std::printf("   aim: ended within %.0f ms of CPU and %.0f MB", cases[index].aimMs, cases[index].aimMB);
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
        // Kept as the launcher keeps a sent request, converted once its reply came.
        conversation.keep(id, entry.request);
        entry.request.body = QByteArray();
        entries[id] = entry;
    }
    conversation.convertKept();
    const std::optional<QString> prompt = QStringLiteral("Solve \"it\"");
    for (const ServiceRequestLookUpData &selected : config->requestsLookUpData()) {
        QElapsedTimer timer;
        timer.start();
        const auto found = RequestCycle::FindRequest(config, selected);
        RenderVariables variables(conversation, entries);
        const auto outcome = found.value ? RequestCycle::RenderRequest(config, *found.value, variables.data,
                                                                       variables.forRequest(files, prompt))
                                         : RequestCycle::Outcome<HttpServiceRequest>();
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
    const auto found = RequestCycle::FindRequest(config, config->requestsLookUpData().first());
    if (!found.value) {
        std::printf("  FAILED\n");
        return;
    }
    RenderVariables variables(conversation, entries);
    const auto outcome = RequestCycle::RenderReply(config, found.value->display.reply.selector, entry.reply,
                                                   variables.data, variables.forReply(entry, entry.reply));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (outcome.value)
        std::printf("  rendered, answer %.1f MiB, %.1f ms\n", double(outcome.value->text.size()) / double(1 << 20), ms);
    else
        std::printf("  FAILED\n");
}

// A template that copies the conversation (`{% set history = Messages %}`)
// copies every earlier request body, and in a chat each body sends every
// earlier screenshot again: the copy grows with the square of the chat's
// length. One screenshot of 3.5 MiB (as Base64 text) a prompt, sent with the
// built-in request; before each send the copying template renders over the
// same variables, until the budget refuses the copy.
void CopiedConversation(const ConfigPtr &config)
{
    const ServiceRequestLookUpData selected = config->requestsLookUpData().first();
    std::printf("a template copying the conversation, one 3.5 MiB screenshot a prompt, sent with %s\n",
                qPrintable(selected.toString()));
    const QString copying = QStringLiteral("{% set history = Messages %}{{ length(history) }}");
    const RequestCycle::TemplateReach reach(QStringList{copying});
    const QList<MimeData> files{Attachment(BenchData::Base64ScreenshotBytes(qsizetype(7) << 19))};
    const std::optional<QString> prompt = QStringLiteral("What is on the screen?");
    const auto found = RequestCycle::FindRequest(config, selected);
    if (!found.value) {
        std::printf("  FAILED\n");
        return;
    }
    InjaRenderer engine;
    engine.initialize();
    QMap<int, RequestEntry> entries;
    ConversationJson conversation;
    for (int id = 1; id <= 40; ++id) {
        {
            RenderVariables variables(conversation, entries);
            variables.forRequest(files, prompt)(variables.data, reach);
            double messagesMiB = 0; // the bodies and the attachments
            for (const nlohmann::json &message : variables.data["Messages"]) {
                messagesMiB += double(message["ServiceRequest"]["Body"].get_ref<const std::string &>().size());
                for (const nlohmann::json &file : message["Files"])
                    messagesMiB += double(file["Data"].get_ref<const std::string &>().size());
            }
            messagesMiB /= double(1 << 20);
            if (!engine.renderJson(copying, variables.data)) {
                std::printf("  the copy is refused at prompt %d, %d screenshots sent before (Messages: %.0f MiB of bodies "
                            "and attachments)\n",
                            id, id - 1, messagesMiB);
                return;
            }
        }
        RenderVariables variables(conversation, entries);
        const auto outcome = RequestCycle::RenderRequest(config, *found.value, variables.data,
                                                         variables.forRequest(files, prompt));
        if (!outcome.value) {
            std::printf("  the built-in request failed at prompt %d\n", id);
            return;
        }
        RequestEntry entry;
        entry.id = id;
        entry.files = files;
        entry.customPrompt = prompt;
        entry.request = *outcome.value;
        entry.reply.id = id;
        entry.reply.statusCode = 200;
        entry.reply.body = BenchData::ReplyBody(id).toUtf8();
        // Kept as the launcher keeps a sent request, converted once its reply came.
        conversation.keep(id, entry.request);
        conversation.convertKept();
        entry.request.body = QByteArray();
        entries[id] = entry;
    }
    std::printf("  the copy still renders after 40 prompts\n");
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
    const auto found = RequestCycle::FindRequest(config, config->requestsLookUpData().first());
    if (!found.value) {
        std::printf("  FAILED\n");
        return;
    }
    std::vector<double> times;
    bool failed = true;
    for (int run = 0; run < Runs; ++run) {
        ConversationJson conversation;
        QElapsedTimer timer;
        timer.start();
        RenderVariables variables(conversation, entries);
        const auto outcome = RequestCycle::RenderReply(config, found.value->display.reply.selector, entry.reply,
                                                       variables.data, variables.forReply(entry, entry.reply));
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        failed = failed && !outcome.value;
    }
    const Spread time = SpreadOf(times);
    std::printf("the built-in Gemini reply selector over a reply nested %d deep (%d runs)\n", depth, Runs);
    std::printf("  %s, %.2f ms [%.2f-%.2f]   aim: fails within %.0f ms\n", failed ? "failed" : "RENDERED",
                time.median, time.low, time.high, DeepReplyAimMs);
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does first thing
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
    CopiedConversation(config);
    DeepReply(config);
    return 0;
}
