// How long a user waits for an answer to show on the overlay's Markdown page: setMarkdownText
// on the shown viewer, timed until the page first paints and until its text is laid out to
// the end, for answers of 200, 2,000 and 20,000 lines with code blocks in several languages,
// one with a 20,000-character line and 5 MB of prose. Beside it, the same answer read into a
// document apart, coloured by the highlighter there and shown in a plain shown QTextBrowser
// of the same size and look: the floor the page can reach. Prints the median and range of
// several runs, the ratio of the medians beside its aim and the longest time the event loop
// stood still, for the first answer a new viewer shows and for one that replaces an answer
// of the same size. Last, what copying a whole answer, and all of one but its first
// character, costs on the page and in a plain browser. With "huge", only answers of 5 MB in one paragraph and of 200,000 lines of code,
// read on a worker against read on the GUI thread.
//
// Painting is measured on a real X server: without a DISPLAY the program runs itself again
// under xvfb-run.

#include "bench/shown_page.h"
#include "bench/spread.h"
#include "core/widgets/markdown_viewer.h"
#include "core/widgets/safe_text_browser.h"
#include "highlighter/code_highlighter.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const char *const kLines[][2] = {
    {"cpp", "for (int i = 0; i < count; ++i) { total += values[i]; } // sum"},
    {"python", "def area(r): return 3.14 * r * r  # circle"},
    {"js", "const items = [1, 2, 3].map((x) => x * 2); /* twice */"},
    {"rust", "let v: Vec<u32> = Vec::new(); println!(\"{}\", v.len());"},
    {"sql", "SELECT name, COUNT(*) FROM users WHERE id > 10 GROUP BY name; -- all"},
    {"yaml", "url: https://example.org/api  # endpoint"},
    {"bash", "for f in *.txt; do echo \"$f\" | grep -v tmp; done"},
    {"json", "{\"name\": \"value\", \"count\": 12, \"ok\": true, \"list\": [1, null]}"},
};

// An answer of about `lines` lines: a heading, a paragraph and a 50-line code block per part,
// the parts cycling through the languages above.
QString CodeAnswer(int lines)
{
    QString text;
    for (int part = 0; part < lines / 54; ++part) {
        const auto &sample = kLines[part % 8];
        text += QStringLiteral("### Step %1\n\nThe code below does *one* thing; see `main`.\n\n```%2\n")
                    .arg(part)
                    .arg(QLatin1String(sample[0]));
        for (int k = 0; k < 50; ++k)
            text += QLatin1String(sample[1]) + u'\n';
        text += QStringLiteral("```\n\n");
    }
    return text;
}

// A paragraph and a code block whose one line is 20,000 characters long.
QString LongLineAnswer()
{
    const QString unit = QStringLiteral("value = compute(left, right) + 42; ");
    return QStringLiteral("A long line follows.\n\n```python\n") + unit.repeated(20000 / unit.size() + 1).left(20000)
        + QStringLiteral("\n```\n");
}

SafeTextBrowser *PageOf(MarkdownViewer &viewer)
{
    return qobject_cast<SafeTextBrowser *>(viewer.findChild<QStackedWidget *>()->widget(0));
}

// The floor: a plain shown browser like the page, and the answer read, coloured and
// swapped in apart from it.
class PlainPage
{
public:
    explicit PlainPage(QTextBrowser *like)
    {
        m_browser.setStyleSheet(like->styleSheet());
        m_browser.setWordWrapMode(like->wordWrapMode());
        m_browser.setFrameShape(like->frameShape());
        m_browser.resize(like->size());
        m_browser.move(like->mapToGlobal(QPoint(0, 0)));
        m_browser.show();
    }

    QTextBrowser *browser() { return &m_browser; }

    void show(const QString &markdown)
    {
        QTextDocument *old = m_browser.document();
        // The browser deletes a document it made itself when it is replaced.
        const bool ours = old->parent() == &m_browser;
        auto *document = new QTextDocument(&m_browser);
        document->setDefaultFont(old->defaultFont());
        document->setDefaultTextOption(old->defaultTextOption());
        document->setUndoRedoEnabled(false);
        document->setMarkdown(markdown, SafeTextBrowser::ShownMarkdownFeatures);
        auto *highlighter = new CodeHighlight::CodeHighlighter(document);
        highlighter->rehighlight();
        m_browser.setDocument(document);
        if (ours)
            delete old;
    }

private:
    QTextBrowser m_browser;
};

void PrintLine(const char *name, const char *when, const char *what, const std::vector<double> &viewer,
               const std::vector<double> &plain, const char *aim)
{
    const Spread v = SpreadOf(viewer);
    const Spread p = SpreadOf(plain);
    std::printf("%-12s %-5s %-12s viewer %9.1f ms (%.1f-%.1f)  apart %9.1f ms (%.1f-%.1f)  ratio %5.2f  (aim %s)\n",
                name, when, what, v.median, v.low, v.high, p.median, p.low, p.high, v.median / p.median, aim);
    std::fflush(stdout);
}

void Print(const char *name, const char *when, const ShownFigures &viewer, const ShownFigures &plain, const char *aim)
{
    PrintLine(name, when, "first paint", viewer.firstPaint, plain.firstPaint, aim);
    PrintLine(name, when, "laid out", viewer.complete, plain.complete, aim);
    const Spread v = SpreadOf(viewer.busy);
    const Spread p = SpreadOf(plain.busy);
    std::printf("%-12s %-5s %-12s viewer %9.1f ms (%.1f-%.1f)  apart %9.1f ms (%.1f-%.1f)  (aim <= 1000 ms)%s\n",
                name, when, "longest busy", v.median, v.low, v.high, p.median, p.low, p.high,
                viewer.gaveUp || plain.gaveUp ? "  GAVE UP at the limit" : "");
    std::fflush(stdout);
}

// First answer: a new viewer and a new plain page each run. Warm: the same answer replaces
// the one shown. The two are measured in turns so that a busy moment spoils one of each.
void Measure(const char *name, const QString &markdown, int runs, const char *aim = "<= 1.20")
{
    ShownFigures firstViewer, firstPlain, warmViewer, warmPlain;
    for (int run = 0; run < runs; ++run) {
        auto viewer = std::make_unique<MarkdownViewer>();
        viewer->show();
        QCoreApplication::processEvents();
        SafeTextBrowser *page = PageOf(*viewer);
        PlainPage plain(page);
        QCoreApplication::processEvents();

        auto onViewer = [&](ShownFigures &figures) {
            figures.add(TimeShown([&] { viewer->setMarkdownText(markdown); }, [page]() -> QTextEdit * { return page; }));
        };
        auto onPlain = [&](ShownFigures &figures) {
            figures.add(TimeShown([&] { plain.show(markdown); }, [&plain]() -> QTextEdit * { return plain.browser(); }));
        };
        // Which of the two goes first changes from run to run.
        const bool viewerFirst = run % 2 == 0;
        for (int round = 0; round < 2; ++round) {
            ShownFigures &viewerFigures = round == 0 ? firstViewer : warmViewer;
            ShownFigures &plainFigures = round == 0 ? firstPlain : warmPlain;
            if (viewerFirst) {
                onViewer(viewerFigures);
                onPlain(plainFigures);
            } else {
                onPlain(plainFigures);
                onViewer(viewerFigures);
            }
        }
    }
    Print(name, "first", firstViewer, firstPlain, aim);
    Print(name, "warm", warmViewer, warmPlain, aim);
}

// A huge answer handed to the shown page: the longest time the event loop stood still from
// the call until the answer is laid out to the end, with the answer read and coloured on a
// worker (as the page reads a long answer) against read and coloured on the GUI thread (the
// plain path, as before); for the first answer of a new viewer and for one that replaces an
// answer of the same size. The two paths take turns.
void MeasureHuge(const char *name, const QString &markdown, int runs)
{
    ShownFigures firstWorker, firstInPlace, warmWorker, warmInPlace;
    for (int run = 0; run < runs; ++run) {
        for (const bool onAWorker : {run % 2 == 0, run % 2 != 0}) {
            SafeTextBrowser::setReadInPlaceUpTo(onAWorker ? SafeTextBrowser::DefaultReadInPlaceUpTo
                                                          : std::numeric_limits<qsizetype>::max());
            auto viewer = std::make_unique<MarkdownViewer>();
            viewer->show();
            QCoreApplication::processEvents();
            SafeTextBrowser *page = PageOf(*viewer);
            const auto show = [&] { viewer->setMarkdownText(markdown); };
            (onAWorker ? firstWorker : firstInPlace).add(TimeShown(show, [page]() -> QTextEdit * { return page; }));
            (onAWorker ? warmWorker : warmInPlace).add(TimeShown(show, [page]() -> QTextEdit * { return page; }));
        }
    }
    SafeTextBrowser::setReadInPlaceUpTo(SafeTextBrowser::DefaultReadInPlaceUpTo);
    PrintWorkerBesideGuiThread(name, "first", firstWorker, firstInPlace);
    PrintWorkerBesideGuiThread(name, "warm", warmWorker, warmInPlace);
}

// What reading straight into the shown page with the highlighter attached costs; one run,
// only at the smaller sizes, as it grows far faster than the answer.
void MeasureAttachedImport(const char *name, const QString &markdown)
{
    QTextBrowser reference;
    reference.resize(700, 600);
    reference.setWordWrapMode(QTextOption::WrapAnywhere);
    reference.show();
    new CodeHighlight::CodeHighlighter(reference.document());
    PlainPage plain(&reference);
    QCoreApplication::processEvents();
    auto view = [&reference]() -> QTextEdit * { return &reference; };
    const auto attachedImport = [&] {
        reference.document()->setMarkdown(markdown, SafeTextBrowser::ShownMarkdownFeatures);
    };
    const double attached = TimeShown(attachedImport, view).complete;
    const double apart = TimeShown([&] { plain.show(markdown); }, [&plain]() -> QTextEdit * { return plain.browser(); }).complete;
    std::printf("%-12s setMarkdown on the shown page with the highlighter attached: %.1f ms, %.1f times "
                "the import apart (until laid out)\n",
                name, attached, attached / apart);
    std::fflush(stdout);
}

// What copying a whole answer costs (Select All, Copy, until a paste gets its text): on the
// page, which first puts every line it shows in pieces back together, against a plain
// browser holding the same answer read whole (not shown: a copy needs no layout). With part,
// everything but the first character is copied: the page then looks for the Markdown of that
// part, and this is the most it reads for it (the lines holding the part are the whole answer,
// and none of its tries reads as the part).
void MeasureCopy(const char *name, const QString &markdown, int runs, bool part = false)
{
    MarkdownViewer viewer;
    viewer.show();
    viewer.setMarkdownText(markdown);
    while (PageOf(viewer)->hasPendingDocument())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QTextBrowser plain;
    {
        // Read in one edit: reading a long paragraph otherwise takes time that grows with
        // the square of its length.
        QTextCursor batch(plain.document());
        batch.beginEditBlock();
        plain.document()->setMarkdown(markdown, SafeTextBrowser::ShownMarkdownFeatures);
        batch.endEditBlock();
    }
    QClipboard *clipboard = QGuiApplication::clipboard();
    auto copy = [clipboard, part](QTextBrowser *view) {
        clipboard->clear();
        view->setTextCursor(QTextCursor(view->document()));
        QElapsedTimer timer;
        timer.start();
        view->selectAll();
        if (part) {
            QTextCursor selection = view->textCursor();
            selection.setPosition(1);
            selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            view->setTextCursor(selection);
        }
        view->copy();
        const qsizetype size = clipboard->text().size();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (size == 0)
            std::abort();
        return ms;
    };
    std::vector<double> page, apart;
    for (int run = 0; run < runs; ++run) {
        page.push_back(copy(PageOf(viewer)));
        apart.push_back(copy(&plain));
    }
    const Spread p = SpreadOf(page);
    const Spread a = SpreadOf(apart);
    std::printf(part ? "%-12s copy part    page   %9.1f ms (%.1f-%.1f)  plain  %9.1f ms (%.1f-%.1f)  ratio  %5.2f\n"
                     : "%-12s copy all     page   %9.1f ms (%.1f-%.1f)  plain  %9.1f ms (%.1f-%.1f)  ratio  %5.2f\n",
                name, p.median, p.low, p.high, a.median, a.low, a.high, p.median / a.median);
    std::fflush(stdout);
}

bool RunAgainUnderXvfb(char **argv)
{
    if (std::getenv("QB_BENCH_XVFB") || (std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")))
        return false;
    setenv("QB_BENCH_XVFB", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                             const_cast<char *>("-screen 0 1920x1080x24")};
    for (char **arg = argv; *arg; ++arg)
        args.push_back(*arg);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::fprintf(stderr, "xvfb-run not found: measuring on the platform at hand\n");
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    RunAgainUnderXvfb(argv);
    QApplication app(argc, argv);
    std::printf("platform %s; wall time until first painted and until laid out, median (range) of the runs\n",
                qPrintable(QGuiApplication::platformName()));

    // "huge" measures only the huge answers, "huge N" with N runs.
    if (argc > 1 && qstrcmp(argv[1], "huge") == 0) {
        const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
        MeasureHuge("5 MB 1 para", ProseAnswer(5 * 1000 * 1000).replace(QStringLiteral("\n\n"), QStringLiteral("\n")), runs);
        MeasureHuge("200,000 lines", CodeAnswer(200000), runs);
        return 0;
    }

    const int runs = 7;
    const QString small = CodeAnswer(200), medium = CodeAnswer(2000), large = CodeAnswer(20000);
    Measure("200 lines", small, runs);
    Measure("2,000 lines", medium, runs);
    Measure("20,000 lines", large, runs);
    Measure("long line", LongLineAnswer(), runs);
    Measure("5 MB prose", ProseAnswer(5 * 1000 * 1000), 3, "<= 2.0");
    MeasureAttachedImport("200 lines", small);
    MeasureAttachedImport("2,000 lines", medium);
    MeasureCopy("long line", LongLineAnswer(), runs);
    MeasureCopy("long line", LongLineAnswer(), runs, true);
    MeasureCopy("2,000 lines", medium, runs, true);
    MeasureCopy("5 MB 1 para", ProseAnswer(5 * 1000 * 1000).replace(QStringLiteral("\n\n"), QStringLiteral("\n")), 3);
    return 0;
}
