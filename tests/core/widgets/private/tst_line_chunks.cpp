// How a document holds a file's text in blocks of bounded length: the text
// read back is the file's, whatever the lines and their ends, through
// removals across chunks and their undo, insertions and tidying.

#include "core/widgets/private/line_chunks.h"
#include "tests/support/line_chunks_parts.h"

#include <QGuiApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace LineChunks;


// Each slot loads a text with SetText and reads it back with Text and TextLength; Misshapen is
// expected to return an empty string after every load and edit.
class TestLineChunks : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void selectedText();
    void removalKeepsTheText_data();
    void removalKeepsTheText();
    void insertTakesTheFilesLineBreak();
    void tidy();
};

// Each row pairs a text with the number of blocks the document must hold after loading it.
void TestLineChunks::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("blocks");

    const QString emoji = QStringLiteral("\U0001F600");
    QTest::newRow("empty") << QString() << 1;
    // Two line feeds make three blocks, the last one empty after the final break.
    QTest::newRow("lines") << QStringLiteral("a: 1\nb: 2\n") << 3;
    // Eight breaks (CR LF, CR, U+2029, U+FDD0, U+FDD1, LF, CR LF, CR) give nine blocks, each CR LF
    // counting as one break.
    QTest::newRow("every kind of line end") << QStringLiteral("a\r\nb\rc\u2029d\ufdd0e\ufdd1f\n\r\n\r") << 9;
    // None of these characters is a break, so the text stays one block, yet Text must give each
    // one back as it stands.
    QTest::newRow("characters a plain text changes") << QStringLiteral("a\u00a0b\u2028c\td\u00ad") << 1;
    QTest::newRow("a line as long as a block may be") << HexLine(LongestBlock) << 1;
    // One character past LongestBlock forces a second block.
    QTest::newRow("one longer") << HexLine(LongestBlock + 1) << 2;
    // The CR LF pairs around the hex value must come back unchanged after the value is cut into
    // chunks.
    QTest::newRow("1 MiB value in a file with CR LF")
        << QStringLiteral("globals:\r\n  BLOB: \"") + HexLine(1 << 20) + QStringLiteral("\"\r\nnext: 1\r\n") << 515;
    // A single line of 262144 repeats of five characters, 1310720 in all after the prefix, with no
    // line break anywhere.
    QTest::newRow("1 MiB of words") << QStringLiteral("w: ") + QStringLiteral("word ").repeated(1 << 18) << 640;
    // An odd start puts a pair across ChunkLength.
    QTest::newRow("surrogate pairs at the cuts") << QStringLiteral("x") + emoji.repeated(3000) << 2;
}

void TestLineChunks::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(int, blocks);
    QTextDocument document;
    // Undo is switched on only to prove, in the last check, that loading records no undo step.
    document.setUndoRedoEnabled(true);
    SetText(&document, text);
    // Text and TextLength must both agree with the file, one in content and one in length.
    QCOMPARE(Text(&document), text);
    QCOMPARE(TextLength(&document), text.size());
    QCOMPARE(Misshapen(&document), QString());
    QCOMPARE(document.blockCount(), blocks);
    QVERIFY(!document.isUndoAvailable());
}

void TestLineChunks::selectedText()
{
    QTextDocument document;
    // With its "b: " prefix line b is 2 * ChunkLength + 3000 characters, cut into chunks of
    // ChunkLength, ChunkLength and 3000 in blocks 1 to 3, between "a: 1" in block 0 and "c: 3" in
    // block 4.
    const QString text = QStringLiteral("a: 1\r\nb: ") + HexLine(2 * ChunkLength + 3000 - 3) + QStringLiteral("\r\nc: 3");
    SetText(&document, text);
    QCOMPARE(document.blockCount(), 5);
    QTextCursor cursor(&document);
    // BlockPosition takes a block number and an offset in it; -1, used below, is the block's end.
    cursor.setPosition(BlockPosition(&document, 0, 2));
    cursor.setPosition(BlockPosition(&document, 4, 1), QTextCursor::KeepAnchor);
    // From offset 2 of block 0 to offset 1 of block 4 the selection leaves out the first two and
    // last three characters of the file, and its CR LF breaks come back as in the file.
    QCOMPARE(SelectedText(cursor), text.mid(2, text.size() - 3 - 2));
    // From a chunk's end to the next one's start: nothing of the file.
    cursor.setPosition(BlockPosition(&document, 1, -1));
    cursor.setPosition(BlockPosition(&document, 2, 0), QTextCursor::KeepAnchor);
    QCOMPARE(SelectedText(cursor), QString());
    // Both sides of a chunk boundary map to one file offset.
    QCOMPARE(FileOffset(&document, BlockPosition(&document, 2, 0)), FileOffset(&document, BlockPosition(&document, 1, -1)));
}

void TestLineChunks::removalKeepsTheText_data()
{
    QTest::addColumn<int>("fromBlock");
    QTest::addColumn<int>("fromOffset");
    QTest::addColumn<int>("toBlock");
    QTest::addColumn<int>("toOffset");

    // Blocks: 0 "a: 1", 1-3 the chunks of line b, 4 "c: 3". Removals that start at a block's
    // start leave the paragraph format of the block they end in; the marks must not follow it.
    QTest::newRow("a chunk's start to the next line") << 2 << 0 << 4 << 1;
    QTest::newRow("a line's start to inside a chunk") << 1 << 0 << 2 << 5;
    QTest::newRow("a line's start to a chunk's start") << 1 << 0 << 3 << 0;
    QTest::newRow("a chunk's start to the next chunk's start") << 2 << 0 << 3 << 0;
    QTest::newRow("a chunk's end to the next line's start") << 1 << -1 << 4 << 0;
    QTest::newRow("inside a line to inside a chunk") << 0 << 2 << 3 << 7;
    QTest::newRow("a whole chunk") << 2 << 0 << 2 << -1;
    QTest::newRow("a line break alone") << 3 << -1 << 4 << 0;
    QTest::newRow("a chunk boundary alone") << 1 << -1 << 2 << 0;
}

void TestLineChunks::removalKeepsTheText()
{
    QFETCH(int, fromBlock);
    QFETCH(int, fromOffset);
    QFETCH(int, toBlock);
    QFETCH(int, toOffset);
    QTextDocument document;
    // The layout matches selectedText, except that a lone CR ends line b: blocks 1 to 3 are its
    // chunks and block 4 is "c: 3".
    const QString text = QStringLiteral("a: 1\r\nb: ") + HexLine(2 * ChunkLength + 3000 - 3) + QStringLiteral("\rc: 3");
    SetText(&document, text);
    const int from = BlockPosition(&document, fromBlock, fromOffset);
    const int to = BlockPosition(&document, toBlock, toOffset);
    QString expected = text;
    // The expected text is cut by file offsets, so a chunk boundary inside the removal costs no
    // character while the CR break costs one.
    expected.remove(FileOffset(&document, from), FileOffset(&document, to) - FileOffset(&document, from));

    QTextCursor cursor(&document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    QCOMPARE(Text(&document), expected);
    QCOMPARE(TextLength(&document), expected.size());
    // Undo and redo must each bring back their text exactly.
    document.undo();
    QCOMPARE(Text(&document), text);
    document.redo();
    QCOMPARE(Text(&document), expected);
}

void TestLineChunks::insertTakesTheFilesLineBreak()
{
    QTextDocument document;
    const QString text = QStringLiteral("a: \"\"\r\nb: 2\r\n");
    SetText(&document, text);
    QTextCursor cursor(&document);
    // Position 4 lies between the two quotes of the empty value, so the insertion goes inside
    // them.
    cursor.setPosition(4);
    const QString blob = HexLine(1 << 20);
    // The inserted text mixes LF, CR LF and a lone CR; the third argument makes every one of them
    // CR LF, and the 1 MiB blob ahead of them is chunked on the way in.
    Insert(cursor, blob + QStringLiteral("\nz\r\ny\rx"), QStringLiteral("\r\n"));
    QCOMPARE(Text(&document), QStringLiteral("a: \"") + blob + QStringLiteral("\r\nz\r\ny\r\nx\"\r\nb: 2\r\n"));
    QCOMPARE(Misshapen(&document), QString());
    // The cursor ends right after the inserted x, which starts the block before "b: 2" and the
    // final empty block.
    QCOMPARE(cursor.position(), document.findBlockByNumber(document.blockCount() - 3).position() + 1);
    document.undo(); // one step
    QCOMPARE(Text(&document), text);
}

void TestLineChunks::tidy()
{
    QTextDocument document;
    // Line b is 2 * ChunkLength + 3000 characters again, so blocks 0 to 2 are its chunks and block
    // 3 is "c".
    const QString text = QStringLiteral("b: ") + HexLine(2 * ChunkLength + 3000 - 3) + QStringLiteral("\nc");
    SetText(&document, text);
    // A freshly loaded document needs no tidying: Tidy returns false and records no undo step.
    QVERIFY(!Tidy(&document, 0, document.characterCount() - 1));
    QVERIFY(!document.isUndoAvailable());

    // A chunk emptied, then a chunk grown past the limit: tidied within the edit's step.
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // Block 1 is the middle chunk, file offsets ChunkLength to 2 * ChunkLength; removing its text
    // leaves an empty block.
    cursor.setPosition(BlockPosition(&document, 1, 0));
    cursor.setPosition(BlockPosition(&document, 1, -1), QTextCursor::KeepAnchor);
    const QString chunk = cursor.selectedText();
    cursor.removeSelectedText();
    cursor.setPosition(BlockPosition(&document, 0, 5));
    // Two chunks plus one character push block 0 well past ChunkLength.
    cursor.insertText(chunk + chunk + QStringLiteral("x"));
    // Tidy returns true when it had blocks to reshape, and inside the edit block its changes join
    // the same undo step.
    QVERIFY(Tidy(&document, 0, document.characterCount() - 1));
    cursor.endEditBlock();
    QString expected = text;
    // The insertion point 5 lies before the removed range at ChunkLength, so doing the removal
    // first leaves that offset correct.
    expected.remove(ChunkLength, ChunkLength).insert(5, chunk + chunk + QStringLiteral("x"));
    QCOMPARE(Text(&document), expected);
    QCOMPARE(Misshapen(&document), QString());
    // One undo reverts the edits and the tidying together.
    document.undo();
    QCOMPARE(Text(&document), text);
    QCOMPARE(Misshapen(&document), QString());
}

QTEST_MAIN(TestLineChunks)
#include "tst_line_chunks.moc"
