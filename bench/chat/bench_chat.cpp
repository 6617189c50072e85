// A long reply on the chat page: the time from appending a reply bubble with a Markdown
// answer to a shown chat page until the bubble first paints and until its text is laid out
// to the end and the bubble has its full height, against reading the same text into a
// document, colouring its code apart and showing it in a plain shown QTextBrowser. Answers of
// 2,000 and 20,000 lines of code blocks, 5 MB of prose in paragraphs and 1 MB in one; the
// median and range of the runs, the ratio of the medians beside its aim, and the longest time
// the event loop stood still. With "huge", only replies of 5 MB in one paragraph and of
// 200,000 lines of code, read on a worker against read on the GUI thread.

#include "bench/shown_page.h"
#include "bench/spread.h"
#include "core/widgets/chat_window.h"
#include "core/widgets/safe_text_browser.h"
#include "highlighter/code_highlighter.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace {

struct Language
{
    const char *fence;
    std::vector<const char *> lines;
};

// A few lines of each of several languages, as an answer about code holds them.
const std::vector<Language> &languages()
{
    static const std::vector<Language> all{
        {"cpp", {"#include <memory>", "auto widget = std::make_unique<Widget>(parent); // owner",
                 "for (const auto &item : items) { total += item.size(); }", "return total > 0 ? total : -1;"}},
        {"python", {"def parse(path):  # read a file", "    with open(path) as f:", "        return [l.strip() for l in f]"}},
        {"javascript", {"const rows = data.filter((r) => r.ok).map((r) => r.id);", "export default function load() { return fetch('/x'); }"}},
        {"rust", {"fn area(w: u32, h: u32) -> u32 { w * h }", "let mut v: Vec<String> = Vec::with_capacity(8);"}},
        {"go", {"func handler(w http.ResponseWriter, r *http.Request) {", "    fmt.Fprintf(w, \"ok %d\", 200)", "}"}},
        {"sql", {"SELECT name, COUNT(*) FROM orders GROUP BY name HAVING COUNT(*) > 2;", "UPDATE t SET a = 1 WHERE id = 7;"}},
        {"json", {"{\"id\": 1, \"tags\": [\"a\", \"b\"], \"active\": false}", "  \"value\": 3.5"}},
        {"yaml", {"service:", "  url: https://example.org/v1", "  retries: 3 # then give up"}},
        {"bash", {"for f in logs/*.txt; do gzip \"$f\"; done", "test -d build || mkdir -p build"}},
        {"xml", {"<entry key=\"a\" value=\"1\"/>", "<list><item>one</item></list>"}},
    };
    return all;
}

// An answer of about lineCount lines: a sentence before each block of 50 code lines.
QString answer(int lineCount)
{
    QString text;
    int lines = 0;
    for (int block = 0; lines < lineCount; ++block) {
        const Language &language = languages()[size_t(block) % languages().size()];
        text += QStringLiteral("Step %1 of the answer, with *some* emphasis and `inline code`.\n\n```").arg(block);
        text += QLatin1String(language.fence) + u'\n';
        for (int k = 0; k < 50 && lines < lineCount; ++k, ++lines)
            text += QLatin1String(language.lines[size_t(k) % language.lines.size()]) + u'\n';
        text += QStringLiteral("```\n\n");
    }
    return text;
}

double Ratio(const Spread &a, const Spread &b)
{
    return a.median / b.median;
}

ShownTimes chatCase(ChatWindow &page, const QString &markdown, double limitMs)
{
    page.clearChatMessages();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    ChatMessage reply;
    reply.text = markdown;
    reply.role = ChatMessage::Role_Reply;
    reply.color = QColor(50, 50, 50, 10);

    auto view = [&page]() -> QTextEdit * { return page.findChild<QTextBrowser *>(); };
    // The bubble has taken the height of its whole text.
    auto settled = [&] { return view()->height() == int(view()->document()->size().height()); };
    return TimeShown([&] { page.appendChatMessage(reply); }, view, settled, limitMs);
}

ShownTimes plainCase(QTextBrowser &browser, const QString &markdown, double limitMs)
{
    auto show = [&] {
        auto *document = new QTextDocument(&browser);
        document->setMarkdown(markdown, SafeTextBrowser::ShownMarkdownFeatures);
        auto *highlighter = new CodeHighlight::CodeHighlighter(document);
        highlighter->rehighlight();
        QTextDocument *old = browser.document();
        const bool ownOld = old->parent() == &browser; // else the browser's control deletes it
        browser.setDocument(document);
        if (ownOld)
            delete old;
    };
    return TimeShown(show, [&browser]() -> QTextEdit * { return &browser; }, {}, limitMs);
}

void print(const char *name, const char *what, const std::vector<double> &chat, const std::vector<double> &plain,
           const char *aim)
{
    const Spread c = SpreadOf(chat);
    const Spread p = SpreadOf(plain);
    std::printf("%-13s %-13s chat %9.1f ms (%.1f-%.1f)  plain %9.1f ms (%.1f-%.1f)  ratio %5.2f  (aim %s)\n", name,
                what, c.median, c.low, c.high, p.median, p.low, p.high, Ratio(c, p), aim);
    std::fflush(stdout);
}

void measure(ChatWindow &page, QTextBrowser &browser, const char *name, const QString &markdown, int runs,
             const char *paintAim, const char *completeAim, double limitMs)
{
    ShownFigures chat, plain;
    // In turns, so that a busy moment of the machine spoils one run of each.
    for (int run = 0; run < runs; ++run) {
        chat.add(chatCase(page, markdown, limitMs));
        plain.add(plainCase(browser, markdown, limitMs));
    }
    print(name, "first paint", chat.firstPaint, plain.firstPaint, paintAim);
    print(name, "laid out", chat.complete, plain.complete, completeAim);
    const Spread c = SpreadOf(chat.busy);
    const Spread p = SpreadOf(plain.busy);
    std::printf("%-13s %-13s chat %9.1f ms (%.1f-%.1f)  plain %9.1f ms (%.1f-%.1f)  (aim <= 1000 ms)%s\n", name,
                "longest busy", c.median, c.low, c.high, p.median, p.low, p.high,
                chat.gaveUp || plain.gaveUp ? "  GAVE UP at the limit" : "");
    std::fflush(stdout);
}

// A huge reply appended to a shown chat page: the longest time the event loop stood still from
// the call until the bubble is laid out and has its full height, with the reply read and
// coloured on a worker (as the bubble reads a long reply) against read and coloured on the GUI
// thread (the plain path, as before); for the first reply of a new page and for one appended
// after the page was cleared. The two paths take turns.
void measureHuge(const char *name, const QString &markdown, int runs, double limitMs)
{
    ShownFigures firstWorker, firstInPlace, warmWorker, warmInPlace;
    for (int run = 0; run < runs; ++run) {
        for (const bool onAWorker : {run % 2 == 0, run % 2 != 0}) {
            SafeTextBrowser::setReadInPlaceUpTo(onAWorker ? SafeTextBrowser::DefaultReadInPlaceUpTo
                                                          : std::numeric_limits<qsizetype>::max());
            ChatWindow page;
            page.resize(500, 700);
            page.show();
            QCoreApplication::processEvents();
            (onAWorker ? firstWorker : firstInPlace).add(chatCase(page, markdown, limitMs));
            (onAWorker ? warmWorker : warmInPlace).add(chatCase(page, markdown, limitMs));
        }
    }
    SafeTextBrowser::setReadInPlaceUpTo(SafeTextBrowser::DefaultReadInPlaceUpTo);
    PrintWorkerBesideGuiThread(name, "first", firstWorker, firstInPlace);
    PrintWorkerBesideGuiThread(name, "warm", warmWorker, warmInPlace);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::printf("platform %s; median (range) of the runs, chat page against a plain shown browser\n",
                qPrintable(QGuiApplication::platformName()));
    // QB_BENCH_LIMIT_S stops a case that takes longer (an old build can take minutes).
    const double limitMs = qEnvironmentVariableIsSet("QB_BENCH_LIMIT_S")
                               ? qEnvironmentVariableIntValue("QB_BENCH_LIMIT_S") * 1000.0
                               : 600000.0;

    // "huge" measures only the huge replies, "huge N" with N runs.
    if (argc > 1 && qstrcmp(argv[1], "huge") == 0) {
        const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
        measureHuge("5 MB 1 para", ProseAnswer(5 * 1000 * 1000).replace(QStringLiteral("\n\n"), QStringLiteral("\n")),
                    runs, limitMs);
        measureHuge("200,000 lines", answer(200000), runs, limitMs);
        return 0;
    }

    ChatWindow page;
    page.resize(500, 700);
    page.show();
    QTextBrowser browser;
    browser.resize(500, 700);
    browser.move(520, 0);
    browser.show();
    QCoreApplication::processEvents();

    // A first run of each warms the fonts and the highlighter's tables.
    chatCase(page, answer(200), limitMs);
    plainCase(browser, answer(200), limitMs);
    measure(page, browser, "2,000 lines", answer(2000), 7, "<= 1.30", "~1.0", limitMs);
    measure(page, browser, "20,000 lines", answer(20000), 5, "<= 1.30", "~1.0", limitMs);
    const QString prose = ProseAnswer(5 * 1000 * 1000);
    measure(page, browser, "5 MB prose", prose, 3, "<= 2.0", "<= 2.0", limitMs);
    // The same prose as one paragraph of lines (1 MB: the plain path reads it in time that
    // grows with the square of its length).
    const QString onePiece = prose.left(1000 * 1000);
    measure(page, browser, "1 MB 1 para", QString(onePiece).replace(QStringLiteral("\n\n"), QStringLiteral("\n")), 3,
            "<= 2.0", "<= 2.0", limitMs);
    return 0;
}
