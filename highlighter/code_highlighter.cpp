#include "highlighter/code_highlighter.h"

#include "highlighter/keyword_tables.h"

#include <QColor>
#include <QMutex>
#include <QMutexLocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

namespace CodeHighlight {

namespace {

// QString::lastIndexOf treats a negative start as "from the end"; a search before the
// first character finds nothing.
int lastIndexAtOrBefore(QStringView text, QChar ch, qsizetype from)
{
    return from < 0 ? -1 : int(text.lastIndexOf(ch, from));
}

// First occurrence of a character at or after a position, for passes whose search
// positions only grow: the answer is kept while it still lies ahead, so a line costs one
// walk however many times it is asked. The characters walked are added to a work count.
class ForwardSearch
{
public:
    ForwardSearch(QStringView text, QChar ch, quint64 &work)
        : m_text(text)
        , m_ch(ch)
        , m_work(work)
    {
    }

    int from(int position)
    {
        if (position >= m_asked && (m_found == -1 || m_found >= position))
            return m_found;
        m_asked = position;
        m_found = int(m_text.indexOf(m_ch, position));
        m_work += quint64((m_found < 0 ? m_text.size() : m_found) - position);
        return m_found;
    }

private:
    QStringView m_text;
    QChar m_ch;
    quint64 &m_work;
    int m_asked = 0;
    int m_found = -2; // not searched yet
};

// Last and next-to-last space at or before a position, for the XML pass whose positions
// only grow.
class SpaceTracker
{
public:
    explicit SpaceTracker(QStringView text)
        : m_text(text)
    {
    }

    void advanceTo(int position)
    {
        for (; m_scanned <= position && m_scanned < m_text.size(); ++m_scanned) {
            if (m_text[m_scanned] == u' ') {
                m_previous = m_last;
                m_last = m_scanned;
            }
        }
    }
    int last() const { return m_last; }
    int previous() const { return m_previous; }

private:
    QStringView m_text;
    int m_scanned = 0;
    int m_last = -1;
    int m_previous = -1;
};

bool isWordChar(QChar ch)
{
    return ch.isLetterOrNumber() || ch == u'_';
}

bool isOctalDigit(QChar ch)
{
    return ch >= u'0' && ch <= u'7';
}

bool isHexDigit(QChar ch)
{
    return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
}

// Number of characters from i on for which continuesWord holds.
template<typename ContinuesWord>
int runLength(QStringView text, int i, ContinuesWord continuesWord)
{
    int k = i;
    while (k < text.size() && continuesWord(text[k]))
        ++k;
    return k - i;
}

// Whether the line holds word at i as a whole word: not followed by a character for which
// continuesWord holds. run is runLength at i; a word shorter than the run cannot end there,
// which turns most candidates away before any comparison.
template<typename ContinuesWord>
bool holdsWord(QStringView text, int i, int run, QLatin1String word, ContinuesWord continuesWord)
{
    const int length = int(word.size());
    if (length < run || i + length > text.size())
        return false;
    for (int k = 0; k < length; ++k) {
        if (text[i + k] != QLatin1Char(word[k]))
            return false;
    }
    // A word with characters that do not continue a word (such as "!") may end inside
    // a longer run.
    return length == run || i + length == text.size() || !continuesWord(text[i + length]);
}

int leadingSpaces(QStringView text)
{
    int k = 0;
    while (k < text.size() && text[k].isSpace())
        ++k;
    return k;
}

QTextCharFormat underlinedBuiltIn(const QTextCharFormat &builtIn)
{
    QTextCharFormat format = builtIn;
    format.setProperty(QTextFormat::TextUnderlineStyle, QTextCharFormat::SingleUnderline);
    return format;
}

QColor contrastColor(const QColor &color)
{
    const int lightness = color.lightness();
    if (lightness <= 20)
        return QColor(Qt::white);
    if (lightness <= 51)
        return QColor(QStringLiteral("#ccc"));
    if (lightness <= 110)
        return QColor(QStringLiteral("#bbb"));
    if (lightness <= 127)
        return color.lighter(lightness + 100);
    return color.darker(lightness + 100);
}

int readComponent(QStringView text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// "rgb(r, g, b)" read from the line at v; black when the parentheses or commas are
// missing, invalid when a component lies outside 0 to 255.
QColor rgbColor(QStringView text, int v)
{
    const qsizetype open = text.indexOf(u'(', v);
    const qsizetype comma1 = open < 0 ? -1 : text.indexOf(u',', open);
    const qsizetype comma2 = comma1 < 0 ? -1 : text.indexOf(u',', comma1 + 1);
    const qsizetype close = comma2 < 0 ? -1 : text.indexOf(u')', comma2);
    if (close < 0)
        return QColor(Qt::black);
    const int red = readComponent(text.sliced(open + 1, comma1 - open - 1));
    const int green = readComponent(text.sliced(comma1 + 1, comma2 - comma1 - 1));
    const int blue = readComponent(text.sliced(comma2 + 1, close - comma2 - 1));
    const auto inRange = [](int c) { return c >= 0 && c <= 255; };
    if (!inRange(red) || !inRange(green) || !inRange(blue))
        return QColor();
    return QColor(red, green, blue, 255);
}

} // namespace

// One word table laid out flat: the candidates of each first character in a contiguous
// run, in the order the table yields them, so that a look-up walks an array instead of a
// hash chain.
struct CodeHighlighter::WordLookup
{
    WordLookup() = default;
    explicit WordLookup(const KeywordTable &table)
    {
        words.reserve(size_t(table.size()));
        for (int c = 0; c < 256; ++c) {
            first[size_t(c)] = int(words.size());
            auto [it, end] = table.equal_range(char(c));
            for (; it != end; ++it)
                words.push_back(*it);
        }
        first[256] = int(words.size());
    }

    std::span<const QLatin1String> candidates(char c) const
    {
        const auto key = size_t(static_cast<unsigned char>(c));
        return std::span<const QLatin1String>(words).subspan(size_t(first[key]),
                                                             size_t(first[key + 1] - first[key]));
    }

    std::vector<QLatin1String> words;
    std::array<int, 257> first{};
};

struct CodeHighlighter::LanguageLookup
{
    WordLookup typeNames;
    WordLookup reservedWords;
    WordLookup builtinNames;
    WordLookup constantWords;
    WordLookup specialWords;
};

// What the syntax pass knows of a language.
struct CodeHighlighter::LanguageRules
{
    int language;
    // Its word tables; none for a language coloured without words.
    TableFetcher *tables;
    // The character that starts a line comment; none: "//" and "/* */" comments.
    char16_t lineComment;
    // The language pass that follows the scan (an XML line gets the XML pass only).
    LanguagePass pass;
    // "--" starts a line comment as well.
    bool dashComments;
    // A line may start inside a block comment (the language's state plus one) and keeps
    // these rules; the other languages get the plain rules in that state.
    bool blockComments;
};

const CodeHighlighter::LanguageRules &CodeHighlighter::rulesOf(int state)
{
    using Pass = LanguagePass;
    static constexpr LanguageRules table[] = {
        {Cpp, fetchCppTables, 0, Pass::None, false, true},
        {C, fetchCppTables, 0, Pass::None, false, true},
        {JavaScript, fetchJavaScriptTables, 0, Pass::None, false, true},
        {Bash, fetchBashTables, u'#', Pass::None, false, false},
        {Php, fetchPhpTables, 0, Pass::None, false, true},
        {Qml, fetchQmlTables, 0, Pass::None, false, true},
        {Python, fetchPythonTables, u'#', Pass::None, false, false},
        {Rust, fetchRustTables, 0, Pass::None, false, true},
        {Java, fetchJavaTables, 0, Pass::None, false, true},
        {CSharp, fetchCSharpTables, 0, Pass::None, false, true},
        {Go, fetchGoTables, 0, Pass::None, false, true},
        {Sql, fetchSqlTables, 0, Pass::None, true, false},
        {Json, fetchJsonTables, 0, Pass::None, false, false},
        {Xml, nullptr, 0, Pass::Xml, false, false},
        {Css, fetchCssTables, 0, Pass::Css, false, true},
        {Yaml, fetchYamlTables, u'#', Pass::Yaml, false, false},
        {Ini, nullptr, u'#', Pass::None, false, false},
        {CMake, fetchCMakeTables, u'#', Pass::None, false, false},
        {Make, fetchMakeTables, u'#', Pass::Make, false, false},
        {Assembly, fetchAsmTables, u'#', Pass::Assembly, false, false},
        {Lua, fetchLuaTables, 0, Pass::None, false, true},
    };
    // States the table does not name, and the block-comment state of a language without
    // block comments: no words are looked up, "//" and "/* */" are comments.
    static constexpr LanguageRules plain{0, nullptr, 0, Pass::None, false, false};
    for (const LanguageRules &rules : table) {
        if (rules.language == (state & ~1))
            return (state & 1) && !rules.blockComments ? plain : rules;
    }
    return plain;
}

// The flat tables of a language, built from the keyword tables on the language's first use
// and kept until exit. Highlighters on several threads share them; each keeps the last one it
// asked for, so that the lock is taken when the rules change rather than on every line.
const CodeHighlighter::LanguageLookup &CodeHighlighter::lookupOf(const LanguageRules &rules)
{
    TableFetcher *const fetch = rules.tables;
    static const LanguageLookup none;
    if (!fetch)
        return none;
    if (&rules == lastRules)
        return *lastLookup;
    static QMutex mutex;
    static std::unordered_map<TableFetcher *, std::unique_ptr<const LanguageLookup>> built;
    QMutexLocker lock(&mutex);
    std::unique_ptr<const LanguageLookup> &lookup = built[fetch];
    if (!lookup) {
        KeywordTable typeNames, reservedWords, builtinNames, constantWords, specialWords;
        fetch(typeNames, reservedWords, builtinNames, constantWords, specialWords);
        lookup.reset(new LanguageLookup{WordLookup(typeNames), WordLookup(reservedWords),
                                        WordLookup(builtinNames), WordLookup(constantWords),
                                        WordLookup(specialWords)});
    }
    lastRules = &rules;
    lastLookup = lookup.get();
    return *lookup;
}

CodeHighlighter::CodeHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(static_cast<QObject *>(document))
{
    // The document's change signal reaches these slots around QSyntaxHighlighter's own
    // reaction to it, in the order connected: the code-line formats written while Qt colours
    // the changed lines are gathered into one edit.
    changeConnections[0] = connect(document, &QTextDocument::contentsChange, this, &CodeHighlighter::changeStarted);
    setDocument(document);
    changeConnections[1] = connect(document, &QTextDocument::contentsChange, this, &CodeHighlighter::changeHandled);
    buildFormats();
    for (const auto &[kind, format] : formats.asKeyValueRange())
        tokenFormats[size_t(kind)] = format;
    underlinedBuiltInFormat = underlinedBuiltIn(tokenFormats[BuiltIn]);
    linkFormat = tokenFormats[String];
    linkFormat.setUnderlineStyle(QTextCharFormat::SingleUnderline);
}

void CodeHighlighter::colour(int start, int count, const QTextCharFormat &format)
{
    workDone += quint64(count);
    if (!recordOnly)
        setFormat(start, count, format);
    lastWrites.append(FormatWrite{start, count, format});
}

CodeHighlighter::~CodeHighlighter()
{
    // QSyntaxHighlighter clears its colours when it goes, an edit the document reports:
    // by then this part of the object is gone.
    for (const QMetaObject::Connection &connection : changeConnections)
        disconnect(connection);
}

void CodeHighlighter::buildFormats()
{
    formats.insert(Plain, QTextCharFormat());
    const std::array<std::pair<TokenKind, const char *>, 7> colours{{
        {Keyword, "#F92672"},
        {String, "#a39b4e"},
        {Comment, "#75715E"},
        {Type, "#54aebf"},
        {Other, "#db8744"},
        {Number, "#AE81FF"},
        {BuiltIn, "#018a0f"},
    }};
    for (const auto &[kind, colour] : colours) {
        QTextCharFormat format;
        format.setForeground(QBrush(QColor(QLatin1String(colour))));
        formats.insert(kind, format);
    }
}

int CodeHighlighter::languageFromFenceName(const QString &name)
{
    static const QHash<QString, int> fenceNames = [] {
        const std::array<std::pair<const char *, int>, 33> names{{
            {"cpp", Cpp},        {"c++", Cpp},         {"cc", Cpp},         {"c", C},
            {"js", JavaScript},  {"javascript", JavaScript},                {"python", Python},
            {"py", Python},      {"bash", Bash},       {"sh", Bash},        {"php", Php},
            {"qml", Qml},        {"rust", Rust},       {"rs", Rust},        {"java", Java},
            {"csharp", CSharp},  {"cs", CSharp},       {"go", Go},          {"golang", Go},
            {"sql", Sql},        {"json", Json},       {"xml", Xml},        {"html", Xml},
            {"css", Css},        {"yaml", Yaml},       {"yml", Yaml},       {"ini", Ini},
            {"cmake", CMake},    {"make", Make},       {"makefile", Make},  {"assembly", Assembly},
            {"asm", Assembly},   {"lua", Lua},
        }};
        QHash<QString, int> table;
        table.reserve(qsizetype(names.size()));
        for (const auto &[fence, value] : names)
            table.insert(QString::fromLatin1(fence), value);
        return table;
    }();
    return fenceNames.value(name.toLower(), C);
}

void CodeHighlighter::highlightBlock(const QString &text)
{
    const QTextBlock block = currentBlock();
    QTextBlockFormat blockFormat = block.blockFormat();
    if (!blockFormat.hasProperty(QTextFormat::BlockCodeLanguage))
        return;

    const int previous = previousBlockState();
    int state;
    if (block == document()->firstBlock() || previous == -1) {
        language = languageFromFenceName(blockFormat.stringProperty(QTextFormat::BlockCodeLanguage));
        state = language;
    } else {
        // The previous line's state carries the run's language and whether a block comment
        // is still open, so a single line re-highlighted later comes out as in a full pass.
        language = previous & ~1;
        state = previous;
    }
    setCurrentBlockState(state);

    // Code lines wrap at the margin like ordinary text. Writing the format is an edit of the
    // document (an undo step and a relayout), so it is written only when it changes.
    if (!blockFormat.hasProperty(QTextFormat::BlockNonBreakableLines) || blockFormat.nonBreakableLines())
        writeCodeBlockFormat(block, blockFormat);

    if (ContinuesLine(block) || ContinuesLine(block.next())) {
        highlightPiece(block, text, state);
        return;
    }

    if (state == lastStartState && text == lastText) {
        for (const FormatWrite &write : std::as_const(lastWrites))
            setFormat(write.start, write.count, write.format);
        setCurrentBlockState(lastEndState);
        return;
    }
    lastWrites.clear();
    lastStartState = -1; // nothing valid is kept while the pass runs
    runSyntaxPass(text);
    lastText = text;
    lastStartState = state;
    lastEndState = currentBlockState();
}

// A piece of a line held in several blocks. Every piece but the last ends in the state the
// line starts in, so the next piece starts there too; the last ends as the whole line does.
void CodeHighlighter::highlightPiece(const QTextBlock &block, const QString &text, int state)
{
    // A pass reaches the pieces in order: the line coloured at its first piece serves the
    // others as long as each piece still holds the text it was coloured with.
    qsizetype index = block.blockNumber() - cutLine.firstBlock;
    const auto coloured = [&] {
        if (cutLine.firstBlock < 0 || state != cutLine.startState || index < 0 || index >= cutLine.pieceStarts.size())
            return false;
        const int start = cutLine.pieceStarts[index];
        const int end = index + 1 < cutLine.pieceStarts.size() ? cutLine.pieceStarts[index + 1] : int(cutLine.text.size());
        return QStringView(cutLine.text).sliced(start, end - start) == text;
    };
    if (!coloured()) {
        colourCutLine(block, state);
        index = block.blockNumber() - cutLine.firstBlock;
    }
    for (const FormatWrite &write : std::as_const(cutLine.pieceWrites[index]))
        setFormat(write.start, write.count, write.format);
    if (ContinuesLine(block.next())) {
        setCurrentBlockState(cutLine.startState);
        return;
    }
    setCurrentBlockState(cutLine.endState);
    // A line held in pieces is a long one: its text and colours are not kept once it is done.
    cutLine = CutLine();
}

void CodeHighlighter::colourCutLine(const QTextBlock &block, int state)
{
    QTextBlock first = block;
    while (ContinuesLine(first))
        first = first.previous();
    cutLine = CutLine{first.blockNumber(), state, state, {}, {}, {}};
    for (QTextBlock piece = first;; piece = piece.next()) {
        cutLine.pieceStarts.append(int(cutLine.text.size()));
        cutLine.text += piece.text();
        if (!ContinuesLine(piece.next()))
            break;
    }

    lastWrites.clear();
    lastStartState = -1; // the line's writes are not the last single line's
    recordOnly = true;
    setCurrentBlockState(state);
    runSyntaxPass(cutLine.text);
    recordOnly = false;
    cutLine.endState = currentBlockState();

    // Each write goes to the pieces it covers, cut to them and in the order written.
    cutLine.pieceWrites.resize(cutLine.pieceStarts.size());
    for (const FormatWrite &write : std::as_const(lastWrites)) {
        const int end = write.start + write.count;
        auto piece = std::upper_bound(cutLine.pieceStarts.cbegin(), cutLine.pieceStarts.cend(), write.start) - 1;
        for (; piece != cutLine.pieceStarts.cend() && *piece < end; ++piece) {
            const int pieceEnd = piece + 1 == cutLine.pieceStarts.cend() ? int(cutLine.text.size()) : *(piece + 1);
            const int from = std::max(write.start, *piece);
            const int to = std::min(end, pieceEnd);
            if (from < to)
                cutLine.pieceWrites[piece - cutLine.pieceStarts.cbegin()].append({from - *piece, to - from, write.format});
        }
    }
    lastWrites.clear();
}

void CodeHighlighter::writeCodeBlockFormat(const QTextBlock &block, const QTextBlockFormat &blockFormat)
{
    if (blockFormat != lastReadBlockFormat) {
        lastReadBlockFormat = blockFormat;
        lastWrittenBlockFormat = blockFormat;
        lastWrittenBlockFormat.setNonBreakableLines(false);
    }
    // An edit made while the document reports a change would make its layout start over
    // from the top once the report is done, for every line: inside a report the writes
    // join one edit, closed when Qt has coloured the changed lines. Outside one (a
    // rehighlight) Qt already wraps the pass in an edit of its own.
    if (insideChange && !pendingEdit) {
        pendingEdit = QTextCursor(document());
        pendingEdit->beginEditBlock();
        pendingFrom = block.position();
        pendingTo = pendingFrom;
    }
    if (pendingEdit) {
        pendingFrom = std::min(pendingFrom, block.position());
        pendingTo = std::max(pendingTo, block.position() + block.length());
    }
    QTextCursor(block).setBlockFormat(lastWrittenBlockFormat);
}

void CodeHighlighter::changeStarted()
{
    insideChange = true;
}

void CodeHighlighter::changeHandled()
{
    insideChange = false;
    if (!pendingEdit)
        return;
    pendingEdit->endEditBlock();
    pendingEdit.reset();
    // Closing the edit laid out what changed and cleared the document's record of the
    // change it is still reporting; recording the written lines again lets the layout
    // continue from them rather than from the top.
    document()->markContentsDirty(pendingFrom, pendingTo - pendingFrom);
}

void CodeHighlighter::runSyntaxPass(const QString &text)
{
    if (text.isEmpty())
        return;

    const LanguageRules &rules = rulesOf(currentBlockState());
    if (rules.pass == LanguagePass::Xml) {
        xmlPass(text);
        return;
    }
    const QChar commentChar = rules.lineComment ? QChar(rules.lineComment) : QChar();
    const bool sqlFlag = rules.dashComments;
    const LanguageLookup &tables = lookupOf(rules);
    const WordLookup &typeNames = tables.typeNames;
    const WordLookup &reservedWords = tables.reservedWords;
    const WordLookup &builtinNames = tables.builtinNames;
    const WordLookup &constantWords = tables.constantWords;
    const WordLookup &specialWords = tables.specialWords;

    const QTextCharFormat &typeFormat = tokenFormats[Type];
    const QTextCharFormat &keywordFormat = tokenFormats[Keyword];
    const QTextCharFormat &commentFormat = tokenFormats[Comment];
    const QTextCharFormat &numberFormat = tokenFormats[Number];
    const QTextCharFormat &builtInFormat = tokenFormats[BuiltIn];
    const QTextCharFormat &otherFormat = tokenFormats[Other];

    // The line starts out Plain: QSyntaxHighlighter clears its formats before each call.
    const int n = int(text.size());

    enum class Step { Start, BetweenWords, Word, AfterWord, BlockComment };
    Step step = Step::Start;
    int i = 0;
    int commentStart = 0;
    for (;;) {
        switch (step) {
        case Step::Start:
            if (i >= n) {
                switch (rules.pass) {
                case LanguagePass::Css: cssPass(text); break;
                case LanguagePass::Yaml: yamlPass(text); break;
                case LanguagePass::Make:
                    if (const qsizetype colon = text.indexOf(u':'); colon >= 0)
                        colour(0, int(colon), builtInFormat);
                    break;
                case LanguagePass::Assembly: assemblyPass(text); break;
                case LanguagePass::None: case LanguagePass::Xml: break;
                }
                return;
            }
            if (currentBlockState() & 1) {
                commentStart = i;
                step = Step::BlockComment;
                break;
            }
            step = Step::BetweenWords;
            break;

        case Step::BetweenWords: {
            if (i >= n || text[i].isLetter()) {
                step = Step::Word;
                break;
            }
            const QChar ch = text[i];
            if (ch.isSpace()) {
                ++i;
                if (i == n)
                    return;
                if (text[i].isLetter())
                    step = Step::Word;
                break;
            }
            if (commentChar.isNull() && ch == u'/') {
                if (i + 1 < n && text[i + 1] == u'/') {
                    colour(i, n - i, commentFormat);
                    return;
                }
                if (i + 1 < n && text[i + 1] == u'*') {
                    commentStart = i;
                    step = Step::BlockComment;
                    break;
                }
            } else if (sqlFlag && commentChar.isNull() && ch == u'-') {
                if (i + 1 < n && text[i + 1] == u'-') {
                    colour(i, n - i, commentFormat);
                    return;
                }
            } else if (!commentChar.isNull() && ch == commentChar) {
                colour(i, n - i, commentFormat);
                i = n;
            } else if (ch.isNumber()) {
                i = scanNumberLiteral(text, i);
            } else if (ch == u'"' || ch == u'\'') {
                i = scanStringLiteral(ch, text, i);
            }
            // The character where a number or string stopped is passed over unexamined.
            if (i >= n)
                step = Step::Word;
            else
                ++i;
            break;
        }

        case Step::Word: {
            const int wordStart = i;
            step = Step::AfterWord;
            const auto atLetter = [&] { return i < n && text[i].isLetter(); };
            if (!atLetter())
                break;
            i = matchWordTable(i, typeNames, text, typeFormat);
            if (!atLetter())
                break;
            i = matchWordTable(i, reservedWords, text, keywordFormat);
            if (!atLetter())
                break;
            i = matchWordTable(i, constantWords, text, numberFormat);
            if (!atLetter())
                break;
            i = matchWordTable(i, builtinNames, text, builtInFormat);
            if (!atLetter())
                break;
            i = matchOtherWords(i, specialWords, text, otherFormat);
            if (i == wordStart) {
                while (i < n && text[i].isLetter())
                    ++i;
            }
            break;
        }

        case Step::AfterWord:
            // The character right after a word is skipped: it starts no comment, string or number.
            ++i;
            step = Step::Start;
            break;

        case Step::BlockComment: {
            const int state = currentBlockState();
            const qsizetype end = text.indexOf(QLatin1String("*/"), commentStart);
            if (end < 0) {
                if ((state & 1) == 0)
                    setCurrentBlockState(state + 1);
                colour(commentStart, n - commentStart, commentFormat);
                return;
            }
            if (state & 1)
                setCurrentBlockState(state - 1);
            colour(commentStart, int(end) + 2 - commentStart, commentFormat);
            i = int(end) + 2;
            if (i >= n)
                return;
            ++i;
            step = Step::BetweenWords;
            break;
        }
        }
    }
}

int CodeHighlighter::matchWordTable(int i, const WordLookup &table, const QString &text,
                                    const QTextCharFormat &format)
{
    if (i > 0 && isWordChar(text[i - 1]))
        return i;
    const std::span<const QLatin1String> candidates = table.candidates(text[i].toLatin1());
    if (candidates.empty())
        return i;
    int run = runLength(text, i, isWordChar);
    for (const QLatin1String word : candidates) {
        if (holdsWord(text, i, run, word, isWordChar)) {
            colour(i, int(word.size()), format);
            i += int(word.size());
            run = runLength(text, i, isWordChar);
        }
    }
    return i;
}

// The others table has its own rule: only a letter before the word stops it, only a letter
// after it, and in C++ the character before the word (the "#" of a directive) is coloured too.
int CodeHighlighter::matchOtherWords(int i, const WordLookup &table, const QString &text,
                                     const QTextCharFormat &format)
{
    if (i > 0 && text[i - 1].isLetter())
        return i;
    const auto isLetter = [](QChar ch) { return ch.isLetter(); };
    const std::span<const QLatin1String> candidates = table.candidates(text[i].toLatin1());
    if (candidates.empty())
        return i;
    int run = runLength(text, i, isLetter);
    for (const QLatin1String word : candidates) {
        if (!holdsWord(text, i, run, word, isLetter))
            continue;
        const int length = int(word.size());
        if (currentBlockState() == Cpp) {
            if (i > 0)
                colour(i - 1, length + 1, format);
        } else {
            colour(i, length, format);
        }
        i += length;
        run = runLength(text, i, isLetter);
    }
    return i;
}

int CodeHighlighter::scanNumberLiteral(const QString &text, int i)
{
    const int n = int(text.size());
    const int state = currentBlockState();
    if (i > 0) {
        switch (text[i - 1].toLatin1()) {
        case ' ': case '%': case '(': case '*': case '+': case ',': case '-': case '/':
        case '<': case '=': case '>': case '[': case '{':
            break;
        case ':':
            if (state != Css)
                return i;
            break;
        case '$':
            if (state != Assembly)
                return i;
            break;
        default:
            return i;
        }
    }
    const QTextCharFormat &numberFormat = tokenFormats[Number];
    if (i + 1 >= n) {
        colour(i, 1, numberFormat);
        return i + 1;
    }
    int j = i + 1;
    if (text[i + 1] == u'x' && text[i] == u'0')
        j = i + 2;
    while (j < n && (text[j].isNumber() || text[j] == u'.' || text[j] == u'e'))
        ++j;
    if (j == n) {
        if (text[j - 1] == u'e')
            return j - 1;
        colour(i, j - i, numberFormat);
        return j - 1;
    }
    switch (text[j].toLatin1()) {
    case ' ': case '%': case ')': case '*': case '+': case ',': case '-': case '/':
    case ';': case '<': case '=': case '>': case ']': case '}':
        colour(i, j - i, numberFormat);
        return j - 1;
    case 'F': case 'L': case 'U': case 'f': case 'l': case 'u':
        if (j + 1 == n || !text[j + 1].isLetterOrNumber()) {
            colour(i, j + 1 - i, numberFormat);
            return j;
        }
        return j - 1;
    case 'p':
        // A CSS length: the digits are coloured, the unit is not.
        if (state == Css && j + 1 < n && text[j + 1] == u'x'
            && (j + 2 == n || !text[j + 2].isLetterOrNumber()))
            colour(i, j - i, numberFormat);
        return j - 1;
    default:
        return j - 1;
    }
}

int CodeHighlighter::scanStringLiteral(QChar quote, const QString &text, int i)
{
    const int n = int(text.size());
    const QTextCharFormat &stringFormat = tokenFormats[String];
    const QTextCharFormat &numberFormat = tokenFormats[Number];
    colour(i, 1, stringFormat);
    ++i;
    // Plain string characters are coloured in runs rather than one call each.
    int run = i;
    const auto flushRun = [&] {
        if (i > run)
            colour(run, i - run, stringFormat);
    };
    while (i < n) {
        if (text[i] == quote && text[i - 1] != u'\\') {
            ++i;
            flushRun();
            return i;
        }
        if (text[i] == u'\\' && i + 1 < n) {
            int escape = 0;
            switch (text[i + 1].toLatin1()) {
            case '"': case '\'': case '?': case '\\': case 'a': case 'b': case 'e': case 'f':
            case 'n': case 'r': case 't': case 'v':
                escape = 2;
                break;
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
                if (i + 4 <= n && isOctalDigit(text[i + 2]) && isOctalDigit(text[i + 3]))
                    escape = 4;
                break;
            case 'x':
                if (i + 4 <= n && isHexDigit(text[i + 2]) && isHexDigit(text[i + 3]))
                    escape = 4;
                break;
            default:
                break;
            }
            if (escape > 0) {
                flushRun();
                colour(i, escape, numberFormat);
                i += escape;
                run = i;
                continue;
            }
        }
        ++i;
    }
    flushRun();
    return i;
}

void CodeHighlighter::assemblyJumpPass(const QString &text)
{
    static constexpr std::array<QLatin1String, 20> jumps{
        QLatin1String("jmp"), QLatin1String("je"), QLatin1String("jne"), QLatin1String("jz"),
        QLatin1String("jnz"), QLatin1String("ja"), QLatin1String("jb"), QLatin1String("jg"),
        QLatin1String("jge"), QLatin1String("jae"), QLatin1String("jl"), QLatin1String("jle"),
        QLatin1String("jbe"), QLatin1String("jo"), QLatin1String("jno"), QLatin1String("js"),
        QLatin1String("jns"), QLatin1String("jcxz"), QLatin1String("jecxz"), QLatin1String("jrcxz"),
    };
    static constexpr std::array<QLatin1String, 5> loops{
        QLatin1String("loop"), QLatin1String("loope"), QLatin1String("loopne"),
        QLatin1String("loopz"), QLatin1String("loopnz"),
    };
    static constexpr std::array<QLatin1String, 2> calls{QLatin1String("call"), QLatin1String("callq")};

    const QStringView trimmed = QStringView(text).trimmed();
    if (trimmed.isEmpty())
        return;
    std::span<const QLatin1String> group;
    switch (trimmed.front().toLatin1()) {
    case 'j': group = jumps; break;
    case 'l': group = loops; break;
    case 'c': group = calls; break;
    default: return;
    }
    const int n = int(text.size());
    const int lead = leadingSpaces(text);
    const QTextCharFormat &format = underlinedBuiltInFormat;
    // Every mnemonic the line starts with colours its operand, later ones over earlier ones.
    for (const QLatin1String mnemonic : group) {
        if (!trimmed.startsWith(mnemonic))
            continue;
        int k = lead + int(mnemonic.size()) + 1;
        while (k < n && text[k].isSpace())
            ++k;
        if (k < n)
            colour(k, n - k, format);
    }
}

void CodeHighlighter::assemblyPass(const QString &text)
{
    assemblyJumpPass(text);

    const int n = int(text.size());
    int colon = int(text.lastIndexOf(u':'));
    if (colon < 0)
        return;
    // A ":" inside a trailing comment does not end a label; take the last one before the "#".
    const int hash = lastIndexAtOrBefore(text, u'#', colon);
    if (hash >= 0)
        colon = lastIndexAtOrBefore(text, u':', hash - 1);
    if (colon < 0)
        return;

    bool label = colon >= n - 1;
    if (!label) {
        int k = colon + 1;
        while (k < n && text[k].isSpace())
            ++k;
        label = k < n && text[k] == u'#';
    }
    if (label)
        colour(0, colon, underlinedBuiltInFormat);
}

void CodeHighlighter::cssPass(const QString &text)
{
    const int n = int(text.size());
    const int firstBrace = int(text.indexOf(u'{'));
    const int firstSemicolon = int(text.indexOf(u';'));
    ForwardSearch nextSpace(text, u' ', workDone);
    ForwardSearch nextColon(text, u':', workDone);
    const QTextCharFormat &keywordFormat = tokenFormats[Keyword];

    int i = 0;
    while (i < n) {
        const QChar ch = text[i];
        if (ch == u'.' || ch == u'#') {
            if (i + 1 >= n)
                return;
            if (text[i + 1].isSpace() || text[i + 1].isNumber()) {
                i = i + 1;
                continue;
            }
            int end = nextSpace.from(i);
            if (end < 0)
                end = firstBrace < 0 ? n : firstBrace;
            if (end > i) {
                colour(i, end - i, keywordFormat); // a selector
                i = end + 1;
            } else {
                i = i + 1; // the line's only "{" lies before this selector
            }
            continue;
        }
        if (ch == u'c' && QStringView(text).sliced(i).startsWith(QLatin1String("color"))) {
            const int colon = nextColon.from(i + 5);
            if (colon < 0) {
                i = i + 6;
                continue;
            }
            int v = colon + 1;
            while (v < n && text[v].isSpace())
                ++v;
            const int end = firstSemicolon < 0 ? n : firstSemicolon;
            if (end < v) {
                i = v + 1;
                continue;
            }
            const QStringView value = QStringView(text).sliced(v, end - v);
            const QColor color = value.startsWith(QLatin1String("rgb")) ? rgbColor(text, v)
                                                                        : QColor::fromString(value);
            if (!color.isValid()) {
                i = v + 1;
                continue;
            }
            QTextCharFormat swatch = tokenFormats[Plain];
            swatch.setBackground(QBrush(color));
            swatch.setForeground(QBrush(contrastColor(color)));
            colour(v, end - v, QTextCharFormat());
            colour(v, end - v, swatch);
            i = end + 1;
            continue;
        }
        ++i;
    }
}

void CodeHighlighter::xmlPass(const QString &text)
{
    const int n = int(text.size());
    if (n == 0)
        return;
    const QTextCharFormat &keywordFormat = tokenFormats[Keyword];
    const QTextCharFormat &builtInFormat = tokenFormats[BuiltIn];
    const QTextCharFormat &stringFormat = tokenFormats[String];
    ForwardSearch nextClose(text, u'>', workDone);
    SpaceTracker spaces(text);

    for (int i = 0; i < n; ++i) {
        // A tag: its name and attributes up to the ">"; "<!" opens none.
        if (text[i] == u'<' && i + 1 < n && text[i + 1] != u'!') {
            const int close = nextClose.from(i);
            if (close >= 0) {
                const int start = text[i + 1] == u'/' ? i + 2 : i + 1;
                colour(start, close - start, keywordFormat);
                i = start;
            }
        }
        // An attribute name: from the space before it up to the "=".
        if (text[i] == u'=') {
            spaces.advanceTo(i);
            int space = spaces.last();
            if (space == i - 1)
                space = spaces.previous(); // the last space at or before i - 2
            if (space > 0)
                colour(space, i - space, builtInFormat);
        }
        // A double-quoted attribute value.
        if (text[i] == u'"') {
            if (i + 2 >= n)
                return;
            const int close = int(text.indexOf(u'"', i + 1));
            if (close < 0) {
                colour(i, n - i, stringFormat);
                return;
            }
            colour(i, close + 1 - i, stringFormat);
            i = close + 1;
        }
    }
}

void CodeHighlighter::yamlPass(const QString &text)
{
    const int n = int(text.size());
    const int first = leadingSpaces(text);
    if (first == n || text[first] == u'#')
        return;

    const QTextCharFormat &keywordFormat = tokenFormats[Keyword];

    // Every letter before a ":" colours up to that ":"; the ranges of one ":" nest, so each
    // is written once, from its first letter. Searches only move forward: the pass is linear.
    ForwardSearch nextColon(text, u':', workDone);
    int colouredColon = -1;
    bool noMoreKeys = false;
    int i = 0;
    while (i < n) {
        const QChar ch = text[i];
        if (!ch.isLetter() || (noMoreKeys && ch != u'h')) {
            ++i;
            continue;
        }
        if (i > 0 && (text[i - 1] == u'"' || text[i - 1] == u'\'')) {
            // A quoted text: passed over up to its closing quote.
            const qsizetype close = text.indexOf(text[i - 1], i);
            if (close < 0)
                return;
            i = int(close) + 1;
            continue;
        }
        const int colon = nextColon.from(i);
        if (colon < 0) {
            noMoreKeys = true;
        } else {
            if (colon != colouredColon) {
                colour(i, colon - i, keywordFormat);
                colouredColon = colon;
            }
            if (colon + 1 == n)
                return;
        }
        if (ch == u'h' && QStringView(text).sliced(i).startsWith(QLatin1String("http"))) {
            qsizetype end = text.indexOf(u' ', i);
            if (end < 0)
                end = n;
            colour(i, int(end) - i, linkFormat);
            i = int(end);
        }
        ++i;
    }
}

} // namespace CodeHighlight
