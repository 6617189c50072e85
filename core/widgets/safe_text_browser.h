#pragma once

#include <QTextBrowser>
#include <QTextDocument>

#include <functional>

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
class SafeTextBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    static constexpr int LongestShownParagraph = 16 * 1024;
    // How every reply is read from Markdown: GitHub's dialect, raw HTML shown as text.
    static constexpr QTextDocument::MarkdownFeatures ShownMarkdownFeatures =
        QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub) | QTextDocument::MarkdownNoHTML;

    explicit SafeTextBrowser(QWidget *parent = nullptr);
    ~SafeTextBrowser() override;

    // Whether the view may load a resource named by this URL.
    static bool isAllowedResource(const QUrl &url);
    // Opens an http or https link in the user's web browser; true when it was handed on.
    static bool openWebLink(const QUrl &url);

    // Replaces the content by a new document read from Markdown. The document is filled
    // while no view lays it out, and prepare (when given) runs on it before the view takes
    // it, so that a large text is laid out once rather than line by line as it is read.
    // The new document keeps the old one's default font, style sheet, margin and text
    // options; the view owns it.
    void setMarkdownDocument(const QString &markdown,
                             const std::function<void(QTextDocument *)> &prepare = {});

    QVariant loadResource(int type, const QUrl &name) override;

    // What a copy, a drag or the selection clipboard carries of the selection: its text as
    // read, lines shown in pieces whole again. Public, so that it can be asked without a copy
    // or a drag.
    QMimeData *createMimeDataFromSelection() const override;

signals:
    // The view shows another document than before (setMarkdownDocument).
    void documentReplaced();

protected:
    // Called with a filled document just before the view takes it and lays it out.
    virtual void aboutToShowDocument(QTextDocument *document);
};
