// Records per second through the rotating file sink, synchronously and through
// the logger thread, and the cost of a statement below the level threshold;
// spdlog runs the same line pattern, file size and flush-per-record policy.

#include "core/log/components/rotating_file.h"
#include "core/log/log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <barrier>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kMaxFileSize = 10 * 1024 * 1024;
constexpr int kMaxFiles = 5;
constexpr int kQueueSize = 10000;
const QString kOurPattern = QStringLiteral("[{timestamp}] [{level}] [{file}] [{function}] [{line}] {message}");
// The same fields in spdlog's pattern language.
const char *const kSpdlogPattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] [%g] [%!] [%#] %v";

struct Rates
{
    double producer = 0; // records per second as the producers saw it
    double endToEnd = 0; // records written per second, until the last is on disk
    quint64 dropped = 0;
};

double PerSecond(qint64 records, qint64 nsecs)
{
    return nsecs > 0 ? double(records) * 1e9 / double(nsecs) : 0;
}

// Runs body(thread index, records per thread) on the given number of threads
// started together; returns the nanoseconds until the last one finished.
template <typename Body>
qint64 RunProducers(int threads, int perThread, Body body)
{
    std::barrier start(threads + 1);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            body(t, perThread);
        });
    QElapsedTimer timer;
    start.arrive_and_wait();
    timer.start();
    for (auto &worker : workers)
        worker.join();
    return timer.nsecsElapsed();
}

void OurStatement(int thread, int i)
{
    LOG_INFO("Request {} from worker {} finished in {} ms with status {}", i, thread, 12.5, "ok");
}

void SpdlogStatement(spdlog::logger &logger, int thread, int i)
{
    logger.log(spdlog::source_loc{__FILE__, __LINE__, Q_FUNC_INFO}, spdlog::level::info,
               "Request {} from worker {} finished in {} ms with status {}", i, thread, 12.5, "ok");
}

Rates OurRun(const QString &dir, bool async, int threads, int perThread)
{
    RotatingFileLogComponent file(QStringLiteral("FileLog"), dir + QStringLiteral("/ours/app.log"),
                                  MakeFmtLogFormatter(kOurPattern), kMaxFileSize, kMaxFiles);
    LogManager &manager = LogManager::instance();
    manager.addComponent(&file);
    LogManager::Settings settings;
    settings.async = async;
    settings.maxQueueSize = kQueueSize;
    settings.installQtMessageHandler = false;
    manager.initialize(settings);
    const quint64 droppedBefore = manager.droppedRecordCount();

    QElapsedTimer total;
    total.start();
    const qint64 producers = RunProducers(threads, perThread, [](int t, int n) {
        for (int i = 0; i < n; ++i)
            OurStatement(t, i);
    });
    manager.shutdown();
    const qint64 endToEnd = total.nsecsElapsed();

    Rates rates;
    rates.dropped = manager.droppedRecordCount() - droppedBefore;
    const qint64 records = qint64(threads) * perThread;
    rates.producer = PerSecond(records, producers);
    rates.endToEnd = PerSecond(records - qint64(rates.dropped), endToEnd);
    return rates;
}

Rates SpdlogRun(const QString &dir, bool async, int threads, int perThread)
{
    const std::string path = (dir + QStringLiteral("/spdlog/app.log")).toStdString();
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, kMaxFileSize, kMaxFiles);
    std::shared_ptr<spdlog::details::thread_pool> pool;
    std::shared_ptr<spdlog::logger> logger;
    if (async) {
        pool = std::make_shared<spdlog::details::thread_pool>(kQueueSize, 1);
        logger = std::make_shared<spdlog::async_logger>("bench", sink, pool,
                                                        spdlog::async_overflow_policy::overrun_oldest);
    } else {
        logger = std::make_shared<spdlog::logger>("bench", sink);
    }
    logger->set_pattern(kSpdlogPattern);
    logger->flush_on(spdlog::level::trace);

    QElapsedTimer total;
    total.start();
    const qint64 producers = RunProducers(threads, perThread, [&](int t, int n) {
        for (int i = 0; i < n; ++i)
            SpdlogStatement(*logger, t, i);
    });
    Rates rates;
    if (pool) {
        logger.reset();
        rates.dropped = pool->overrun_counter();
        pool.reset(); // joins the worker after it has written the queue
    }
    const qint64 endToEnd = total.nsecsElapsed();
    const qint64 records = qint64(threads) * perThread;
    rates.producer = PerSecond(records, producers);
    rates.endToEnd = PerSecond(records - qint64(rates.dropped), endToEnd);
    return rates;
}

void PrintRates(const char *what, const Rates &ours, const Rates &theirs, bool async)
{
    std::printf("%-34s ours %10.0f rec/s  spdlog %10.0f rec/s  ratio %.2f\n",
                (std::string(what) + (async ? " producer" : "")).c_str(), ours.producer,
                theirs.producer, ours.producer / theirs.producer);
    if (async) {
        std::printf("%-34s ours %10.0f rec/s  spdlog %10.0f rec/s  ratio %.2f\n",
                    (std::string(what) + " end-to-end").c_str(), ours.endToEnd, theirs.endToEnd,
                    ours.endToEnd / theirs.endToEnd);
        std::printf("%-34s ours %10llu         spdlog %10llu\n", (std::string(what) + " dropped").c_str(),
                    static_cast<unsigned long long>(ours.dropped),
                    static_cast<unsigned long long>(theirs.dropped));
    }
}

// Best of a few runs, ours and spdlog's taking turns: the machine is shared,
// and the best run is the least disturbed one.
template <typename Ours, typename Theirs>
std::pair<Rates, Rates> BestOf(int repeats, Ours ours, Theirs theirs)
{
    const auto keepBest = [](Rates &best, const Rates &rates) {
        if (rates.endToEnd > best.endToEnd) {
            best.endToEnd = rates.endToEnd;
            best.dropped = rates.dropped;
        }
        best.producer = std::max(best.producer, rates.producer);
    };
    std::pair<Rates, Rates> best;
    for (int r = 0; r < repeats; ++r) {
        keepBest(best.first, ours());
        keepBest(best.second, theirs());
    }
    return best;
}

void Suppressed()
{
    constexpr int count = 20'000'000;
    LogManager::instance().setLogLevel(LogLevel_Warning);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        LOG_DEBUG("Request {} from worker {} finished in {} ms with status {}", i, 0, 12.5, "ok");
    const double ours = double(timer.nsecsElapsed()) / count;
    LogManager::instance().setLogLevel(LogLevel_Trace);

    spdlog::logger logger("suppressed");
    logger.set_level(spdlog::level::warn);
    timer.restart();
    for (int i = 0; i < count; ++i)
        logger.log(spdlog::source_loc{__FILE__, __LINE__, Q_FUNC_INFO}, spdlog::level::debug,
                   "Request {} from worker {} finished in {} ms with status {}", i, 0, 12.5, "ok");
    const double theirs = double(timer.nsecsElapsed()) / count;
    std::printf("%-34s ours %10.2f ns     spdlog %10.2f ns     ratio (rate) %.2f\n",
                "statement below threshold", ours, theirs, theirs / ours);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.path();
    const int records = argc > 1 ? std::atoi(argv[1]) : 200000;
    constexpr int repeats = 5;

    std::printf("bench_log: %d records per run, best of %d; ratio = our rate / spdlog's rate\n", records,
                repeats);
    const auto [oursSync, theirsSync] =
        BestOf(repeats, [&] { return OurRun(path, false, 1, records); },
               [&] { return SpdlogRun(path, false, 1, records); });
    PrintRates("(a) file sink, synchronous", oursSync, theirsSync, false);

    for (int threads : {1, 4}) {
        const auto [ours, theirs] =
            BestOf(repeats, [&] { return OurRun(path, true, threads, records / threads); },
                   [&] { return SpdlogRun(path, true, threads, records / threads); });
        const std::string what = "(b) logger thread, " + std::to_string(threads) + " producer(s)";
        PrintRates(what.c_str(), ours, theirs, true);
    }
    Suppressed();
    return 0;
}
