#pragma once

#include <QString>
#include <QStringView>
#include <QTextFormat>

class QTextBlock;
class QTextCursor;
class QTextDocument;

// How a text edit's document holds a file's text so that no paragraph it has to lay out is long.
//
// Qt lays a paragraph out whole, and a line without a break opportunity in time that grows
// with the square of its length: one line of a mebibyte of hex digits held the GUI thread
// for over a minute. So each line of the file is one block or more: a line longer than
// LongestBlock characters is held in chunks of at most ChunkLength, each chunk after the
// first starting a block of its own.
//
// What the separator before a block stands for is kept in that separator's character format
// (QTextBlock::charFormat): nothing of the file (ContinuesLineProperty), or a line break, "\n"
// unless LineBreakProperty names another ("\r\n", "\r", U+2029). The character format goes
// wherever the separator goes: removed with it, put back with it by an undo. So a removal,
// a cut or an undo across chunks keeps the text right whatever Qt does with the blocks'
// paragraph formats, and the text read back (Text()) is the file's, byte for byte.
//
// Whatever puts a line break or a long text into such a document goes through Insert(); Qt's
// own insertion would give a new line the marks of the separator before the cursor.
namespace LineChunks {

inline constexpr int ChunkLength = 2048;
inline constexpr int LongestBlock = 2 * ChunkLength;
inline constexpr int ContinuesLineProperty = QTextFormat::UserProperty + 0x5150;
inline constexpr int LineBreakProperty = QTextFormat::UserProperty + 0x5151;

// Whether the separator before this block is no character of the file.
bool ContinuesLine(const QTextBlock &block);
// The first line break of a text, "\n" when it has none: what a new line gets.
QString FirstLineBreak(QStringView text);

// Replaces the document's content by the text, in one edit, its undo history cleared.
void SetText(QTextDocument *document, QStringView text);
// The file's text: the chunks of each line joined, each line break as it was read.
QString Text(const QTextDocument *document);
// The same for the cursor's selection.
QString SelectedText(const QTextCursor &cursor);
// The length of Text(), counted without making it.
qsizetype TextLength(const QTextDocument *document);

// Puts the text in at the cursor in place of its selection, as one step of the undo history:
// each of its line breaks becomes lineBreak, a long line becomes chunks.
void Insert(QTextCursor &cursor, QStringView text, const QString &lineBreak);

// Holds every block from the one before `from` to the one after `to` to the rules above:
// a block longer than LongestBlock is cut into chunks, an empty chunk joins its neighbour.
// Changes nothing (and starts no step of the undo history) when they already hold; returns
// whether it changed something. The caller groups its changes with its own edit.
bool Tidy(QTextDocument *document, int from, int to);

} // namespace LineChunks
