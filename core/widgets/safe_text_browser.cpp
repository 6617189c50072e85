#include "core/widgets/safe_text_browser.h"

#include "core/widgets/layout_pacer.h"
#include "core/widgets/selection_mime_data.h"
#include "highlighter/code_highlighter.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <memory>

namespace {

// Reads at 4.5:1 or better on the overlay's translucent pages and chat bubbles over a black
// or a white desktop, and on the red of a failed exchange.
const QColor kLinkColour(0x7a, 0xb8, 0xff);

using CodeHighlight::ContinuesLine;

// Puts every line ReadAnswer held in pieces that the selection reaches back into one block, with
// the format it was read with; the selection follows.
void JoinPieces(const QTextCursor &selection)
{
    QTextDocument *document = selection.document();
    QTextCursor end(document);
    end.setPosition(selection.selectionEnd());
    QTextBlock first = document->findBlock(selection.selectionStart());
    while (ContinuesLine(first))
        first = first.previous();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (QTextBlock block = first; block.isValid() && block.position() <= end.position(); block = block.next()) {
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

qsizetype s_readInPlaceUpTo = SafeTextBrowser::DefaultReadInPlaceUpTo;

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

SafeTextBrowser::~SafeTextBrowser()
{
    dropPendingDocument();
}

bool SafeTextBrowser::isAllowedResource(const QUrl &url)
{
    return AnswerDocument::isAllowedResource(url);
}

bool SafeTextBrowser::openWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return QDesktopServices::openUrl(url);
}

qsizetype SafeTextBrowser::readInPlaceUpTo()
{
    return s_readInPlaceUpTo;
}

void SafeTextBrowser::setReadInPlaceUpTo(qsizetype length)
{
    s_readInPlaceUpTo = length;
}

AnswerLook SafeTextBrowser::look() const
{
    const QTextDocument *shown = document();
    return AnswerLook{shown->defaultFont(),
                      shown->defaultStyleSheet(),
                      shown->defaultTextOption(),
                      shown->documentMargin(),
                      palette().color(QPalette::Link),
                      QGuiApplication::palette().color(QPalette::Link)};
}

void SafeTextBrowser::setMarkdownDocument(const QString &markdown, const PrepareAnswer &prepare)
{
    dropPendingDocument();
    if (markdown.size() <= s_readInPlaceUpTo) {
        showDocument(ReadAnswer(markdown, look(), prepare));
        return;
    }
    const AnswerLook shownLook = look();
    // What the view showed is over: it goes now, while the worker reads, rather than when the
    // new text comes and the view has that to lay out.
    showDocument(ReadAnswer(QString(), shownLook, prepare));
    m_pending = PendingAnswer::read(markdown, shownLook, prepare, this, [this](std::unique_ptr<QTextDocument> fresh) {
        m_pending.reset();
        showDocument(std::move(fresh));
    });
}

void SafeTextBrowser::dropPendingDocument()
{
    if (m_pending) {
        m_pending->drop();
        m_pending.reset();
    }
}

void SafeTextBrowser::showDocument(std::unique_ptr<QTextDocument> fresh)
{
    QTextDocument *old = document();
    // A document the view made for itself goes with the view's text control when it is
    // replaced; one given here is a child of the view and goes here.
    const bool givenHere = old->parent() == this;
    fresh->setParent(this);
    QTextDocument *shown = fresh.release();
    aboutToShowDocument(shown);
    setDocument(shown);
    LayoutPacer::pace(shown->documentLayout());
    if (givenHere) {
        // Out of the view's children at once: it no longer belongs to what is shown.
        old->setParent(nullptr);
        old->deleteLater();
    }
    emit documentReplaced();
}

QMimeData *SafeTextBrowser::createMimeDataFromSelection() const
{
    const QTextCursor shown = textCursor();
    const auto *answer = qobject_cast<const AnswerDocument *>(document());
    const std::optional<QString> markdown = answer ? std::optional(answer->markdown()) : std::nullopt;
    const bool whole = shown.selectionStart() == 0 && shown.selectionEnd() == document()->characterCount() - 1;
    if (!SpansACut(shown))
        return new SelectionMimeData(shown, whole, markdown);
    // The selection is taken from a copy with the pieces joined, as from a document that was
    // never cut: the same text, paragraph formats and HTML.
    const std::unique_ptr<QTextDocument> joined(document()->clone());
    QTextCursor selection(joined.get());
    selection.setPosition(shown.anchor());
    selection.setPosition(shown.position(), QTextCursor::KeepAnchor);
    JoinPieces(selection);
    return new SelectionMimeData(selection, whole, markdown);
}

void SafeTextBrowser::aboutToShowDocument(QTextDocument *document)
{
    Q_UNUSED(document);
}

QVariant SafeTextBrowser::loadResource(int type, const QUrl &name)
{
    if (!isAllowedResource(name))
        return AnswerDocument::refusedResource(type);
    // The document itself decodes data: URLs when the view hands back nothing.
    if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
        return {};
    return QTextBrowser::loadResource(type, name);
}
