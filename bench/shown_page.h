#pragma once

// Timing a text view as a user meets it: from a change until the view first paints, until
// its document is laid out to the end, and the longest stretch in between during which the
// event loop did not turn (what a hotkey pressed then would wait). Also the answers the
// page benchmarks share.

#include "bench/spread.h"
#include "core/widgets/safe_text_browser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

struct ShownTimes
{
    double firstPaint = 0;  // ms
    double complete = 0;    // ms
    double longestBusy = 0; // ms
    bool gaveUp = false;
};

// The times of several runs of one case.
struct ShownFigures
{
    std::vector<double> firstPaint, complete, busy;
    bool gaveUp = false;

    void add(const ShownTimes &times)
    {
        firstPaint.push_back(times.firstPaint);
        complete.push_back(times.complete);
        busy.push_back(times.longestBusy);
        gaveUp = gaveUp || times.gaveUp;
    }
};

// Whether the view waits for a document read on a worker, showing what it showed before.
inline bool Waiting(const QTextEdit *view)
{
    const auto *safe = qobject_cast<const SafeTextBrowser *>(view);
    return safe && safe->hasPendingDocument();
}

// Counts the paint events that reach a text view's viewport while it shows its last document.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    QPointer<QTextEdit> view;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && view && !Waiting(view))
            ++paints;
        return false;
    }
};

// Whether the layout has reached the document's last block. Holds for a document laid out
// once; one laid out again at another width keeps its old lines until the layout gets there.
inline bool LaidOutToTheEnd(const QTextDocument *document)
{
    const QTextBlock last = document->lastBlock();
    return last.layout() && last.layout()->lineCount() > 0;
}

// Runs change(), then the event loop until view() has painted the document it was given last
// and has it laid out to the end (and settled(), when given, holds). view() may only exist
// after the change. Gives up after limitMs.
inline ShownTimes TimeShown(const std::function<void()> &change, const std::function<QTextEdit *()> &view,
                            const std::function<bool()> &settled = {}, double limitMs = 600000)
{
    ShownTimes times;
    PaintCounter counter;
    QPointer<QWidget> watched;
    auto watch = [&] {
        if (watched)
            return;
        if (QTextEdit *edit = view()) {
            counter.view = edit;
            watched = edit->viewport();
            watched->installEventFilter(&counter);
        }
    };
    QElapsedTimer timer;
    timer.start();
    change();
    watch();
    double last = double(timer.nsecsElapsed()) / 1e6;
    times.longestBusy = last;
    // The loop sleeps while there is nothing to do, as the program's own does (a loop that
    // polls would take the processor from a worker on the same core); the beat wakes it.
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.start(1);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        watch();
        const double now = double(timer.nsecsElapsed()) / 1e6;
        times.longestBusy = std::max(times.longestBusy, now - last);
        last = now;
        if (counter.paints > 0 && times.firstPaint == 0)
            times.firstPaint = now;
        if (times.firstPaint > 0 && !Waiting(view()) && LaidOutToTheEnd(view()->document())
            && (!settled || settled())) {
            times.complete = now;
            break;
        }
        if (now > limitMs) {
            times.gaveUp = true;
            times.complete = now;
            break;
        }
    }
    if (watched)
        watched->removeEventFilter(&counter);
    return times;
}

// Prints a huge answer's times read on a worker beside read on the GUI thread (the plain path):
// first paint, laid out and the longest stretch the event loop stood still, median (range).
inline void PrintWorkerBesideGuiThread(const char *name, const char *when, const ShownFigures &worker,
                                       const ShownFigures &guiThread)
{
    const auto line = [&](const char *what, const std::vector<double> &w, const std::vector<double> &g,
                          const char *aim) {
        const Spread a = SpreadOf(w);
        const Spread b = SpreadOf(g);
        std::printf("%-14s %-5s %-12s worker %9.1f ms (%.1f-%.1f)  GUI thread %9.1f ms (%.1f-%.1f)  ratio %5.2f%s\n",
                    name, when, what, a.median, a.low, a.high, b.median, b.low, b.high, a.median / b.median, aim);
    };
    line("first paint", worker.firstPaint, guiThread.firstPaint, "");
    line("laid out", worker.complete, guiThread.complete, "");
    line("longest busy", worker.busy, guiThread.busy, "  (aim <= 100 ms on the worker)");
    if (worker.gaveUp || guiThread.gaveUp)
        std::printf("%-14s %-5s GAVE UP at the limit\n", name, when);
    std::fflush(stdout);
}

// About size bytes of prose: paragraphs of a few sentences, no code.
inline QString ProseAnswer(qsizetype size)
{
    static const char *const words[] = {"the",    "layout", "of",      "a",     "long",   "answer", "keeps",
                                        "its",    "lines",  "readable", "while", "every",  "word",   "wraps",
                                        "at",     "the",    "bubble's", "edge",  "and",    "then",   "moves",
                                        "on",     "to",     "another", "short", "clause", "about",  "nothing"};
    constexpr int wordCount = int(sizeof(words) / sizeof(words[0]));
    QString text;
    text.reserve(size + 1024);
    unsigned seed = 7;
    while (text.size() < size) {
        for (int sentence = 0; sentence < 6; ++sentence) {
            const int length = 8 + int(seed % 9);
            for (int w = 0; w < length; ++w) {
                seed = seed * 1103515245u + 12345u;
                QString word = QLatin1String(words[(seed >> 8) % wordCount]);
                if (w == 0)
                    word[0] = word[0].toUpper();
                text += word;
                text += w + 1 < length ? u' ' : u'.';
            }
            text += u' ';
        }
        text += QStringLiteral("\n\n");
    }
    return text;
}
