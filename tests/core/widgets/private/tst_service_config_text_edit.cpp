// The service configuration's editor on a line too long to be one block: the
// keys, copy, cut, paste, drop and undo work across its chunks as in a plain
// editor of the file's text, and the text it gives back is the file's.

#include "core/widgets/private/line_chunks.h"
#include "core/widgets/private/service_config_text_edit.h"
#include "tests/support/line_chunks_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>

#include <memory>

using namespace LineChunks;

namespace {

// Blocks: 0 "a: 1", 1-3 the chunks of line b (2,048, 2,048 and 3,000 characters), 4 "c: 3",
// 5 "". CR LF line ends.
QString ThreeChunks()
{
    return QStringLiteral("a: 1\r\nb: ") + HexLine(2 * ChunkLength + 3000 - 3) + QStringLiteral("\r\nc: 3\r\n");
}

// Lets a test ask what a drag would carry.
class Editor : public ServiceConfigTextEdit
{
public:
    using ServiceConfigTextEdit::createMimeDataFromSelection;
};

void PlaceCursor(ServiceConfigTextEdit &editor, int position)
{
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(position);
    editor.setTextCursor(cursor);
}

// How many characters of the file come before the cursor.
qsizetype CursorOffset(const ServiceConfigTextEdit &editor)
{
    return FileOffset(editor.document(), editor.textCursor().position());
}

void Select(ServiceConfigTextEdit &editor, int from, int to)
{
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

struct Key
{
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

} // namespace

Q_DECLARE_METATYPE(Key)

class TestServiceConfigTextEdit : public QObject
{
    Q_OBJECT

private slots:
    void keysAcrossChunks_data();
    void keysAcrossChunks();
    void undoRedoStepByStep();
    void copyCutPaste();
    void dragAndDrop();
    void nothingIsTypedWhileReadOnly();
};

void TestServiceConfigTextEdit::keysAcrossChunks_data()
{
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QList<Key>>("keys");
    // What the keys do to the file's text: move the cursor that many characters, then remove
    // characters before and after it and insert text there.
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("removedBefore");
    QTest::addColumn<int>("removedAfter");
    QTest::addColumn<QString>("inserted");

    const Key backspace{Qt::Key_Backspace, {}};
    const Key del{Qt::Key_Delete, {}};
    const Key enter{Qt::Key_Return, {}};
    const Key x{Qt::Key_X, {}};
    QTest::newRow("backspace at a chunk's start") << 2 << 0 << QList<Key>{backspace} << 0 << 1 << 0 << "";
    QTest::newRow("backspace at a chunk's end") << 1 << -1 << QList<Key>{backspace} << 0 << 1 << 0 << "";
    QTest::newRow("delete at a chunk's end") << 1 << -1 << QList<Key>{del} << 0 << 0 << 1 << "";
    QTest::newRow("delete at a chunk's start") << 2 << 0 << QList<Key>{del} << 0 << 0 << 1 << "";
    QTest::newRow("backspace at the next line's start") << 4 << 0 << QList<Key>{backspace} << 0 << 2 << 0 << "";
    QTest::newRow("delete at the line's end") << 3 << -1 << QList<Key>{del} << 0 << 0 << 2 << "";
    QTest::newRow("backspace at the line's start") << 1 << 0 << QList<Key>{backspace} << 0 << 2 << 0 << "";
    QTest::newRow("enter at a chunk's end") << 1 << -1 << QList<Key>{enter} << 0 << 0 << 0 << "\r\n";
    QTest::newRow("enter at a chunk's start") << 2 << 0 << QList<Key>{enter} << 0 << 0 << 0 << "\r\n";
    QTest::newRow("enter inside a chunk") << 2 << 7 << QList<Key>{enter} << 0 << 0 << 0 << "\r\n";
    QTest::newRow("shift+enter inside a chunk") << 2 << 7 << QList<Key>{{Qt::Key_Return, Qt::ShiftModifier}} << 0 << 0
                                                << 0 << "\r\n";
    QTest::newRow("typed at a chunk's end") << 1 << -1 << QList<Key>{x} << 0 << 0 << 0 << "x";
    QTest::newRow("typed at a chunk's start") << 2 << 0 << QList<Key>{x} << 0 << 0 << 0 << "x";
    QTest::newRow("tab at a chunk's start") << 2 << 0 << QList<Key>{{Qt::Key_Tab, {}}} << 0 << 0 << 0 << "    ";
    // One press moves one character, across the boundary as anywhere else.
    QTest::newRow("left from a chunk's start") << 2 << 0 << QList<Key>{{Qt::Key_Left, {}}, backspace} << -1 << 1 << 0 << "";
    QTest::newRow("right from a chunk's end") << 1 << -1 << QList<Key>{{Qt::Key_Right, {}}, del} << 1 << 0 << 1 << "";
    QTest::newRow("shift+left from a chunk's start")
        << 2 << 0 << QList<Key>{{Qt::Key_Left, Qt::ShiftModifier}, backspace} << 0 << 1 << 0 << "";
    QTest::newRow("shift+right over a boundary")
        << 1 << -2 << QList<Key>{{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}, x} << 0 << 0
        << 2 << "x";
}

void TestServiceConfigTextEdit::keysAcrossChunks()
{
    QFETCH(int, block);
    QFETCH(int, offset);
    QFETCH(QList<Key>, keys);
    QFETCH(int, moved);
    QFETCH(int, removedBefore);
    QFETCH(int, removedAfter);
    QFETCH(QString, inserted);
    ServiceConfigTextEdit editor;
    const QString text = ThreeChunks();
    editor.setFileText(text);
    QCOMPARE(editor.document()->blockCount(), 6);
    // -2: one character before the block's end.
    PlaceCursor(editor, offset == -2 ? BlockPosition(editor.document(), block, -1) - 1 : BlockPosition(editor.document(), block, offset));
    const qsizetype at = CursorOffset(editor) + moved;
    QString expected = text;
    expected.remove(at - removedBefore, removedBefore + removedAfter).insert(at - removedBefore, inserted);

    for (const Key &key : keys)
        QTest::keyClick(&editor, key.key, key.modifiers);
    QCOMPARE(editor.fileText(), expected);
    QCOMPARE(editor.fileTextLength(), expected.size());
    QCOMPARE(CursorOffset(editor), at - removedBefore + inserted.size());
    QCOMPARE(Misshapen(editor.document()), QString());
    editor.undo();
    QCOMPARE(editor.fileText(), text);
    editor.redo();
    QCOMPARE(editor.fileText(), expected);
}

// Every step of the undo history changes the text, back and forth: the chunks
// cut or joined by an edit go with the edit's own step.
void TestServiceConfigTextEdit::undoRedoStepByStep()
{
    ServiceConfigTextEdit editor;
    editor.setFileText(QStringLiteral("a: 1\r\nb: ") + HexLine(2 * ChunkLength + 3000 - 3) + QStringLiteral("\r\nc: ")
                       + HexLine(3000, 2) + QStringLiteral("\r\n"));
    QStringList states{editor.fileText()};
    const auto done = [&] {
        QCOMPARE(Misshapen(editor.document()), QString());
        states.append(editor.fileText());
    };
    const auto lineC = [&] { return editor.document()->blockCount() - 2; };

    // A chunk filled to the limit by a paste, then a key elsewhere in it makes it too long.
    PlaceCursor(editor, BlockPosition(editor.document(), 3, 9));
    QGuiApplication::clipboard()->setText(HexLine(LongestBlock - 3000, 3));
    editor.paste();
    done();
    const int blocks = editor.document()->blockCount();
    PlaceCursor(editor, BlockPosition(editor.document(), 3, 3));
    QTest::keyClick(&editor, Qt::Key_Z);
    QCOMPARE(editor.document()->blockCount(), blocks + 1);
    done();
    // Two long lines joined by deleting the line break between them.
    PlaceCursor(editor, BlockPosition(editor.document(), lineC(), 0));
    QTest::keyClick(&editor, Qt::Key_Backspace);
    done();
    // Enter at a chunk's end, and a selection over chunks typed over.
    PlaceCursor(editor, BlockPosition(editor.document(), 1, -1));
    QTest::keyClick(&editor, Qt::Key_Return);
    done();
    Select(editor, BlockPosition(editor.document(), 1, 2), BlockPosition(editor.document(), 4, 3));
    QTest::keyClick(&editor, Qt::Key_W);
    done();

    for (qsizetype i = states.size() - 2; i >= 0; --i) {
        QVERIFY(editor.document()->isUndoAvailable());
        editor.undo();
        QCOMPARE(editor.fileText(), states.at(i));
        QCOMPARE(Misshapen(editor.document()), QString());
    }
    QVERIFY(!editor.document()->isUndoAvailable());
    for (qsizetype i = 1; i < states.size(); ++i) {
        editor.redo();
        QCOMPARE(editor.fileText(), states.at(i));
    }
    QVERIFY(!editor.document()->isRedoAvailable());
}

void TestServiceConfigTextEdit::copyCutPaste()
{
    Editor editor;
    const QString text = ThreeChunks();
    editor.setFileText(text);
    // From inside the first line over the three chunks into the last line.
    Select(editor, BlockPosition(editor.document(), 0, 2), BlockPosition(editor.document(), 4, 1));
    const QString selected = text.mid(2, text.size() - 2 - 5);
    QCOMPARE(editor.selectedFileText(), selected);
    editor.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), selected);
    // What a drag carries is the same text.
    const std::unique_ptr<QMimeData> dragged(editor.createMimeDataFromSelection());
    QCOMPARE(dragged->text(), selected);

    Select(editor, BlockPosition(editor.document(), 1, 5), BlockPosition(editor.document(), 3, 5));
    const qsizetype from = 6 + 5;
    const qsizetype length = 2 * ChunkLength;
    QTest::keyClick(&editor, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), text.mid(from, length));
    QString expected = text;
    expected.remove(from, length);
    QCOMPARE(editor.fileText(), expected);

    // Pasted back where it was: the file again.
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(editor.fileText(), text);
    QCOMPARE(Misshapen(editor.document()), QString());

    // A line of 1 MiB with a line break of another kind pasted into the middle of a chunk.
    const QString blob = HexLine(1 << 20, 4);
    QGuiApplication::clipboard()->setText(blob + QStringLiteral("\nd: 4"));
    PlaceCursor(editor, BlockPosition(editor.document(), 2, 100));
    const qsizetype at = CursorOffset(editor);
    editor.paste();
    expected = text;
    expected.insert(at, blob + QStringLiteral("\r\nd: 4"));
    QCOMPARE(editor.fileText(), expected);
    QCOMPARE(Misshapen(editor.document()), QString());
    editor.undo();
    QCOMPARE(editor.fileText(), text);
}

void TestServiceConfigTextEdit::dragAndDrop()
{
    ServiceConfigTextEdit editor;
    editor.resize(600, 400);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const QString text = ThreeChunks();
    editor.setFileText(text);
    // Somewhere in the first chunk of the long line.
    QTextCursor target(editor.document());
    target.setPosition(BlockPosition(editor.document(), 1, 20));
    const QPoint spot = editor.cursorRect(target).center();
    PlaceCursor(editor, editor.cursorForPosition(spot).position());
    const qsizetype at = CursorOffset(editor);
    QVERIFY(at > 6 && at < 6 + ChunkLength);

    QMimeData mime;
    mime.setText(HexLine(3 * ChunkLength, 5) + QStringLiteral("\nz"));
    QDragEnterEvent enter(spot, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(editor.viewport(), &enter);
    QDropEvent drop(spot, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(editor.viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QString expected = text;
    expected.insert(at, HexLine(3 * ChunkLength, 5) + QStringLiteral("\r\nz"));
    QCOMPARE(editor.fileText(), expected);
    QCOMPARE(Misshapen(editor.document()), QString());
    editor.undo();
    QCOMPARE(editor.fileText(), text);
}

// A syntax check reads the text while the editor is read-only: no key may change it.
void TestServiceConfigTextEdit::nothingIsTypedWhileReadOnly()
{
    ServiceConfigTextEdit editor;
    const QString text = ThreeChunks();
    editor.setFileText(text);
    editor.setReadOnly(true);
    PlaceCursor(editor, BlockPosition(editor.document(), 2, 0));
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_X})
        QTest::keyClick(&editor, key);
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(editor.fileText(), text);
}

QTEST_MAIN(TestServiceConfigTextEdit)
#include "tst_service_config_text_edit.moc"
