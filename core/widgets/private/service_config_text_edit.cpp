/*
 * Keeps the document in the chunked form LineChunks defines, while keys, the clipboard and drops
 * act on the file's text. Each key press first goes through stepOverChunkBoundary(), which puts
 * the cursor past chunk boundaries so a move or deletion reaches a real character. When
 * mayReshape() says the edit could join, empty or overfill blocks, the key then runs inside
 * editInOneStep(), which tidies the chunks around the cursor in the same undo step. Tab, Enter,
 * pastes and drops go through insertAsTyped() and LineChunks::Insert, with the file's first line
 * break. After the text edit paints, a mark is drawn after each visible chunk that the next block
 * continues.
 */
#include "core/widgets/private/service_config_text_edit.h"

#include "core/widgets/private/line_chunks.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace {

using LineChunks::ContinuesLine;

// The mark at the end of a chunk that the line goes on in the next.
const QString kContinuationMark = QStringLiteral("\u21aa");

// Shift is tolerated; Control+Backspace is left to DeleteStartOfWord instead.
bool IsBackspace(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier);
}

// Platform key bindings are matched, not fixed keys, so Alt or Control word moves count as well.
bool MovesBackward(const QKeyEvent *event)
{
    return event->matches(QKeySequence::MoveToPreviousChar) || event->matches(QKeySequence::MoveToPreviousWord);
}

bool SelectsBackward(const QKeyEvent *event)
{
    return event->matches(QKeySequence::SelectPreviousChar) || event->matches(QKeySequence::SelectPreviousWord);
}

bool MovesForward(const QKeyEvent *event)
{
    return event->matches(QKeySequence::MoveToNextChar) || event->matches(QKeySequence::MoveToNextWord);
}

bool SelectsForward(const QKeyEvent *event)
{
    return event->matches(QKeySequence::SelectNextChar) || event->matches(QKeySequence::SelectNextWord);
}

// Deletions that may reach past the character next to the cursor.
bool DeletesMore(const QKeyEvent *event)
{
    // Cut is included because it removes the whole selection, which may span chunks.
    return event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteEndOfWord)
           || event->matches(QKeySequence::DeleteEndOfLine) || event->matches(QKeySequence::DeleteCompleteLine)
           || event->matches(QKeySequence::Cut);
}

// How many characters the key types, as the text edit decides it.
qsizetype TypedLength(const QKeyEvent *event)
{
    // Enter gives "\r", which is not printable, so it counts 0; a key typing "ab" counts 2.
    const QString text = event->text();
    return !text.isEmpty() && (text.at(0).isPrint() || text.at(0) == u'\t') ? text.size() : 0;
}

} // namespace

ServiceConfigTextEdit::ServiceConfigTextEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
}

QString ServiceConfigTextEdit::fileText() const
{
    return LineChunks::Text(document());
}

qsizetype ServiceConfigTextEdit::fileTextLength() const
{
    return LineChunks::TextLength(document());
}

void ServiceConfigTextEdit::setFileText(const QString &text)
{
    // The line break is read from the given text, before the document holds it in chunks.
    m_lineBreak = LineChunks::FirstLineBreak(text);
    LineChunks::SetText(document(), text);
    moveCursor(QTextCursor::Start);
}

QString ServiceConfigTextEdit::selectedFileText() const
{
    return LineChunks::SelectedText(textCursor());
}

void ServiceConfigTextEdit::keyPressEvent(QKeyEvent *event)
{
    // In read-only mode every key goes straight to the text edit, with no chunk handling.
    if (isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // Shift+Tab arrives as Key_Backtab, so only Tab with or without Shift-less modifiers other
    // than Control is caught.
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ControlModifier)) {
        // Four spaces by default, from m_spacesPerTab.
        insertAsTyped(QString(m_spacesPerTab, QLatin1Char(' ')));
        event->accept();
        return;
    }
    // Shift+Enter too: the text edit would put a U+2028 into the line.
    if (event->matches(QKeySequence::InsertParagraphSeparator) || event->matches(QKeySequence::InsertLineSeparator)) {
        insertAsTyped(QStringLiteral("\n"));
        event->accept();
        return;
    }
    // This must run before the edit, so the text edit's own move or delete acts on the character
    // past the boundary.
    stepOverChunkBoundary(event);
    // Typing and deleting a character inside a block stay single steps that the undo history
    // merges, as in any text edit.
    if (mayReshape(event))
        editInOneStep([&] { QPlainTextEdit::keyPressEvent(event); });
    else
        QPlainTextEdit::keyPressEvent(event);
}

void ServiceConfigTextEdit::stepOverChunkBoundary(const QKeyEvent *event)
{
    const bool selects = SelectsBackward(event) || SelectsForward(event);
    const bool backward = MovesBackward(event) || SelectsBackward(event) || IsBackspace(event)
                          || event->matches(QKeySequence::DeleteStartOfWord);
    const bool forward = MovesForward(event) || SelectsForward(event) || event->matches(QKeySequence::Delete)
                         || event->matches(QKeySequence::DeleteEndOfWord);
    QTextCursor cursor = textCursor();
    // A selection is moved out of or deleted whole, wherever it ends.
    if ((!backward && !forward) || (cursor.hasSelection() && !selects))
        return;
    // Selection keys keep the anchor, so the selection grows across the boundary instead of
    // collapsing.
    const QTextCursor::MoveMode mode = selects ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    bool moved = false;
    // Stepping back one position from a chunk's start lands at the end of the chunk before; the
    // loop goes on only if that chunk is empty too.
    while (backward && cursor.atBlockStart() && ContinuesLine(cursor.block())) {
        cursor.setPosition(cursor.position() - 1, mode);
        moved = true;
    }
    while (forward && cursor.atBlockEnd() && ContinuesLine(cursor.block().next())) {
        cursor.setPosition(cursor.position() + 1, mode);
        moved = true;
    }
    if (moved)
        setTextCursor(cursor);
}

bool ServiceConfigTextEdit::mayReshape(const QKeyEvent *event) const
{
    const qsizetype typed = TypedLength(event);
    const bool backspace = IsBackspace(event);
    const bool del = event->matches(QKeySequence::Delete);
    const bool deletesMore = DeletesMore(event);
    // Keys that neither type nor delete cannot change block shapes.
    if (typed == 0 && !backspace && !del && !deletesMore)
        return false;
    const QTextCursor cursor = textCursor();
    // Replacing a selection or a multi-character deletion can join any of the blocks it touches.
    if (cursor.hasSelection() || deletesMore)
        return true;
    const QTextBlock block = cursor.block();
    // length() counts the block separator, so a length of 2 or less means at most one character,
    // whose deletion would empty the chunk.
    const bool lastOfAChunk = block.length() <= 2 && (ContinuesLine(block) || ContinuesLine(block.next()));
    if (backspace)
        return cursor.atBlockStart() || lastOfAChunk;
    if (del)
        return cursor.atBlockEnd() || lastOfAChunk;
    // For example, a block one character short of LongestBlock that receives a two-character key
    // text goes over the limit.
    return block.length() - 1 + typed > LineChunks::LongestBlock;
}

void ServiceConfigTextEdit::editInOneStep(const std::function<void()> &edit)
{
    // A separate cursor opens the edit block, so the key's edit and Tidy() undo as one step.
    QTextCursor step(document());
    step.beginEditBlock();
    edit();
    const QTextCursor cursor = textCursor();
    // Tidy() is given the cursor's range after the edit, which is where blocks may have been
    // reshaped.
    LineChunks::Tidy(document(), cursor.selectionStart(), cursor.selectionEnd());
    step.endEditBlock();
    ensureCursorVisible();
}

void ServiceConfigTextEdit::insertAsTyped(const QString &text)
{
    QTextCursor cursor = textCursor();
    // Insert() moves the local cursor past the text; it is written back so the view follows.
    LineChunks::Insert(cursor, text, m_lineBreak);
    setTextCursor(cursor);
    ensureCursorVisible();
}

QMimeData *ServiceConfigTextEdit::createMimeDataFromSelection() const
{
    auto *mime = new QMimeData;
    // The file's text is used, so the clipboard gets no line breaks at chunk boundaries.
    mime->setText(selectedFileText());
    return mime;
}

bool ServiceConfigTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    // Any text is accepted; other formats in the same data are ignored.
    return source->hasText();
}

void ServiceConfigTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (source->hasText())
        insertAsTyped(source->text());
}

void ServiceConfigTextEdit::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    // The marks are drawn after the base paint, on top of the text.
    paintContinuationMarks(event->rect());
}

void ServiceConfigTextEdit::paintContinuationMarks(const QRect &area)
{
    const qreal markWidth = fontMetrics().horizontalAdvance(kContinuationMark);
    QPainter painter(viewport());
    // The placeholder colour sets the mark apart from the configuration's own characters.
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // The loop starts at the first visible block and stops once a block's top passes below the
    // repainted area.
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
        if (box.top() > area.bottom())
            break;
        const QTextLayout *lines = block.layout();
        // Blocks with no layout or no laid-out lines are skipped, since there is no position to
        // place a mark.
        if (!ContinuesLine(block.next()) || !lines || lines->lineCount() == 0)
            continue;
        // For a wrapped chunk, the mark follows its last visual line.
        const QTextLine last = lines->lineAt(lines->lineCount() - 1);
        // After the chunk's last character, or over the margin when the line is full.
        const qreal x = std::min(box.left() + last.naturalTextRect().right() + 2, viewport()->width() - markWidth);
        painter.drawText(QRectF(x, box.top() + last.y(), markWidth, last.height()), Qt::AlignCenter,
                         kContinuationMark);
    }
}
