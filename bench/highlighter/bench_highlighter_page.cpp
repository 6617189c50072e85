// Cost of the code highlighter on a page a person sees: shown QTextBrowsers, timed from
// the call to the first paint of the viewport, on the three ways a page can be filled:
//  - setMarkdown on the browser, the highlighter already attached;
//  - a detached document built with the highlighter attached, then swapped in;
//  - a detached bare import coloured once (rehighlight), then swapped in.
// Each is measured beside the same path without a highlighter. Prints the highlighter's
// added cost as a ratio to the bare path, and the growth from 4,000 to 20,000 lines.
// Needs a display: run it under Xvfb (scripts/bench does).

#include "highlighter/code_highlighter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

const char *const kCppLines[] = {
    "#include <vector>",
    "int main(int argc, char **argv) { // entry",
    "    std::vector<int> v{1, 2, 3}; /* note */",
    "    for (size_t i = 0; i < v.size(); ++i) total += v[i] * 2;",
    "    return v.size() > 2 ? 0 : 1;",
    "}",
    "template<typename T> class Box { T value; };",
    "static const char *name = \"quillbeck\\n\";",
};

// Code in 50-line C++ blocks, a paragraph between blocks.
QString cppDocument(int lines)
{
    QString text;
    for (int line = 0; line < lines; ++line) {
        if (line % 50 == 0)
            text += QStringLiteral("A paragraph before block %1.\n\n```cpp\n").arg(line / 50);
        text += QLatin1String(kCppLines[size_t(line) % std::size(kCppLines)]) + u'\n';
        if (line % 50 == 49 || line + 1 == lines)
            text += QStringLiteral("```\n\n");
    }
    return text;
}

QString longLine(const char *fence, const QString &unit)
{
    return QStringLiteral("A long line:\n\n```") + QLatin1String(fence) + u'\n'
        + unit.repeated(20000 / int(unit.size()) + 1).left(20000) + QStringLiteral("\n```\n");
}

// Shows the browser and waits until its viewport has painted once.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget *viewport)
    {
        viewport->installEventFilter(this);
    }
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

enum class Path { SetMarkdown, DetachedAttached, DetachedColouredOnce };

// Milliseconds from the call to the first paint, for one fresh browser.
double timeToPaint(Path path, const QString &markdown, bool highlight)
{
    QTextBrowser browser;
    browser.resize(900, 700);
    browser.show();
    if (!QTest::qWaitForWindowExposed(&browser))
        std::abort();
    QCoreApplication::processEvents();
    PaintWatch watch(browser.viewport());

    QElapsedTimer timer;
    timer.start();
    switch (path) {
    case Path::SetMarkdown:
        if (highlight)
            new CodeHighlight::CodeHighlighter(browser.document());
        browser.setMarkdown(markdown);
        break;
    case Path::DetachedAttached: {
        auto *document = new QTextDocument(&browser);
        if (highlight)
            new CodeHighlight::CodeHighlighter(document);
        document->setMarkdown(markdown);
        browser.setDocument(document);
        break;
    }
    case Path::DetachedColouredOnce: {
        auto *document = new QTextDocument(&browser);
        document->setMarkdown(markdown);
        if (highlight)
            (new CodeHighlight::CodeHighlighter(document))->rehighlight();
        browser.setDocument(document);
        break;
    }
    }
    browser.viewport()->update();
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Figures
{
    double bare;
    double highlighted;
    double low;  // range of the added cost, per pair of runs
    double high;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs alternate bare and highlighted, so a busy moment spoils one of each.
Figures measure(Path path, const QString &markdown, int runs)
{
    std::vector<double> bare, highlighted, added;
    for (int k = 0; k < runs; ++k) {
        bare.push_back(timeToPaint(path, markdown, false));
        highlighted.push_back(timeToPaint(path, markdown, true));
        added.push_back((highlighted.back() - bare.back()) / bare.back());
    }
    std::sort(added.begin(), added.end());
    return {median(bare), median(highlighted), added.front(), added.back()};
}

const char *pathName(Path path)
{
    switch (path) {
    case Path::SetMarkdown: return "setMarkdown, highlighter attached";
    case Path::DetachedAttached: return "detached, built highlighted, swapped in";
    case Path::DetachedColouredOnce: return "detached bare, coloured once, swapped in";
    }
    return "";
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Arguments limit the run to the sizes up to that many lines, and to one path (1 to 3).
    const int maxLines = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int onlyPath = argc > 2 ? std::atoi(argv[2]) : 0;
    std::printf("highlighter on a shown page, ms to the first paint, median of runs; added cost = "
                "(highlighted - bare) / bare, range over runs\n"
                "aims: added <= 1.5 on setMarkdown, <= 1.0 detached; 20,000 / 4,000 lines <= 5.5x\n");
    for (Path path : {Path::SetMarkdown, Path::DetachedAttached, Path::DetachedColouredOnce}) {
        if (onlyPath != 0 && onlyPath != int(path) + 1)
            continue;
        std::printf("%s:\n", pathName(path));
        double at4000 = 0;
        for (int lines : {1000, 4000, 20000}) {
            if (lines > maxLines)
                continue;
            const Figures f = measure(path, cppDocument(lines), lines >= 20000 ? 3 : 5);
            std::printf("  %6d C++ lines   bare %8.1f  highlighted %8.1f  added %5.2f (%.2f..%.2f)\n", lines,
                        f.bare, f.highlighted, (f.highlighted - f.bare) / f.bare, f.low, f.high);
            if (lines == 4000)
                at4000 = f.highlighted;
            else if (lines == 20000 && at4000 > 0)
                std::printf("  growth 4,000 -> 20,000 lines: %.2fx (highlighted)\n", f.highlighted / at4000);
            std::fflush(stdout);
        }
        const std::pair<const char *, QString> longLines[] = {
            {"yaml", longLine("yaml", QStringLiteral("key: value url: https://example.org/a \"q: x\" "))},
            {"css", longLine("css", QStringLiteral(".box #id { color: #336699; margin: 10px; } "))},
            {"xml", longLine("xml", QStringLiteral("<item id=\"1\" name=\"x\">text</item> "))},
        };
        for (const auto &[name, markdown] : longLines) {
            const Figures f = measure(path, markdown, 5);
            std::printf("  20,000-char %-5s bare %8.1f  highlighted %8.1f  added %5.2f (%.2f..%.2f)\n", name,
                        f.bare, f.highlighted, (f.highlighted - f.bare) / f.bare, f.low, f.high);
            std::fflush(stdout);
        }
    }
    return 0;
}
