#pragma once

#include "core/widgets/answer_document.h"

#include <QTextBrowser>
#include <QTextDocument>

#include <memory>

// A read-only text view for text that comes from outside the program (service replies).
//
// A clicked link never navigates inside the view: http and https links open in the user's
// web browser, every other link is ignored. Images and style sheets the text names load only
// from data: URLs and the program's own resources (qrc:), never from a file or the network.
// Links read from Markdown are shown in the view's palette's link colour (a light blue that
// reads on the program's dark pages unless changed). Markdown is read without raw HTML: a
// tag in the text ("std::vector<int>", "<b>") is shown as typed, so that a reply can neither
// lose text to a tag the reader takes for an element nor put markup into the view.
//
// A line longer than LongestShownParagraph characters is shown in pieces of at most that
// length, each starting a new line, so that the view stays responsive while it lays a huge
// text out. The pieces are marked (CodeHighlight::LineContinuationProperty): a copy or a drag
// carries the line whole, and code is coloured as if it were not cut.
//
// A long text is read and prepared on a worker thread, the view standing empty until the new
// document is ready (documentReplaced); a shorter one is read at once. Every document shown
// is laid out in slices of bounded time (LayoutPacer).
class SafeTextBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    static constexpr int LongestShownParagraph = AnswerDocument::LongestShownParagraph;
    static constexpr QTextDocument::MarkdownFeatures ShownMarkdownFeatures = AnswerDocument::ShownMarkdownFeatures;
    // Up to this many characters of Markdown, reading on the spot costs less than the trip to
    // a worker and back, and the text is there for the next paint.
    static constexpr qsizetype DefaultReadInPlaceUpTo = 32 * 1024;

    explicit SafeTextBrowser(QWidget *parent = nullptr);
    // Drops a document still being read.
    ~SafeTextBrowser() override;

    // Whether the view may load a resource named by this URL.
    static bool isAllowedResource(const QUrl &url);
    // Opens an http or https link in the user's web browser; true when it was handed on.
    static bool openWebLink(const QUrl &url);

    // Replaces the content by a new document read from Markdown (ReadAnswer). prepare (when
    // given) runs on it before the view takes it, on the thread that reads it: it may touch
    // nothing but the document. A document still being read for an earlier call is dropped.
    // The new document keeps the old one's default font, style sheet, margin and text
    // options; the view owns it.
    void setMarkdownDocument(const QString &markdown, const PrepareAnswer &prepare = {});
    // Whether a document is being read for the view, to be shown when it is ready.
    bool hasPendingDocument() const { return bool(m_pending); }
    // Forgets the document being read, if any.
    void dropPendingDocument();

    // Where setMarkdownDocument reads: in place up to this length, on a worker beyond it
    // (DefaultReadInPlaceUpTo unless a test or a benchmark moves it).
    static qsizetype readInPlaceUpTo();
    static void setReadInPlaceUpTo(qsizetype length);

    QVariant loadResource(int type, const QUrl &name) override;

    // What a copy, a drag or the selection clipboard carries of the selection
    // (SelectionMimeData): lines shown in pieces whole again, and for the whole answer the
    // Markdown as it came. Public, so that it can be asked without a copy or a drag.
    QMimeData *createMimeDataFromSelection() const override;

signals:
    // The view shows another document than before (setMarkdownDocument): for a long text an
    // empty one at once, and the text when it is ready.
    void documentReplaced();

protected:
    // Called with a filled document just before the view takes it and lays it out.
    virtual void aboutToShowDocument(QTextDocument *document);

private:
    AnswerLook look() const;
    void showDocument(std::unique_ptr<QTextDocument> fresh);

    std::shared_ptr<PendingAnswer> m_pending;
};
