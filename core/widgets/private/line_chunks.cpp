#include "core/widgets/private/line_chunks.h"

#include <QList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace LineChunks {

namespace {

const QString kNewLine = QStringLiteral("\n");

// The length of the line break at i, 0 when there is none. These are the characters at which
// a text cursor starts a new block.
qsizetype BreakAt(QStringView text, qsizetype i)
{
    switch (text.at(i).unicode()) {
    case u'\r': return i + 1 < text.size() && text.at(i + 1) == u'\n' ? 2 : 1;
    case u'\n':
    case QChar::ParagraphSeparator:
    case 0xfdd0: // the document's marks of a frame's start and end
    case 0xfdd1: return 1;
    default: return 0;
    }
}

// Calls line(text, breakBefore) for each line of the text; breakBefore is empty for the first.
template <typename Line>
void ForEachLine(QStringView text, Line line)
{
    qsizetype start = 0;
    QStringView breakBefore;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = BreakAt(text, i);
        if (length == 0)
            continue;
        line(text.mid(start, i - start), breakBefore);
        breakBefore = text.mid(i, length);
        i += length - 1;
        start = i + 1;
    }
    line(text.mid(start), breakBefore);
}

// What the separator before a block other than the first stands for in the file.
QString SeparatorText(const QTextBlock &block)
{
    const QTextCharFormat format = block.charFormat();
    if (format.boolProperty(ContinuesLineProperty))
        return {};
    const QVariant lineBreak = format.property(LineBreakProperty);
    return lineBreak.isValid() ? lineBreak.toString() : kNewLine;
}

QTextCharFormat LineBreakFormat(QStringView lineBreak)
{
    QTextCharFormat format;
    if (lineBreak != kNewLine)
        format.setProperty(LineBreakProperty, lineBreak.toString());
    return format;
}

QTextCharFormat ContinuationFormat()
{
    QTextCharFormat format;
    format.setProperty(ContinuesLineProperty, true);
    return format;
}

// Where a line too long to be one block is cut: chunks of at most ChunkLength, each ending
// after its last space when that leaves at least half of it (the chunk then ends where the
// line could wrap), never between the two halves of a surrogate pair; the last chunk takes
// what is left, up to LongestBlock, so that no chunk is a short tail.
QList<qsizetype> Cuts(QStringView line)
{
    QList<qsizetype> cuts;
    for (qsizetype start = 0; line.size() - start > LongestBlock;) {
        qsizetype cut = start + ChunkLength;
        const qsizetype half = ChunkLength / 2;
        const qsizetype space = line.mid(cut - half, half).lastIndexOf(u' ');
        if (space >= 0)
            cut = cut - half + space + 1;
        else if (line.at(cut - 1).isHighSurrogate())
            --cut;
        cuts.append(cut);
        start = cut;
    }
    return cuts;
}

bool IsEmptyChunk(const QTextBlock &block)
{
    return block.length() == 1 && (ContinuesLine(block) || ContinuesLine(block.next()));
}

bool BlockNeedsTidying(const QTextBlock &block)
{
    return block.length() - 1 > LongestBlock || IsEmptyChunk(block);
}

// Calls visit(block) for each block from the one before `from` to the one after `to`. visit
// returns the block to go on from: the last block it made of the one it was given.
template <typename Visit>
void ForEachBlockAround(const QTextDocument *document, int from, int to, Visit visit)
{
    QTextBlock block = document->findBlock(from);
    if (block.previous().isValid())
        block = block.previous();
    // Kept by a cursor, so that it follows the changes visit() makes.
    QTextCursor end(const_cast<QTextDocument *>(document));
    end.setPosition(std::clamp(to, 0, document->characterCount() - 1));
    while (block.isValid()) {
        block = visit(block);
        if (block.blockNumber() > end.blockNumber())
            break;
        block = block.next();
    }
}

bool NeedsTidying(const QTextDocument *document, int from, int to)
{
    bool needed = false;
    ForEachBlockAround(document, from, to, [&](const QTextBlock &block) {
        needed = needed || BlockNeedsTidying(block);
        return block;
    });
    return needed;
}

} // namespace

bool ContinuesLine(const QTextBlock &block)
{
    return block.isValid() && block.blockNumber() > 0 && block.charFormat().boolProperty(ContinuesLineProperty);
}

QString FirstLineBreak(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (const qsizetype length = BreakAt(text, i))
            return text.mid(i, length).toString();
    }
    return kNewLine;
}

void SetText(QTextDocument *document, QStringView text)
{
    const bool undoRedo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    // Emptied and filled in one edit: the layout hears of it once.
    cursor.beginEditBlock();
    document->clear();
    const QTextCharFormat plain;
    const QTextBlockFormat paragraph;
    ForEachLine(text, [&](QStringView line, QStringView breakBefore) {
        if (!breakBefore.isEmpty())
            cursor.insertBlock(paragraph, LineBreakFormat(breakBefore));
        qsizetype start = 0;
        for (const qsizetype cut : Cuts(line)) {
            cursor.insertText(line.mid(start, cut - start).toString(), plain);
            cursor.insertBlock(paragraph, ContinuationFormat());
            start = cut;
        }
        cursor.insertText(line.mid(start).toString(), plain);
    });
    cursor.endEditBlock();
    document->setUndoRedoEnabled(undoRedo);
    document->setModified(false);
}

namespace {

// The file's text of the document's characters [from, to).
QString TextBetween(const QTextDocument *document, int from, int to)
{
    QTextCursor range(const_cast<QTextDocument *>(document));
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    // Block separators read as U+2029; every other character as it is.
    const QString raw = range.selectedText();
    QString text;
    text.reserve(raw.size());
    qsizetype start = 0;
    for (QTextBlock block = document->findBlock(from).next(); block.isValid() && block.position() <= to;
         block = block.next()) {
        const qsizetype separator = block.position() - 1 - from;
        text.append(QStringView(raw).mid(start, separator - start));
        text.append(SeparatorText(block));
        start = separator + 1;
    }
    text.append(QStringView(raw).mid(start));
    return text;
}

} // namespace

QString Text(const QTextDocument *document)
{
    return TextBetween(document, 0, document->characterCount() - 1);
}

qsizetype TextLength(const QTextDocument *document)
{
    qsizetype length = document->characterCount() - 1;
    for (QTextBlock block = document->begin().next(); block.isValid(); block = block.next())
        length += SeparatorText(block).size() - 1;
    return length;
}

QString SelectedText(const QTextCursor &cursor)
{
    if (!cursor.hasSelection())
        return {};
    return TextBetween(cursor.document(), cursor.selectionStart(), cursor.selectionEnd());
}

void Insert(QTextCursor &cursor, QStringView text, const QString &lineBreak)
{
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const int start = cursor.position();
    const QTextCharFormat plain;
    ForEachLine(text, [&](QStringView line, QStringView breakBefore) {
        if (!breakBefore.isEmpty())
            cursor.insertBlock(cursor.blockFormat(), LineBreakFormat(lineBreak));
        // Long as it may be, it is cut before the edit ends and anything lays it out.
        if (!line.isEmpty())
            cursor.insertText(line.toString(), plain);
    });
    Tidy(cursor.document(), start, cursor.position());
    cursor.endEditBlock();
}

bool Tidy(QTextDocument *document, int from, int to)
{
    if (!NeedsTidying(document, from, to))
        return false;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    ForEachBlockAround(document, from, to, [&](const QTextBlock &block) {
        if (IsEmptyChunk(block)) {
            // Its own separator goes when it is a chunk, else the next chunk's: either way
            // the line reads the same and the block left holds the right mark.
            const int separator = ContinuesLine(block) ? block.position() - 1 : block.position();
            cursor.setPosition(separator);
            cursor.setPosition(separator + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            return document->findBlock(separator);
        }
        const QList<qsizetype> cuts = Cuts(block.text());
        if (cuts.isEmpty())
            return block;
        const int base = block.position();
        const QTextBlockFormat paragraph = block.blockFormat();
        for (qsizetype i = cuts.size() - 1; i >= 0; --i) {
            cursor.setPosition(base + int(cuts[i]));
            cursor.insertBlock(paragraph, ContinuationFormat());
        }
        return document->findBlock(base + int(cuts.last() + cuts.size()));
    });
    cursor.endEditBlock();
    return true;
}

} // namespace LineChunks
