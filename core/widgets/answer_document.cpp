#include "core/widgets/answer_document.h"

#include "highlighter/code_highlighter.h"

#include <QImage>
#include <QList>
#include <QCoreApplication>
#include <QMutexLocker>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

namespace {

using CodeHighlight::LineContinuationProperty;

// The Markdown reader paints links in the application's link colour whatever view will show
// them, and a widget's style sheet never reaches document content: links written on a dark
// page in the default blue are unreadable. They take the view's own link colour instead.
void RecolourLinks(QTextDocument *document, const QColor &color, const QColor &readerColor)
{
    if (color == readerColor)
        return;
    // Collected first: changing a format can merge fragments under the iterator.
    QList<std::pair<int, int>> links;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isAnchor() && format.foreground().color() == readerColor)
                links.append({fragment.position(), fragment.length()});
        }
    }
    QTextCharFormat linkColour;
    linkColour.setForeground(color);
    QTextCursor cursor(document);
    for (const auto &[position, length] : std::as_const(links)) {
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(linkColour);
    }
}

// Qt lays a document out one paragraph at a time between events, so a paragraph of
// megabytes would hold the event loop for seconds, and for minutes in a narrow view. Every
// block added is marked as going on with the line before it (a copy puts them together again).
void SplitLongBlocks(QTextDocument *document)
{
    QTextCursor cursor(document);
    // Inside an edit block a cursor does not measure the paragraph it moves in.
    cursor.beginEditBlock();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.length() - 1 <= AnswerDocument::LongestShownParagraph)
            continue;
        const QString text = block.text();
        QList<int> cuts;
        for (int start = 0; text.size() - start > AnswerDocument::LongestShownParagraph;) {
            // After the last space that keeps the piece short enough, or else at the limit.
            int cut = text.lastIndexOf(u' ', start + AnswerDocument::LongestShownParagraph - 1) + 1;
            if (cut <= start)
                cut = start + AnswerDocument::LongestShownParagraph;
            if (text.at(cut - 1).isHighSurrogate())
                --cut;
            cuts.append(cut);
            start = cut;
        }
        // The pieces read as one paragraph: no spacing between them, and a piece in a list is
        // no new list item.
        QTextBlockFormat inner = block.blockFormat();
        inner.clearProperty(QTextFormat::ObjectIndex);
        inner.setTopMargin(0);
        inner.setProperty(LineContinuationProperty, true);
        QTextBlockFormat last = inner;
        inner.setBottomMargin(0);
        const int base = block.position();
        cursor.setPosition(base);
        QTextBlockFormat first = block.blockFormat();
        first.setBottomMargin(0);
        cursor.setBlockFormat(first);
        for (qsizetype i = cuts.size() - 1; i >= 0; --i) {
            cursor.setPosition(base + cuts[i]);
            cursor.insertBlock(i == cuts.size() - 1 ? last : inner, cursor.charFormat());
        }
        block = document->findBlock(base + cuts.last());
    }
    cursor.endEditBlock();
}

QMutex s_hookMutex;
std::function<void()> s_beforeReading;

Q_GLOBAL_STATIC(QThreadPool, s_readers)

// The pool answers are read on. Reading uses the application's fonts and platform: the
// application waits for the answers still being read before it takes them down.
QThreadPool *Readers()
{
    static const bool waitedForAtTheEnd = [] {
        qAddPostRoutine(PendingAnswer::waitForReadings);
        return true;
    }();
    Q_UNUSED(waitedForAtTheEnd);
    return s_readers();
}

} // namespace

AnswerDocument::AnswerDocument(QObject *parent)
    : QTextDocument(parent)
{
}

AnswerDocument::~AnswerDocument() = default;

void AnswerDocument::readMarkdown(const QString &markdown)
{
    m_markdown = markdown;
    setMarkdown(markdown, ShownMarkdownFeatures);
}

bool AnswerDocument::isAllowedResource(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("data") || scheme == QLatin1String("qrc");
}

QVariant AnswerDocument::refusedResource(int type)
{
    if (type == QTextDocument::ImageResource)
        return QImage(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-16.png"));
    return QVariant::fromValue(QByteArray());
}

QVariant AnswerDocument::loadResource(int type, const QUrl &name)
{
    if (!isAllowedResource(name))
        return refusedResource(type);
    // The usual way: the document decodes data: URLs, the view it belongs to reads qrc: ones.
    return QTextDocument::loadResource(type, name);
}

std::unique_ptr<QTextDocument> ReadAnswer(const QString &markdown, const AnswerLook &look, const PrepareAnswer &prepare)
{
    auto document = std::make_unique<AnswerDocument>();
    document->setDefaultFont(look.font);
    document->setDefaultStyleSheet(look.styleSheet);
    document->setDefaultTextOption(look.textOption);
    document->setDocumentMargin(look.margin);
    document->setUndoRedoEnabled(false);
    {
        // Qt's Markdown reader asks, after each piece of text it adds, where the cursor
        // stands on screen, which measures the whole paragraph again: quadratic in a long
        // paragraph of many spans or line breaks. Inside an edit block that question is
        // left for the end.
        QTextCursor batch(document.get());
        batch.beginEditBlock();
        document->readMarkdown(markdown);
        batch.endEditBlock();
    }
    SplitLongBlocks(document.get());
    RecolourLinks(document.get(), look.linkColour, look.readerLinkColour);
    if (prepare)
        prepare(document.get());
    // A layout given to a document is reported as a change of its whole text, and a highlighter
    // on it would colour every line again when a view takes it; it gets its layout here, unheard,
    // on a page of no size, on which nothing is laid out until the view gives it its width.
    {
        const QSignalBlocker unheard(document.get());
        document->setPageSize(QSizeF(0, 0));
        document->documentLayout();
    }
    return document;
}

void ColourCodeBlocks(QTextDocument *document)
{
    (new CodeHighlight::CodeHighlighter(document))->rehighlight();
}

std::shared_ptr<PendingAnswer> PendingAnswer::read(const QString &markdown, const AnswerLook &look,
                                                   const PrepareAnswer &prepare, QObject *receiver,
                                                   Delivery deliver)
{
    auto pending = std::make_shared<PendingAnswer>();
    QThread *const target = receiver->thread();
    Readers()->start([pending, markdown, look, prepare, receiver, target, deliver = std::move(deliver)] {
        {
            QMutexLocker lock(&s_hookMutex);
            if (s_beforeReading) {
                const std::function<void()> hook = s_beforeReading;
                lock.unlock();
                hook();
            }
        }
        if (pending->isDropped())
            return;
        std::unique_ptr<QTextDocument> document = ReadAnswer(markdown, look, prepare);
        QMutexLocker lock(&pending->m_mutex);
        // Dropped meanwhile: released here, on the thread it belongs to.
        if (pending->m_dropped)
            return;
        // Sent while the receiver cannot be dropping it: the receiver is alive until it has
        // dropped what it waits for, and then this call is not made. Should the receiver go
        // before the call reaches it, the call is discarded and the document with it.
        document->moveToThread(target);
        QMetaObject::invokeMethod(
            receiver,
            [pending, deliver, document = std::move(document)]() mutable {
                if (!pending->isDropped())
                    deliver(std::move(document));
            },
            Qt::QueuedConnection);
    });
    return pending;
}

void PendingAnswer::drop()
{
    QMutexLocker lock(&m_mutex);
    m_dropped = true;
}

bool PendingAnswer::isDropped()
{
    QMutexLocker lock(&m_mutex);
    return m_dropped;
}

void PendingAnswer::waitForReadings()
{
    if (s_readers.exists())
        s_readers()->waitForDone();
}

void PendingAnswer::setBeforeReading(std::function<void()> hook)
{
    QMutexLocker lock(&s_hookMutex);
    s_beforeReading = std::move(hook);
}
