// A chat about one screenshot, as the launcher runs it: the built-in Gemini
// request with one 3 MiB incompressible attachment pending, 16 typed prompts,
// each answered at once by a service on 127.0.0.1 with a short reply. The
// attachment stays pending, so request k carries it k times and the record
// keeps every body sent.
//
// Per prompt: the body's size, the time to make the request (render, record,
// hand to the controller), the reply selector's time, the longest stretch the
// GUI thread was busy without returning to the event loop, and the peak
// memory of the process during the prompt; medians and ranges of several
// conversations, beside the issue's aims.
//
//   bench_conversation            the launcher's way: rendered on the
//                                 ConversationRenderer's thread, where the
//                                 record is kept converted (the times are from
//                                 the send, or the reply, until the GUI thread
//                                 has the result)
//   bench_conversation --whole    on the GUI thread, the record converted whole
//                                 from its QVariant form for every render,
//                                 bodies kept as bytes (the way before, kept
//                                 here as the baseline)

#include "bench/process_memory.h"
#include "bench/spread.h"
#include "core/common/allocator.h"
#include "core/config/inja_renderer.h"
#include "core/config/service_config_loader.h"
#include "core/conversation_renderer.h"
#include "core/network/http_api_controller.h"
#include "core/request_cycle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kPrompts = 16;
constexpr int kConversations = 3;
constexpr qsizetype kPicture = 3 * 1024 * 1024;

double MiB(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

// Answers every request, once its body has arrived whole, with a short Gemini
// reply. It runs on a thread of its own, as a service runs in a process of its
// own, and counts the body as it arrives without keeping it: the GUI thread's
// stretches and the process's peak are the program's.
class Service : public QTcpServer
{
public:
    Service()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }

private:
    void serve(QTcpSocket *socket)
    {
        auto header = std::make_shared<QByteArray>();
        auto remaining = std::make_shared<qint64>(-1);
        socket->setReadBufferSize(1024 * 1024);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [socket, header, remaining] {
            while (socket->bytesAvailable() > 0) {
                if (*remaining < 0) {
                    header->append(socket->read(4096));
                    const qsizetype end = header->indexOf("\r\n\r\n");
                    if (end < 0)
                        continue;
                    qint64 length = 0;
                    for (const QByteArray &line : header->left(end).split('\n')) {
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    }
                    *remaining = length - (header->size() - (end + 4));
                    header->clear();
                } else {
                    *remaining -= socket->skip(std::min(*remaining, socket->bytesAvailable()));
                }
                if (*remaining == 0) {
                    *remaining = -1;
                    const QByteArray body =
                        R"({"candidates":[{"content":{"parts":[{"text":"Use a hash map: O(n).\n```cpp\nint main() {}\n```"}],"role":"model"}}]})";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                }
            }
        });
    }
};

// The longest time between two turns of the event loop.
class Heartbeat : public QObject
{
public:
    Heartbeat()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double gap = double(m_clock.nsecsElapsed()) / 1e6;
            m_longest = std::max(m_longest, gap);
            m_clock.restart();
        });
        m_clock.start();
        m_timer.start();
    }
    void restart()
    {
        m_longest = 0;
        m_clock.restart();
    }
    double longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_longest = 0;
};

// The baseline's variables: the QVariant forms of the record, converted whole.
void AddWhole(nlohmann::json &variables, const char *name, const QVariant &value)
{
    variables[name] = ServiceConfig::VariantToJson(value);
}

// A request made the way before: found, then rendered over the whole record
// converted from its QVariant form, on the calling thread.
RequestCycle::Outcome<HttpServiceRequest> RequestConvertedWhole(const ServiceConfig::ConstConfigPtr &config,
                                                                const ServiceRequestLookUpData &selected,
                                                                const QList<MimeData> &files,
                                                                const QMap<int, RequestEntry> &entries,
                                                                const std::optional<QString> &prompt)
{
    const auto found = RequestCycle::FindRequest(config, selected);
    if (!found.value)
        return {std::nullopt, found.status, found.errors};
    nlohmann::json data = nlohmann::json::object();
    return RequestCycle::RenderRequest(config, *found.value, data,
                                       [&](nlohmann::json &variables, const RequestCycle::TemplateReach &) {
                                           AddWhole(variables, "Files", MimeDataListToVariant(files));
                                           AddWhole(variables, "Messages", RequestCycle::CollectMessages(entries));
                                           if (prompt)
                                               AddWhole(variables, "CustomPrompt", *prompt);
                                       });
}

// A reply rendered the way before, likewise.
RequestCycle::Outcome<RenderedReply> ReplyConvertedWhole(const ServiceConfig::ConstConfigPtr &config,
                                                         const ServiceRequestLookUpData &selected,
                                                         const QMap<int, RequestEntry> &entries,
                                                         const HttpServiceReply &reply)
{
    const auto found = RequestCycle::FindRequest(config, selected);
    if (!found.value)
        return {std::nullopt, OperationStatus::Failed, found.errors};
    const RequestEntry entry = entries.value(reply.id);
    nlohmann::json data = nlohmann::json::object();
    return RequestCycle::RenderReply(config, found.value->display.reply.selector, reply, data,
                                     [&](nlohmann::json &variables, const RequestCycle::TemplateReach &) {
                                         AddWhole(variables, "ServiceRequest", HttpServiceRequestToVariant(entry.request));
                                         AddWhole(variables, "ServiceReply", HttpServiceReplyToVariant(reply));
                                         AddWhole(variables, "Files", MimeDataListToVariant(entry.files));
                                         AddWhole(variables, "Messages", RequestCycle::CollectMessages(entries));
                                         if (entry.customPrompt)
                                             AddWhole(variables, "CustomPrompt", *entry.customPrompt);
                                     });
}

struct PromptFigures
{
    std::vector<double> bodyMiB, makeMs, selectorMs, busyMs, peakMiB, keptMiB;
};

// One conversation, the launcher's steps on the launcher's objects.
class Conversation : public QObject
{
public:
    Conversation(bool whole, const ServiceConfig::ConstConfigPtr &config, const ServiceRequestLookUpData &selected,
                 const MimeData &picture, quint16 port, std::vector<PromptFigures> &figures)
        : m_whole(whole)
        , m_config(config)
        , m_selected(selected)
        , m_files{picture}
        , m_url(QStringLiteral("http://127.0.0.1:%1/v1beta/models/gemini-2.5-flash:generateContent").arg(port))
        , m_figures(figures)
    {
        m_controller.initialize();
        connect(&m_controller, &HttpApiController::replyReady, this, &Conversation::handleReply);
        connect(&m_renderer, &ConversationRenderer::requestRendered, this,
                [this](quint64 render, const RequestCycle::Outcome<HttpServiceRequest> &outcome) {
                    sendRendered(render, outcome);
                });
        connect(&m_renderer, &ConversationRenderer::replyRendered, this,
                [this](quint64, const RequestCycle::Outcome<RenderedReply> &outcome) { showReply(outcome); });
        connect(&m_controller, &HttpApiController::errorOccurred, this, [](const HttpServiceError &error) {
            std::fprintf(stderr, "request failed: %s\n", qPrintable(error.errorText));
            std::exit(1);
        });
    }

    void run()
    {
        QTimer::singleShot(20, this, [this] { send(); });
        m_loop.exec();
    }

private:
    void send()
    {
        ResetPeak();
        m_heartbeat.restart();
        m_prompted = QStringLiteral("Question %1: and what about the edge cases?").arg(m_prompt + 1);
        m_timer.start();
        if (m_whole) {
            sendRendered(0, RequestConvertedWhole(m_config, m_selected, m_files, m_entries, m_prompted));
            return;
        }
        // As the launcher: found here, rendered on the renderer's thread.
        const auto found = RequestCycle::FindRequest(m_config, m_selected);
        if (!found.value)
            fail("request not found");
        m_renderer.renderRequest({m_config, *found.value, m_entries, m_files, m_prompted});
    }

    void sendRendered(quint64 render, const RequestCycle::Outcome<HttpServiceRequest> &outcome)
    {
        if (!outcome.value)
            fail("request did not render");
        HttpServiceRequest request = *outcome.value;
        request.url = m_url;
        request.id = m_prompt + 1;
        m_controller.sendRequest(request);
        RequestEntry entry;
        entry.id = request.id;
        entry.request = request;
        entry.customPrompt = m_prompted;
        entry.files = m_files;
        if (!m_whole)
            entry.request.body = QByteArray(); // the renderer keeps it
        m_entries.insert(entry.id, entry);
        if (!m_whole)
            m_renderer.keepRequest(render, entry.id);
        m_make = double(m_timer.nsecsElapsed()) / 1e6;
        m_body = double(request.body.size());
    }

    void handleReply(const HttpServiceReply &reply)
    {
        m_timer.start();
        m_reply = reply;
        if (m_whole) {
            showReply(ReplyConvertedWhole(m_config, m_selected, m_entries, reply));
            return;
        }
        const auto found = RequestCycle::FindRequest(m_config, m_selected);
        if (!found.value)
            fail("request not found");
        m_renderer.renderReply({m_config, found.value->display.reply.selector, m_entries, reply.id, reply});
    }

    void showReply(const RequestCycle::Outcome<RenderedReply> &outcome)
    {
        if (!outcome.value || outcome.value->text.isEmpty())
            fail("reply did not render");
        RequestEntry &entry = m_entries[m_reply.id];
        entry.reply = m_reply;
        entry.replyText = outcome.value->text;
        const double selector = double(m_timer.nsecsElapsed()) / 1e6;
        m_kept += m_body;
        // Let the loop turn once more, so that a stretch ending here is counted.
        QTimer::singleShot(5, this, [this, selector] {
            PromptFigures &f = m_figures[size_t(m_prompt)];
            f.bodyMiB.push_back(MiB(m_body));
            f.makeMs.push_back(m_make);
            f.selectorMs.push_back(selector);
            f.busyMs.push_back(m_heartbeat.longest());
            f.peakMiB.push_back(double(StatusKiB("VmHWM:")) / 1024.0);
            f.keptMiB.push_back(MiB(m_kept));
            if (++m_prompt == kPrompts)
                m_loop.quit();
            else
                send();
        });
    }

    [[noreturn]] static void fail(const char *what)
    {
        std::fprintf(stderr, "%s\n", what);
        std::exit(1);
    }

    bool m_whole;
    ServiceConfig::ConstConfigPtr m_config;
    ServiceRequestLookUpData m_selected;
    QList<MimeData> m_files;
    QUrl m_url;
    std::vector<PromptFigures> &m_figures;
    HttpApiController m_controller;
    QMap<int, RequestEntry> m_entries;
    ConversationRenderer m_renderer;
    Heartbeat m_heartbeat;
    QEventLoop m_loop;
    QElapsedTimer m_timer;
    std::optional<QString> m_prompted;
    HttpServiceReply m_reply;
    int m_prompt = 0;
    double m_make = 0;
    double m_body = 0;
    double m_kept = 0;
};

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse(); // as the program does
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    const bool whole = argc > 1 && std::strcmp(argv[1], "--whole") == 0;

    const ServiceConfig::ConstConfigPtr config = ServiceConfig::CreateDefaultConfig();
    if (!config) {
        std::fprintf(stderr, "built-in configuration unavailable\n");
        return 1;
    }
    const ServiceRequestLookUpData selected = config->requestsLookUpData().first(); // Google Gemini
    QByteArray raw(kPicture, Qt::Uninitialized);
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    MimeData picture;
    picture.type = QMimeDatabase().mimeTypeForName(QStringLiteral("image/png"));
    picture.sourceName = QStringLiteral("screenshot.png");
    picture.sourcePath = QStringLiteral("/tmp/screenshot.png");
    picture.isBase64Encoded = true;
    picture.data = raw.toBase64();
    raw.clear();
    QThread serviceThread;
    serviceThread.start();
    auto *service = new Service;
    service->moveToThread(&serviceThread);
    QMetaObject::invokeMethod(
        service, [service] { service->listen(QHostAddress::LocalHost); }, Qt::BlockingQueuedConnection);
    const quint16 port = service->serverPort();
    const double idle = double(StatusKiB("VmRSS:")) / 1024.0;

    std::vector<PromptFigures> figures(kPrompts);
    for (int run = 0; run < kConversations; ++run) {
        {
            Conversation conversation(whole, config, selected, picture, port, figures);
            conversation.run();
        }
        // The next conversation starts from the footprint of a fresh process,
        // not from the memory the allocator keeps for reuse.
        malloc_trim(0);
    }

    QMetaObject::invokeMethod(service, &QObject::deleteLater);
    serviceThread.quit();
    serviceThread.wait();

    std::printf("chat about one 3 MiB screenshot, built-in Gemini request, %d prompts, %s\n"
                "(median [min-max] of %d conversations; idle footprint %.0f MiB)\n",
                kPrompts,
                whole ? "on the GUI thread, record converted whole for every render (before)"
                      : "rendered on the renderer's thread, record kept converted there",
                kConversations, idle);
    std::printf("%6s %9s %22s %22s %22s %22s %22s\n", "prompt", "body MiB", "make request ms", "reply selector ms",
                "longest busy ms", "peak MiB", "aim: peak MiB <=");
    for (int i = 0; i < kPrompts; ++i) {
        const PromptFigures &f = figures[size_t(i)];
        const Spread make = SpreadOf(f.makeMs), selector = SpreadOf(f.selectorMs), busy = SpreadOf(f.busyMs),
                     peak = SpreadOf(f.peakMiB);
        double largest = 0;
        for (int j = 0; j <= i; ++j)
            largest = std::max(largest, figures[size_t(j)].bodyMiB.front());
        const double aim = f.keptMiB.front() + 4 * largest + idle;
        std::printf("%6d %9.1f %8.1f [%5.1f-%6.1f] %8.2f [%5.2f-%6.2f] %8.1f [%5.1f-%6.1f] %8.0f [%5.0f-%6.0f] %12.0f %s\n",
                    i + 1, f.bodyMiB.front(), make.median, make.low, make.high, selector.median, selector.low,
                    selector.high, busy.median, busy.low, busy.high, peak.median, peak.low, peak.high, aim,
                    peak.median <= aim ? "met" : "MISSED");
    }
    double busiest = 0;
    for (const PromptFigures &f : figures)
        busiest = std::max(busiest, SpreadOf(f.busyMs).median);
    const double selectorRatio = SpreadOf(figures.back().selectorMs).median / SpreadOf(figures.front().selectorMs).median;
    std::printf("aim: longest busy stretch <= 50 ms at every prompt: %.1f ms, %s\n", busiest,
                busiest <= 50 ? "met" : "MISSED");
    std::printf("aim: reply selector at prompt %d <= 2x prompt 1: %.2fx, %s\n", kPrompts, selectorRatio,
                selectorRatio <= 2 ? "met" : "MISSED");
    return 0;
}
