// How long a user waits for an answer to show on the overlay's Markdown page: setMarkdownText
// on the shown viewer, timed until the page has painted, for answers of 200, 2,000 and 20,000
// lines with code blocks in several languages and for one with a 20,000-character line.
// Beside it, the same answer read into a document apart, coloured by the highlighter there
// and painted in a plain shown QTextBrowser of the same size and look: the floor the page can
// reach. Prints the median and range of several runs and the ratio of the medians, for the
// first answer a new viewer shows and for one that replaces an answer of the same size.
//
// Painting is measured on a real X server: without a DISPLAY the program runs itself again
// under xvfb-run.

#include "core/widgets/markdown_viewer.h"
#include "highlighter/code_highlighter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures
{
    std::vector<double> runs;
    double median() const { return Median(runs); }
    double low() const { return *std::min_element(runs.begin(), runs.end()); }
    double high() const { return *std::max_element(runs.begin(), runs.end()); }
};

double TimeUntilPainted(QTextBrowser *page, const std::function<void()> &show)
{
    QElapsedTimer timer;
    timer.start();
    show();
    page->viewport()->repaint();
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

QTextBrowser *PageOf(MarkdownViewer &viewer)
{
    return qobject_cast<QTextBrowser *>(viewer.findChild<QStackedWidget *>()->widget(0));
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
        document->setMarkdown(markdown);
        auto *highlighter = new CodeHighlight::CodeHighlighter(document);
        highlighter->rehighlight();
        m_browser.setDocument(document);
        if (ours)
            delete old;
    }

private:
    QTextBrowser m_browser;
};

void Print(const char *name, const char *when, const Figures &viewer, const Figures &plain)
{
    std::printf("%-12s %-6s viewer %8.1f ms (%.1f-%.1f)  apart %8.1f ms (%.1f-%.1f)  ratio %.2f (aim <= 1.20)\n",
                name, when, viewer.median(), viewer.low(), viewer.high(), plain.median(), plain.low(),
                plain.high(), viewer.median() / plain.median());
    std::fflush(stdout);
}

// First answer: a new viewer and a new plain page each run. Warm: the same answer replaces
// the one shown. The two are measured in turns so that a busy moment spoils one of each.
void Measure(const char *name, const QString &markdown, int runs)
{
    Figures firstViewer, firstPlain, warmViewer, warmPlain;
    for (int run = 0; run < runs; ++run) {
        auto viewer = std::make_unique<MarkdownViewer>();
        viewer->show();
        QCoreApplication::processEvents();
        QTextBrowser *page = PageOf(*viewer);
        PlainPage plain(page);
        QCoreApplication::processEvents();

        auto onViewer = [&](Figures &figures) {
            figures.runs.push_back(TimeUntilPainted(page, [&] { viewer->setMarkdownText(markdown); }));
        };
        auto onPlain = [&](Figures &figures) {
            figures.runs.push_back(TimeUntilPainted(plain.browser(), [&] { plain.show(markdown); }));
        };
        // Which of the two goes first changes from run to run.
        const bool viewerFirst = run % 2 == 0;
        for (int round = 0; round < 2; ++round) {
            Figures &viewerFigures = round == 0 ? firstViewer : warmViewer;
            Figures &plainFigures = round == 0 ? firstPlain : warmPlain;
            if (viewerFirst) {
                onViewer(viewerFigures);
                onPlain(plainFigures);
            } else {
                onPlain(plainFigures);
                onViewer(viewerFigures);
            }
        }
    }
    Print(name, "first", firstViewer, firstPlain);
    Print(name, "warm", warmViewer, warmPlain);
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
    const double attached = TimeUntilPainted(&reference, [&] { reference.setMarkdown(markdown); });
    const double apart = TimeUntilPainted(plain.browser(), [&] { plain.show(markdown); });
    std::printf("%-12s setMarkdown on the shown page with the highlighter attached: %.1f ms, %.1f times "
                "the import apart\n",
                name, attached, attached / apart);
    std::fflush(stdout);
}

bool RunAgainUnderXvfb(char **argv)
{
    if (std::getenv("QB_BENCH_XVFB") || (std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")))
        return false;
    setenv("QB_BENCH_XVFB", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                             const_cast<char *>("-screen 0 1920x1080x24"), argv[0], nullptr};
    execvp("xvfb-run", args.data());
    std::fprintf(stderr, "xvfb-run not found: measuring on the platform at hand\n");
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    RunAgainUnderXvfb(argv);
    QApplication app(argc, argv);
    std::printf("platform %s; wall time until painted, median (range) of the runs\n",
                qPrintable(QGuiApplication::platformName()));

    const int runs = 7;
    const QString small = CodeAnswer(200), medium = CodeAnswer(2000), large = CodeAnswer(20000);
    Measure("200 lines", small, runs);
    Measure("2,000 lines", medium, runs);
    Measure("20,000 lines", large, runs);
    Measure("long line", LongLineAnswer(), runs);
    MeasureAttachedImport("200 lines", small);
    MeasureAttachedImport("2,000 lines", medium);
    return 0;
}
