#include "core/widgets/selection_mime_data.h"

#include "core/widgets/answer_document.h"
#include "highlighter/code_highlighter.h"

#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

namespace {

using CodeHighlight::ContinuesLine;
using CodeHighlight::LineContinuationProperty;

const QString kPlain = QStringLiteral("text/plain");
const QString kHtml = QStringLiteral("text/html");
const QString kMarkdown = QStringLiteral("text/markdown");

// Where to look for a part's lines again, after the lines first found read differently.
constexpr int kLineSearches = 4;

bool IsCode(const QTextBlockFormat &format)
{
    return format.hasProperty(QTextFormat::BlockCodeLanguage) || format.hasProperty(QTextFormat::BlockCodeFence);
}

// A run of characters formatted alike. The view writes its own colour onto links; a colour is
// no part of what Markdown says.
struct Run
{
    QTextCharFormat format;
    QString text;
    bool operator==(const Run &other) const { return text == other.text && format == other.format; }
};

// A paragraph or a line of code: what kind of block it is, and its runs.
struct Line
{
    QString kind;
    QList<Run> runs;
    bool code = false;
    bool operator==(const Line &other) const { return kind == other.kind && runs == other.runs; }
};

// What a document shows, as far as Markdown can say it. An empty paragraph says nothing (Qt's
// reader leaves one after a table, and one in the first cell of a table after code); an empty
// line of code is part of the code.
using Shape = QList<Line>;

QString KindOf(const QTextBlock &block)
{
    const QTextBlockFormat format = block.blockFormat();
    QString kind = IsCode(format) ? QStringLiteral("code:") + format.stringProperty(QTextFormat::BlockCodeLanguage) : QString();
    kind += QStringLiteral("|h%1|q%2|i%3|a%4|m%5")
                .arg(format.headingLevel())
                .arg(format.intProperty(QTextFormat::BlockQuoteLevel))
                .arg(format.indent())
                .arg(int(format.alignment() & Qt::AlignHorizontal_Mask))
                .arg(int(format.marker()));
    if (format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
        kind += QStringLiteral("|hr");
    if (const QTextList *list = block.textList())
        kind += QStringLiteral("|l%1,%2,%3").arg(list->format().style()).arg(list->format().indent()).arg(list->itemNumber(block));
    if (const QTextTable *table = QTextCursor(block).currentTable()) {
        const QTextTableCell cell = table->cellAt(block.position());
        kind += QStringLiteral("|c%1,%2").arg(cell.row()).arg(cell.column());
    }
    return kind;
}

// A cell of a table's first row is bold as a header, however Qt's reader gives it (it leaves
// the first one plain after a code block): its weight says nothing the Markdown said.
bool IsHeaderCell(const QTextBlock &block)
{
    const QTextTable *table = QTextCursor(block).currentTable();
    return table && table->cellAt(block.position()).row() == 0;
}

Shape ShapeOf(const QTextDocument &document)
{
    Shape shape;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const bool goesOn = ContinuesLine(block) && !shape.isEmpty();
        if (!goesOn && !IsCode(block.blockFormat()) && block.length() <= 1)
            continue;
        if (!goesOn)
            shape.append(Line{KindOf(block), {}, IsCode(block.blockFormat())});
        QList<Run> &runs = shape.last().runs;
        const bool header = IsHeaderCell(block);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            format.clearProperty(QTextFormat::ForegroundBrush);
            if (header)
                format.clearProperty(QTextFormat::FontWeight);
            if (!runs.isEmpty() && runs.last().format == format)
                runs.last().text += fragment.text();
            else
                runs.append(Run{format, fragment.text()});
        }
    }
    return shape;
}

// The document the view would show for this Markdown.
Shape ShapeRead(const QString &markdown)
{
    AnswerDocument document;
    document.setUndoRedoEnabled(false);
    QTextCursor batch(&document); // the reader measures a paragraph after every span otherwise
    batch.beginEditBlock();
    document.readMarkdown(markdown);
    batch.endEditBlock();
    return ShapeOf(document);
}

// A line that opens or closes a fenced code block.
bool IsFence(QStringView line)
{
    qsizetype at = 0;
    while (at < line.size() && at < 3 && line[at] == u' ')
        ++at;
    const QChar mark = at < line.size() ? line[at] : QChar();
    if (mark != u'`' && mark != u'~')
        return false;
    qsizetype run = 0;
    while (at + run < line.size() && line[at + run] == mark)
        ++run;
    return run >= 3;
}

// The whole lines of markdown, from a place at or after from on, that hold every run of the
// part in order; with the fence before them when the part starts with a line of code, and the
// fence after them when it ends with one. found is where the first run was found.
std::optional<QString> LinesHolding(const Shape &part, const QString &markdown, qsizetype from, qsizetype *found)
{
    qsizetype at = from;
    qsizetype first = -1;
    for (const Line &line : part) {
        for (const Run &run : line.runs) {
            const qsizetype where = markdown.indexOf(run.text, at);
            if (where < 0)
                return std::nullopt;
            if (first < 0)
                first = where;
            at = where + run.text.size();
        }
    }
    if (first < 0)
        return std::nullopt;
    *found = first;
    qsizetype start = first == 0 ? 0 : markdown.lastIndexOf(u'\n', first - 1) + 1;
    qsizetype end = markdown.indexOf(u'\n', at);
    if (end < 0)
        end = markdown.size();
    if (part.first().code && start > 0) {
        const qsizetype before = start == 1 ? 0 : markdown.lastIndexOf(u'\n', start - 2) + 1;
        if (IsFence(QStringView(markdown).sliced(before, start - 1 - before)))
            start = before;
    }
    if (part.last().code && end < markdown.size()) {
        qsizetype after = markdown.indexOf(u'\n', end + 1);
        if (after < 0)
            after = markdown.size();
        if (IsFence(QStringView(markdown).sliced(end + 1, after - end - 1)))
            end = after;
    }
    return markdown.sliced(start, end - start);
}

// A stretch of markdown that, read alone, shows what part shows; plain is the part's text.
std::optional<QString> MarkdownOfPart(const QTextDocument &part, const QString &plain, const QString &markdown)
{
    if (plain.isEmpty() || plain.size() > SelectionMimeData::LongestCheckedPart)
        return std::nullopt;
    const Shape shown = ShapeOf(part);
    if (shown.isEmpty())
        return std::nullopt;
    if (markdown.contains(plain) && ShapeRead(plain) == shown)
        return plain;
    qsizetype from = 0;
    for (int search = 0; search < kLineSearches; ++search) {
        qsizetype found = 0;
        const std::optional<QString> lines = LinesHolding(shown, markdown, from, &found);
        if (!lines || lines->size() > SelectionMimeData::LongestCheckedPart)
            return std::nullopt;
        if (ShapeRead(*lines) == shown)
            return lines;
        from = found + 1;
    }
    return std::nullopt;
}

// The view lets code lines wrap, so they are no longer marked preformatted, and HTML would
// write them as paragraphs whose spaces a reader may fold: HTML says they are code.
void MarkCodePreformatted(QTextDocument *part)
{
    QTextCursor cursor(part);
    cursor.beginEditBlock();
    for (QTextBlock block = part->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        if (IsCode(format) && !format.nonBreakableLines()) {
            format.setNonBreakableLines(true);
            cursor.setPosition(block.position());
            cursor.setBlockFormat(format);
        }
    }
    cursor.endEditBlock();
}

} // namespace

SelectionMimeData::SelectionMimeData(const QTextCursor &selection, bool whole, const std::optional<QString> &markdown)
    : m_fragment(selection)
    , m_whole(whole)
    , m_markdown(markdown)
{
    // A fragment leaves out the format of the paragraph the selection starts in: a code line
    // would come out as a plain paragraph, a list item as no item.
    const QTextBlock first = selection.document()->findBlock(selection.selectionStart());
    m_firstFormat = first.blockFormat();
    m_firstFormat.clearProperty(QTextFormat::ObjectIndex);
    m_firstFormat.clearProperty(LineContinuationProperty);
    if (const QTextList *list = first.textList()) {
        m_firstList = list->format();
        const QTextBlock next = first.next();
        m_listGoesOn = next.isValid() && next.textList() == list && next.position() < selection.selectionEnd();
    }
}

SelectionMimeData::~SelectionMimeData() = default;

QStringList SelectionMimeData::formats() const
{
    if (m_fragment.isEmpty() && !m_made)
        return {};
    if (!m_made)
        make();
    QStringList offered{kPlain, kHtml};
    if (m_offersMarkdown)
        offered.append(kMarkdown);
    return offered;
}

bool SelectionMimeData::hasFormat(const QString &mimeType) const
{
    return formats().contains(mimeType);
}

QVariant SelectionMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (!m_made && !m_fragment.isEmpty())
        make();
    return QMimeData::retrieveData(mimeType, type);
}

void SelectionMimeData::make() const
{
    auto *self = const_cast<SelectionMimeData *>(this);
    self->m_made = true;
    const QString plain = m_fragment.toPlainText();

    QTextDocument part;
    part.setUndoRedoEnabled(false);
    QTextCursor cursor(&part);
    cursor.insertFragment(m_fragment);
    cursor.movePosition(QTextCursor::Start);
    cursor.setBlockFormat(m_firstFormat);
    if (m_firstList && !cursor.block().textList()) {
        QTextList *following = m_listGoesOn ? cursor.block().next().textList() : nullptr;
        if (following && following->format() == *m_firstList)
            following->add(cursor.block());
        else
            cursor.createList(*m_firstList);
    }

    MarkCodePreformatted(&part);

    self->setText(plain);
    self->setHtml(QTextDocumentFragment(&part).toHtml());
    std::optional<QString> markdown;
    if (m_markdown)
        markdown = m_whole ? m_markdown : MarkdownOfPart(part, plain, *m_markdown);
    if (markdown) {
        self->setData(kMarkdown, markdown->toUtf8());
        self->m_offersMarkdown = true;
    }
    self->m_fragment = {};
    self->m_markdown.reset();
}
