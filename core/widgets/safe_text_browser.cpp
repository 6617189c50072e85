#include "core/widgets/safe_text_browser.h"

#include "highlighter/code_highlighter.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextDocumentWriter>
#include <QUrl>

#include <memory>

namespace {

// Reads at 4.5:1 or better on the overlay's translucent pages and chat bubbles over a black
// or a white desktop, and on the red of a failed exchange.
const QColor kLinkColour(0x7a, 0xb8, 0xff);

// The Markdown reader paints links in the application's link colour whatever view will show
// them, and a widget's style sheet never reaches document content: links written on a dark
// page in the default blue are unreadable. They take the view's own link colour instead.
void RecolourLinks(QTextDocument *document, const QColor &color)
{
    const QColor readerColor = QGuiApplication::palette().color(QPalette::Link);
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

using CodeHighlight::ContinuesLine;
using CodeHighlight::LineContinuationProperty;

// Qt lays a document out one paragraph at a time between events, so a paragraph of
// megabytes would hold the event loop for seconds, and for minutes in a narrow view. Every
// block added is marked as going on with the line before it (JoinPieces undoes the cut).
void SplitLongBlocks(QTextDocument *document)
{
    QTextCursor cursor(document);
    // Inside an edit block a cursor does not measure the paragraph it moves in.
    cursor.beginEditBlock();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.length() - 1 <= SafeTextBrowser::LongestShownParagraph)
            continue;
        const QString text = block.text();
        QList<int> cuts;
        for (int start = 0; text.size() - start > SafeTextBrowser::LongestShownParagraph;) {
            // After the last space that keeps the piece short enough, or else at the limit.
            int cut = text.lastIndexOf(u' ', start + SafeTextBrowser::LongestShownParagraph - 1) + 1;
            if (cut <= start)
                cut = start + SafeTextBrowser::LongestShownParagraph;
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

// Puts every line SplitLongBlocks cut back into one block, with the format it was read with.
void JoinPieces(QTextDocument *document)
{
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        while (ContinuesLine(block.next())) {
            const QTextBlockFormat piece = block.next().blockFormat();
            QTextBlockFormat whole = block.blockFormat();
            if (piece.hasProperty(QTextFormat::BlockBottomMargin))
                whole.setBottomMargin(piece.bottomMargin());
            else
                whole.clearProperty(QTextFormat::BlockBottomMargin);
            const int position = block.position();
            cursor.setPosition(block.next().position());
            cursor.deletePreviousChar();
            cursor.setBlockFormat(whole);
            block = document->findBlock(position);
        }
    }
    cursor.endEditBlock();
}

// Whether a line cut into pieces goes on across the selection.
bool SpansACut(const QTextCursor &selection)
{
    if (!selection.hasSelection())
        return false;
    const QTextDocument *document = selection.document();
    const QTextBlock last = document->findBlock(selection.selectionEnd());
    for (QTextBlock block = document->findBlock(selection.selectionStart()); block != last;) {
        block = block.next();
        if (ContinuesLine(block))
            return true;
    }
    return false;
}

// A selection in the formats a text view offers for one, each made when it is first asked
// for: a large selection costs nothing until it is pasted.
class SelectionMimeData : public QMimeData
{
public:
    explicit SelectionMimeData(const QTextDocumentFragment &fragment)
        : m_fragment(fragment)
    {
    }

    QStringList formats() const override
    {
        return {QStringLiteral("text/plain"), QStringLiteral("text/html"), QStringLiteral("text/markdown"),
                QStringLiteral("application/vnd.oasis.opendocument.text")};
    }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (!m_made)
            make();
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    void make() const
    {
        auto *self = const_cast<SelectionMimeData *>(this);
        self->setText(m_fragment.toPlainText());
        self->setHtml(m_fragment.toHtml());
        self->setData(QStringLiteral("text/markdown"), m_fragment.toMarkdown().toUtf8());
        QBuffer odf;
        QTextDocumentWriter(&odf, "ODF").write(m_fragment);
        self->setData(QStringLiteral("application/vnd.oasis.opendocument.text"), odf.data());
        self->m_fragment = {};
        self->m_made = true;
    }

    QTextDocumentFragment m_fragment;
    bool m_made = false;
};

} // namespace

SafeTextBrowser::SafeTextBrowser(QWidget *parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Link, kLinkColour);
    setPalette(colours);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { openWebLink(url); });
}

SafeTextBrowser::~SafeTextBrowser() = default;

bool SafeTextBrowser::isAllowedResource(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("data") || scheme == QLatin1String("qrc");
}

bool SafeTextBrowser::openWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return QDesktopServices::openUrl(url);
}

void SafeTextBrowser::setMarkdownDocument(const QString &markdown,
                                          const std::function<void(QTextDocument *)> &prepare)
{
    QTextDocument *old = document();
    // A document the view made for itself goes with the view's text control when it is
    // replaced; one made here is a child of the view and goes here.
    const bool madeHere = old->parent() == this;
    auto *fresh = new QTextDocument(this);
    fresh->setDefaultFont(old->defaultFont());
    fresh->setDefaultStyleSheet(old->defaultStyleSheet());
    fresh->setDefaultTextOption(old->defaultTextOption());
    fresh->setDocumentMargin(old->documentMargin());
    fresh->setUndoRedoEnabled(false);
    {
        // Qt's Markdown reader asks, after each piece of text it adds, where the cursor
        // stands on screen, which measures the whole paragraph again: quadratic in a long
        // paragraph of many spans or line breaks. Inside an edit block that question is
        // left for the end.
        QTextCursor batch(fresh);
        batch.beginEditBlock();
        fresh->setMarkdown(markdown, ShownMarkdownFeatures);
        batch.endEditBlock();
    }
    SplitLongBlocks(fresh);
    RecolourLinks(fresh, palette().color(QPalette::Link));
    if (prepare)
        prepare(fresh);
    aboutToShowDocument(fresh);
    setDocument(fresh);
    if (madeHere) {
        // Out of the view's children at once: it no longer belongs to what is shown.
        old->setParent(nullptr);
        old->deleteLater();
    }
    emit documentReplaced();
}

QMimeData *SafeTextBrowser::createMimeDataFromSelection() const
{
    const QTextCursor shown = textCursor();
    if (!SpansACut(shown))
        return QTextBrowser::createMimeDataFromSelection();
    // The selection is taken from a copy with the pieces joined, as from a document that was
    // never cut: the same text, paragraph formats and HTML.
    const std::unique_ptr<QTextDocument> whole(document()->clone());
    QTextCursor selection(whole.get());
    selection.setPosition(shown.anchor());
    selection.setPosition(shown.position(), QTextCursor::KeepAnchor);
    JoinPieces(whole.get());
    return new SelectionMimeData(selection.selection());
}

void SafeTextBrowser::aboutToShowDocument(QTextDocument *document)
{
    Q_UNUSED(document);
}

QVariant SafeTextBrowser::loadResource(int type, const QUrl &name)
{
    if (isAllowedResource(name)) {
        // The document itself decodes data: URLs when the view hands back nothing.
        if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
            return {};
        return QTextBrowser::loadResource(type, name);
    }
    // A refused resource still gets a value: given none, the document would read the name as
    // a local file itself, and an image given no picture would be loaded from the name. An
    // image shows Qt's own sign of a missing picture.
    if (type == QTextDocument::ImageResource)
        return QImage(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-16.png"));
    return QVariant::fromValue(QByteArray());
}
