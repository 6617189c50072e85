#pragma once

#include <QHash>
#include <QList>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

#include <array>
#include <optional>

class QTextDocument;

namespace CodeHighlight {

// Token kinds and the key of their format; each has a fixed foreground colour.
enum TokenKind {
    Plain = 0,
    Keyword = 1,
    String = 2,
    Comment = 3,
    Type = 4,
    Other = 5,
    Number = 6,
    BuiltIn = 7,
};

// Language of a run of code lines. A code line's block state is its language, plus one
// while the line ends inside an open block comment.
enum CodeLanguage {
    Cpp = 200,
    JavaScript = 202,
    C = 204,
    Bash = 206,
    Php = 208,
    Qml = 210,
    Python = 212,
    Rust = 214,
    Java = 216,
    CSharp = 218,
    Go = 220,
    Sql = 224,
    Json = 226,
    Xml = 228,
    Css = 230,
    Yaml = 234,
    Ini = 236,
    CMake = 240,
    Make = 242,
    Assembly = 244,
    Lua = 246,
};

// A block whose format holds this property (true) goes on with the line of the block before
// it: one long line held in several blocks, so that it is laid out a piece at a time. The
// highlighter colours such a run of blocks as the one line it is.
inline constexpr int LineContinuationProperty = QTextFormat::UserProperty + 1;

inline bool ContinuesLine(const QTextBlock &block)
{
    return block.isValid() && block.blockFormat().boolProperty(LineContinuationProperty);
}

// Colours the fenced code blocks of a document filled from Markdown, by the language named
// on each fence. The document owns the highlighter, which works on the document's thread;
// highlighters of documents on different threads may colour at the same time.
class CodeHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    explicit CodeHighlighter(QTextDocument *document);
    ~CodeHighlighter() override;

    // Characters the language passes have searched or coloured so far: a count that grows
    // with the work done rather than with time, so that tests can tell a linear pass from
    // a quadratic one.
    quint64 passWork() const { return workDone; }

protected:
    void highlightBlock(const QString &text) override;

private:
    void buildFormats();
    static int languageFromFenceName(const QString &name);

    struct WordLookup;
    struct LanguageLookup;
    // The language pass that runs after a line's scan.
    enum class LanguagePass { None, Css, Yaml, Make, Assembly, Xml };
    struct LanguageRules;
    static const LanguageRules &rulesOf(int state);
    const LanguageLookup &lookupOf(const LanguageRules &rules);

    void colour(int start, int count, const QTextCharFormat &format);
    void highlightPiece(const QTextBlock &block, const QString &text, int state);
    void colourCutLine(const QTextBlock &block, int state);
    void writeCodeBlockFormat(const QTextBlock &block, const QTextBlockFormat &blockFormat);
    void changeStarted();
    void changeHandled();

    void runSyntaxPass(const QString &text);
    int matchWordTable(int i, const WordLookup &table, const QString &text,
                       const QTextCharFormat &format);
    int matchOtherWords(int i, const WordLookup &table, const QString &text,
                        const QTextCharFormat &format);
    int scanNumberLiteral(const QString &text, int i);
    int scanStringLiteral(QChar quote, const QString &text, int i);

    void assemblyPass(const QString &text);
    void assemblyJumpPass(const QString &text);
    void cssPass(const QString &text);
    void xmlPass(const QString &text);
    void yamlPass(const QString &text);

    QHash<TokenKind, QTextCharFormat> formats;
    int language = C;
    // The tables lookupOf gave last, and the rules it gave them for.
    const LanguageRules *lastRules = nullptr;
    const LanguageLookup *lastLookup = nullptr;
    quint64 workDone = 0;

    // The passes read their formats from these copies of formats (shared, not duplicated):
    // a hash look-up per token costs more than the token.
    std::array<QTextCharFormat, 8> tokenFormats;
    QTextCharFormat underlinedBuiltInFormat;
    QTextCharFormat linkFormat;

    // Qt colours a line twice while a Markdown text is read in (once when its text arrives,
    // once when the next line starts); the result depends only on the text and the state
    // the line starts in, so the last line's colouring is kept and played back.
    struct FormatWrite
    {
        int start;
        int count;
        QTextCharFormat format;
    };
    QString lastText;
    int lastStartState = -1;
    int lastEndState = -1;
    QList<FormatWrite> lastWrites;
    // While set, colour() only records into lastWrites.
    bool recordOnly = false;

    // A line held in several blocks is coloured whole when its first block is reached, and
    // each block takes its share of the colours; the blocks come one after another in a pass.
    struct CutLine
    {
        int firstBlock = -1; // block number of the first piece
        int startState = -1;
        int endState = -1;
        QString text;
        QList<int> pieceStarts;
        QList<QList<FormatWrite>> pieceWrites;
    };
    CutLine cutLine;

    // The block format a code line gets from the reader and the one written back, so that
    // consecutive lines of one block reuse the same format instead of building it anew.
    QTextBlockFormat lastReadBlockFormat;
    QTextBlockFormat lastWrittenBlockFormat;

    // While the document reports a change: the edit the code-line formats written meanwhile
    // join, and the span of the lines written.
    std::array<QMetaObject::Connection, 2> changeConnections;
    bool insideChange = false;
    std::optional<QTextCursor> pendingEdit;
    int pendingFrom = 0;
    int pendingTo = 0;
};

} // namespace CodeHighlight
