#pragma once

#include <QColor>
#include <QFont>
#include <QMutex>
#include <QString>
#include <QTextDocument>
#include <QTextOption>

#include <functional>
#include <memory>

class QUrl;

// The document of a text that comes from outside the program (a service's answer, a prompt).
// Wherever it is laid out or asked for a resource, on whatever thread and under whatever
// parent, it loads images and style sheets only from data: URLs and the program's own
// resources (qrc:), never from a file or the network. It keeps the Markdown it was read from,
// as it came, so that a copy can give the text the service sent rather than one written anew.
class AnswerDocument : public QTextDocument
{
    Q_OBJECT

public:
    // A line longer than this is held in pieces of at most this length (see ReadAnswer).
    static constexpr int LongestShownParagraph = 16 * 1024;
    // How every answer is read from Markdown: GitHub's dialect, raw HTML shown as text.
    static constexpr QTextDocument::MarkdownFeatures ShownMarkdownFeatures =
        QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) | QTextDocument::MarkdownNoHTML;

    explicit AnswerDocument(QObject *parent = nullptr);
    ~AnswerDocument() override;

    // Replaces the content by the text read from Markdown as every answer is read
    // (ShownMarkdownFeatures), and keeps the Markdown.
    void readMarkdown(const QString &markdown);
    // The Markdown last read, character for character.
    QString markdown() const { return m_markdown; }

    // Whether a resource named by this URL may be loaded.
    static bool isAllowedResource(const QUrl &url);
    // What a refused resource gets instead. It must be something: given nothing, a document
    // reads the name as a local file itself, and an image given no picture is loaded from the
    // name. An image shows Qt's own sign of a missing picture.
    static QVariant refusedResource(int type);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QString m_markdown;
};

// What a view gives the documents it shows, taken on the view's own thread.
struct AnswerLook
{
    QFont font;
    QString styleSheet;
    QTextOption textOption;
    qreal margin = 4;
    // The view's link colour, and the application's, which the Markdown reader paints in.
    QColor linkColour;
    QColor readerLinkColour;
};

// Runs on a document read from Markdown before it is shown; on the thread that read it.
using PrepareAnswer = std::function<void(QTextDocument *)>;

// Reads an answer from Markdown into a new AnswerDocument with that look, then runs prepare on
// it. A line longer than LongestShownParagraph characters is held in pieces of at most that
// length, each starting a new line (CodeHighlight::LineContinuationProperty marks them), so
// that a view can lay a huge text out a piece at a time; links take the view's link colour.
// Runs on any thread and lays nothing out: the document's layout is there, on a page of no
// size, until a view gives it its width. The document belongs to the calling thread.
std::unique_ptr<QTextDocument> ReadAnswer(const QString &markdown, const AnswerLook &look,
                                          const PrepareAnswer &prepare = {});

// Colours the code blocks of a document once, by a code highlighter the document keeps.
void ColourCodeBlocks(QTextDocument *document);

// An answer read on a thread pool of its own and handed, finished and moved to its receiver's thread,
// to the receiver there. Once it is dropped (on the receiver's thread), the receiver never
// gets it, whether it is still being read or already on its way, and its document is released
// where it then is. A receiver drops what it waits for at the latest when it is destroyed.
class PendingAnswer
{
public:
    using Delivery = std::function<void(std::unique_ptr<QTextDocument>)>;

    // Starts reading; deliver runs on the receiver's thread, in the receiver's context.
    static std::shared_ptr<PendingAnswer> read(const QString &markdown, const AnswerLook &look,
                                               const PrepareAnswer &prepare, QObject *receiver,
                                               Delivery deliver);
    void drop();

    // Waits until every answer being read is read (and sent on, or released when dropped).
    static void waitForReadings();

    // For tests: runs on the worker before each answer is read there, so that a test can hold
    // a reading until it lets it go. Set it while no answer is being read.
    static void setBeforeReading(std::function<void()> hook);

private:
    bool isDropped();

    QMutex m_mutex;
    bool m_dropped = false;
};
