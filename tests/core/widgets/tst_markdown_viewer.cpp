// The overlay viewer on the offscreen platform: its state after construction, the status
// light, page modes, placement, the hotkey actions, the bottom bar's pop-up lists, request
// selection, the crop relays, the calls it hands to the chat page and the file list, and the
// Markdown page (what it shows, its links and its resources, what a copy from it and from the
// chat's bubbles holds), with answers read in place and on a worker, and what a newer answer
// does to one still being read.

#include "core/widgets/chat_message_widget.h"
#include "core/widgets/chat_window.h"
#include "core/widgets/file_list_menu.h"
#include "core/widgets/interactive_label.h"
#include "core/widgets/log_panel.h"
#include "core/widgets/markdown_viewer.h"
#include "core/widgets/request_info_menu.h"
#include "core/widgets/safe_text_browser.h"
#include "core/widgets/screenshot_tool.h"
#include "core/widgets/selection_mime_data.h"
#include "core/widgets/settings.h"
#include "highlighter/code_highlighter.h"
#include "tests/support/event_loop.h"
#include "tests/support/shown_document.h"
#include "tests/support/widget_parts.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The status light's style; %1 is its colour, for example "#ffffff" while the viewer is idle.
const QString kStatusStyle = QStringLiteral("background-color: %1; border-radius: 8px; border: 1px solid #333;");

QLabel *StatusIndicator(const MarkdownViewer &viewer)
{
    // The first QLabel found under the top bar is taken for the status light.
    return Part<QWidget>(viewer, "topBar")->findChild<QLabel *>();
}

QStackedWidget *Pages(const MarkdownViewer &viewer)
{
    // The viewer's one stacked widget: page 0 is the Markdown page, page 1 the chat window.
    return viewer.findChild<QStackedWidget *>();
}

QTextBrowser *Page(const MarkdownViewer &viewer)
{
    // Null if the first page is not a text browser.
    return qobject_cast<QTextBrowser *>(Pages(viewer)->widget(0));
}

ServiceRequestLookUpData Request(const QString &provider, const QString &service, const QString &request)
{
    return ServiceRequestLookUpData{provider, service, request};
}

// Every window the viewer keeps as an IBaseWidget, with its position.
QList<std::pair<QWidget *, QPoint>> MovableWindows(MarkdownViewer &viewer)
{
    // The viewer comes first, then each descendant that implements IBaseWidget, each with its
    // position at the time of the call; the actions test compares these positions after a move.
    QList<std::pair<QWidget *, QPoint>> windows{{&viewer, viewer.pos()}};
    for (QWidget *widget : viewer.findChildren<QWidget *>()) {
        if (qobject_cast<IBaseWidget *>(widget))
            windows.append({widget, widget->pos()});
    }
    return windows;
}

// What a user can see of the viewer's state, to check that an action changed nothing.
QString Snapshot(MarkdownViewer &viewer)
{
    QStringList parts;
    for (const auto &[window, pos] : MovableWindows(viewer))
        parts << QStringLiteral("%1@%2,%3:%4").arg(window->objectName()).arg(pos.x()).arg(pos.y()).arg(window->isVisible());
    // The page shown is part of the state, so an action that switched pages would change the
    // snapshot.
    parts << QString::number(Pages(viewer)->currentIndex());
    return parts.join(u' ');
}

// A document's content as text: every block's state, text, block format (without the
// internal object index), list format, the formats of its fragments and the colours
// a highlighter laid over it.
QString Dump(QTextDocument *document)
{
    // Lists every property of a format as key=value, in key order, except ObjectIndex, which
    // numbers objects inside one document and can differ between two documents with the same
    // content.
    auto properties = [](const QTextFormat &format) {
        QString text;
        const auto all = format.properties();
        for (auto it = all.begin(); it != all.end(); ++it) {
            if (it.key() != QTextFormat::ObjectIndex)
                text += QStringLiteral("%1=%2,").arg(it.key()).arg(it.value().toString());
        }
        return text;
    };
    QString dump;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // The block's user state (where the highlighter keeps what runs on into the next line),
        // its text and its block format.
        dump += QStringLiteral("%1|%2|%3|").arg(block.userState()).arg(block.text(), properties(block.blockFormat()));
        if (block.textList())
            dump += u'L' + properties(block.textList()->format());
        for (auto it = block.begin(); !it.atEnd(); ++it)
            dump += QStringLiteral("[%1:%2]").arg(it.fragment().length()).arg(properties(it.fragment().charFormat()));
        // The layout's extra formats are where a syntax highlighter puts its colours, so two
        // documents with the same text and different colouring dump differently.
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            dump += QStringLiteral("{%1,%2,%3}").arg(range.start).arg(range.length).arg(properties(range.format));
        dump += u'\n';
    }
    return dump;
}

QString CodeAnswer(int blocks)
{
    // Twelve fence languages taken in turn by b % 12, the last one a name no highlighter knows, so
    // a long answer mixes every kind of code block.
    static const char *languages[] = {"cpp", "python", "js", "rust", "sql", "yaml", "bash",
                                      "json", "xml", "css", "asm", "unknown"};
    QString text;
    for (int b = 0; b < blocks; ++b) {
        // Each part: a heading, a paragraph with emphasis, inline code and a link, then a fenced
        // block.
        text += QStringLiteral("## Part %1\n\nSome *text* with `code` and a [link](https://example.org).\n\n```%2\n")
                    .arg(b)
                    .arg(QLatin1String(languages[b % 12]));
        for (int k = 0; k < 6; ++k)
            text += QStringLiteral("for (int i = 0; i < %1; ++i) { call(\"text\", i); } /* open\n still */ // done\n").arg(k);
        text += QStringLiteral("```\n\n- one\n- two\n\n");
    }
    return text;
}

// Clicks the first character of the page's text that starts with the given text.
void ClickText(QTextBrowser *page, const QString &text)
{
    // Finds the first occurrence and selects it; a null cursor means the text is not shown, and
    // the QVERIFY then returns from this helper only.
    QTextCursor cursor = page->document()->find(text);
    QVERIFY(!cursor.isNull());
    // One character into the match, so the click lands inside the text and not on its edge with
    // what comes before.
    cursor.setPosition(cursor.selectionStart() + 1);
    // cursorRect gives viewport coordinates, which is where the click is sent.
    const QPoint where = page->cursorRect(cursor).center();
    QTest::mouseClick(page->viewport(), Qt::LeftButton, Qt::NoModifier, where);
}

// The picture a document resource holds, if any (the image loader caches what it read).
QImage Picture(const QVariant &resource)
{
    // A resource may be held as a pixmap, an image or the encoded bytes; anything else gives a
    // null image.
    switch (resource.metaType().id()) {
    case QMetaType::QPixmap:
        return resource.value<QPixmap>().toImage();
    case QMetaType::QImage:
        return resource.value<QImage>();
    case QMetaType::QByteArray:
        return QImage::fromData(resource.toByteArray());
    default:
        return {};
    }
}

// The colour a translucent colour leaves on what lies under it.
QColor Over(const QColor &top, const QColor &under)
{
    // Plain alpha blending per channel: the result is top × a + under × (1 − a). For (30, 30, 30,
    // 220) over white, a = 220/255 ≈ 0.863, and each channel comes to about 0.118 × 0.863 + 1 ×
    // 0.137 ≈ 0.239, or 61 of 255.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                            float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

double Luminance(const QColor &colour)
{
    // An sRGB channel in 0..1 becomes linear light: a straight division by 12.92 up to 0.03928,
    // the power curve with exponent 2.4 above it.
    auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double Contrast(const QColor &a, const QColor &b)
{
    const double la = Luminance(a), lb = Luminance(b);
    // The lighter luminance goes on top, so the ratio runs from 1 (equal colours) to 21 (black and
    // white), whatever the order of the arguments.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colours of every link in a document.
QList<QColor> LinkColours(const QTextDocument *document)
{
    // One entry for each fragment that is an anchor, so a link whose text is split into several
    // fragments counts once for each of them.
    QList<QColor> colours;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isAnchor())
                colours.append(it.fragment().charFormat().foreground().color());
        }
    }
    return colours;
}

// While it lives, Qt's Markdown reader gives links the colour a view shows them in, so that a
// plain import can be compared with what the view shows.
class ReaderLinkColour
{
public:
    // Qt's Markdown reader takes the colour of links from the application palette. Setting the
    // view's link colour there makes a plain import colour links as the view does, until the
    // destructor puts the saved palette back.
    explicit ReaderLinkColour(const QWidget *view)
        : m_saved(QGuiApplication::palette())
    {
        QPalette palette = m_saved;
        palette.setColor(QPalette::Link, view->palette().color(QPalette::Link));
        QGuiApplication::setPalette(palette);
    }
    ~ReaderLinkColour() { QGuiApplication::setPalette(m_saved); }

private:
    QPalette m_saved;
};

QTextBrowser *BubbleView(const MarkdownViewer &viewer, qlonglong id)
{
    // The browser inside the bubble whose message has the id; null if no bubble has it.
    for (ChatMessageWidget *bubble : viewer.findChildren<ChatMessageWidget *>()) {
        if (bubble->message().id == id)
            return bubble->findChild<QTextBrowser *>();
    }
    return nullptr;
}

// The Markdown read as the overlay reads it into a plain browser like the view, with the
// highlighter: what a view that never cuts a line shows and copies.
class PlainBrowser : public QTextBrowser
{
public:
    // Takes the view's style sheet and document margin, so the text is laid out in the same room.
    PlainBrowser(const QTextBrowser *like, const QString &markdown)
        : m_markdown(markdown)
    {
        setStyleSheet(like->styleSheet());
        document()->setDocumentMargin(like->document()->documentMargin());
        // The highlighter is attached before the Markdown is read, so it colours the text as the
        // import fills the document; the document owns it.
        new CodeHighlight::CodeHighlighter(document());
        document()->setMarkdown(markdown, SafeTextBrowser::ShownMarkdownFeatures);
    }
    QMimeData *createMimeDataFromSelection() const override
    {
        const QTextCursor selection = textCursor();
        // The whole text runs from 0 to characterCount() − 1: the last character is the closing
        // paragraph separator, which no selection takes.
        const bool whole = selection.selectionStart() == 0 && selection.selectionEnd() == document()->characterCount() - 1;
        // The mime data gets the selection, whether it is the whole text, and the Markdown as
        // read; the comparisons below take it as what a copy from a view that never cuts lines
        // holds.
        return new SelectionMimeData(selection, whole, m_markdown);
    }

private:
    QString m_markdown;
};

// What a copy holds, format by format.
QMap<QString, QByteArray> Contents(const QMimeData *data)
{
    // Null data, as from an empty clipboard, gives an empty map.
    QMap<QString, QByteArray> contents;
    if (!data)
        return contents;
    for (const QString &format : data->formats())
        contents.insert(format, data->data(format));
    return contents;
}

QMap<QString, QByteArray> Clipboard()
{
    return Contents(QGuiApplication::clipboard()->mimeData());
}

// Plain text first: it tells most about a difference.
void CompareCopies(const QMap<QString, QByteArray> &copied, const QMap<QString, QByteArray> &expected)
{
    // The formats offered must be the same before any of them is compared.
    QCOMPARE(copied.keys(), expected.keys());
    QStringList formats = expected.keys();
    std::stable_partition(formats.begin(), formats.end(), [](const QString &f) { return f.startsWith(u"text/"); });
    std::stable_partition(formats.begin(), formats.end(), [](const QString &f) { return f == u"text/plain"; });
    for (const QString &format : std::as_const(formats)) {
        const QByteArray &got = copied[format];
        const QByteArray &want = expected[format];
        qsizetype at = 0;
        // Counts the bytes the two copies share from their start, which is where the failure
        // message points.
        while (at < got.size() && at < want.size() && got[at] == want[at])
            ++at;
        // On failure, names the format and the offset of the first difference, with 40 bytes from
        // there of what was copied and of what was expected.
        QVERIFY2(got == want, qPrintable(QStringLiteral("%1 differs at %2: \"%3\" instead of \"%4\"")
                                             .arg(format)
                                             .arg(at)
                                             .arg(QString::fromUtf8(got.mid(at, 40)), QString::fromUtf8(want.mid(at, 40)))));
    }
}

// The position of the character at offset in the line that starts at block, which the
// document may hold in several blocks.
int PositionInLine(QTextBlock block, int offset)
{
    // A block's length counts its closing separator, so a block holds length − 1 characters of the
    // line. An offset beyond it moves on to the next piece: with pieces of 100 characters each,
    // offset 150 lands at character 50 of the second.
    while (offset > block.length() - 1) {
        offset -= block.length() - 1;
        block = block.next();
    }
    return block.position() + offset;
}

// The highlighter's colour of each character of the line that starts at block (0: none).
QList<QRgb> LineColours(QTextBlock block, int length)
{
    QList<QRgb> colours;
    for (; colours.size() < length && block.isValid(); block = block.next()) {
        // One entry per character of this block, 0 where the highlighter gave no colour.
        QList<QRgb> piece(block.length() - 1, 0);
        for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
            // Where ranges overlap, the later range's colour is the one kept.
            for (int k = range.start; k < range.start + range.length; ++k)
                piece[k] = range.format.foreground().color().rgba();
        }
        // The list may run past length, up to the end of the block that reached it; both lists
        // compared are built the same way.
        colours += piece;
    }
    return colours;
}

QTextBrowser *AppendBubble(MarkdownViewer &viewer, const QString &text, int role)
{
    // A message with the role given and a faint grey bubble colour; the id it gets is used to find
    // the bubble's browser.
    ChatMessage message;
    message.text = text;
    message.role = role;
    message.color = QColor(50, 50, 50, 10);
    QTextBrowser *view = BubbleView(viewer, viewer.appendChatMessage(message));
    // Null unless the bubble was found and its document is shown.
    return view && DocumentShown(view) ? view : nullptr;
}

// Holds the next answer read on a worker until release(); the answers read after it pass.
// Whatever it held is read to its end before it goes.
class HeldReading
{
public:
    HeldReading()
    {
        // Runs on the worker before each answer is read. Only the first sees m_next true: it
        // clears it, tells the test it is holding, and waits at the gate; every later reading
        // passes straight through.
        PendingAnswer::setBeforeReading([this] {
            if (m_next.exchange(false)) {
                m_holding.release();
                m_gate.acquire();
            }
        });
    }
    ~HeldReading()
    {
        // Lets any held reading go and waits until all readings are done before removing the hook,
        // so no reading is left waiting once this object is gone.
        sendOn();
        PendingAnswer::setBeforeReading({});
    }

    // Whether the worker has come to the reading held.
    bool holding() { return m_holding.tryAcquire(1, 60000); }
    // Lets the reading go and waits until it has been read and sent to its view, which has not
    // received it yet.
    void sendOn()
    {
        // Releases the held reading, then waits until every reading has been read and sent towards
        // its view.
        release();
        PendingAnswer::waitForReadings();
    }
    void release()
    {
        // Releases the gate at most once, however often release and sendOn are called.
        if (!m_released) {
            m_released = true;
            m_gate.release();
        }
    }

private:
    // True until the first reading takes it, so only the next reading is held.
    std::atomic<bool> m_next = true;
    // Released by the worker once it holds a reading; holding() takes it, waiting up to a minute.
    QSemaphore m_holding;
    // Acquired by the held worker and released by release(), which lets the reading go on.
    QSemaphore m_gate;
    bool m_released = false;
};

// Markdown long enough to be read on a worker: words, and after them the text given.
QString ReadOnAWorker(const QString &word, const QString &after = {})
{
    // Enough words to go past the limit for reading in place: with a limit of 1000 and "older" (6
    // characters with its space), 1000 / 6 + 1 = 167 repeats make 1002 characters. A blank line
    // ends the paragraph before the text that follows.
    return (word + u' ').repeated(SafeTextBrowser::readInPlaceUpTo() / (word.size() + 1) + 1) + QStringLiteral("\n\n") + after;
}

// Watches, until stopped, for anything in this process reading a pipe or /dev/zero. The pipe
// opens for writing only while someone opens or holds it for reading; /dev/zero shows among
// the open files. A reader found is let go at once, so that it cannot hang the test: the pipe
// is closed by its writer (its reader sees the end) and /dev/zero is put under the reader's
// feet as an empty file.
class ReadWatch
{
public:
    // The thread starts in the constructor. m_thread is declared after the path and the flags, so
    // all of them are initialised before watch() runs.
    explicit ReadWatch(const QString &pipe)
        : m_pipe(QFile::encodeName(pipe))
        , m_thread([this] { watch(); })
    {
    }
    ~ReadWatch() { stop(); }

    void stop()
    {
        // Joins the thread once; after that it is no longer joinable, so a second call, as from
        // the destructor, does nothing.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool pipeRead() const { return m_pipeRead; }
    bool zeroRead() const { return m_zeroRead; }

private:
    void watch()
    {
        // An empty source: a descriptor moved onto /dev/null reads end of file at once.
        const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        while (!m_stop) {
            // Opening a FIFO for writing without blocking fails unless someone has it open for
            // reading, so success means a reader was there. Closing the writer at once lets that
            // reader see the end.
            const int writer = ::open(m_pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                m_pipeRead = true;
                ::close(writer);
            }
            // Each entry of /proc/self/fd is a descriptor of this process, a symbolic link to what
            // it has open.
            const QDir open(QStringLiteral("/proc/self/fd"));
            for (const QString &name : open.entryList(QDir::Files | QDir::System)) {
                // A descriptor open on /dev/zero is marked as read and has /dev/null put in its
                // place with dup2, so its reader finds an end and cannot fill memory.
                if (QFile::symLinkTarget(open.filePath(name)) == u"/dev/zero") {
                    m_zeroRead = true;
                    ::dup2(empty, name.toInt());
                }
            }
            // Polls every millisecond, often enough to catch an open that lasts only for a read.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(empty);
    }

    const QByteArray m_pipe;
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_pipeRead = false;
    std::atomic<bool> m_zeroRead = false;
    // Declared last, so it is started after the members it reads and, being destroyed first, is
    // not left running while they go.
    std::thread m_thread;
};

// The answer of the copy tests: prose with a bare URL, C++ code, a table after the code (Qt's
// reader leaves an empty paragraph in its first cell), a line without spaces longer than a
// shown piece, and a last paragraph.
const QStringList kCopiedCode{QStringLiteral("#include <vector>"), QStringLiteral("int main() {"),
                              QStringLiteral("    std::vector<int> v{1, 2, 3};"),
                              QStringLiteral("    return v[0] * v[1] * v[2]; // <done>"), QStringLiteral("} // main")};
// A bare URL in the prose, which the reader turns into a link with the URL as both its target and
// its text.
const QString kCopiedUrl = QStringLiteral("https://example.org/docs?page=1&lang=en");
// A two-column table whose second column is right-aligned.
const QString kCopiedTable = QStringLiteral("| Name | Value |\n|------|------:|\n| alpha | 1 |\n| beta | 22 |");

QString CopiedLongLine()
{
    // Words joined by underscores, with no space anywhere, so the line offers no point to cut it
    // at a space.
    const QString words = QStringLiteral("Lorem_ipsum_dolor_sit_amet_consectetur_adipiscing_elit_sed_do_eiusmod_"
                                         "tempor_incididunt_ut_labore_et_dolore_magna_aliqua_Excepteur_sint_"
                                         "occaecat_cupidatat_non_proident_pariatur_");
    // Enough repeats to pass 20,000 characters, then "finis", so the end of the line can be found
    // and selected.
    return words.repeated(20000 / words.size() + 1) + QStringLiteral("finis");
}

QString CopiedAnswer()
{
    // The answer's parts in order: prose with emphasis, inline code and the URL, the code block,
    // the table, the long line and "The end.", each separated by a blank line.
    return QStringLiteral("Quillbeck keeps *every* answer. Some **bold** prose with `inline code` and a bare URL: ") + kCopiedUrl
        + QStringLiteral(".\n\n```cpp\n") + kCopiedCode.join(u'\n') + QStringLiteral("\n```\n\n") + kCopiedTable
        + QStringLiteral("\n\n") + CopiedLongLine() + QStringLiteral("\n\nThe end.\n");
}

// The lines of a text that hold something: an empty paragraph is spacing, not content.
QStringList FilledLines(const QString &text)
{
    // Splits at newlines and drops empty lines, so blank spacing paragraphs are not compared.
    QStringList lines = text.split(u'\n');
    lines.removeAll(QString());
    return lines;
}

// What a text/html copy holds, read back as a paste into a Qt program reads it: its filled
// lines, the lines shown in the fixed font of code inside a preformatted block, the filled
// cells of its tables row by row, and the targets of its links with their text.
struct HtmlContent
{
    // Each filled block, in document order.
    QStringList lines;
    // The filled blocks whose fragments are all in the fixed font and that stand inside a <pre>
    // element of the HTML.
    QStringList code;
    // One list per table row, each cell's filled lines joined by newlines.
    QList<QStringList> cells;
    // Each link as its target, a space and its text.
    QStringList links;
};

// Parses the HTML with QTextDocument::setHtml, as a Qt program pasting it would, and reads back
// the lines, the code, the tables and the links.
HtmlContent ReadBack(const QString &html)
{
    HtmlContent content;
    QTextDocument document;
    document.setHtml(html);
    // The families of the system's fixed font: a code fragment read back must have exactly these.
    const QStringList fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).families();
    // The reader keeps no mark of a preformatted block: its tag in the text is looked at.
    qsizetype searched = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        // Empty blocks are spacing and are not compared.
        if (text.isEmpty())
            continue;
        content.lines << text;
        bool allFixed = true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // A single fragment in another font makes the block not code.
            allFixed = allFixed && format.fontFamilies().toStringList() == fixed;
            if (format.isAnchor())
                content.links << format.anchorHref() + u' ' + it.fragment().text();
        }
        // The block's text is looked up, escaped as HTML would escape it, from where the last
        // block was found. A block is counted as code only if the nearest <pre before it comes
        // after the nearest <p, <td or <li.
        const qsizetype at = html.indexOf(text.toHtmlEscaped(), searched);
        if (at >= 0) {
            searched = at;
            const qsizetype pre = html.lastIndexOf(QStringLiteral("<pre"), at);
            const qsizetype paragraph = std::max({html.lastIndexOf(QStringLiteral("<p "), at),
                                                  html.lastIndexOf(QStringLiteral("<p>"), at),
                                                  html.lastIndexOf(QStringLiteral("<td"), at),
                                                  html.lastIndexOf(QStringLiteral("<li"), at)});
            if (allFixed && pre > paragraph)
                content.code << text;
        }
    }
    // Only tables directly in the root frame are read.
    for (QTextFrame *frame : document.rootFrame()->childFrames()) {
        if (const auto *table = qobject_cast<QTextTable *>(frame)) {
            for (int row = 0; row < table->rows(); ++row) {
                QStringList cells;
                for (int column = 0; column < table->columns(); ++column) {
                    const QTextTableCell cell = table->cellAt(row, column);
                    // Selects the cell's content from its first to its last position and keeps its
                    // filled lines; an empty paragraph the reader leaves in a cell does not count.
                    QTextCursor text(&document);
                    text.setPosition(cell.firstPosition());
                    text.setPosition(cell.lastPosition(), QTextCursor::KeepAnchor);
                    cells << FilledLines(text.selection().toPlainText()).join(u'\n');
                }
                content.cells << cells;
            }
        }
    }
    return content;
}

// Whether a line of the document is held in pieces.
bool HeldInPieces(const QTextDocument *document)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // True as soon as one block continues the line of the block before it, that is, one line
        // is held in more than one block.
        if (CodeHighlight::ContinuesLine(block))
            return true;
    }
    return false;
}

// Selects from the first place the text from stands in the view to the end of the first place
// the text to stands from there; both lie within one shown piece.
bool SelectText(QTextBrowser *view, const QString &from, const QString &to)
{
    // The first place from stands, or false if it does not stand in the view.
    const QTextCursor start = view->document()->find(from);
    if (start.isNull())
        return false;
    // The search for to starts at from's own start, so from and to may be the same text, as in the
    // rows that select one word.
    const QTextCursor end = view->document()->find(to, start.selectionStart());
    if (end.isNull())
        return false;
    QTextCursor selection(view->document());
    selection.setPosition(start.selectionStart());
    // The selection runs from the start of from to the end of to.
    selection.setPosition(end.selectionEnd(), QTextCursor::KeepAnchor);
    view->setTextCursor(selection);
    return true;
}

// The messages caught while the handler below is installed, in order.
QStringList g_messages;
void CollectMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // Stores every message, so a test can count those it expects; nothing is printed while the
    // handler is installed.
    g_messages << message;
}

} // namespace

// Each test function gets a new viewer from init; cleanup destroys it and restores the size up to
// which answers are read in place, which some tests lower to 0.
class TestMarkdownViewer : public QObject
{
    Q_OBJECT

public slots:
    // QDesktopServices calls this slot by name for the schemes given to it in clickedLinks, in
    // place of opening the URL.
    void openUrl(const QUrl &url) { m_openedUrls << url; }

private:
    // The two rows shared by several tests: every answer read in place, or every answer read on a
    // worker.
    static void readingPlaces()
    {
        QTest::addColumn<bool>("onAWorker");
        QTest::newRow("read in place") << false;
        QTest::newRow("read on a worker") << true;
    }

    std::unique_ptr<MarkdownViewer> m_viewer;
    // The URLs that would have been opened, in order; init clears them.
    QList<QUrl> m_openedUrls;

private slots:
    void init()
    {
        m_openedUrls.clear();
        m_viewer = std::make_unique<MarkdownViewer>();
    }
    void cleanup()
    {
        m_viewer.reset();
        SafeTextBrowser::setReadInPlaceUpTo(SafeTextBrowser::DefaultReadInPlaceUpTo);
    }

    void newViewer()
    {
        MarkdownViewer &viewer = *m_viewer;
        QCOMPARE(viewer.objectName(), QStringLiteral("MarkdownViewer"));
        QCOMPARE(viewer.windowFlags(),
                 Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
        // The viewer starts 700 by 740, hidden, and is not excluded from screen capture.
        QCOMPARE(viewer.size(), QSize(700, 740));
        QVERIFY(viewer.isHidden());
        QVERIFY(!viewer.isExcludedFromCapture());

        // The Markdown page is the page first shown, and the chat window is page 1.
        QCOMPARE(Pages(viewer)->currentWidget(), Page(viewer));
        QCOMPARE(Pages(viewer)->widget(1), viewer.findChild<ChatWindow *>());
        QCOMPARE(Part<QPushButton>(viewer, "toggleModeButton")->text(), QStringLiteral("📄"));
        QCOMPARE(Part<QPushButton>(viewer, "cropButton")->text(), QStringLiteral("✂"));
        QCOMPARE(Part<QPushButton>(viewer, "settingsButton")->text(), QStringLiteral("⚙"));
        // Idle shows a white light.
        QCOMPARE(StatusIndicator(viewer)->styleSheet(), kStatusStyle.arg(QStringLiteral("#ffffff")));
        QCOMPARE(viewer.getLastOperationStatus(), OperationStatus::Idle);
        QCOMPARE(Part<InteractiveLabel>(viewer, "counterLabel")->text(), QStringLiteral("0"));
        QCOMPARE(viewer.counter(), 0);
        QCOMPARE(Part<InteractiveLabel>(viewer, "requestInfoLabel")->text(), QStringLiteral("Default text"));
        QCOMPARE(viewer.requestInfo(), ServiceRequestLookUpData());
        // The viewer does not move until a move step is set.
        QCOMPARE(viewer.moveStep(), std::make_pair(0, 0));
        QVERIFY(viewer.isEmpty());

        QVERIFY(viewer.findChild<LogPanel *>()->isVisible());
        QVERIFY(viewer.findChild<FileListMenu *>()->isHidden());
        QVERIFY(viewer.findChild<RequestInfoMenu *>()->isHidden());
        QVERIFY(viewer.findChild<ScreenshotTool *>()->isHidden());
        QVERIFY(viewer.findChild<Settings *>()->isHidden());

        // One highlighter, on the page's document.
        const auto highlighters = viewer.findChildren<CodeHighlight::CodeHighlighter *>();
        QCOMPARE(highlighters.size(), 1);
        QCOMPARE(highlighters.first()->document(), Page(viewer)->document());
    }

    void placedOnThePrimaryScreen()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect frame = m_viewer->geometry();
        // Centred on the primary screen: on a 1920 by 1080 screen at the origin, (959, 539) −
        // (349, 369) = (610, 170).
        QCOMPARE(m_viewer->pos(), screen.center() - QRect(QPoint(), frame.size()).center());
        auto *panel = m_viewer->findChild<LogPanel *>();
        // The log panel opens 10 pixels to the right of the viewer, level with its top and as
        // tall.
        QCOMPARE(panel->pos(), QPoint(frame.x() + frame.width() + 10, frame.y()));
        QCOMPARE(panel->height(), 740);
    }

    void status_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        // Each signal contributes two entries: the status before and the status after.
        QTest::addColumn<QList<int>>("signalled"); // old and new status of each signal
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("critical");

        // Each row sets the statuses in order and gives what the light shows after the last of
        // them.
        QTest::newRow("processing then succeeded") << QList<int>{1, 4} << QList<int>{0, 1, 1, 4}
                                                   << QStringLiteral("#64A064") << false;
        // Setting a status it already has emits nothing the second time.
        QTest::newRow("same status twice") << QList<int>{3, 3} << QList<int>{0, 3} << QStringLiteral("#BE5050") << false;
        // Setting Idle on a new viewer changes nothing and emits no signal.
        QTest::newRow("idle again is no change") << QList<int>{0} << QList<int>{} << QStringLiteral("#ffffff") << false;
        QTest::newRow("canceled") << QList<int>{2} << QList<int>{0, 2} << QStringLiteral("#D4A017") << false;
        QTest::newRow("processing") << QList<int>{1} << QList<int>{0, 1} << QStringLiteral("#648CC8") << false;
        // An unknown value is stored and signalled once, not again when set a second time; the
        // light falls back to white and one critical message is written.
        QTest::newRow("unknown value is stored")
            << QList<int>{3, 42, 42} << QList<int>{0, 3, 3, 42} << QStringLiteral("#ffffff") << true;
    }
    void status()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(QList<int>, signalled);
        QFETCH(QString, colour);
        QFETCH(bool, critical);

        QSignalSpy spy(m_viewer.get(), &MarkdownViewer::statusChanged);
        g_messages.clear();
        // The handler is installed only around the calls, so only messages from setting the status
        // are caught, and the old handler comes back right after.
        const QtMessageHandler previous = qInstallMessageHandler(CollectMessages);
        for (int status : statuses)
            m_viewer->setLastOperationStatus(static_cast<OperationStatus>(status));
        qInstallMessageHandler(previous);

        QList<int> emitted;
        for (const QList<QVariant> &arguments : spy)
            emitted << int(arguments.at(0).value<OperationStatus>()) << int(arguments.at(1).value<OperationStatus>());
        QCOMPARE(emitted, signalled);
        QCOMPARE(StatusIndicator(*m_viewer)->styleSheet(), kStatusStyle.arg(colour));
        // The last value set is stored, even an unknown one.
        QCOMPARE(int(m_viewer->getLastOperationStatus()), statuses.last());
        const QString text = QStringLiteral("Failed to recognize operation status. Falling back to #ffffff. Contact developers.");
        // The critical message appears once for the unknown row and never for the others.
        QCOMPARE(g_messages.filter(text).size(), critical ? 1 : 0);
    }

    void pageModes()
    {
        MarkdownViewer &viewer = *m_viewer;
        auto *button = Part<QPushButton>(viewer, "toggleModeButton");
        // Switching to the mode already shown keeps the page as it is.
        viewer.switchMode(MarkdownViewer::MarkdownMode);
        QCOMPARE(Pages(viewer)->currentIndex(), 0);

        // Toggling goes to the chat, and the button then shows the chat's icon.
        viewer.toggleMode();
        QCOMPARE(Pages(viewer)->currentWidget(), viewer.findChild<ChatWindow *>());
        QCOMPARE(button->text(), QStringLiteral("💬"));
        viewer.switchMode(MarkdownViewer::ChatMode);
        QCOMPARE(Pages(viewer)->currentIndex(), 1);

        // Clicking the button toggles as toggleMode does.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(Pages(viewer)->currentWidget(), Page(viewer));
        QCOMPARE(button->text(), QStringLiteral("📄"));

        // The TogglePageMode action is handled and toggles as well.
        QVERIFY(viewer.handleAction(ActionType::TogglePageMode));
        QCOMPARE(Pages(viewer)->currentIndex(), 1);
        QVERIFY(viewer.handleAction(ActionType::TogglePageMode));
        QCOMPARE(Pages(viewer)->currentIndex(), 0);
    }

    // Every action: the eight that concern the overlay are handled here, the rest are left
    // to the application core untouched.
    void actions_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QPoint>("offset");
        // The eight actions the viewer handles; every other value must be left alone and reported
        // as not handled.
        const QList<ActionType> handled{ActionType::ToggleVisibility, ActionType::TogglePageMode,
                                        ActionType::ToggleLogPanel, ActionType::Crop,
                                        ActionType::MoveUp, ActionType::MoveDown,
                                        ActionType::MoveLeft, ActionType::MoveRight};
        // One row for every value up to ActionType::Max, so an action added to the enumeration
        // gets a row without a change here.
        for (int value = 0; value <= int(ActionType::Max); ++value) {
            const auto action = static_cast<ActionType>(value);
            QPoint offset;
            // The offsets follow from the move step set in the test (25 across, 20 down): up moves
            // by −20 on y and left by −25 on x.
            if (action == ActionType::MoveUp)
                offset = QPoint(0, -20);
            else if (action == ActionType::MoveDown)
                offset = QPoint(0, 20);
            else if (action == ActionType::MoveLeft)
                offset = QPoint(-25, 0);
            else if (action == ActionType::MoveRight)
                offset = QPoint(25, 0);
            // Each row is named by the action's own name.
            QTest::newRow(qPrintable(ActionTypeToString(action))) << value << handled.contains(action) << offset;
        }
    }
    void actions()
    {
        QFETCH(int, action);
        QFETCH(bool, handled);
        QFETCH(QPoint, offset);

        MarkdownViewer &viewer = *m_viewer;
        // The step by which the move actions shift the windows: 25 pixels across, 20 down.
        viewer.setMoveStep({25, 20});
        viewer.show();
        // The snapshot and the positions are taken before the action, so anything it changes
        // shows.
        const QString before = Snapshot(viewer);
        const auto windows = MovableWindows(viewer);
        QVERIFY(windows.size() >= 6); // the viewer, four overlay windows and the settings dialog

        // handleAction reports whether it took the action.
        QCOMPARE(viewer.handleAction(static_cast<ActionType>(action)), handled);

        if (!handled) {
            // An action left to the application core changes nothing a user can see.
            QCOMPARE(Snapshot(viewer), before);
        } else if (!offset.isNull()) {
            // A move shifts every window of the overlay by the same offset, so they keep their
            // places relative to each other.
            for (const auto &[window, pos] : windows)
                QCOMPARE(window->pos(), pos + offset);
        }
    }

    void toggleLogPanelAndVisibility()
    {
        MarkdownViewer &viewer = *m_viewer;
        auto *panel = viewer.findChild<LogPanel *>();
        viewer.show();
        // The panel's own action hides and shows it while the viewer stays visible.
        QVERIFY(viewer.handleAction(ActionType::ToggleLogPanel));
        QVERIFY(panel->isHidden());
        QVERIFY(viewer.handleAction(ActionType::ToggleLogPanel));
        QVERIFY(panel->isVisible());

        // Hiding the viewer hides the log panel with it, and showing the viewer brings the panel
        // back.
        QVERIFY(viewer.handleAction(ActionType::ToggleVisibility));
        QVERIFY(viewer.isHidden());
        QVERIFY(panel->isHidden());
        QVERIFY(viewer.handleAction(ActionType::ToggleVisibility));
        QVERIFY(viewer.isVisible());
        QVERIFY(panel->isVisible());
    }

    void counterOpensTheFileListAboveItself()
    {
        MarkdownViewer &viewer = *m_viewer;
        viewer.show();
        auto *counter = Part<InteractiveLabel>(viewer, "counterLabel");
        auto *list = viewer.findChild<FileListMenu *>();
        // Two files give the list something to show.
        viewer.addFileMenuItem(QStringLiteral("a.png"));
        viewer.addFileMenuItem(QStringLiteral("b.png"));

        // A click on the counter opens the file list and a second click closes it.
        QTest::mouseClick(counter, Qt::LeftButton);
        QVERIFY(list->isVisible());
        const QPoint labelTop = counter->mapToGlobal(QPoint(0, 0));
        // The list is left-aligned with the counter.
        QCOMPARE(list->x(), labelTop.x());
        // The list's bottom edge lies 5 pixels above the counter's top.
        QCOMPARE(list->y() + list->height(), labelTop.y() - 5);

        QTest::mouseClick(counter, Qt::LeftButton);
        QVERIFY(list->isHidden());
    }

    void requestLabelOpensTheRequestListBelowItself()
    {
        MarkdownViewer &viewer = *m_viewer;
        viewer.show();
        auto *label = Part<InteractiveLabel>(viewer, "requestInfoLabel");
        auto *list = viewer.findChild<RequestInfoMenu *>();
        // Two requests fill the list with two entries.
        viewer.setRequestsData({Request("p", "s", "a"), Request("p", "s", "b")});

        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(list->isVisible());
        // The list opens with its top-left corner at the label's bottom-left, in global
        // coordinates.
        QCOMPARE(list->pos(), label->mapToGlobal(QPoint(0, label->height())));

        // A click on the second request selects it and closes the list.
        const auto items = list->findChildren<InteractiveLabel *>();
        QCOMPARE(items.size(), 2);
        // Clicking the second entry makes it the current request and closes the list.
        QTest::mouseClick(items.at(1), Qt::LeftButton);
        QCOMPARE(viewer.requestInfo(), Request("p", "s", "b"));
        // The label reads provider > service > request.
        QCOMPARE(label->text(), QStringLiteral("p > s > b"));
        QVERIFY(list->isHidden());

        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(list->isVisible());
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(list->isHidden());
    }

    void requestSelection()
    {
        MarkdownViewer &viewer = *m_viewer;
        auto *label = Part<InteractiveLabel>(viewer, "requestInfoLabel");
        // An empty list of requests leaves the label at its default text.
        viewer.setRequestsData({});
        QCOMPARE(label->text(), QStringLiteral("Default text"));

        viewer.setRequestsData({Request("Google", "Gemini", "Ask"), Request("Yandex", "GPT", "Ask"),
                                Request("Ollama", "Local", "Chat")});
        // The first request given becomes the current one.
        QCOMPARE(viewer.requestInfo(), Request("Google", "Gemini", "Ask"));
        QCOMPARE(label->text(), QStringLiteral("Google > Gemini > Ask"));
        QCOMPARE(viewer.findChild<RequestInfoMenu *>()->findChildren<InteractiveLabel *>().size(), 3);

        // A later empty list keeps the current request and the label as they are.
        viewer.setRequestsData({});
        QCOMPARE(viewer.requestInfo(), Request("Google", "Gemini", "Ask"));
        QCOMPARE(label->text(), QStringLiteral("Google > Gemini > Ask"));

        viewer.setRequestInfo(Request("", "", ""));
        // Empty names keep their separators.
        QCOMPARE(label->text(), QStringLiteral(" >  > "));
    }

    // Names from the service configuration show as typed: markup in them is text.
    void requestNamesArePlainText()
    {
        MarkdownViewer &viewer = *m_viewer;
        auto *label = Part<InteractiveLabel>(viewer, "requestInfoLabel");
        // Names with markup in them: the label shows them as typed, not as rich text.
        const auto request = Request("<b>A</b>", "<img src=\"x.png\">", "&amp;");
        viewer.setRequestInfo(request);
        QCOMPARE(label->text(), request.toString());
        label->ensurePolished();
        // The label's size hint is wide enough for the whole string as text, which it would not be
        // if the markup were rendered.
        QVERIFY(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(request.toString()));
    }

    // A request name of a mebibyte shows abridged: the label would lay it out whole.
    void longRequestNameShowsAbridged()
    {
        MarkdownViewer &viewer = *m_viewer;
        auto *label = Part<InteractiveLabel>(viewer, "requestInfoLabel");
        // 16 × 65,536 = 1,048,576 characters.
        const QString name = QStringLiteral("0123456789abcdef").repeated(1 << 16);
        viewer.setRequestInfo(Request(QStringLiteral("P"), QStringLiteral("S"), name));
        // At most 256 characters, beginning with the provider, the service and the name's start,
        // ending with the name's last 20 characters, with an ellipsis (U+2026) between.
        QVERIFY(label->text().size() <= 256);
        QVERIFY(label->text().startsWith(QStringLiteral("P > S > 0123")));
        QVERIFY(label->text().endsWith(name.right(20)));
        QVERIFY(label->text().contains(QChar(0x2026)));
    }

    void cropRelays()
    {
        MarkdownViewer &viewer = *m_viewer;
        auto *tool = viewer.findChild<ScreenshotTool *>();
        QSignalSpy ready(&viewer, &MarkdownViewer::screenshotReady);
        QSignalSpy cancelled(&viewer, &MarkdownViewer::screenshotCancelled);

        QPixmap picture(10, 6);
        picture.fill(Qt::red);
        // Emits the tool's own signal as a finished crop would: the viewer shows itself and relays
        // the picture unchanged.
        emit tool->screenshotTaken(picture);
        QVERIFY(viewer.isVisible());
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.at(0).at(0).value<QPixmap>().toImage(), picture.toImage());
        QCOMPARE(cancelled.size(), 0);

        // Hidden, then cancelled: the viewer shows itself again and relays the cancel.
        viewer.hide();
        emit tool->cancelled();
        QVERIFY(viewer.isVisible());
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(ready.size(), 1);

        // The crop button, the Crop action and takeCroppedScreenshot all open the tool.
        QTest::mouseClick(Part<QPushButton>(viewer, "cropButton"), Qt::LeftButton);
        QVERIFY(tool->isVisible());
        QTest::keyClick(tool, Qt::Key_Escape);
        QVERIFY(tool->isHidden());
        QCOMPARE(cancelled.size(), 2);
        // takeCroppedScreenshot opens the tool too.
        viewer.takeCroppedScreenshot();
        QVERIFY(tool->isVisible());
        QTest::keyClick(tool, Qt::Key_Escape);
        QCOMPARE(cancelled.size(), 3);
    }

    // The viewer shows itself after a crop from outside the group toggle; the toggle must
    // still hide and bring back the overlay, and never bring back a finished crop tool.
    void visibilityToggleAfterCrops()
    {
        MarkdownViewer &viewer = *m_viewer;
        auto *tool = viewer.findChild<ScreenshotTool *>();
        viewer.show();

        // Hidden by the group toggle, then a crop: closing the tool with Escape shows the viewer
        // through the relay.
        viewer.handleAction(ActionType::ToggleVisibility);
        QVERIFY(viewer.isHidden());
        viewer.handleAction(ActionType::Crop);
        QTest::keyClick(tool, Qt::Key_Escape); // the relay shows the viewer
        QVERIFY(viewer.isVisible());
        // The next toggle hides the viewer, even though it was shown by the relay and not by a
        // toggle.
        viewer.handleAction(ActionType::ToggleVisibility);
        QVERIFY(viewer.isHidden());
        viewer.handleAction(ActionType::ToggleVisibility);
        QVERIFY(viewer.isVisible());

        // With the tool open, the toggle hides the tool and the next toggle shows it again.
        viewer.handleAction(ActionType::Crop);
        viewer.handleAction(ActionType::ToggleVisibility);
        QVERIFY(tool->isHidden());
        viewer.handleAction(ActionType::ToggleVisibility);
        QVERIFY(tool->isVisible());
        // Once the tool is closed, two toggles bring back the viewer but not the tool.
        QTest::keyClick(tool, Qt::Key_Escape);
        viewer.handleAction(ActionType::ToggleVisibility);
        viewer.handleAction(ActionType::ToggleVisibility);
        QVERIFY(viewer.isVisible());
        QVERIFY(tool->isHidden());
    }

    // Hidden with the group toggle, the overlay comes back after a crop, finished or
    // cancelled, with the log panel and an open file list: they hid with it, and the
    // next toggles hide and show them together with it.
    void childWindowsComeBackAfterACrop_data()
    {
        QTest::addColumn<bool>("finished");
        QTest::newRow("finished crop") << true;
        QTest::newRow("Esc") << false;
    }

    void childWindowsComeBackAfterACrop()
    {
        QFETCH(bool, finished);
        MarkdownViewer &viewer = *m_viewer;
        auto *tool = viewer.findChild<ScreenshotTool *>();
        auto *panel = viewer.findChild<LogPanel *>();
        auto *list = viewer.findChild<FileListMenu *>();
        viewer.show();
        // Opens the file list, so the viewer, the log panel and the list are all visible before
        // the toggles.
        QTest::mouseClick(Part<InteractiveLabel>(viewer, "counterLabel"), Qt::LeftButton);
        const QList<QWidget *> group{&viewer, panel, list};
        // Whether each of the three is visible, in the group's order.
        const auto shown = [&group] {
            QList<bool> states;
            for (QWidget *window : group)
                states.append(window->isVisible());
            return states;
        };
        QCOMPARE(shown(), QList<bool>({true, true, true}));

        viewer.handleAction(ActionType::ToggleVisibility);
        QCOMPARE(shown(), QList<bool>({false, false, false}));
        // The crop starts with the whole group hidden.
        viewer.handleAction(ActionType::Crop);
        if (finished) {
            // A drag from (10, 10) to (60, 40) finishes a 50 by 30 crop.
            QTest::mousePress(tool, Qt::LeftButton, {}, QPoint(10, 10));
            QTest::mouseMove(tool, QPoint(60, 40));
            QTest::mouseRelease(tool, Qt::LeftButton, {}, QPoint(60, 40));
        } else {
            QTest::keyClick(tool, Qt::Key_Escape);
        }
        QVERIFY(tool->isHidden());
        // Either way the crop ends, the three come back together, and the tool stays closed.
        QCOMPARE(shown(), QList<bool>({true, true, true}));

        // From then on the toggle hides and shows all three together.
        viewer.handleAction(ActionType::ToggleVisibility);
        QCOMPARE(shown(), QList<bool>({false, false, false}));
        viewer.handleAction(ActionType::ToggleVisibility);
        QCOMPARE(shown(), QList<bool>({true, true, true}));
        QVERIFY(tool->isHidden());
    }

    // The log panel shown by its own action while the overlay is hidden stays when the
    // overlay comes back, and from then on they hide and show together.
    void logPanelShownWhileHidden()
    {
        MarkdownViewer &viewer = *m_viewer;
        auto *panel = viewer.findChild<LogPanel *>();
        viewer.show();
        // Hidden first, then the log panel is shown by its own action while the viewer stays
        // hidden.
        viewer.handleAction(ActionType::ToggleVisibility);
        viewer.handleAction(ActionType::ToggleLogPanel);
        QVERIFY(panel->isVisible());
        // The panel stays shown when the viewer comes back, and the next toggle hides both.
        viewer.handleAction(ActionType::ToggleVisibility);
        QVERIFY(viewer.isVisible());
        QVERIFY(panel->isVisible());
        viewer.handleAction(ActionType::ToggleVisibility);
        QVERIFY(viewer.isHidden());
        QVERIFY(panel->isHidden());
    }

    // The viewer's meta-object keeps its documented order: the public slots end with
    // handleAction, the three private crop relays follow it.
    void slotOrder()
    {
        const QMetaObject *meta = m_viewer->metaObject();
        const auto index = [meta](const char *signature) {
            // Indexes count from the class's own methodOffset(), so methods inherited from the
            // base classes do not count.
            return meta->indexOfMethod(signature) - meta->methodOffset();
        };
        // handleAction is method 43 of the class's own, counted from 0; the three crop relays
        // follow it directly, so a signal or slot added before them changes all four numbers.
        QCOMPARE(index("handleAction(ActionType)"), 43);
        QCOMPARE(index("onCropButtonClicked()"), 44);
        QCOMPARE(index("onScreenshotReady(QPixmap)"), 45);
        QCOMPARE(index("onScreenshotCancelled()"), 46);
    }

    void chatPageCalls()
    {
        MarkdownViewer &viewer = *m_viewer;
        ChatMessage message;
        message.text = QStringLiteral("hello");
        message.role = ChatMessage::Role_User;
        // Each message gets a positive id, by which it can be found.
        const int id = viewer.appendChatMessage(message);
        QVERIFY(id > 0);
        QVERIFY(viewer.findChatMessage(id).has_value());
        // findChatMessage returns an optional reference, so the stored message is reached through
        // get().
        QCOMPARE(viewer.findChatMessage(id)->get().text, QStringLiteral("hello"));
        viewer.clearChatMessages();
        // After clearing, the id finds nothing.
        QVERIFY(!viewer.findChatMessage(id).has_value());

        // With no preview there is nothing to delete, and the call returns false.
        QVERIFY(!viewer.deleteScreenshotPreview());
        QPixmap preview(20, 10);
        preview.fill(Qt::blue);
        viewer.addScreenshotPreview(preview);
        viewer.addScreenshotPreview(preview);
        viewer.addScreenshotPreview(preview);
        QCOMPARE(viewer.screenshotPreviewsSize(), 3);
        // The call without an index deletes one of the three; index 5 does not exist and fails;
        // index 0 deletes another, leaving 1.
        QVERIFY(viewer.deleteScreenshotPreview());
        QVERIFY(!viewer.deleteScreenshotPreview(5));
        QVERIFY(viewer.deleteScreenshotPreview(0));
        QCOMPARE(viewer.screenshotPreviewsSize(), 1);
        viewer.clearChatPreviews();
        QCOMPARE(viewer.screenshotPreviewsSize(), 0);
    }

    void chatPageSignalsReachTheCore()
    {
        MarkdownViewer &viewer = *m_viewer;
        auto *page = viewer.findChild<ChatWindow *>();
        QSignalSpy sent(&viewer, &MarkdownViewer::messageSent);
        QSignalSpy files(&viewer, &MarkdownViewer::filesChosen);
        QSignalSpy removed(&viewer, &MarkdownViewer::messageRemoved);
        QSignalSpy clicked(&viewer, &MarkdownViewer::screenshotPreviewClicked);

        auto *input = page->findChild<QLineEdit *>();
        // Spaces around the question are trimmed before it is sent.
        input->setText(QStringLiteral("  next question "));
        QTest::keyClick(input, Qt::Key_Return);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).at(0).toString(), QStringLiteral("next question"));

        // The chat page's signals reach the viewer's own signals with the same arguments.
        emit page->filesChosen({QStringLiteral("/tmp/a.png")});
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.at(0).at(0).toStringList(), QStringList{QStringLiteral("/tmp/a.png")});

        ChatMessage message;
        message.id = 7;
        emit page->messageRemoved(message);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(0).value<ChatMessage>().id, 7);

        QPixmap preview(20, 10);
        preview.fill(Qt::blue);
        viewer.addScreenshotPreview(preview);
        // The first preview label is preview 0, and clicking it gives its index.
        QTest::mouseClick(page->findChild<InteractiveLabel *>(), Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toInt(), 0);
    }

    void fileListAndCounter()
    {
        MarkdownViewer &viewer = *m_viewer;
        QSignalSpy clicked(&viewer, &MarkdownViewer::fileMenuItemClicked);
        // A new list holds one placeholder entry, which counts in its size.
        QCOMPARE(viewer.fileMenuListSize(), 1); // the placeholder
        viewer.addFileMenuItem(QStringLiteral("a.png"));
        viewer.addFileMenuItem(QStringLiteral("b.png"));
        QCOMPARE(viewer.fileMenuListSize(), 3);
        // Deleting a name that is not in the list fails and changes nothing.
        QVERIFY(!viewer.deleteFileMenuItem(QStringLiteral("c.png")));
        QVERIFY(viewer.deleteFileMenuItem(QStringLiteral("a.png")));
        QCOMPARE(viewer.fileMenuListSize(), 2);

        auto *list = viewer.findChild<FileListMenu *>();
        InteractiveLabel *item = nullptr;
        // Finds the entry that shows b.png among all the list's labels.
        for (InteractiveLabel *label : list->findChildren<InteractiveLabel *>()) {
            if (label->text() == u"b.png")
                item = label;
        }
        QVERIFY(item);
        QTest::mouseClick(item, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toString(), QStringLiteral("b.png"));

        // setCounter changes the number shown on the counter.
        viewer.setCounter(3);
        QCOMPARE(viewer.counter(), 3);
        QCOMPARE(Part<InteractiveLabel>(viewer, "counterLabel")->text(), QStringLiteral("3"));
    }

    // Whether answers are read in place or on a worker, the page and the chat show the same.
    void markdownPageMatchesAnAttachedImport_data() { readingPlaces(); }
    void chatAndPageShowTheSameDocument_data() { readingPlaces(); }

    // The page shows exactly what Qt's own Markdown import with the highlighter attached
    // gives, and the highlighter stays on the document the page shows.
    void markdownPageMatchesAnAttachedImport()
    {
        QFETCH(bool, onAWorker);
        // A limit of 0 sends every answer, however short, to a worker.
        if (onAWorker)
            SafeTextBrowser::setReadInPlaceUpTo(0);
        MarkdownViewer &viewer = *m_viewer;
        viewer.show();
        QTextBrowser *page = Page(viewer);

        // A browser shown beside the viewer at the page's size, with its style sheet, wrap mode
        // and its own highlighter: what Qt alone shows for the same answer.
        QTextBrowser reference;
        reference.setStyleSheet(page->styleSheet());
        reference.setWordWrapMode(QTextOption::WrapAnywhere);
        reference.resize(page->size());
        reference.show();
        new CodeHighlight::CodeHighlighter(reference.document());
        // Links are read in the page's link colour while this object lives.
        const ReaderLinkColour links(page);

        // Three answers one after the other: short code, long code, and a one-line paragraph; each
        // replaces the one before.
        for (const QString &answer : {CodeAnswer(3), CodeAnswer(24), QStringLiteral("plain *answer*")}) {
            viewer.setMarkdownText(answer);
            QVERIFY(DocumentShown(page));
            // clear scrolls the reference back to its top, as the page is after an import.
            reference.clear(); // back to the top, as an import through the view does
            reference.document()->setMarkdown(answer, SafeTextBrowser::ShownMarkdownFeatures);
            QCOMPARE(page->toPlainText(), reference.toPlainText());
            // Same blocks, formats, lists and highlighter colours, not just the same text.
            QCOMPARE(Dump(page->document()), Dump(reference.document()));
            QCOMPARE(page->document()->defaultFont(), reference.document()->defaultFont());
            QCOMPARE(page->wordWrapMode(), QTextOption::WrapAnywhere);
            QCOMPARE(page->document()->defaultTextOption().wrapMode(), QTextOption::WrapAnywhere);
            // Both views start the answer at the same scroll position.
            QCOMPARE(page->verticalScrollBar()->value(), reference.verticalScrollBar()->value());

            // Still only one highlighter, on the page's document and owned by it, after each
            // answer.
            const auto highlighters = viewer.findChildren<CodeHighlight::CodeHighlighter *>();
            QCOMPARE(highlighters.size(), 1);
            QCOMPARE(highlighters.first()->document(), page->document());
            QCOMPARE(highlighters.first()->parent(), page->document());
            QVERIFY(!viewer.isEmpty());
            // The next answer starts at its top, as a new import does.
            page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
            reference.verticalScrollBar()->setValue(reference.verticalScrollBar()->maximum());
        }

        // Text typed into a code line after the swap is coloured: the highlighter follows edits.
        auto keywordColoured = [page] {
            // Whether any extra format of the first code line has the colour the check looks for,
            // which "return" is given and "foo;" is not.
            for (const QTextLayout::FormatRange &range : page->document()->firstBlock().layout()->formats()) {
                if (range.format.foreground().color() == QColor(0xF9, 0x26, 0x72))
                    return true;
            }
            return false;
        };
        viewer.setMarkdownText(QStringLiteral("```cpp\nfoo;\n```\n"));
        QVERIFY(DocumentShown(page));
        QVERIFY(!keywordColoured());
        // Typing "return " at the start of the line makes the highlighter colour it at once.
        QTextCursor(page->document()->firstBlock()).insertText(QStringLiteral("return "));
        QVERIFY(keywordColoured());

        // Clearing empties the viewer but leaves the highlighter on the page's document.
        viewer.clearText();
        QVERIFY(viewer.isEmpty());
        QCOMPARE(viewer.findChild<CodeHighlight::CodeHighlighter *>()->document(), page->document());
    }

    // The chat shows an answer exactly as the page does, and both as a plain import does.
    void chatAndPageShowTheSameDocument()
    {
        QFETCH(bool, onAWorker);
        if (onAWorker)
            SafeTextBrowser::setReadInPlaceUpTo(0);
        MarkdownViewer &viewer = *m_viewer;
        viewer.show();
        QTextBrowser *page = Page(viewer);
        const ReaderLinkColour links(page);
        // A long answer with many kinds of code, and a short one with an autolink.
        for (const QString &answer : {CodeAnswer(24), QStringLiteral("plain *answer* with <https://example.org>")}) {
            ChatMessage reply;
            reply.text = answer;
            reply.role = ChatMessage::Role_Reply;
            reply.color = QColor(50, 50, 50, 10);
            // The answer goes to a bubble and to the page; both are compared below.
            const int id = viewer.appendChatMessage(reply);
            viewer.setMarkdownText(answer);

            QTextDocument plain;
            // The plain import, with a highlighter run over it once, is what both views must show.
            plain.setMarkdown(answer, SafeTextBrowser::ShownMarkdownFeatures);
            (new CodeHighlight::CodeHighlighter(&plain))->rehighlight();

            QTextBrowser *bubble = BubbleView(viewer, id);
            QVERIFY(bubble);
            QVERIFY(DocumentShown(bubble));
            QVERIFY(DocumentShown(page));
            // The bubble and the page show the same document, and both match the plain import
            // format by format.
            QCOMPARE(Dump(bubble->document()), Dump(page->document()));
            QCOMPARE(Dump(page->document()), Dump(&plain));
        }
    }

    // An answer comes to its view coloured, read on a worker or in place: the page and the
    // bubble take it and lay it out without their highlighters colouring it again (a layout
    // given to a document is reported as a change of all its text).
    void answerColouredOnce_data() { readingPlaces(); }
    void answerColouredOnce()
    {
        QFETCH(bool, onAWorker);
        if (onAWorker)
            SafeTextBrowser::setReadInPlaceUpTo(0);
        MarkdownViewer &viewer = *m_viewer;
        viewer.show();
        const QString answer = CodeAnswer(24);
        QTextDocument plain;
        // One plain import and one rehighlight give the work a single pass takes; it must be more
        // than 0, or the check below would prove nothing.
        plain.setMarkdown(answer, SafeTextBrowser::ShownMarkdownFeatures);
        auto *once = new CodeHighlight::CodeHighlighter(&plain);
        once->rehighlight();
        QVERIFY(once->passWork() > 0);

        QTextBrowser *bubble = AppendBubble(viewer, answer, ChatMessage::Role_Reply);
        viewer.setMarkdownText(answer);
        for (QTextBrowser *view : {Page(viewer), bubble}) {
            QVERIFY(view);
            QVERIFY(DocumentShown(view));
            // Asking for the document's size makes the view lay it out to its end, which reports
            // the whole text as changed.
            view->document()->documentLayout()->documentSize(); // laid out to its end
            const auto *highlighter = view->document()->findChild<CodeHighlight::CodeHighlighter *>();
            QVERIFY(highlighter);
            // The view's highlighter has done no more work than one pass: the answer came coloured
            // and was not coloured again.
            QCOMPARE(highlighter->passWork(), once->passWork());
        }
    }

    // Text that looks like an HTML tag is shown as typed on the page and in every bubble, and
    // nothing after it is lost.
    void tagLikeTextShownAsTyped_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("shown");
        // Each row gives a Markdown text and the parts that must stand in the plain text of every
        // view.
        QTest::newRow("type argument") << QStringLiteral("Use a std::vector<int> to hold the values.\n\nA later paragraph.\n\n- and an item\n")
                                       << QStringList{QStringLiteral("Use a std::vector<int> to hold the values."),
                                                      QStringLiteral("A later paragraph."), QStringLiteral("and an item")};
        QTest::newRow("header name") << QStringLiteral("Include <vector> first.\n\nThen the rest.\n")
                                     << QStringList{QStringLiteral("Include <vector> first."), QStringLiteral("Then the rest.")};
        QTest::newRow("comparisons") << QStringLiteral("Loop while i<n and j>0 hold.\n")
                                     << QStringList{QStringLiteral("Loop while i<n and j>0 hold.")};
        QTest::newRow("nested types") << QStringLiteral("A Map<String, List<Integer>> maps names.\n\nMore.\n")
                                      << QStringList{QStringLiteral("A Map<String, List<Integer>> maps names."), QStringLiteral("More.")};
        QTest::newRow("stray tag") << QStringLiteral("A stray <tag> here\n\nand text after it.\n")
                                   << QStringList{QStringLiteral("A stray <tag> here"), QStringLiteral("and text after it.")};
        // A script tag stays as text, and the paragraph after it is still there.
        QTest::newRow("script") << QStringLiteral("<script>alert(1)</script>\n\nAfter the script.\n")
                                << QStringList{QStringLiteral("<script>alert(1)</script>"), QStringLiteral("After the script.")};
        QTest::newRow("comment") << QStringLiteral("Before <!-- comment --> after.\n")
                                 << QStringList{QStringLiteral("Before <!-- comment --> after.")};
        QTest::newRow("bold") << QStringLiteral("Some <b>bold</b> words.\n") << QStringList{QStringLiteral("Some <b>bold</b> words.")};
        QTest::newRow("line break") << QStringLiteral("One line<br>the next.\n") << QStringList{QStringLiteral("One line<br>the next.")};
        // In a code span the backticks go and the angle brackets stay.
        QTest::newRow("code span") << QStringLiteral("A `std::map<std::string, int>` span.\n")
                                   << QStringList{QStringLiteral("A std::map<std::string, int> span.")};
        QTest::newRow("fenced code") << QStringLiteral("```cpp\nstd::map<std::string, int> counts;\n```\n\nAfter the block.\n")
                                     << QStringList{QStringLiteral("std::map<std::string, int> counts;"), QStringLiteral("After the block.")};
    }
    void tagLikeTextShownAsTyped()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, shown);
        MarkdownViewer &viewer = *m_viewer;
        viewer.setMarkdownText(markdown);
        // The page, a bubble of the user's and a bubble of a reply; null for any bubble whose
        // document is not shown, which the check below rejects.
        const QList<QTextBrowser *> views{Page(viewer), AppendBubble(viewer, markdown, ChatMessage::Role_User),
                                          AppendBubble(viewer, markdown, ChatMessage::Role_Reply)};
        for (QTextBrowser *view : views) {
            QVERIFY(view);
            const QString text = view->toPlainText();
            for (const QString &part : shown)
                QVERIFY2(text.contains(part), qPrintable(QStringLiteral("\"%1\" not in \"%2\"").arg(part, text)));
        }
    }

    // Reading without HTML keeps GitHub's dialect: tables, task lists, strikethrough, autolinks.
    void gitHubDialectKept()
    {
        MarkdownViewer &viewer = *m_viewer;
        // A table, a task list with one item checked and one open, struck-through text and a bare
        // URL.
        const QString markdown = QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n- [ ] open\n\n"
                                                "~~gone~~ and https://example.org\n");
        viewer.setMarkdownText(markdown);
        for (QTextBrowser *view : {Page(viewer), AppendBubble(viewer, markdown, ChatMessage::Role_Reply)}) {
            QTextDocument *document = view->document();
            const QList<QTextFrame *> frames = document->rootFrame()->childFrames();
            // The table is read as a table frame.
            QVERIFY(std::any_of(frames.cbegin(), frames.cend(), [](QTextFrame *f) { return qobject_cast<QTextTable *>(f); }));
            // Block text maps to its marker; the two task items have texts of their own.
            QMap<QString, QTextBlockFormat::MarkerType> markers;
            QStringList struck, links;
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
                markers.insert(block.text(), block.blockFormat().marker());
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    if (it.fragment().charFormat().fontStrikeOut())
                        struck << it.fragment().text();
                    if (it.fragment().charFormat().isAnchor())
                        links << it.fragment().charFormat().anchorHref();
                }
            }
            // The checked and the unchecked task items keep their markers.
            QCOMPARE(markers.value(QStringLiteral("done")), QTextBlockFormat::MarkerType::Checked);
            QCOMPARE(markers.value(QStringLiteral("open")), QTextBlockFormat::MarkerType::Unchecked);
            // Only "gone" is struck through, and the bare URL is the only link.
            QCOMPARE(struck, QStringList{QStringLiteral("gone")});
            QCOMPARE(links, QStringList{QStringLiteral("https://example.org")});
        }
    }

    // Links read at 4.5:1 or better on the page and in every kind of bubble, whether the
    // translucent overlay lies over a black or a white desktop.
    void linksAreReadable_data()
    {
        // The row's role, or −1 for the page.
        QTest::addColumn<int>("role");       // -1 for the page
        QTest::addColumn<QColor>("bubble");
        QTest::addColumn<QColor>("desktop");
        // The user's and the reply's bubble colours are translucent; the failed bubble is opaque
        // dark red.
        const QColor user(0, 120, 215, 25), reply(50, 50, 50, 10), failed(Qt::darkRed);
        for (const QColor &desktop : {QColor(Qt::black), QColor(Qt::white)}) {
            const QByteArray on = desktop == Qt::black ? " on black" : " on white";
            QTest::newRow("page" + on) << -1 << QColor() << desktop;
            QTest::newRow("user" + on) << int(ChatMessage::Role_User) << user << desktop;
            QTest::newRow("reply" + on) << int(ChatMessage::Role_Reply) << reply << desktop;
            QTest::newRow("failed" + on) << int(ChatMessage::Role_Reply) << failed << desktop;
        }
    }
    void linksAreReadable()
    {
        QFETCH(int, role);
        QFETCH(QColor, bubble);
        QFETCH(QColor, desktop);
        MarkdownViewer &viewer = *m_viewer;
        const QString text = QStringLiteral("See [the docs](https://example.org/docs) or https://example.org.");
        // The page's and the chat column's own backgrounds, as their style sheets give them.
        const QColor page(30, 30, 30, 220);
        const QColor column(30, 30, 30, 220);
        QTextBrowser *view = nullptr;
        QColor background;
        // Page rows blend the page's own background over the desktop.
        if (role < 0) {
            viewer.setMarkdownText(text);
            view = Page(viewer);
            background = Over(page, desktop);
        } else {
            ChatMessage message;
            message.text = text;
            message.role = role;
            message.color = bubble;
            view = BubbleView(viewer, viewer.appendChatMessage(message));
            // A bubble lies over the chat column, which lies over the desktop, so two blends give
            // the background the link is read on.
            background = Over(bubble, Over(column, desktop));
        }
        QVERIFY(view);
        const QList<QColor> colours = LinkColours(view->document());
        // Two links: the one with a title and the bare URL.
        QCOMPARE(colours.size(), 2);
        for (const QColor &colour : colours)
            QVERIFY2(Contrast(colour, background) >= 4.5,
                     qPrintable(QStringLiteral("%1 on %2: %3").arg(colour.name(), background.name()).arg(Contrast(colour, background))));
    }

    // A paragraph of megabytes is shown in pieces the layout can take between events; the
    // pieces hold the paragraph's text in order and sit without spacing between them.
    void hugeParagraphsInPieces()
    {
        MarkdownViewer &viewer = *m_viewer;
        QString paragraph;
        // Lines joined by single newlines form one paragraph, built until it is at least five
        // times the longest paragraph shown in one block.
        for (int i = 0; paragraph.size() < 5 * SafeTextBrowser::LongestShownParagraph; ++i)
            paragraph += QStringLiteral("word%1 *stressed* and `code`\n").arg(i);
        viewer.setMarkdownText(QStringLiteral("# Title\n\n") + paragraph + QStringLiteral("\nA short one.\n"));
        QVERIFY(DocumentShown(Page(viewer)));

        QTextDocument plain;
        // An edit block around the import makes the document take it as one change.
        QTextCursor batch(&plain); // a plain import of a long paragraph is slow otherwise
        batch.beginEditBlock();
        plain.setMarkdown(paragraph, SafeTextBrowser::ShownMarkdownFeatures);
        batch.endEditBlock();
        // The paragraph as Qt's reader holds it, in one block, which the pieces are compared with.
        const QString whole = plain.firstBlock().text();

        QTextDocument *document = Page(viewer)->document();
        QTextBlock block = document->firstBlock();
        QCOMPARE(block.text(), QStringLiteral("Title"));
        // The spacing above the paragraph, as it stands on its first piece.
        const qreal spacing = block.next().blockFormat().topMargin();
        QString joined;
        QList<QTextBlock> pieces;
        // The pieces are the blocks between the title and the short paragraph after them.
        for (block = block.next(); block.isValid() && block.text() != QStringLiteral("A short one."); block = block.next()) {
            // No piece is longer than the longest paragraph shown.
            QVERIFY(block.text().size() <= SafeTextBrowser::LongestShownParagraph);
            joined += block.text();
            pieces.append(block);
        }
        // Put back together, the pieces hold exactly the paragraph's text: nothing lost at a cut
        // and nothing added.
        QCOMPARE(joined, whole);
        // At least five pieces, as the paragraph holds at least five times the limit.
        QVERIFY(pieces.size() >= 5);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            // Only the first piece keeps the paragraph's spacing above it; the others sit directly
            // under the one before.
            QCOMPARE(pieces[i].blockFormat().topMargin(), i == 0 ? spacing : 0.0);
            if (i + 1 < pieces.size()) {
                QCOMPARE(pieces[i].blockFormat().bottomMargin(), 0.0);
                // Every piece but the last has no spacing below it and ends with a space, the
                // space of the cut.
                QVERIFY(pieces[i].text().endsWith(u' '));
            }
        }
    }

    // Lines shown in pieces come out of every copy whole, in every format, as a view that never
    // cut them gives them; and a cut code line is coloured as the line uncut.
    void copyGivesTheTextAsRead_data()
    {
        QTest::addColumn<QString>("markdown");
        // About 40,000 characters of short words, cut to exactly 40,000.
        QString paragraph;
        for (int i = 0; paragraph.size() < 40000; ++i)
            paragraph += QStringLiteral("w%1 ").arg(i);
        // A URL of 20,000 characters with no space, which the reader makes one link.
        QString url = QStringLiteral("https://example.org/");
        for (int i = 0; url.size() < 20000; ++i)
            url += QStringLiteral("p%1-").arg(i);
        // A 20,000-character string literal inside one code line.
        QString data;
        for (int i = 0; data.size() < 20000; ++i)
            data += QStringLiteral("k%1,").arg(i);
        const QString after = QStringLiteral("\n\nDone.\n");
        QTest::newRow("40,000-character paragraph") << paragraph.left(40000) + after;
        QTest::newRow("20,000-character URL") << url.left(20000) + after;
        QTest::newRow("20,000-character code line")
            << QStringLiteral("```cpp\nauto data = \"%1\"; return 0; // end\nint next;\n```").arg(data.left(20000)) + after;
    }
    void copyGivesTheTextAsRead()
    {
        QFETCH(QString, markdown);
        MarkdownViewer &viewer = *m_viewer;
        viewer.show();
        const ReaderLinkColour links(Page(viewer));
        viewer.setMarkdownText(markdown);
        QVERIFY(DocumentShown(Page(viewer)));
        QClipboard *clipboard = QGuiApplication::clipboard();
        for (QTextBrowser *view : {Page(viewer), AppendBubble(viewer, markdown, ChatMessage::Role_Reply)}) {
            // The same Markdown read by a browser that keeps every line whole; its copies are what
            // the view's must equal.
            PlainBrowser plain(view, markdown);
            // The first block of the plain import holds the long line; its length is the line's
            // length.
            const int length = plain.document()->firstBlock().length() - 1;
            QVERIFY(length >= 20000);
            // The view holds more blocks than the plain import, so it shows the line in pieces.
            QVERIFY(view->document()->blockCount() > plain.document()->blockCount()); // shown in pieces
            plain.selectAll();
            // The copy of everything from the plain browser is what every copy of everything from
            // the view must equal.
            plain.copy();
            const QMap<QString, QByteArray> whole = Clipboard();
            QVERIFY(!whole.value(QStringLiteral("text/plain")).isEmpty());

            // Select All and Copy from the context menu.
            clipboard->clear();
            // The cursor goes back to the start, so Select All from the menu begins from a known
            // state.
            view->setTextCursor(QTextCursor(view->document()));
            std::unique_ptr<QMenu> menu(view->createStandardContextMenu());
            // Menu entries are found by their text with the native shortcut after a tab, for
            // example "Select All\tCtrl+A"; a fresh menu is built for Copy once there is a
            // selection.
            Trigger(menu.get(), QStringLiteral("Select All\t") + QKeySequence(QKeySequence::SelectAll).toString(QKeySequence::NativeText));
            menu.reset(view->createStandardContextMenu());
            Trigger(menu.get(), QStringLiteral("&Copy\t") + QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText));
            CompareCopies(Clipboard(), whole);
            // A failed comparison returns only from CompareCopies, so the test stops here by hand.
            if (QTest::currentTestFailed())
                return;

            // Ctrl+C.
            clipboard->clear();
            view->selectAll();
            QTest::keySequence(view, QKeySequence::Copy);
            CompareCopies(Clipboard(), whole);
            if (QTest::currentTestFailed())
                return;

            // A drag of a selection from within the first piece to within the last.
            QTextCursor part(plain.document());
            // The same part in both browsers, from character 5000 of the line to 1000 before its
            // end; in the view, offsets in the line become positions across its pieces.
            part.setPosition(5000);
            part.setPosition(length - 1000, QTextCursor::KeepAnchor);
            plain.setTextCursor(part);
            QTextCursor shownPart(view->document());
            shownPart.setPosition(PositionInLine(view->document()->firstBlock(), 5000));
            shownPart.setPosition(PositionInLine(view->document()->firstBlock(), length - 1000), QTextCursor::KeepAnchor);
            view->setTextCursor(shownPart);
            auto *safeView = qobject_cast<SafeTextBrowser *>(view);
            QVERIFY(safeView);
            // The mime data a drag of the selection would carry, compared with the plain
            // browser's.
            const std::unique_ptr<QMimeData> dragged(safeView->createMimeDataFromSelection());
            const std::unique_ptr<QMimeData> expected(plain.createMimeDataFromSelection());
            CompareCopies(Contents(dragged.get()), Contents(expected.get()));
            if (QTest::currentTestFailed())
                return;

            // Every character of the line has the colour it has in the uncut line, so cutting a
            // code line does not change its highlighting.
            QCOMPARE(LineColours(view->document()->firstBlock(), length), LineColours(plain.document()->firstBlock(), length));
        }
    }

    // Every form a copy offers holds the selected part of the answer as the service sent it, on
    // the page and in a bubble of either side: text/markdown byte for byte where it is offered,
    // text/plain line for line, text/html read back (lines, code, table cells, links).
    void copyHoldsTheServiceText_data()
    {
        // An empty from means Select All; otherwise the selection runs from from to to.
        QTest::addColumn<QString>("from");       // empty: Ctrl+A
        QTest::addColumn<QString>("to");
        // A null string means text/markdown must not be offered at all.
        QTest::addColumn<QString>("markdown");   // null: not offered
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("code");
        QTest::addColumn<QList<QStringList>>("cells");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<bool>("onAWorker");
        // The prose as shown: emphasis and inline-code marks gone, the URL still there.
        const QString prose = QStringLiteral("Quillbeck keeps every answer. Some bold prose with inline code and a bare URL: ")
            + kCopiedUrl + u'.';
        const QList<QStringList> table{{QStringLiteral("Name"), QStringLiteral("Value")},
                                       {QStringLiteral("alpha"), QStringLiteral("1")},
                                       {QStringLiteral("beta"), QStringLiteral("22")}};
        const QStringList tableLines{QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("alpha"),
                                     QStringLiteral("1"), QStringLiteral("beta"), QStringLiteral("22")};
        // A bare URL becomes a link whose target and text are both the URL.
        const QString link = kCopiedUrl + u' ' + kCopiedUrl;
        // Everything selected: all formats hold the whole answer, and text/markdown is the answer
        // itself.
        QTest::newRow("whole answer") << QString() << QString() << CopiedAnswer()
                                      << QStringList{prose} + kCopiedCode + tableLines
                                             + QStringList{CopiedLongLine(), QStringLiteral("The end.")}
                                      << kCopiedCode << table << QStringList{link} << false;
        QTest::newRow("whole answer read on a worker")
            << QString() << QString() << CopiedAnswer()
            << QStringList{prose} + kCopiedCode + tableLines + QStringList{CopiedLongLine(), QStringLiteral("The end.")}
            << kCopiedCode << table << QStringList{link} << true;
        // The code block alone: text/markdown gives it back with its fence and language.
        QTest::newRow("code block") << kCopiedCode.first() << kCopiedCode.last()
                                    << QStringLiteral("```cpp\n") + kCopiedCode.join(u'\n') + QStringLiteral("\n```")
                                    << kCopiedCode << kCopiedCode << QList<QStringList>() << QStringList() << false;
        QTest::newRow("long line") << QStringLiteral("Lorem_ipsum") << QStringLiteral("finis") << CopiedLongLine()
                                   << QStringList{CopiedLongLine()} << QStringList() << QList<QStringList>() << QStringList() << false;
        QTest::newRow("table") << QStringLiteral("Name") << QStringLiteral("22") << kCopiedTable << tableLines
                               << QStringList() << table << QStringList() << false;
        QTest::newRow("paragraph") << QStringLiteral("Quillbeck keeps") << QStringLiteral("lang=en.")
                                   << CopiedAnswer().section(u'\n', 0, 0) << QStringList{prose} << QStringList()
                                   << QList<QStringList>() << QStringList{link} << false;
        QTest::newRow("plain words") << QStringLiteral("Quillbeck keeps") << QStringLiteral("keeps")
                                     << QStringLiteral("Quillbeck keeps") << QStringList{QStringLiteral("Quillbeck keeps")}
                                     << QStringList() << QList<QStringList>() << QStringList() << false;
        // "bold" stands in the Markdown, but read alone it would not be bold.
        QTest::newRow("bold word") << QStringLiteral("bold") << QStringLiteral("bold") << QString()
                                   << QStringList{QStringLiteral("bold")} << QStringList() << QList<QStringList>() << QStringList() << false;
        QTest::newRow("bare URL") << kCopiedUrl << kCopiedUrl << kCopiedUrl << QStringList{kCopiedUrl}
                                  << QStringList() << QList<QStringList>() << QStringList{link} << false;
        // Starting inside the third code line: that line from the selection's start, then the code
        // lines after it.
        const QStringList codeFromInside = QStringList{QStringLiteral("vector<int> v{1, 2, 3};")} + kCopiedCode.mid(3);
        // A selection that starts inside a code line offers no text/markdown.
        QTest::newRow("from inside the code") << QStringLiteral("vector<int> v") << QStringLiteral("The end") << QString()
                                              << codeFromInside + tableLines + QStringList{CopiedLongLine(), QStringLiteral("The end")}
                                              << codeFromInside << table << QStringList() << false;
    }
    void copyHoldsTheServiceText()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, markdown);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, code);
        QFETCH(QList<QStringList>, cells);
        QFETCH(QStringList, links);
        QFETCH(bool, onAWorker);
        if (onAWorker)
            SafeTextBrowser::setReadInPlaceUpTo(0);
        MarkdownViewer &viewer = *m_viewer;
        viewer.show();
        const QString answer = CopiedAnswer();
        viewer.setMarkdownText(answer);
        QVERIFY(DocumentShown(Page(viewer)));
        // The page, a reply's bubble and a prompt's bubble, each named in failure messages.
        const QList<std::pair<const char *, QTextBrowser *>> views{
            {"page", Page(viewer)},
            {"reply", AppendBubble(viewer, answer, ChatMessage::Role_Reply)},
            {"prompt", AppendBubble(viewer, answer, ChatMessage::Role_User)}};
        for (const auto &[where, view] : views) {
            QVERIFY2(view, where);
            // Each view holds the long line in pieces, so each copy has to put them back together.
            QVERIFY2(HeldInPieces(view->document()), where);
            view->setFocus();
            if (from.isEmpty())
                QTest::keySequence(view, QKeySequence::SelectAll);
            else
                QVERIFY2(SelectText(view, from, to), where);
            // Cleared first, so the mime data read below can only come from this copy.
            QGuiApplication::clipboard()->clear();
            QTest::keySequence(view, QKeySequence::Copy);
            const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
            QVERIFY2(copied, where);
            QStringList offered{QStringLiteral("text/plain"), QStringLiteral("text/html")};
            if (!markdown.isNull())
                offered << QStringLiteral("text/markdown");
            // The formats offered, exactly and in this order.
            QCOMPARE(copied->formats(), offered);
            if (!markdown.isNull()) {
                const QByteArray bytes = copied->data(QStringLiteral("text/markdown"));
                // text/markdown must hold the expected Markdown byte for byte, in UTF-8.
                QVERIFY2(bytes == markdown.toUtf8(),
                         qPrintable(QStringLiteral("%1: text/markdown \"%2\"").arg(QLatin1String(where), QString::fromUtf8(bytes.left(300)))));
            }
            // text/plain holds the expected lines, blank ones aside.
            QCOMPARE(FilledLines(copied->text()), lines);
            // text/html, parsed as a paste would parse it, gives the same lines, code, cells and
            // links.
            const HtmlContent html = ReadBack(copied->html());
            QCOMPARE(html.lines, lines);
            QCOMPARE(html.code, code);
            QCOMPARE(html.cells, cells);
            QCOMPARE(html.links, links);
        }
    }

    void clickedLinks()
    {
        MarkdownViewer &viewer = *m_viewer;
        // URLs the view opens come to openUrl instead of leaving the test.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
        QTemporaryDir dir;
        // A real local file for the file link, so the click is on an existing file.
        QFile file(dir.filePath(QStringLiteral("notes.md")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# Local file\n");
        file.close();

        viewer.resize(700, 740);
        viewer.show();
        QTextBrowser *page = Page(viewer);
        // A web link, an absolute file link and a relative link.
        const QString answer = QStringLiteral("[web](https://example.org/a) and [local](%1) and [relative](notes.md)\n")
                                   .arg(QUrl::fromLocalFile(file.fileName()).toString());
        viewer.setMarkdownText(answer);
        const QString shown = page->toPlainText();

        // A click on the web link hands its URL to the desktop services and leaves the page
        // showing what it showed.
        ClickText(page, QStringLiteral("web"));
        QCOMPARE(m_openedUrls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a"))});
        QCOMPARE(page->toPlainText(), shown);

        // Clicks on the file link and the relative link open nothing and leave the page as it was.
        ClickText(page, QStringLiteral("local"));
        ClickText(page, QStringLiteral("relative"));
        QCOMPARE(m_openedUrls.size(), 1);
        QCOMPARE(page->toPlainText(), shown);

        // The handlers are removed, so none points at this object once the test is over.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void resourcesOnlyFromTheTextOrTheProgram()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.png"));
        // A red 4 by 4 image, saved as a file and encoded as a PNG in a data URL.
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path));
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
        }
        const QString dataUrl = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());

        MarkdownViewer &viewer = *m_viewer;
        viewer.show();
        // Three images: the file as a plain path, the file as a file URL, and the data URL.
        viewer.setMarkdownText(QStringLiteral("![a](%1)\n\n![b](%2)\n\n![c](%3)\n")
                                   .arg(path, QUrl::fromLocalFile(path).toString(), dataUrl));
        // Lets the page load what it will before its resources are looked at.
        QCoreApplication::processEvents();
        QTextDocument *document = Page(viewer)->document();
        // The picture the document holds for a URL, in one format, so it can be compared with the
        // image.
        auto shown = [document](const QUrl &url) {
            return Picture(document->resource(QTextDocument::ImageResource, url)).convertToFormat(QImage::Format_RGB32);
        };
        // The file is never the picture shown, whether named by path or by file URL; the data URL
        // is.
        QVERIFY(shown(QUrl(path)) != image);
        QVERIFY(shown(QUrl::fromLocalFile(path)) != image);
        QCOMPARE(shown(QUrl(dataUrl)), image);
    }
    // A newer answer, or a cleared page, drops an answer still being read: the page never shows
    // the older one, whether it is still read when replaced or already on its way to the page.
    void newerAnswerWins_data()
    {
        // "long" and "short" are newer answers read on a worker or in place; "clear" clears the
        // page.
        QTest::addColumn<QString>("then"); // what comes after the older answer
        QTest::addColumn<bool>("olderOnItsWay");
        QTest::newRow("a newer long answer") << "long" << false;
        QTest::newRow("a newer short answer") << "short" << false;
        QTest::newRow("the page cleared") << "clear" << false;
        QTest::newRow("a newer long answer, the older on its way") << "long" << true;
        QTest::newRow("the page cleared, the older on its way") << "clear" << true;
    }
    void newerAnswerWins()
    {
        QFETCH(QString, then);
        QFETCH(bool, olderOnItsWay);
        MarkdownViewer &viewer = *m_viewer;
        viewer.show();
        auto *page = qobject_cast<SafeTextBrowser *>(Page(viewer));
        QStringList shown; // the answers the page showed, in order
        // The first word of each non-empty document the page shows, so "older" or "newer", in the
        // order shown.
        connect(page, &SafeTextBrowser::documentReplaced, page, [page, &shown] {
            if (!page->document()->isEmpty())
                shown << page->toPlainText().section(u' ', 0, 0);
        });
        {
            // The held reading is let go when this scope ends, before the last events are
            // processed below.
            HeldReading hold;
            viewer.setMarkdownText(ReadOnAWorker(QStringLiteral("older")));
            // The answer being read is the page's content already: undo clears it.
            QVERIFY(!viewer.isEmpty());
            // Either the older answer has been read and sent on its way but not received, or the
            // worker is holding it before reading.
            if (olderOnItsWay)
                hold.sendOn();
            else
                QVERIFY(hold.holding());
            if (then == u"clear")
                viewer.clearText();
            else
                viewer.setMarkdownText(then == u"short" ? QStringLiteral("newer") : ReadOnAWorker(QStringLiteral("newer")));
            // On one core answers are read one after another: the newer is read only once the
            // older goes on, which then comes first and must still be dropped.
            if (then == u"long" && QThread::idealThreadCount() < 2)
                hold.release();
            // The page has shown what it ends with: the newer answer, or an empty page.
            QVERIFY(DocumentShown(page));
        }
        // Delivers anything still on its way, so a late older answer would show up in shown.
        ProcessAll();
        // The page never showed the older answer: it showed only the newer, or nothing when
        // cleared.
        QCOMPARE(shown, then == u"clear" ? QStringList() : QStringList{QStringLiteral("newer")});
        QCOMPARE(viewer.isEmpty(), then == u"clear");
    }

    // A bubble deleted while its reply is read, or on its way, takes the reply with it.
    void bubbleGoesWithTheReplyItWaitsFor_data()
    {
        QTest::addColumn<bool>("replyOnItsWay");
        QTest::newRow("reply still read") << false;
        QTest::newRow("reply on its way") << true;
    }
    void bubbleGoesWithTheReplyItWaitsFor()
    {
        QFETCH(bool, replyOnItsWay);
        MarkdownViewer &viewer = *m_viewer;
        viewer.show();
        // Holds the reply's reading on the worker.
        HeldReading hold;
        ChatMessage reply;
        reply.text = ReadOnAWorker(QStringLiteral("reply"));
        reply.role = ChatMessage::Role_Reply;
        viewer.appendChatMessage(reply);
        // Either the reply has been read and sent on its way, or it is held before reading.
        if (replyOnItsWay)
            hold.sendOn();
        else
            QVERIFY(hold.holding());
        viewer.clearChatMessages();
        // Bubbles go with deleteLater, so deferred deletions are carried out here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // No bubble is left.
        QVERIFY(viewer.findChildren<ChatMessageWidget *>().isEmpty());
        // The reply is let go after its bubble is gone, and whatever arrives is delivered with no
        // view to take it.
        hold.sendOn();
        ProcessAll();
    }

    // An answer naming /dev/zero and a pipe as images is shown, laid out and painted without
    // reading either, on the page and in a bubble, read in place or on a worker; and so is the
    // document as the worker reads it, even laid out and asked for the images there.
    void imagesNeverReadFromDevicesOrPipes_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("onAWorker");
        QTest::newRow("page, read in place") << "page" << false;
        QTest::newRow("page, read on a worker") << "page" << true;
        QTest::newRow("bubble, read on a worker") << "bubble" << true;
        QTest::newRow("as read on the worker") << "worker" << true;
    }
    void imagesNeverReadFromDevicesOrPipes()
    {
        QFETCH(QString, where);
        QFETCH(bool, onAWorker);
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("pipe.png"));
        // A FIFO named like a PNG, readable and writable by the owner only.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // /dev/zero as a plain path, and the pipe as a file URL.
        const QList<QUrl> images{QUrl(QStringLiteral("/dev/zero")), QUrl::fromLocalFile(pipe)};
        const QString pictures = QStringLiteral("![zero](/dev/zero) and ![pipe](%1)\n").arg(images[1].toString());
        // Read on a worker, the pictures come after a long paragraph.
        const QString markdown = onAWorker ? ReadOnAWorker(QStringLiteral("text"), pictures) : pictures;
        MarkdownViewer &viewer = *m_viewer;
        viewer.show();

        // The watch starts before anything can ask for the images and runs until stop below.
        ReadWatch watch(pipe);
        // Laid out to the end, painted, and asked for each image.
        const auto show = [&images](QTextEdit *view) {
            QVERIFY(DocumentShown(view));
            QTextDocument *document = view->document();
            document->documentLayout()->documentSize();
            view->viewport()->grab();
            for (const QUrl &image : images)
                document->resource(QTextDocument::ImageResource, image);
        };
        if (where == u"page") {
            viewer.setMarkdownText(markdown);
            show(Page(viewer));
        } else if (where == u"bubble") {
            ChatMessage reply;
            reply.text = markdown;
            reply.role = ChatMessage::Role_Reply;
            show(BubbleView(viewer, viewer.appendChatMessage(reply)));
        } else {
            bool laidOutThere = true;
            // Reads the answer on a thread of its own, as the worker does, then lays the document
            // out there and asks it for the images.
            const std::unique_ptr<QThread> worker(QThread::create([&] {
                const std::unique_ptr<QTextDocument> document = ReadAnswer(markdown, AnswerLook{}, ColourCodeBlocks);
                // laidOutThere starts true and is set false only once the document is read, so a
                // thread that never ran fails the check below.
                laidOutThere = false;
                // Any block with laid-out lines means reading laid the document out.
                for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
                    laidOutThere = laidOutThere || (block.layout() && block.layout()->lineCount() > 0);
                document->setTextWidth(400);
                document->documentLayout()->documentSize();
                for (const QUrl &image : images)
                    document->resource(QTextDocument::ImageResource, image);
            }));
            worker->start();
            worker->wait();
            QVERIFY2(!laidOutThere, "the worker laid the document out");
        }
        // The watch is stopped first, so its flags hold all it saw when they are checked.
        watch.stop();
        QVERIFY2(!watch.zeroRead(), "/dev/zero was read");
        QVERIFY2(!watch.pipeRead(), "the pipe was opened for reading");
    }
};

QTEST_MAIN(TestMarkdownViewer)
#include "tst_markdown_viewer.moc"
