#pragma once

#include <QHash>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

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

// Colours the fenced code blocks of a document filled from Markdown, by the language named
// on each fence. The document owns the highlighter.
class CodeHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    explicit CodeHighlighter(QTextDocument *document);
    ~CodeHighlighter() override;

protected:
    void highlightBlock(const QString &text) override;

private:
    void buildFormats();
    static int languageFromFenceName(const QString &name);

    void runSyntaxPass(const QString &text);
    int matchWordTable(int i, const QMultiHash<char, QLatin1String> &table, const QString &text,
                       const QTextCharFormat &format);
    int matchOtherWords(int i, const QMultiHash<char, QLatin1String> &table, const QString &text,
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
};

} // namespace CodeHighlight
