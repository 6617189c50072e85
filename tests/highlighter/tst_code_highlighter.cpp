/*
 * Tests CodeHighlighter, which colours the code lines of fenced blocks in a QTextDocument read
 * from Markdown. Page loads Markdown into a text browser whose document already has a highlighter,
 * so lines are coloured as the text is read in. CutCode splits lines into continuation blocks
 * first and only then attaches a highlighter and calls rehighlight. Each code line is read back as
 * a one-letter-per-character mask of its layout's format ranges plus its userState, and the slots
 * compare these against expected rows for fence names, comment states, token colours, CSS
 * swatches, long lines, incremental edits, split lines, undo steps and ownership.
 */
#include "highlighter/code_highlighter.h"

#include <QPlainTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

using namespace CodeHighlight;

namespace {

// Puts code between triple-backtick fences with the fence name as the info string and a newline
// before the closing fence, so every line of code becomes one block carrying BlockCodeLanguage;
// fenced("cpp", "x") gives "```cpp\nx\n```\n".
QString fenced(const QString &fence, const QString &code)
{
    return QStringLiteral("```") + fence + u'\n' + code + QStringLiteral("\n```\n");
}

// One letter per character: '.' plain, K keyword, S string, C comment, T type, O other,
// N number, B built-in, L underlined built-in, U underlined string, W colour swatch.
QChar letterOf(const QTextCharFormat &format)
{
    // Background is checked first so that a swatch range reads as W whatever foreground the swatch
    // also sets.
    if (format.hasProperty(QTextFormat::BackgroundBrush))
        return u'W';
    // A range without a foreground sets nothing this mask tracks, so its characters stay plain.
    if (!format.hasProperty(QTextFormat::ForegroundBrush))
        return u'.';
    // Underline splits one colour into two letters: S and U share a colour, as do B and L.
    const bool underlined = format.underlineStyle() != QTextCharFormat::NoUnderline;
    const QString colour = format.foreground().color().name();
    if (colour == u"#f92672")
        return u'K';
    if (colour == u"#a39b4e")
        return underlined ? u'U' : u'S';
    if (colour == u"#75715e")
        return u'C';
    if (colour == u"#54aebf")
        return u'T';
    if (colour == u"#db8744")
        return u'O';
    if (colour == u"#ae81ff")
        return u'N';
    if (colour == u"#018a0f")
        return underlined ? u'L' : u'B';
    // Any colour missing from the table gives '?', so an unexpected colour shows up as a mask
    // mismatch instead of passing as plain.
    return u'?';
}

// Builds the mask of one block from the format ranges held in its layout, letting later ranges
// overwrite earlier ones where they overlap.
QString maskOf(const QTextBlock &block)
{
    // length() counts the block's separator, so length() - 1 is the number of characters in the
    // text; for "x=1" that is 4 - 1 = 3, giving "..." before any range is applied.
    QString mask(block.length() - 1, u'.');
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        // The bound on mask.size() drops any part of a range that runs past the text, so the mask
        // never grows beyond the line.
        for (int k = range.start; k < range.start + range.length && k < mask.size(); ++k)
            mask[k] = letterOf(range.format);
    }
    return mask;
}

// A Markdown page as the viewer shows it: a text browser with a highlighter on its document.
class Page
{
public:
    // The highlighter is attached before setMarkdown, so colouring happens while the text is read
    // in, which is the case the viewer meets. Its parent is the document, so Page never deletes it
    // except where a test replaces it.
    explicit Page(const QString &markdown)
    {
        highlighter = new CodeHighlighter(browser.document());
        browser.setMarkdown(markdown);
    }

    // Returns the browser's own document, the one the highlighter was attached to.
    QTextDocument *document() { return browser.document(); }

    // Code lines are the blocks the Markdown reader marked with BlockCodeLanguage; headings and
    // paragraphs are skipped, and blocks stay in document order so indices match line order across
    // every code block.
    QList<QTextBlock> codeLines()
    {
        QList<QTextBlock> lines;
        for (QTextBlock b = document()->firstBlock(); b.isValid(); b = b.next()) {
            if (b.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage))
                lines << b;
        }
        return lines;
    }

    // States of the code lines only, in the same order as codeLines, so a row's expected list
    // lines up index for index.
    QList<int> codeStates()
    {
        QList<int> states;
        for (const QTextBlock &b : codeLines())
            states << b.userState();
        return states;
    }

    // One mask per code line; tests join them with '\n' to compare against multi-line rows.
    QStringList codeMasks()
    {
        QStringList masks;
        for (const QTextBlock &b : codeLines())
            masks << maskOf(b);
        return masks;
    }

    // The browser owns the document, and the document owns the highlighter.
    QTextBrowser browser;
    CodeHighlighter *highlighter = nullptr;
};

// The code lines of a document read from Markdown, coloured once the text is in. A '|' in
// the code cuts its line there into blocks that go on with the line before them, as a view
// that shows a long line in pieces holds it.
struct CutCode
{
    // The '|' marks are removed before reading the Markdown, so the text matches what the whole
    // line would give, and the cuts are then made as block splits with no highlighter attached
    // yet.
    explicit CutCode(const QString &fence, const QString &code)
    {
        document.setMarkdown(fenced(fence, QString(code).remove(u'|')));
        // Before any cut, line i of the code corresponds to code block i, so blocks[i] is found by
        // index.
        const QStringList lines = code.split(u'\n');
        QList<QTextBlock> blocks;
        for (QTextBlock b = document.firstBlock(); b.isValid(); b = b.next()) {
            if (b.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage))
                blocks << b;
        }
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QStringList pieces = lines[i].split(u'|');
            // Starts at the end of the line's text in the document: the block's position plus the
            // line's length less the number of bars. For "ab|cd", 5 - 1 = 4 lands just after
            // "abcd".
            int at = blocks[i].position() + int(lines[i].size()) - int(pieces.size() - 1);
            // Cuts run from the last piece back to the first, so a split never moves the positions
            // still to be cut on that line. In "ab|cd", at goes from 4 to 4 - 2 = 2, and the block
            // is split between "ab" and "cd".
            for (qsizetype k = pieces.size() - 1; k > 0; --k) {
                at -= int(pieces[k].size());
                QTextCursor cursor(&document);
                cursor.setPosition(at);
                // The new block copies the line's format, so it keeps BlockCodeLanguage and still
                // counts as a code line; the continuation property then marks it as part of the
                // line before it.
                QTextBlockFormat piece = blocks[i].blockFormat();
                piece.setProperty(LineContinuationProperty, true);
                cursor.insertBlock(piece);
            }
        }
        (new CodeHighlighter(&document))->rehighlight();
    }

    // The colours and the end state of each line, its pieces joined.
    QStringList masks() const
    {
        // A continuation block's mask is appended to the previous entry so a cut line reads as one
        // line. The state is appended only after the line's last piece, which is the state the
        // next line starts from.
        QStringList masks;
        for (QTextBlock b = document.firstBlock(); b.isValid(); b = b.next()) {
            if (!b.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage))
                continue;
            if (ContinuesLine(b))
                masks.last() += maskOf(b);
            else
                masks << maskOf(b);
            if (!ContinuesLine(b.next()))
                masks.last() += QStringLiteral(" %1").arg(b.userState());
        }
        return masks;
    }

    // Owns the highlighter created in the constructor, and with it the highlighter's lifetime.
    QTextDocument document;
};

} // namespace

// Each _data slot supplies the rows for the slot of the same name that follows it.
class TestCodeHighlighter : public QObject
{
    Q_OBJECT

private slots:
    void fenceNames_data();
    void fenceNames();
    void blockStates_data();
    void blockStates();
    void codeLinesWrap();
    void layoutFollowsTheChangedLines_data();
    void layoutFollowsTheChangedLines();
    void tokenColours_data();
    void tokenColours();
    void cssColourSwatch_data();
    void cssColourSwatch();
    void longLines_data();
    void longLines();
    void passWorkGrowsLinearly_data();
    void passWorkGrowsLinearly();
    void rehighlightingOneLineMatchesFullPass();
    void editedLineMatchesFreshPass_data();
    void editedLineMatchesFreshPass();
    void repeatedLinesKeepTheirContext_data();
    void repeatedLinesKeepTheirContext();
    void linesInPiecesColourAsWhole_data();
    void linesInPiecesColourAsWhole();
    void rehighlightingAddsNoUndoStep();
    void documentOwnsHighlighter();
};

void TestCodeHighlighter::fenceNames_data()
{
    QTest::addColumn<QString>("fence");
    QTest::addColumn<int>("language");
    // Each fence name is paired with the language the first line's state must equal. With a single
    // plain line and no comment open, the state holds the language alone.
    const std::pair<const char *, int> names[] = {
        {"cpp", Cpp},       {"c++", Cpp},         {"cc", Cpp},        {"c", C},
        {"js", JavaScript}, {"javascript", JavaScript},               {"python", Python},
        {"py", Python},     {"bash", Bash},       {"sh", Bash},       {"php", Php},
        {"qml", Qml},       {"rust", Rust},       {"rs", Rust},       {"java", Java},
        {"csharp", CSharp}, {"cs", CSharp},       {"go", Go},         {"golang", Go},
        {"sql", Sql},       {"json", Json},       {"xml", Xml},       {"html", Xml},
        {"css", Css},       {"yaml", Yaml},       {"yml", Yaml},      {"ini", Ini},
        {"cmake", CMake},   {"make", Make},       {"makefile", Make}, {"assembly", Assembly},
        {"asm", Assembly},  {"lua", Lua},
        // Case does not matter; unknown names and a fence without a name give C.
        {"C++", Cpp},       {"HTML", Xml},        {"MakeFile", Make}, {"ts", C},
        {"", C},
    };
    // Rows are named by the fence in quotes, so the fence with no name appears as ''.
    for (const auto &[fence, language] : names)
        QTest::addRow("'%s'", fence) << QString::fromLatin1(fence) << language;
}

void TestCodeHighlighter::fenceNames()
{
    QFETCH(QString, fence);
    QFETCH(int, language);
    // "x" holds no comment or string, so nothing but the language can shape the state of this one
    // line.
    Page page(fenced(fence, QStringLiteral("x")));
    QCOMPARE(page.codeStates().value(0), language);
}

void TestCodeHighlighter::blockStates_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QList<int>>("states");

    // Within one block, the lines where a comment is open share one state value, and the line that
    // closes the comment goes back to the value a plain line of that language has.
    QTest::newRow("comment opens, stays open, closes")
        << fenced("cpp", "int a; /* open\nstill\nend */ int b;") << QList<int>{201, 201, 200};
    QTest::newRow("comment opened and closed on one line")
        << fenced("cpp", "/* a */ int b;\nint c;") << QList<int>{200, 200};
    QTest::newRow("'/*/' opens and closes") << fenced("c", "/*/ x\ny") << QList<int>{204, 204};
    QTest::newRow("empty line inside a comment") << fenced("cpp", "/* a\n\nb */")
                                                  << QList<int>{201, 201, 200};
    QTest::newRow("comment left open at the block's end")
        << fenced("go", "/* open") << QList<int>{221};
    QTest::newRow("paragraph between blocks: each reads its fence")
        << fenced("python", "x = 1") + "\nText\n\n" + fenced("cpp", "int y;")
        << QList<int>{212, 200};
    // With no paragraph between them, the two fences yield code lines that all carry the first
    // block's state.
    QTest::newRow("adjacent blocks: the second keeps the first's language")
        << fenced("python", "x = 1") + fenced("cpp", "int y;") << QList<int>{212, 212};
    QTest::newRow("no comments in languages with a comment character")
        << fenced("bash", "/* x\ny") << QList<int>{206, 206};
}

void TestCodeHighlighter::blockStates()
{
    QFETCH(QString, markdown);
    QFETCH(QList<int>, states);
    // Each row is checked twice: the code states against the row, then every other block against
    // -1, the userState of a block nothing has set.
    Page page(markdown);
    QCOMPARE(page.codeStates(), states);
    // Lines outside code blocks are never highlighted.
    for (QTextBlock b = page.document()->firstBlock(); b.isValid(); b = b.next()) {
        if (!b.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage))
            QCOMPARE(b.userState(), -1);
    }
}

void TestCodeHighlighter::codeLinesWrap()
{
    // The heading and blank line before the block check that only the two code lines are picked
    // out.
    Page page("# Title\n\n" + fenced("cpp", "int a;\nint b;"));
    const QList<QTextBlock> lines = page.codeLines();
    QCOMPARE(lines.size(), 2);
    for (const QTextBlock &line : lines) {
        // The property must be present and false: hasProperty tells a format written as wrapping
        // apart from one that never mentions it.
        QVERIFY(line.blockFormat().hasProperty(QTextFormat::BlockNonBreakableLines));
        QVERIFY(!line.blockFormat().nonBreakableLines());
    }
}

// Each row: a code block and the colours of its lines (see letterOf), lines joined by "\n".
namespace {

// Notes where each change the document reports to its layout starts.
class RecordingLayout : public QPlainTextDocumentLayout
{
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;
    // The from-position of each documentChanged call, kept in the order the layout received them.
    QList<int> starts;

protected:
    void documentChanged(int from, int oldLength, int length) override
    {
        starts.append(from);
        // Forwards to the base so the document is still laid out while the positions are recorded.
        QPlainTextDocumentLayout::documentChanged(from, oldLength, length);
    }
};

} // namespace

// Writing a code line's block format is an edit made while the document reports another
// one; the layout must still hear where each change is, never a change with no place that
// makes it lay out the whole document again.
void TestCodeHighlighter::layoutFollowsTheChangedLines_data()
{
    // true installs the layout before the Markdown is read in, so it hears every change made
    // during reading; false installs it afterwards, so only the changes reported from then on are
    // recorded.
    QTest::addColumn<bool>("layoutFirst");
    QTest::newRow("read in while laid out") << true;
    QTest::newRow("laid out once read in") << false;
}

void TestCodeHighlighter::layoutFollowsTheChangedLines()
{
    QFETCH(bool, layoutFirst);
    QTextDocument document;
    new CodeHighlighter(&document);
    auto *layout = new RecordingLayout(&document);
    if (layoutFirst)
        document.setDocumentLayout(layout);
    // Six code lines in all: four in the cpp block, one of them empty, and two in the py block,
    // with paragraphs around them.
    document.setMarkdown("Text\n\n" + fenced("cpp", "int a;\n\nint b; // x\n}") + "More\n\n"
                         + fenced("py", "x = 1\ny = 2"));
    if (!layoutFirst)
        document.setDocumentLayout(layout);
    QVERIFY(!layout->starts.isEmpty());
    // A negative start would be the placeless change the comment above describes.
    for (int start : std::as_const(layout->starts))
        QVERIFY2(start >= 0, qPrintable(QString::number(start)));
    // Every code line, the empty one included, must end up wrapping, and the count feeds the check
    // below.
    int codeLines = 0;
    for (QTextBlock b = document.firstBlock(); b.isValid(); b = b.next()) {
        if (b.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage)) {
            QVERIFY(!b.blockFormat().nonBreakableLines());
            ++codeLines;
        }
    }
    // Coloured all at once, the lines' formats are written in one edit, not one each.
    if (!layoutFirst)
        QVERIFY2(layout->starts.size() < codeLines, qPrintable(QString::number(layout->starts.size())));
}

void TestCodeHighlighter::tokenColours_data()
{
    QTest::addColumn<QString>("fence");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("mask");

    // A mask has exactly one letter per character of the line; rows that span two lines put '\n'
    // in both the line and the mask.
    const auto row = [](const char *name, const char *fence, const char *line, const char *mask) {
        QTest::newRow(name) << QString::fromLatin1(fence) << QString::fromLatin1(line)
                            << QString::fromLatin1(mask);
    };
    // Syntax pass.
    row("cpp: type, number, line comment", "cpp", "int x = 42; // hi", "TTT.....NN..CCCCC");
    row("cpp: directive takes its #", "cpp", "#include <vector>", "OOOOOOOO..BBBBBB.");
    row("c: directive without its #", "c", "#include <stdio.h>", ".OOOOOOO..........");
    row("cpp: #if is a keyword", "cpp", "#if X", ".KK..");
    row("cpp: others word at line start", "cpp", "define X", "........");
    row("c: others word at line start", "c", "define X", "OOOOOO..");
    row("cpp: literals and built-ins", "cpp", "std::size_t n = NULL;", "BBB..TTTTTT.....NNNN.");
    row("cpp: whole words only", "cpp", "x_int int8_t", "......TTTTTT");
    row("cpp: escapes in a string", "cpp", "p(\"a\\tb\");", "..SSNNSS..");
    row("cpp: octal and hex escapes", "cpp", "\"\\101\\x4g\"", "SNNNNSSSSS");
    row("cpp: two backslashes keep the string open", "cpp", "s = \"a\\\\\" + 1;",
        "....SSNNSSSSSS");
    row("cpp: unclosed string", "cpp", "\"ab", "SSS");
    row("cpp: comment closed on the next line", "cpp", "/* a\nb */ int x;", "CCCC\nCCCC.TTT...");
    row("sql: no tables or -- after a comment closes", "sql", "/* a\nb */ SELECT -- x",
        "CCCC\nCCCC............");
    row("cpp: word right after a comment", "cpp", "/*c*/int x", "CCCCC.....");
    row("cpp: comment right after a word", "cpp", "x/* y */", "........");
    row("cpp: number with suffix", "cpp", "x = 0x10u;", "....NNNNN.");
    row("cpp: hex letters spoil a number", "cpp", "x = 0xff;", ".........");
    row("cpp: exponent", "cpp", "y = 1.5e3;", "....NNNNN.");
    row("cpp: number after a comma", "cpp", "f(x,1)", "....N.");
    row("cpp: digit ending the line", "cpp", "x=1", "..N");
    row("cpp: number after a letter", "cpp", "x1 = a2;", "........");
    row("python: keywords, string, comment", "python", "if x: print('a')  # done",
        "KK....KKKKK.SSS...CCCCCC");
    row("python: import is an others word", "python", "import os", "OOOOOO...");
    row("python: literals are capitalised", "python", "a = True or true", "....NNNN.KK.....");
    row("javascript: keyword and literal", "js", "const s = null;", "KKKKK.....NNNN.");
    row("javascript: types before keywords", "javascript", "void f", "TTTT..");
    row("bash: built-in and comment", "sh", "echo $HOME # x", "BBBB.......CCC");
    row("rust: macro with its !", "rust", "println!(\"hi\");", "OOOOOOOO.SSSS..");
    row("rust: macro followed by a letter", "rust", "vec!x", ".....");
    row("make: keyword with a '?'", "make", "ifn?def X", "KKKKKKK..");
    row("sql: upper-case words and -- comments", "sql", "SELECT COUNT(*) -- all",
        "KKKKKK.BBBBB....CCCCCC");
    row("sql: lower-case words are plain", "sql", "select 1", ".......N");
    row("sql: keywords before built-ins", "sql", "FIRST", "KKKKK");
    row("go: struct is a type", "go", "type T struct", "KKKK...TTTTTT");
    row("json: literals only", "json", "{\"a\": true}", ".SSS..NNNN.");
    row("cmake: command, literal, comment", "cmake", "set(X ON) # c", "KKK...NN..CCC");
    row("csharp: region directive", "cs", "#region X", ".OOOOOO..");
    row("java: keywords and types", "java", "public static void main", "KKKKKK.KKKKKK.TTTT.....");
    row("qml: color is a type", "qml", "color: \"red\"", "TTTTT..SSSSS");
    row("lua: nil literal", "lua", "local t = nil", "KKKKK.....NNN");
    row("php: others word", "php", "include 'a';", "OOOOOOO.SSS.");
    row("ini: comment character", "ini", "a=1 # c", "..N.CCC");
    row("unknown fence: C tables", "ts", "int x;", "TTT...");
    row("yaml: words of the tables", "yaml", "a: true", "K..NNNN");
    // Make targets.
    row("make: target before a comment", "make", "all: main.o # build", "BBB.........CCCCCCC");
    // CSS pass.
    row("css: selector and property", "css", ".box {", "KKKK..");
    row("css: # and . before a digit", "css", "#1 .2", ".....");
    row("css: selector after the line's {", "css", "{ .ab", ".....");
    row("css: pixels colour the digits only", "css", "a:10px;", "..NN...");
    // With the unit taken into the number, none of "1em" is coloured, whereas "10px" colours only
    // its digits.
    row("css: em is taken into the number", "css", "a: 1em;", ".......");
    // XML pass.
    row("xml: tag, attribute, value", "xml", "<a href=\"x\">t</a>", ".KBBBBBKSSS....K.");
    row("xml: comment line", "html", "<!-- c -->", "..........");
    row("xml: quote near the end", "xml", "<a>\"x", ".K...");
    row("xml: '=' after a leading space", "xml", " =x", "...");
    // YAML pass.
    row("yaml: key", "yaml", "key: value", "KKK.......");
    row("yaml: link after a key", "yaml", "url: https://x.io/a b", "KKK..UUUUUUUUUUUUUU..");
    row("yaml: comment line", "yml", "# comment: x", "CCCCCCCCCCCC");
    row("yaml: quoted value passed over", "yaml", "name: \"a: b\"", "KKKK..SSSSSS");
    row("yaml: no pass after trailing spaces", "yaml", "key: v  ", "........");
    row("yaml: no keys after a word without ':'", "yaml", "a: b c d: e",
        "K..KKKKK...");
    // Assembly pass.
    row("asm: label", "asm", "start:", "LLLLL.");
    row("asm: label and comment", "asm", "main:  # entry", "LLLL...CCCCCCC");
    row("asm: ':' in a comment", "asm", "a: b # c: d", ".....CCCCCC");
    row("asm: ':' in a comment with a label before", "asm", "x: # c:", "L..CCCC");
    row("asm: comment line ending in ':'", "asm", "# note:", "CCCCCCC");
    row("asm: jump operand", "asm", "jmp label", "KKK.LLLLL");
    row("asm: call operand and comment", "asm", "  call f # x", "..KKKK.LLLLL");
    row("asm: mnemonic alone", "asm", "ret", "KKK");
    // Upper-case mnemonics are not recognised, so "MOV" stays plain while the register and the
    // number are still coloured.
    row("asm: capitals are not words", "asm", "MOV eax, 1", "....TTT..N");
    row("asm: registers and numbers", "asm", "mov eax, $1", "KKK.TTT...N");
    row("asm: inc is a type", "asm", "inc eax", "TTT.TTT");
    row("asm: section", "asm", "section .text", "OOOOOOO..BBBB");
}

void TestCodeHighlighter::tokenColours()
{
    QFETCH(QString, fence);
    QFETCH(QString, line);
    QFETCH(QString, mask);
    // The text is compared first, so a change in how the Markdown reader keeps the line fails on
    // the text instead of on a shifted mask.
    Page page(fenced(fence, line));
    QStringList texts;
    for (const QTextBlock &block : page.codeLines())
        texts << block.text();
    QCOMPARE(texts.join(u'\n'), line);
    QCOMPARE(page.codeMasks().join(u'\n'), mask);
}

void TestCodeHighlighter::cssColourSwatch_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    // start and length locate the one range with a background; for "color: red;", 7 and 3 cover
    // "red".
    QTest::addColumn<QString>("background"); // empty: not coloured
    QTest::addColumn<QString>("foreground");

    QTest::newRow("name") << "color: red;" << 7 << 3 << "#ff0000" << "#700000";
    QTest::newRow("hex, dark") << "color: #101010;" << 7 << 7 << "#101010" << "#ffffff";
    QTest::newRow("hex, light") << "background-color: #ffffff;" << 18 << 7 << "#ffffff"
                                << "#484848";
    QTest::newRow("rgb") << "color: rgb(0, 0, 200);" << 7 << 14 << "#0000c8" << "#bbbbbb";
    QTest::newRow("malformed rgb is black") << "color: rgb(1 2 3);" << 7 << 10 << "#000000"
                                            << "#ffffff";
    // These two rows expect no swatch at all, which the empty background column signals.
    QTest::newRow("rgb out of range") << "color: rgb(300, 0, 0);" << 7 << 14 << "" << "";
    QTest::newRow("earlier ';'") << "a; color: red;" << 10 << 3 << "" << "";
    QTest::newRow("no ';' runs to the end") << "color: blue" << 7 << 4 << "#0000ff" << "#000070";
}

void TestCodeHighlighter::cssColourSwatch()
{
    QFETCH(QString, line);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, background);
    QFETCH(QString, foreground);
    Page page(fenced("css", line));
    const QTextBlock block = page.codeLines().value(0);
    QTextCharFormat swatch;
    // Every range carrying a background must have the expected start and length; swatch keeps the
    // last such range for the colour checks.
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        if (range.format.hasProperty(QTextFormat::BackgroundBrush)) {
            QCOMPARE(range.start, start);
            QCOMPARE(range.length, length);
            swatch = range.format;
        }
    }
    // With no colour expected, no range may have set a background, and the colour checks are
    // skipped.
    if (background.isEmpty()) {
        QVERIFY(!swatch.hasProperty(QTextFormat::BackgroundBrush));
        return;
    }
    QCOMPARE(swatch.background().color().name(), background);
    QCOMPARE(swatch.foreground().color().name(), foreground);
}

// Very long lines (replies come from outside) keep the result of short ones.
void TestCodeHighlighter::longLines_data()
{
    QTest::addColumn<QString>("fence");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("mask");
    // 4000 repeats of a five-character unit make a line of about 20,000 characters, far past
    // anything in the short rows.
    const int units = 4000;
    // Each " b a:" unit colours as ".KKK." exactly as in the short row, so any cut-off or drift
    // partway along the line shows as a mismatch.
    QTest::newRow("yaml keys") << "yaml" << "a:" + QString(" b a:").repeated(units) + " b"
                               << "K." + QString(".KKK.").repeated(units) + "..";
    QTest::newRow("yaml: one long key") << "yaml" << QString(20000, u'a') + ": v"
                                        << QString(20000, u'K') + "...";
    QTest::newRow("yaml, no keys after a plain word")
        << "yaml" << "a: b" + QString(" c").repeated(units) << "K..." + QString("..").repeated(units);
    QTest::newRow("xml tags") << "xml" << QString("<a b=\"c\">").repeated(units)
                              << QString(".KBBKSSS.").repeated(units);
    QTest::newRow("css selectors") << "css" << QString(".ab ").repeated(units) + ".ab"
                                   << QString("KKK.").repeated(units) + "KKK";
    // Neither '>' nor a space ever appears, so the line stays plain across its whole length.
    QTest::newRow("xml without '>' or spaces") << "xml" << QString("<a=").repeated(units)
                                               << QString("...").repeated(units);
}

void TestCodeHighlighter::longLines()
{
    QFETCH(QString, fence);
    QFETCH(QString, line);
    QFETCH(QString, mask);
    Page page(fenced(fence, line));
    QCOMPARE(maskOf(page.codeLines().value(0)), mask);
}

// A line twice as long costs twice the work, not four times: timing plays no part, the
// highlighter counts the characters its passes search and colour.
void TestCodeHighlighter::passWorkGrowsLinearly_data()
{
    QTest::addColumn<QString>("fence");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("tail");
    QTest::newRow("yaml: one long key") << "yaml" << "" << "a" << ": v";
    QTest::newRow("yaml: many keys") << "yaml" << "a:" << " b a:" << " b";
    QTest::newRow("css selectors") << "css" << "" << ".ab " << ".ab";
    QTest::newRow("xml tags") << "xml" << "" << "<a b=\"c\">" << "";
}

void TestCodeHighlighter::passWorkGrowsLinearly()
{
    QFETCH(QString, fence);
    QFETCH(QString, head);
    QFETCH(QString, unit);
    QFETCH(QString, tail);
    // Builds a line of roughly the given length from the head, whole repeats of the unit and the
    // tail, then reads the highlighter's count of characters searched and coloured.
    const auto workFor = [&](int length) {
        Page page(fenced(fence, head + unit.repeated(length / unit.size()) + tail));
        return page.highlighter->passWork();
    };
    // Doubling the length gives about twice the work if passes are linear and about four times if
    // they are quadratic; the bound of three separates the two.
    const quint64 shortWork = workFor(10000);
    const quint64 longWork = workFor(20000);
    // A count below the line's length would show the counter is not following the characters at
    // all.
    QVERIFY(shortWork >= 10000);
    QVERIFY2(longWork < 3 * shortWork,
             qPrintable(QStringLiteral("10,000 characters: %1, 20,000: %2").arg(shortWork).arg(longWork)));
}

// Re-highlighting one line inside a comment of an earlier block, after a later block of
// another language was highlighted, gives what the full pass gave.
void TestCodeHighlighter::rehighlightingOneLineMatchesFullPass()
{
    // A cpp comment spans the first three lines, followed by a python block; the full pass colours
    // the python line last.
    Page page(fenced("cpp", "int a; /* open\nstill int\nend */ int b;") + "\nText\n\n"
              + fenced("python", "x = 1"));
    const QList<int> states = page.codeStates();
    const QStringList masks = page.codeMasks();
    QCOMPARE(states, (QList<int>{201, 201, 200, 212}));

    // Recolouring the cpp lines after the python line must take the comment state from the cpp
    // line before each one, not from the python line coloured last.
    page.highlighter->rehighlightBlock(page.codeLines().at(1));
    page.highlighter->rehighlightBlock(page.codeLines().at(2));
    QCOMPARE(page.codeStates(), states);
    QCOMPARE(page.codeMasks(), masks);
}

// Typing into one code line colours that line and the lines after it as a highlighter
// set on the finished text colours them.
void TestCodeHighlighter::editedLineMatchesFreshPass_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("text");

    const QString commented = fenced("cpp", "int a; /* open\nstill int\nend */ int b;\nint c;");
    QTest::newRow("closing a comment early") << commented << 1 << "x */ int y;";
    QTest::newRow("opening a comment") << fenced("c", "int a;\nint b;\nint b;") << 0 << "/* int a;";
    QTest::newRow("removing the opening") << commented << 0 << "int a;";
    QTest::newRow("the next line's text") << commented << 2 << "int c;";
    QTest::newRow("emptied") << commented << 1 << "";
    QTest::newRow("second block")
        << fenced("yaml", "a: b") + "\nText\n\n" + fenced("asm", "start:\njmp start") << 1
        << "# note:";
}

void TestCodeHighlighter::editedLineMatchesFreshPass()
{
    QFETCH(QString, markdown);
    QFETCH(int, line);
    QFETCH(QString, text);
    Page page(markdown);
    // Selecting from the line's start to its end and inserting replaces the whole line, and that
    // edit makes the highlighter recolour the line and whatever follows it.
    QTextCursor cursor(page.codeLines().at(line));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    const QList<int> states = page.codeStates();
    const QStringList masks = page.codeMasks();

    // The old highlighter is deleted first so that two highlighters never both write formats; a
    // fresh one then colours the edited text in one full pass as the reference.
    delete page.highlighter;
    page.highlighter = new CodeHighlighter(page.document());
    page.highlighter->rehighlight();
    QCOMPARE(page.codeStates(), states);
    QCOMPARE(page.codeMasks(), masks);
}

// Qt colours each line twice while a text is read in, and the highlighter plays its last
// line back when asked again; an identical line met in another state must still be coloured
// for its own state.
void TestCodeHighlighter::repeatedLinesKeepTheirContext_data()
{
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QStringList>("masks");

    QTest::newRow("inside, then after a comment")
        << fenced("c", "/* open\nx */ int y;\nx */ int y;") << QList<int>{205, 204, 204}
        << QStringList{"CCCCCCC", "CCCC.TTT...", ".....TTT..."};
    QTest::newRow("in two languages")
        << fenced("python", "print(x) # note") + "\nText\n\n" + fenced("cpp", "print(x) # note")
        << QList<int>{212, 200} << QStringList{"KKKKK....CCCCCC", "..............."};
    // Identical lines, but the second starts inside the comment the first opened, so it is a
    // comment from end to end.
    QTest::newRow("twice in a row")
        << fenced("cpp", "int a; /* x\nint a; /* x") << QList<int>{201, 201}
        << QStringList{"TTT....CCCC", "CCCCCCCCCCC"};
}

void TestCodeHighlighter::repeatedLinesKeepTheirContext()
{
    QFETCH(QString, markdown);
    QFETCH(QList<int>, states);
    QFETCH(QStringList, masks);
    Page page(markdown);
    QCOMPARE(page.codeStates(), states);
    QCOMPARE(page.codeMasks(), masks);
    // A second full pass must repeat the first, including on lines whose text matches the line
    // coloured just before them.
    page.highlighter->rehighlight();
    QCOMPARE(page.codeStates(), states);
    QCOMPARE(page.codeMasks(), masks);
}

// A line held in several blocks is coloured as the one line it is, and the lines after it
// start in the state it ends in.
void TestCodeHighlighter::linesInPiecesColourAsWhole_data()
{
    QTest::addColumn<QString>("fence");
    QTest::addColumn<QString>("code");
    // Each '|' marks a block split that CutCode makes; the cuts land inside a keyword, a string
    // and a comment.
    QTest::newRow("cpp: a keyword and a string cut") << "cpp" << "retu|rn \"a b|c\"; // do|ne\nint x;";
    QTest::newRow("cpp: a block comment opened in a piece") << "cpp" << "int a; /* op|en\nstill */ int b;";
    QTest::newRow("cpp: the end of a comment cut") << "cpp" << "/* x *|/ int a;";
    QTest::newRow("cpp: three pieces") << "cpp" << "int a = 1; in|t b = 2; in|t c = 3;";
    QTest::newRow("json: a number and a string cut") << "json" << "{\"n\": 12|34, \"s\": \"a|b\"}";
}

void TestCodeHighlighter::linesInPiecesColourAsWhole()
{
    QFETCH(QString, fence);
    QFETCH(QString, code);
    const CutCode cut(fence, code);
    // The reference is the same code with the bars removed, so it is read in without any splits.
    const CutCode whole(fence, QString(code).remove(u'|'));
    // More blocks in the cut document proves that the splits were really made before the masks are
    // compared.
    QVERIFY(cut.document.blockCount() > whole.document.blockCount());
    QCOMPARE(cut.masks(), whole.masks());
}

void TestCodeHighlighter::rehighlightingAddsNoUndoStep()
{
    Page page(fenced("cpp", "int a;\nint b;"));
    // Undo is switched on after loading, so only steps taken afterwards count.
    page.document()->setUndoRedoEnabled(true);
    const int steps = page.document()->availableUndoSteps();
    // The highlighter writes block formats, as the wrapping check shows, yet two full passes must
    // leave the undo stack as it was.
    page.highlighter->rehighlight();
    page.highlighter->rehighlight();
    QCOMPARE(page.document()->availableUndoSteps(), steps);
    // The wrapping format must still be in place after the passes that added no undo steps.
    QVERIFY(!page.codeLines().front().blockFormat().nonBreakableLines());
}

void TestCodeHighlighter::documentOwnsHighlighter()
{
    auto *document = new QTextDocument;
    // QPointer clears itself when the object it tracks is destroyed, which lets the test see the
    // highlighter go with its parent.
    QPointer<CodeHighlighter> highlighter = new CodeHighlighter(document);
    QCOMPARE(highlighter->parent(), document);
    delete document;
    QVERIFY(highlighter.isNull());
}

// The moc include is needed because a Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestCodeHighlighter)
#include "tst_code_highlighter.moc"
