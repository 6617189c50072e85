// Records per second through the rotating file sink, synchronously and through
// the logger thread (with a queue that overflows, and with bursts that fit it),
// on all processors and on two, and the cost of a statement below the level
// threshold; spdlog runs the same line pattern, file size and flush-per-record
// policy.

#include "bench/spread.h"
#include "core/log/components/rotating_file.h"
#include "core/log/log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <sched.h>

#include <algorithm>
#include <barrier>
#include <cstdio>
#include <string>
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

// Several runs, ours and spdlog's taking turns so that a busy moment of the shared
// machine spoils one run of each; each figure is the median with the range of the
// runs, and the ratio is taken run by run.
// A burst that fits the queue leaves the producer side too short to time: only the
// end-to-end rate is shown for it.
template <typename Ours, typename Theirs>
void Compare(const std::string &what, bool async, int repeats, Ours ours, Theirs theirs, bool showProducer = true)
{
    std::vector<double> producer[2], endToEnd[2], producerRatio, endToEndRatio, dropped[2];
    for (int r = 0; r < repeats; ++r) {
        const Rates a = ours();
        const Rates b = theirs();
        producer[0].push_back(a.producer);
        producer[1].push_back(b.producer);
        endToEnd[0].push_back(a.endToEnd);
        endToEnd[1].push_back(b.endToEnd);
        dropped[0].push_back(double(a.dropped));
        dropped[1].push_back(double(b.dropped));
        producerRatio.push_back(a.producer / b.producer);
        endToEndRatio.push_back(a.endToEnd / b.endToEnd);
    }
    const auto print = [&](const std::string &figure, const std::vector<double> *rates,
                           const std::vector<double> &ratios) {
        const Spread o = SpreadOf(rates[0]);
        const Spread t = SpreadOf(rates[1]);
        const Spread q = SpreadOf(ratios);
        std::printf("  %-40s ours %9.0f (%9.0f-%9.0f)  spdlog %9.0f (%9.0f-%9.0f)  ratio %.2f (%.2f-%.2f)\n",
                    figure.c_str(), o.median, o.low, o.high, t.median, t.low, t.high, q.median, q.low, q.high);
    };
    if (showProducer)
        print(what + (async ? ", producer" : ""), producer, producerRatio);
    if (async) {
        print(what + ", end-to-end", endToEnd, endToEndRatio);
        std::printf("  %-40s ours %9.0f                        spdlog %9.0f (median records dropped)\n",
                    (what + ", dropped").c_str(), SpreadOf(dropped[0]).median, SpreadOf(dropped[1]).median);
    }
    std::fflush(stdout);
}

// Limits this thread, and the threads it starts from now on, to the given processors;
// none: every processor the process may use.
void UseProcessors(const std::vector<int> &cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (cpus.empty()) {
        for (int c = 0; c < CPU_SETSIZE; ++c)
            CPU_SET(c, &set);
    } else {
        for (int c : cpus)
            CPU_SET(c, &set);
    }
    sched_setaffinity(0, sizeof(set), &set);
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
    constexpr int repeats = 7;
    // Fits the queue of either side: nothing is dropped, so the time until the last
    // record is on disk is the writer's.
    constexpr int burst = kQueueSize * 9 / 10;

    std::printf("bench_log: records per second, median (range) of %d runs; ratio = our rate / spdlog's, "
                "run by run (aim >= 1.00)\n", repeats);
    for (const std::vector<int> &cpus : {std::vector<int>{}, std::vector<int>{0, 1}}) {
        UseProcessors(cpus);
        std::printf("%s:\n", cpus.empty() ? "all processors" : "processors 0 and 1");
        Compare("(a) file sink, synchronous", false, repeats, [&] { return OurRun(path, false, 1, records); },
                [&] { return SpdlogRun(path, false, 1, records); });
        for (int threads : {1, 4}) {
            Compare("(b) logger thread, " + std::to_string(threads) + " producer(s)", true, repeats,
                    [&] { return OurRun(path, true, threads, records / threads); },
                    [&] { return SpdlogRun(path, true, threads, records / threads); });
        }
        Compare("(c) logger thread, " + std::to_string(burst) + " within the queue", true, repeats * 3,
                [&] { return OurRun(path, true, 1, burst); }, [&] { return SpdlogRun(path, true, 1, burst); },
                false);
    }
    UseProcessors({});
    Suppressed();
    return 0;
}
