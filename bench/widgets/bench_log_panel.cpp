// The log panel shown under X as the program shows it (400 x 740, full of the longest and
// tallest lines), taking records of a mebibyte logged from another thread: one with no break
// opportunity (hex digits, a run of entities), one of words, one of short lines, and a
// hundred of each in a row, beside a short record, the peer. For each, the
// longest stretch the GUI thread stood still (what a key pressed then would wait) from the
// first record until the last one is shown, beside the aim of 50 ms; and the time until
// the last one is shown. Median and range of several runs. Before that, what a full panel
// of the longest lines holds: the document's characters, and what the process grew by.
// The allocator is set up as the program sets it up.

#include "bench/process_memory.h"
#include "bench/shown_page.h"
#include "bench/spread.h"
#include "core/common/allocator.h"
#include "core/log/components/qt_text_edit.h"
#include "core/log/log.h"
#include "core/widgets/log_panel.h"

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr qsizetype kMiB = qsizetype(1) << 20;
constexpr double kAimMs = 50;

// Bytes the heap has handed out and not had back; 0 where that cannot be read.
qint64 HeapInUse()
{
#ifdef __GLIBC__
    return qint64(mallinfo2().uordblks);
#else
    return 0;
#endif
}

// Digits of a binary payload: no break opportunity anywhere.
QString HexDigits(qsizetype length)
{
    static const char digits[] = "0123456789abcdef";
    QString text(length, Qt::Uninitialized);
    quint32 seed = 11;
    for (qsizetype i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        text[i] = QLatin1Char(digits[(seed >> 16) & 15]);
    }
    return text;
}

// An ampersand escaped over and over: no break opportunity either.
QString Entities(qsizetype length)
{
    return QStringLiteral("&amp;amp;").repeated(length / 9 + 1).left(length);
}

// Words on one line.
QString Words(qsizetype length)
{
    QString text = ProseAnswer(length);
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.left(length);
}

QTextEdit *View(const LogPanel &panel)
{
    return panel.findChild<QTextEdit *>(QStringLiteral("logTextEdit"));
}

bool LastLineStartsWith(const LogPanel &panel, const QString &start)
{
    return View(panel)->document()->lastBlock().text().startsWith(start);
}

// Logs `count` records from a thread of their own, each the body after a tag of its own;
// answers with the times of the GUI thread until the last one is shown.
ShownTimes LogAndShow(LogPanel &panel, const QString &tag, const QString &body, int count)
{
    std::atomic<bool> done = false;
    std::thread producer;
    const ShownTimes times = TimeShown(
        [&] {
            producer = std::thread([&] {
                for (int i = 0; i < count; ++i)
                    LogManager::instance().log(LogMessage(LogLevel_Trace, QStringLiteral("%1-%2 ").arg(tag).arg(i) + body,
                                                          "bench.cpp", 1, "bench"));
                done = true;
            });
        },
        [&] { return View(panel); },
        [&] { return done && LastLineStartsWith(panel, QStringLiteral("[TRACE] %1-%2 ").arg(tag).arg(count - 1)); });
    producer.join();
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    KeepFreedMemoryForReuse();
    QApplication app(argc, argv);
    LogManager::Settings settings;
    settings.installQtMessageHandler = false;
    LogManager::instance().initialize(settings);

    LogPanel panel;
    panel.resize(400, 740);
    panel.show();
    if (!QTest::qWaitForWindowExposed(&panel)) {
        std::fprintf(stderr, "the panel was not shown\n");
        return 1;
    }
    QTextEdit *view = View(panel);
    view->clear();

    // A full panel of the longest lines, and the tallest: a thousand records longer than a
    // line shows, each with as many line breaks as it shows, then digits.
    const qint64 rssBefore = StatusKiB("VmRSS:");
    const qint64 heapBefore = HeapInUse();
    LogAndShow(panel, QStringLiteral("fill"),
               QStringLiteral("x\n").repeated(QtTextEditLogComponent::kShownLineBreaks)
                   + HexDigits(3 * QtTextEditLogComponent::kShownCharacters),
               1000);
    const qint64 rssAfter = StatusKiB("VmRSS:");
    const qint64 heapAfter = HeapInUse();
    const int characters = view->document()->characterCount();
    std::printf("full panel: %d lines, %d characters in the document (%.1f MiB of text); process grew by %.1f MiB "
                "(heap in use by %.1f MiB)\n",
                view->document()->blockCount(), characters, double(characters) * 2 / kMiB,
                double(rssAfter - rssBefore) / 1024, double(heapAfter - heapBefore) / kMiB);
    std::fflush(stdout);

    struct Case
    {
        const char *name;
        QString body;
    };
    // The short record is the peer: what any line costs the panel.
    const std::vector<Case> cases = {{"1 MiB of hex digits", HexDigits(kMiB)},
                                     {"1 MiB of entities", Entities(kMiB)},
                                     {"1 MiB of words", Words(kMiB)},
                                     {"1 MiB of short lines", QStringLiteral("{\"key\": 12345},\n").repeated(kMiB / 16)},
                                     {"100 characters of words", Words(100)}};
    for (const int count : {1, 100}) {
        const int runs = count == 1 ? 9 : 5;
        for (const Case &each : cases) {
            std::vector<double> busy, shown;
            bool gaveUp = false;
            for (int run = 0; run < runs; ++run) {
                const ShownTimes times = LogAndShow(panel, QStringLiteral("%1-%2").arg(count).arg(run), each.body, count);
                busy.push_back(times.longestBusy);
                shown.push_back(times.complete);
                gaveUp = gaveUp || times.gaveUp;
            }
            const Spread b = SpreadOf(busy);
            const Spread s = SpreadOf(shown);
            std::printf("%3d x %-24s longest GUI-thread hold %6.1f ms (%.1f-%.1f, aim <= %.0f)  last line shown "
                        "after %8.1f ms (%.1f-%.1f)  %d runs%s\n",
                        count, each.name, b.median, b.low, b.high, kAimMs, s.median, s.low, s.high, runs,
                        gaveUp ? "  GAVE UP" : "");
            std::fflush(stdout);
        }
    }
    return 0;
}
