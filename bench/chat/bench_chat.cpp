// A long reply on the chat page: the time from appending a reply bubble with a Markdown
// answer of many code blocks to a shown chat page until the bubble is painted, against the
// time to read the same text into a document, colour its code apart and paint it in a plain
// shown QTextBrowser. Texts of 200, 2,000 and 20,000 lines; a first run and warm runs; the
// median and range of each, and the ratio of the medians.

#include "bench/spread.h"
#include "core/widgets/chat_window.h"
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
#include <functional>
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

// Counts paint events that reach a widget.
class PaintWatcher : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs the event loop until painted() holds and no more work is waiting.
void processUntil(const std::function<bool()> &painted)
{
    while (!painted())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

double chatCase(ChatWindow &page, const QString &markdown)
{
    page.clearChatMessages();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    ChatMessage reply;
    reply.text = markdown;
    reply.role = ChatMessage::Role_Reply;
    reply.color = QColor(50, 50, 50, 10);

    PaintWatcher watcher;
    QElapsedTimer timer;
    timer.start();
    page.appendChatMessage(reply);
    auto *view = page.findChildren<QTextBrowser *>().value(0);
    view->viewport()->installEventFilter(&watcher);
    processUntil([&] { return watcher.paints > 0; });
    return double(timer.nsecsElapsed()) / 1e6;
}

double plainCase(QTextBrowser &browser, const QString &markdown)
{
    PaintWatcher watcher;
    browser.viewport()->installEventFilter(&watcher);
    QElapsedTimer timer;
    timer.start();
    auto *document = new QTextDocument(&browser);
    document->setMarkdown(markdown);
    auto *highlighter = new CodeHighlight::CodeHighlighter(document);
    highlighter->rehighlight();
    QTextDocument *old = browser.document();
    const bool ownOld = old->parent() == &browser; // else the browser's control deletes it
    browser.setDocument(document);
    if (ownOld)
        delete old;
    browser.viewport()->update();
    processUntil([&] { return watcher.paints > 0; });
    browser.viewport()->removeEventFilter(&watcher);
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));

    ChatWindow page;
    page.resize(500, 700);
    page.show();
    QTextBrowser browser;
    browser.resize(500, 700);
    browser.move(520, 0);
    browser.show();
    processUntil([] { return true; });

    const int warmRuns = 5;
    for (int lines : {200, 2000, 20000}) {
        const QString markdown = answer(lines);
        const double firstChat = chatCase(page, markdown);
        const double firstPlain = plainCase(browser, markdown);
        std::vector<double> chat;
        std::vector<double> plain;
        // In turns, so that a busy moment of the machine spoils one run of each.
        for (int run = 0; run < warmRuns; ++run) {
            chat.push_back(chatCase(page, markdown));
            plain.push_back(plainCase(browser, markdown));
        }
        const Spread c = SpreadOf(chat);
        const Spread p = SpreadOf(plain);
        std::printf("%6d lines  first run: chat %8.1f ms, plain %8.1f ms\n", lines, firstChat, firstPlain);
        std::printf("%6d lines  warm: chat median %8.1f ms (%.1f-%.1f), plain median %8.1f ms (%.1f-%.1f); "
                    "ratio %.2f (aim <= 1.30)\n",
                    lines, c.median, c.low, c.high, p.median, p.low, p.high, c.median / p.median);
        std::fflush(stdout);
    }
    return 0;
}
