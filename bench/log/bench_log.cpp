// Records per second through the rotating file sink, synchronously and through
// the logger thread (with queues large enough that neither side drops, with the
// usual queue that overflows, and with bursts that fit it), on all processors
// and on two, and the cost of a statement below the level threshold; spdlog
// runs the same line pattern, file size, queue size and flush-per-record policy.
// Then what masking known secrets costs a record: 0, 10 and 1,000 keys known,
// over lines that hold one and lines that hold none; the bounds of the set;
// and the records of nested escapes that cost reading back the most.

#include "bench/process_memory.h"
#include "bench/spread.h"
#include "core/log/components/rotating_file.h"
#include "core/log/log.h"
#include "core/log/secrets/log_secrets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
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
// started together; returns the nanoseconds from the first one starting to the
// last one finishing, as the threads themselves saw it (a short burst can be
// over before the starting thread would look at a clock).
template <typename Body>
qint64 RunProducers(int threads, int perThread, Body body)
{
    using Clock = std::chrono::steady_clock;
    std::barrier start(threads);
    std::vector<Clock::time_point> begins(static_cast<size_t>(threads));
    std::vector<Clock::time_point> ends(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            begins[size_t(t)] = Clock::now();
            body(t, perThread);
            ends[size_t(t)] = Clock::now();
        });
    for (auto &worker : workers)
        worker.join();
    const auto first = *std::min_element(begins.begin(), begins.end());
    const auto last = *std::max_element(ends.begin(), ends.end());
    return std::chrono::duration_cast<std::chrono::nanoseconds>(last - first).count();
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

// Our rotating file log, registered and started as the program starts it;
// the caller shuts the manager down.
std::unique_ptr<RotatingFileLogComponent> StartOurFileLog(const QString &dir, bool async, int queueSize)
{
    auto file = std::make_unique<RotatingFileLogComponent>(QStringLiteral("FileLog"), dir + QStringLiteral("/ours/app.log"),
                                                           MakeFmtLogFormatter(kOurPattern), kMaxFileSize, kMaxFiles);
    LogManager &manager = LogManager::instance();
    manager.addComponent(file.get());
    LogManager::Settings settings;
    settings.async = async;
    settings.maxQueueSize = queueSize;
    settings.installQtMessageHandler = false;
    manager.initialize(settings);
    return file;
}

Rates OurRun(const QString &dir, int threads, int perThread, int queueSize = kQueueSize)
{
    const auto file = StartOurFileLog(dir, true, queueSize);
    LogManager &manager = LogManager::instance();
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

std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> SpdlogFileSink(const QString &dir)
{
    return std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
        (dir + QStringLiteral("/spdlog/app.log")).toStdString(), kMaxFileSize, kMaxFiles);
}

// The same line and the same flush after every record as ours.
void SetUpSpdlogLogger(spdlog::logger &logger)
{
    logger.set_pattern(kSpdlogPattern);
    logger.flush_on(spdlog::level::trace);
}

Rates SpdlogRun(const QString &dir, int threads, int perThread, int queueSize = kQueueSize)
{
    auto pool = std::make_shared<spdlog::details::thread_pool>(size_t(queueSize), 1);
    auto logger = std::make_shared<spdlog::async_logger>("bench", SpdlogFileSink(dir), pool,
                                                         spdlog::async_overflow_policy::overrun_oldest);
    SetUpSpdlogLogger(*logger);

    QElapsedTimer total;
    total.start();
    const qint64 producers = RunProducers(threads, perThread, [&](int t, int n) {
        for (int i = 0; i < n; ++i)
            SpdlogStatement(*logger, t, i);
    });
    Rates rates;
    logger.reset();
    rates.dropped = pool->overrun_counter();
    pool.reset(); // joins the worker after it has written the queue
    const qint64 endToEnd = total.nsecsElapsed();
    const qint64 records = qint64(threads) * perThread;
    rates.producer = PerSecond(records, producers);
    rates.endToEnd = PerSecond(records - qint64(rates.dropped), endToEnd);
    return rates;
}

// The synchronous case, ours and spdlog's writing in turns of a few thousand
// records, in the order ours, spdlog, spdlog, ours, ... Each writes to a file
// of its own with one write() per record, and this machine's file writes swing
// between two speeds for seconds at a time: runs that take turns whole would
// put the two sides in different spells, turns this short put them in the same.
std::pair<Rates, Rates> SynchronousRun(const QString &dir, int records)
{
    constexpr int turn = 2000;
    const auto file = StartOurFileLog(dir, false, kQueueSize);
    spdlog::logger logger("bench", SpdlogFileSink(dir));
    SetUpSpdlogLogger(logger);

    qint64 nsecs[2] = {0, 0};
    QElapsedTimer timer;
    for (int done = 0, round = 0; done < records; done += turn, ++round) {
        const int n = std::min(turn, records - done);
        for (int side : {round % 2, 1 - round % 2}) {
            timer.start();
            if (side == 0) {
                for (int i = 0; i < n; ++i)
                    OurStatement(0, done + i);
            } else {
                for (int i = 0; i < n; ++i)
                    SpdlogStatement(logger, 0, done + i);
            }
            nsecs[side] += timer.nsecsElapsed();
        }
    }
    LogManager::instance().shutdown();
    Rates ours, theirs;
    ours.producer = ours.endToEnd = PerSecond(records, nsecs[0]);
    theirs.producer = theirs.endToEnd = PerSecond(records, nsecs[1]);
    return {ours, theirs};
}

// Several runs, ours and spdlog's taking turns so that a busy moment of the shared
// machine spoils one run of each; each figure is the median with the range of the
// runs, and the ratio is taken run by run.
template <typename Ours, typename Theirs>
void Compare(const std::string &what, bool async, int repeats, Ours ours, Theirs theirs)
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
        std::printf("    %-22s ours %9.0f (%9.0f-%9.0f)  spdlog %9.0f (%9.0f-%9.0f)  ratio %.2f (%.2f-%.2f), aim "
                    ">= 1.00%s\n",
                    figure.c_str(), o.median, o.low, o.high, t.median, t.low, t.high, q.median, q.low, q.high,
                    q.median >= 1.0 ? "" : "  below aim");
    };
    std::printf("  %s\n", what.c_str());
    print(async ? "producer side" : "records written", producer, producerRatio);
    if (async) {
        print("end to end", endToEnd, endToEndRatio);
        const Spread o = SpreadOf(dropped[0]);
        const Spread t = SpreadOf(dropped[1]);
        if (t.high > 0 || o.high > 0)
            std::printf("    %-22s ours %9.0f (%9.0f-%9.0f)  spdlog %9.0f (%9.0f-%9.0f)\n",
                        "records dropped", o.median, o.low, o.high, t.median, t.low, t.high);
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

// Nanoseconds per statement below the level threshold, several runs taking turns.
void Suppressed(int repeats)
{
    constexpr int count = 5'000'000;
    spdlog::logger logger("suppressed");
    logger.set_level(spdlog::level::warn);
    std::vector<double> ours, theirs, ratio;
    for (int r = 0; r < repeats; ++r) {
        LogManager::instance().setLogLevel(LogLevel_Warning);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i)
            LOG_DEBUG("Request {} from worker {} finished in {} ms with status {}", i, 0, 12.5, "ok");
        ours.push_back(double(timer.nsecsElapsed()) / count);
        LogManager::instance().setLogLevel(LogLevel_Trace);

        timer.restart();
        for (int i = 0; i < count; ++i)
            logger.log(spdlog::source_loc{__FILE__, __LINE__, Q_FUNC_INFO}, spdlog::level::debug,
                       "Request {} from worker {} finished in {} ms with status {}", i, 0, 12.5, "ok");
        theirs.push_back(double(timer.nsecsElapsed()) / count);
        ratio.push_back(theirs.back() / ours.back());
    }
    const Spread o = SpreadOf(ours);
    const Spread t = SpreadOf(theirs);
    const Spread q = SpreadOf(ratio);
    std::printf("statement below the level threshold, ns per statement\n"
                "    %-22s ours %9.2f (%9.2f-%9.2f)  spdlog %9.2f (%9.2f-%9.2f)  ratio %.2f (%.2f-%.2f), aim >= "
                "1.00%s\n",
                "cost (ratio of rates)", o.median, o.low, o.high, t.median, t.low, t.high, q.median, q.low,
                q.high, q.median >= 1.0 ? "" : "  below aim");
}

// Keys as services issue them: a prefix that many share, then random text.
QStringList MakeKeys(int count)
{
    QStringList keys;
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < count; ++i) {
        QString key = QStringLiteral("sk-proj-");
        for (int c = 0; c < 40; ++c) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            key += QLatin1Char("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"[(state >> 33) % 62]);
        }
        keys.append(key);
    }
    return keys;
}

// A 200-character line of an error reply, quoting a key or not.
QString ReplyLine(const QString &key)
{
    QString line = QStringLiteral("Response body: {\"error\":{\"code\":401,\"message\":\"Incorrect API key provided: %1. "
                                  "You can find your API key at the dashboard.\",\"type\":\"invalid_request_error\"}}")
                       .arg(key.isEmpty() ? QStringLiteral("(none given)") : key);
    line.resize(200, u' ');
    return line;
}

volatile qsizetype g_keptSize = 0;

struct SecretRates
{
    double maskNs = 0;    // one masking of the line alone
    double written = 0;   // records per second, file sink, synchronous
    double endToEnd = 0;  // records written per second, logger thread
    double dropped = 0;   // records the logger thread's full queue dropped
};

SecretRates SecretRun(const QString &dir, const QString &line, int records)
{
    SecretRates rates;
    const LogSecrets &secrets = LogSecrets::instance();
    QElapsedTimer timer;
    constexpr int masks = 200'000;
    timer.start();
    qsizetype sink = 0;
    for (int i = 0; i < masks; ++i)
        sink += secrets.maskedText(line).value_or(QString()).size();
    rates.maskNs = double(timer.nsecsElapsed()) / masks;
    g_keptSize = sink; // the masking is not optimised away

    {
        const auto file = StartOurFileLog(dir, false, kQueueSize);
        timer.restart();
        for (int i = 0; i < records; ++i)
            LOG_INFO << line;
        rates.written = PerSecond(records, timer.nsecsElapsed());
        LogManager::instance().shutdown();
    }
    {
        const auto file = StartOurFileLog(dir, true, kQueueSize);
        LogManager &manager = LogManager::instance();
        const quint64 droppedBefore = manager.droppedRecordCount();
        timer.restart();
        for (int i = 0; i < records; ++i)
            LOG_INFO << line;
        manager.shutdown();
        rates.dropped = double(manager.droppedRecordCount() - droppedBefore);
        rates.endToEnd = PerSecond(records - qint64(rates.dropped), timer.nsecsElapsed());
    }
    return rates;
}

// The cases of the masking part: 0, 10 and 1,000 keys known, each over a line
// with no key and a line with one.
constexpr int kSecretCases = 6;

// The case that takes the given place in the given run. Run after run, the
// order follows the rows of a balanced Latin square: over kSecretCases runs
// every case stands once in every place and follows every other case once, so
// what a place in the order brings (the file written so far, the case just
// before) falls on every case alike.
int SecretCaseAt(int run, int place)
{
    // The first row: 0, 1, n-1, 2, n-2, 3, ...
    const int first = place == 0 ? 0 : place % 2 ? (place + 1) / 2 : kSecretCases - place / 2;
    return (first + run) % kSecretCases;
}

// Each run measures every case once, in turns, so that a busy moment of the
// machine spoils one run of each; the runs are a whole number of turns of the
// square above, so no case owes a figure to its place in the order. Ratios
// are taken run by run against the same line with no key known, and 1,000
// keys against 10.
void Secrets(const QString &dir, int repeats, int records)
{
    const QStringList allKeys = MakeKeys(1000);
    const int counts[] = {0, 10, 1000};
    const int runCount = (repeats + kSecretCases - 1) / kSecretCases * kSecretCases;
    std::vector<double> buildMs[3];
    // [count][hit]
    std::vector<SecretRates> runs[3][2];
    for (int r = 0; r < runCount; ++r) {
        for (int place = 0; place < kSecretCases; ++place) {
            const int i = SecretCaseAt(r, place);
            const int c = i / 2;
            const int hit = i % 2;
            LogSecrets::instance().resetForTests();
            QElapsedTimer build;
            build.start();
            LogSecrets::instance().addConfigurationSecrets(allKeys.mid(0, counts[c]));
            buildMs[c].push_back(double(build.nsecsElapsed()) / 1e6);
            const QString key = hit && counts[c] > 0 ? allKeys.at(counts[c] / 2) : (hit ? allKeys.at(0) : QString());
            runs[c][hit].push_back(SecretRun(dir, ReplyLine(key), records));
        }
    }
    LogSecrets::instance().resetForTests();

    std::printf("(d) masking known secrets: 200-character lines, %d records a case, median (range) of %d runs;\n"
                "    cost ratio = time per record with the keys / with none (1,000 keys: / with 10), run by run;\n"
                "    aims: a record with 10 keys within 1.20 of none, with 1,000 within 2.00 of 10\n",
                records, runCount);
    for (int c = 1; c < 3; ++c) {
        const Spread b = SpreadOf(buildMs[c]);
        std::printf("    building the set of %4d keys: %.2f ms (%.2f-%.2f), once per configuration\n", counts[c], b.median,
                    b.low, b.high);
    }
    struct Figure
    {
        const char *name;
        double SecretRates::*field;
        bool rate; // records per second: the cost ratio is its inverse
    };
    const Figure figures[] = {{"mask call alone, ns", &SecretRates::maskNs, false},
                              {"file sink, records/s", &SecretRates::written, true},
                              {"logger thread, end to end", &SecretRates::endToEnd, true}};
    for (const Figure &figure : figures) {
        std::printf("  %s\n", figure.name);
        for (int hit = 0; hit < 2; ++hit) {
            for (int c = 0; c < 3; ++c) {
                std::vector<double> values, ratios;
                const int base = c == 2 ? 1 : 0;
                for (int r = 0; r < runCount; ++r) {
                    const double v = runs[c][hit][size_t(r)].*figure.field;
                    const double b = runs[base][hit][size_t(r)].*figure.field;
                    values.push_back(v);
                    ratios.push_back(figure.rate ? b / v : v / b);
                }
                const Spread v = SpreadOf(values);
                const Spread q = SpreadOf(ratios);
                const double aim = c == 2 ? 2.0 : 1.2;
                std::printf("    %-9s %4d keys %12.1f (%12.1f-%12.1f)", hit ? "a hit," : "no hit,", counts[c], v.median,
                            v.low, v.high);
                // Masking nothing costs nothing: the call alone is compared
                // for 1,000 keys against 10 only.
                if (c == 2 || (c == 1 && figure.rate))
                    std::printf("  cost ratio to %s %.2f (%.2f-%.2f), aim %.2f%s", c == 2 ? "10  " : "none",
                                q.median, q.low, q.high, aim, q.median <= aim ? "" : "  above aim");
                std::printf("\n");
            }
        }
    }
    std::printf("  records dropped by the logger thread's queue of %d (median per case)\n   ", kQueueSize);
    for (int hit = 0; hit < 2; ++hit) {
        for (int c = 0; c < 3; ++c) {
            std::vector<double> dropped;
            for (const SecretRates &run : runs[c][hit])
                dropped.push_back(run.dropped);
            std::printf(" %s%d keys: %.0f;", hit ? "hit " : "", counts[c], SpreadOf(dropped).median);
        }
    }
    std::printf("\n");
    std::fflush(stdout);
}

// A 200-character line of an error reply that QDebug quoted, so that every
// quote of the reply's JSON stands escaped, and the same line without the
// escapes: the first is read back before it is searched.
std::pair<QString, QString> EscapedAndPlainLines()
{
    QString escaped = QStringLiteral(
        "Response body: \"{\\\"error\\\":{\\\"code\\\":401,\\\"message\\\":\\\"Incorrect API key provided. See "
        "https:\\/\\/platform.example\\/account\\/api-keys\\\",\\\"type\\\":\\\"invalid_request_error\\\"}}\"");
    QString plain = QString(escaped).remove(u'\\');
    escaped.resize(200, u' ');
    plain.resize(200, u' ');
    return {escaped, plain};
}

// (e) The line of escapes against the plain one, 10 keys known, taking turns.
void Escapes(const QString &dir, int repeats, int records)
{
    LogSecrets::instance().resetForTests();
    LogSecrets::instance().addConfigurationSecrets(MakeKeys(10));
    const auto [escaped, plain] = EscapedAndPlainLines();
    std::vector<SecretRates> withEscapes, without;
    for (int r = 0; r < repeats; ++r) {
        // Which goes first changes run by run.
        if (r % 2) {
            without.push_back(SecretRun(dir, plain, records));
            withEscapes.push_back(SecretRun(dir, escaped, records));
        } else {
            withEscapes.push_back(SecretRun(dir, escaped, records));
            without.push_back(SecretRun(dir, plain, records));
        }
    }
    LogSecrets::instance().resetForTests();
    std::printf("(e) a 200-character line of JSON escapes QDebug quoted (read back before it is searched) against the "
                "same line\n    without them, 10 keys known, no hit, %d records a case, median (range) of %d runs;\n"
                "    cost ratio = time per record with the escapes / without, run by run; aim: within 1.50 through the "
                "file sink and end to end\n",
                records, repeats);
    struct Figure
    {
        const char *name;
        double SecretRates::*field;
        bool rate;
    };
    for (const Figure &figure : {Figure{"mask call alone, ns", &SecretRates::maskNs, false},
                                 Figure{"file sink, records/s", &SecretRates::written, true},
                                 Figure{"logger thread, end to end", &SecretRates::endToEnd, true}}) {
        std::vector<double> a, b, ratios;
        for (int r = 0; r < repeats; ++r) {
            const double e = withEscapes[size_t(r)].*figure.field;
            const double p = without[size_t(r)].*figure.field;
            a.push_back(e);
            b.push_back(p);
            ratios.push_back(figure.rate ? p / e : e / p);
        }
        const Spread e = SpreadOf(a), p = SpreadOf(b), q = SpreadOf(ratios);
        std::printf("    %-27s escapes %11.1f (%11.1f-%11.1f)  plain %11.1f (%11.1f-%11.1f)  cost ratio %.2f "
                    "(%.2f-%.2f)%s%s\n",
                    figure.name, e.median, e.low, e.high, p.median, p.low, p.high, q.median, q.low, q.high,
                    figure.rate ? ", aim 1.50" : "", figure.rate && q.median > 1.5 ? "  above aim" : "");
    }
    std::fflush(stdout);
}

// `count` request values of `length` characters, distinct from those of any
// other report: what a service's redirect to long tokens brings.
QStringList ReportValues(int report, int count, int length)
{
    QStringList values;
    for (int i = 0; i < count; ++i) {
        QString value = QStringLiteral("token-%1-%2-").arg(report).arg(i);
        while (value.size() < length)
            value += QStringLiteral("%2Fa%3Db+c");
        value.truncate(length);
        values.append(value);
    }
    return values;
}

// The heap in use, in MiB: what the set holds, whatever the process kept
// from the sections before.
double HeapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double MsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// (f) The bounds of the set: what a report of 32 long values costs the thread
// that adds it (the GUI thread) against a report of 32 ordinary tokens, the
// first into an empty set and once the window is full; how far the set and
// the process grow over 1, 16, 128 and 256 such reports; and a credential
// global of 50,000 lines against a pasted key of 28.
void Bounds(int repeats)
{
    LogSecrets &secrets = LogSecrets::instance();
    std::printf("(f) bounds of the set of secrets, median (range) of %d runs; aim: a report of 32 values of 1,000 "
                "characters within 50 ms\n", repeats);
    constexpr int kReports = 256;
    std::vector<double> firstLong, firstShort, warmLong, warmShort;
    std::vector<double> units[4], matcher[4], grewMiB[4];
    const int marks[4] = {1, 16, 128, 256};
    for (int r = 0; r < repeats; ++r) {
        for (const int length : {40, 1000}) {
            secrets.resetForTests();
            secrets.addConfigurationSecrets(MakeKeys(10));
            const double before = HeapInUseMiB();
            std::vector<double> warm;
            for (int report = 0; report < kReports; ++report) {
                const QStringList values = ReportValues(report, 32, length);
                const double ms = MsOf([&] { secrets.addRequestSecrets(values); });
                if (report == 0)
                    (length == 40 ? firstShort : firstLong).push_back(ms);
                else if (report >= LogSecrets::kRequestWindow)
                    warm.push_back(ms);
                for (int m = 0; m < 4 && length == 1000; ++m) {
                    if (report + 1 == marks[m]) {
                        const LogSecrets::Extent extent = secrets.extent();
                        units[m].push_back(double(extent.requestUnits));
                        matcher[m].push_back(double(extent.matcherUnits));
                        grewMiB[m].push_back(HeapInUseMiB() - before);
                    }
                }
            }
            (length == 40 ? warmShort : warmLong).push_back(SpreadOf(warm).median);
        }
    }
    const auto line = [](const char *name, const std::vector<double> &values, const std::vector<double> &base) {
        std::vector<double> ratios;
        for (size_t i = 0; i < values.size(); ++i)
            ratios.push_back(values[i] / base[i]);
        const Spread v = SpreadOf(values), q = SpreadOf(ratios);
        std::printf("    %-58s %8.3f ms (%.3f-%.3f), aim 50 ms  ratio to 32 tokens of 40: %6.1f (%.1f-%.1f)%s\n",
                    name, v.median, v.low, v.high, q.median, q.low, q.high, v.median > 50 ? "  above aim" : "");
    };
    line("a report of 32 values of 1,000 characters, the first", firstLong, firstShort);
    line("a report of 32 values of 1,000 characters, window full", warmLong, warmShort);
    for (int m = 0; m < 4; ++m) {
        const Spread u = SpreadOf(units[m]), k = SpreadOf(matcher[m]), g = SpreadOf(grewMiB[m]);
        std::printf("    after %3d such reports: request values' forms %8.0f code units, all in the matchers %8.0f, "
                    "heap in use grew %6.1f MiB (%.1f-%.1f)\n",
                    marks[m], u.median, k.median, g.median, g.low, g.high);
    }

    // A pasted key of 28 lines, and a file of 50,000 lines in one global.
    const auto pasted = [](int lines) {
        QStringList text{QStringLiteral("-----BEGIN PRIVATE KEY-----")};
        for (int i = 0; i < lines; ++i)
            text.append(QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0')) + QString(54, QChar(u'A' + i % 26)));
        return text.join(u'\n');
    };
    const QString key = pasted(26);
    const QString file = pasted(50000);
    std::vector<double> keyMs, fileMs, ratios, fileGrew;
    for (int r = 0; r < repeats; ++r) {
        secrets.resetForTests();
        keyMs.push_back(MsOf([&] { secrets.addConfigurationSecrets({key}); }));
        secrets.resetForTests();
        const double before = HeapInUseMiB();
        fileMs.push_back(MsOf([&] { secrets.addConfigurationSecrets({file}); }));
        fileGrew.push_back(HeapInUseMiB() - before);
        ratios.push_back(fileMs.back() / keyMs.back());
    }
    const LogSecrets::Extent extent = secrets.extent();
    secrets.resetForTests();
    const Spread k = SpreadOf(keyMs), f = SpreadOf(fileMs), q = SpreadOf(ratios), g = SpreadOf(fileGrew);
    std::printf("    a credential global of 50,000 lines (3.3 MB) %8.3f ms (%.3f-%.3f), forms %lld code units, "
                "heap in use grew %.1f MiB;\n      a pasted key of 28 lines %.3f ms (%.3f-%.3f); ratio %.1f (%.1f-%.1f)\n",
                f.median, f.low, f.high, (long long)extent.configurationUnits, g.median, k.median, k.low, k.high,
                q.median, q.low, q.high);
    std::fflush(stdout);
}

// Self-similar request values against a 16 KiB record of their own shape,
// 10 keys known beside them (aim: 5 ms, as for the window full of values
// above): one value of 16,000 'a', of 8,000 "ab", of one 17-unit block over
// and over, and one too long to index whole. A record not masked whole is
// named.
void SelfSimilar(int repeats)
{
    LogSecrets &secrets = LogSecrets::instance();
    const QString block = QStringLiteral("Kx7Lm2Nv9Rt4Ws8Yb"); // 17 units
    struct Shape
    {
        const char *name;
        QString value;
        QString record;
    };
    const Shape shapes[] = {
        {"one value of 16,000 'a', 16 KiB of 'a'", QString(16000, u'a'), QString(16384, u'a')},
        {"one value of 8,000 'ab', 16 KiB of 'ab'", QStringLiteral("ab").repeated(8000),
         QStringLiteral("ab").repeated(8192)},
        {"a 17-unit block to 16,000, 16 KiB of it", block.repeated(942).left(16000), block.repeated(964).left(16384)},
        {"20,000 'a' (windowed), 16 KiB of 'a'", QString(20000, u'a'), QString(16384, u'a')},
    };
    for (const Shape &shape : shapes) {
        secrets.resetForTests();
        secrets.addConfigurationSecrets(MakeKeys(10));
        secrets.addRequestSecrets({shape.value});
        std::vector<double> ms;
        bool whole = true;
        for (int r = 0; r < repeats; ++r) {
            QString masked;
            ms.push_back(MsOf([&] { masked = secrets.masked(shape.record); }));
            whole = whole && masked == QStringLiteral("***");
        }
        const Spread t = SpreadOf(ms);
        std::printf("    %-44s %8.3f ms (%.3f-%.3f), aim 5 ms%s%s\n", shape.name, t.median, t.low, t.high,
                    t.median > 5 ? "  above aim" : "", whole ? "" : "  NOT MASKED WHOLE");
    }
    secrets.resetForTests();
}

// (g) Work and memory a hostile service or a large file can cause. First, the
// window full of request values that share a long start (999 'a' and a tail
// of their own, 32 a report): one 16 KiB record of 'a' masked, and the same
// through excerpt(), beside that record with only a few keys known (aim: 5 ms),
// and a 16 KiB record against one self-similar value of its own shape (aim:
// 5 ms). Then what a thread keeps after a record of 1 Mi units (aim: no more than
// 64 Ki units of scratch), and one feed of 3,000 values of 10,000 special
// characters, as a Check Syntax of such a file brings (aim: 0.5 s, 100 MB).
void Work(int repeats)
{
    LogSecrets &secrets = LogSecrets::instance();
    std::printf("(g) work and memory, median (range) of %d runs\n", repeats);
    const QString record(16384, u'a');
    const QByteArray body = record.toUtf8();
    std::vector<double> full, fullExcerpt, few, fewExcerpt;
    for (int r = 0; r < repeats; ++r) {
        secrets.resetForTests();
        secrets.addConfigurationSecrets(MakeKeys(10));
        secrets.masked(QStringLiteral("warm"));
        few.push_back(MsOf([&] { secrets.masked(record); }));
        fewExcerpt.push_back(MsOf([&] { secrets.excerpt(body, 4096); }));
        for (int report = 0; report < LogSecrets::kRequestWindow; ++report) {
            QStringList values;
            for (int i = 0; i < LogSecrets::kMaxRequestValues; ++i)
                values.append(QString(999, u'a') + QStringLiteral("-%1-%2").arg(report).arg(i));
            secrets.addRequestSecrets(values);
        }
        full.push_back(MsOf([&] { secrets.masked(record); }));
        fullExcerpt.push_back(MsOf([&] { secrets.excerpt(body, 4096); }));
    }
    const LogSecrets::Extent extent = secrets.extent();

    // A reply quoting a key shortened by its writer (its first 20 units and
    // its last 12 around "..."), against one quoting none, 10 keys known:
    // the marks send the search after the key's last units too.
    {
        secrets.resetForTests();
        const QStringList keys = MakeKeys(10);
        secrets.addConfigurationSecrets(keys);
        const QString shortened = ReplyLine(keys.at(3).left(20) + QStringLiteral("...") + keys.at(3).right(12));
        const QString none = ReplyLine(QString());
        std::vector<double> cut, plain;
        for (int r = 0; r < repeats; ++r) {
            for (const auto &[text, into] : {std::pair{&shortened, &cut}, std::pair{&none, &plain}}) {
                constexpr int kCalls = 20000;
                into->push_back(MsOf([&] {
                    for (int i = 0; i < kCalls; ++i)
                        g_keptSize = g_keptSize + secrets.masked(*text).size();
                }) * 1e6 / kCalls);
            }
        }
        const Spread c = SpreadOf(cut), p = SpreadOf(plain);
        std::printf("    a 200-character reply quoting a shortened key %7.1f ns (%.1f-%.1f) a mask call, quoting none "
                    "%7.1f ns (%.1f-%.1f)\n    (masked: %s)\n",
                    c.median, c.low, c.high, p.median, p.low, p.high, qPrintable(secrets.masked(shortened).trimmed()));
    }
    const auto line = [](const char *name, const std::vector<double> &values, const std::vector<double> &base) {
        const Spread v = SpreadOf(values), b = SpreadOf(base);
        std::printf("    %-44s %8.3f ms (%.3f-%.3f), aim 5 ms  with 10 keys %6.3f ms (%.3f-%.3f)%s\n", name,
                    v.median, v.low, v.high, b.median, b.low, b.high, v.median > 5 ? "  above aim" : "");
    };
    std::printf("    window full: %lld request values, %lld code units of forms\n", (long long)extent.requestValues,
                (long long)extent.requestUnits);
    line("16 KiB of 'a', masked", full, few);
    line("16 KiB of 'a', excerpt of 4,096", fullExcerpt, fewExcerpt);

    // One request value whose start recurs all along it, and a 16 KiB record
    // of the same shape: every place in the record starts the value again.
    SelfSimilar(repeats);

    // What stays on the thread: the heap in use after a record against
    // before it, for records that read back through every layer, that only
    // look as if they might, and that hold nothing.
    secrets.resetForTests();
    secrets.addConfigurationSecrets(MakeKeys(10));
    constexpr qsizetype kUnits = qsizetype(1) << 20;
    const QString deep = QStringLiteral("&") + QStringLiteral("amp;").repeated(kUnits / 4);
    const QString shaped = QStringLiteral("100% \\q & ").repeated(kUnits / 11);
    const QString plain = QString(kUnits, u'x');
    for (const auto &[name, text] : {std::pair{"escapes five layers deep", &deep},
                                     std::pair{"escape-shaped, none undone", &shaped},
                                     std::pair{"no escapes", &plain}}) {
        secrets.masked(QStringLiteral("warm"));
        const double before = HeapInUseMiB();
        ResetPeak();
        const qint64 rssBefore = StatusKiB("VmRSS:");
        const double ms = MsOf([&] { secrets.masked(*text); });
        const double kept = (HeapInUseMiB() - before) * 1024.0;
        const double peak = double(StatusKiB("VmHWM:") - rssBefore) * 1024.0 / double(text->size());
        std::printf("    a record of %lld units, %-27s %7.1f ms, %6.1f ns a unit, peak %5.1f bytes a unit, "
                    "kept on the thread after it %7.1f KiB, aim 768 KiB (64 Ki units of scratch)%s\n",
                    (long long)text->size(), name, ms, ms * 1e6 / double(text->size()), peak, kept,
                    kept > 768 ? "  above aim" : "");
    }

    // One feed of a large file's values.
    QStringList values;
    for (int i = 0; i < 3000; ++i)
        values.append(QString::number(i) + QStringLiteral("\"'<>&\\/ \u00e9%").repeated(1000).left(10000));
    std::vector<double> feedMs, feedMiB;
    for (int r = 0; r < std::min(repeats, 3); ++r) {
        secrets.resetForTests();
        ResetPeak();
        const qint64 rssBefore = StatusKiB("VmRSS:");
        feedMs.push_back(MsOf([&] { secrets.addConfigurationSecrets(values); }));
        feedMiB.push_back(double(StatusKiB("VmHWM:") - rssBefore) / 1024.0);
    }
    secrets.resetForTests();
    const Spread t = SpreadOf(feedMs), m = SpreadOf(feedMiB);
    std::printf("    one feed of 3,000 values of 10,000 special characters: %.0f ms (%.0f-%.0f), aim 500 ms; peak "
                "grew %.1f MiB (%.1f-%.1f), aim 100 MiB%s\n",
                t.median, t.low, t.high, m.median, m.low, m.high,
                t.median > 500 || m.median > 100 ? "  above aim" : "");
    std::fflush(stdout);
}

// (h) The records that cost reading back the most: 1 Mi units of "&" and then
// "amp;" over and over, and of "%" and then "25", one key known. Each pass
// undoes one escape at the front and leaves a text all but as long, so every
// layer is read back and searched whole.
void DeepEscapes(int repeats)
{
    LogSecrets &secrets = LogSecrets::instance();
    secrets.resetForTests();
    secrets.addConfigurationSecrets(MakeKeys(1));
    constexpr qsizetype kUnits = qsizetype(1) << 20;
    std::printf("(h) one record of 1 Mi units of escapes nested in each other, one key known, read back up to %d "
                "layers,\n    median (range) of %d runs; peak = how far the process's resident size grew while "
                "masking;\n    aims: 100 ns and a peak of 32 bytes a code unit\n",
                LogSecrets::kReadBackLayers, repeats);
    // Measured from before the first run: what a thread keeps from one run
    // to the next counts as well. Both records are of one size.
    malloc_trim(0);
    const qint64 before = StatusKiB("VmRSS:");
    for (const auto &[lead, rest] : {std::pair{"&", "amp;"}, std::pair{"%", "25"}}) {
        QString record = QString::fromLatin1(lead);
        while (record.size() < kUnits)
            record += QLatin1StringView(rest);
        record.truncate(kUnits);
        std::vector<double> ms, peak;
        for (int r = 0; r < repeats; ++r) {
            malloc_trim(0);
            ResetPeak();
            ms.push_back(MsOf([&] { g_keptSize = secrets.maskedText(record).value_or(QString()).size(); }));
            peak.push_back(double(StatusKiB("VmHWM:") - before) * 1024.0 / double(kUnits));
        }
        const Spread t = SpreadOf(ms), p = SpreadOf(peak);
        const double nsPerUnit = t.median * 1e6 / double(kUnits);
        std::printf("    \"%s\" then \"%s\" repeated %8.1f ms (%.1f-%.1f), %6.1f ns a unit, aim 100%s; peak %5.1f bytes "
                    "a unit (%.1f-%.1f), aim 32%s\n",
                    lead, rest, t.median, t.low, t.high, nsPerUnit, nsPerUnit > 100 ? "  above aim" : "", p.median,
                    p.low, p.high, p.median > 32 ? "  above aim" : "");
    }
    secrets.resetForTests();
    std::fflush(stdout);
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

    // "work" runs the work and memory part alone, "secrets" every masking case.
    if (argc > 2 && std::strcmp(argv[2], "work") == 0) {
        Work(repeats);
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[2], "secrets") == 0) {
        Secrets(path, repeats, std::min(records, 50000));
        Escapes(path, repeats, std::min(records, 50000));
        Bounds(repeats);
        Work(repeats);
        DeepEscapes(repeats);
        return 0;
    }
    // "deep" runs the records of nested escapes alone.
    if (argc > 2 && std::strcmp(argv[2], "deep") == 0) {
        DeepEscapes(repeats);
        return 0;
    }
    std::printf("bench_log: records per second, median (range) of %d runs, ours and spdlog taking turns;\n"
                "ratio = our rate / spdlog's, run by run, median (range); aim: ratio >= 1.00 everywhere\n",
                repeats);
    for (const std::vector<int> &cpus : {std::vector<int>{}, std::vector<int>{0, 1}}) {
        UseProcessors(cpus);
        std::printf("%s:\n", cpus.empty() ? "all processors" : "processors 0 and 1");
        std::pair<Rates, Rates> synchronous;
        Compare(
            "(a) file sink, synchronous, taking turns every 2000 records", false, repeats,
            [&] {
                synchronous = SynchronousRun(path, records);
                return synchronous.first;
            },
            [&] { return synchronous.second; });
        for (int threads : {1, 4}) {
            const int perThread = records / threads;
            Compare("(b) logger thread, " + std::to_string(threads) + " producer(s), queues of "
                        + std::to_string(records) + ": nothing dropped",
                    true, repeats, [&] { return OurRun(path, threads, perThread, records); },
                    [&] { return SpdlogRun(path, threads, perThread, records); });
            Compare("(b) logger thread, " + std::to_string(threads) + " producer(s), queues of "
                        + std::to_string(kQueueSize)
                        + " that overflow: records dropped (ours the newest, spdlog the oldest)",
                    true, repeats, [&] { return OurRun(path, threads, perThread); },
                    [&] { return SpdlogRun(path, threads, perThread); });
        }
        Compare("(c) logger thread, bursts of " + std::to_string(burst) + " records within the queue", true,
                repeats * 3, [&] { return OurRun(path, 1, burst); },
                [&] { return SpdlogRun(path, 1, burst); });
    }
    UseProcessors({});
    Suppressed(repeats);
    Secrets(path, repeats, std::min(records, 50000));
    Escapes(path, repeats, std::min(records, 50000));
    Bounds(repeats);
    Work(repeats);
    DeepEscapes(repeats);
    return 0;
}
