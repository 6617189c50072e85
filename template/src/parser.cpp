/*
 * Turns template text into a tree of nodes: parseTemplate copies the input into a fresh
 * TemplateData and runs a Parser over it. parseContent scans plain text for the nearest opener,
 * records the text before it as a Text node and hands the tag to parseComment, parsePrint or
 * parseStatement. Statements that open an if, for or block recurse into parseContent for their
 * bodies and get back a Stop naming the end tag that ended them, while m_open holds the stack of
 * constructs still waiting for one. Expressions are read by recursive descent over tokens from a
 * Lexer that is restarted at each tag, and m_pos is moved past each tag's closer once the tag is
 * parsed.
 */
#include "parser.hpp"

#include "functions.hpp"
#include "lexer.hpp"

#include <charconv>
#include <limits>
#include <optional>

namespace tmpl::detail {

namespace {

// What the text after an opener is.
struct Opener
{
    // The values double as indexes into m_openers, m_openerAt and m_openerKnown; Count sizes those
    // arrays and, as a kind, means no opener was found.
    enum Kind : std::uint8_t { Expression, Statement, Comment, Line, Count };
    Kind kind = Count;
    // npos marks no opener and compares greater than any real position, so nextOpener can compare
    // every found position against it.
    std::size_t at = std::string_view::npos;
    std::size_t length = 0;
};

// Why parseContent() stopped.
struct Stop
{
    // Eof is returned both at the end of input and, as the default Stop{}, by statements that
    // finished themselves, so parseContent goes on reading unless a real end tag arrives.
    enum Kind : std::uint8_t { Eof, Else, ElseIf, EndIf, EndFor, EndBlock };
    Kind kind = Eof;
    std::size_t pos = 0;
    ExprPtr condition; // ElseIf
};

// Statements that wait for their end tag.
struct Construct
{
    enum Kind : std::uint8_t { If, For, BlockDef };
    Kind kind;
    // Set by a plain else so that a second else, or an else if after it, in the same if is
    // refused.
    bool sawElse = false;
};

class Parser
{
public:
    Parser(TemplateData &tpl, const LexerConfig &config, const CallbackTable &callbacks,
           const IncludeNotifier &onInclude)
        : m_tpl(tpl)
        , m_src(tpl.content)
        , m_config(config)
        , m_callbacks(callbacks)
        , m_onInclude(onInclude)
        , m_lexer(tpl, config)
    {
        // An empty opener string disables that kind of tag, because nextOpener skips empty
        // openers.
        m_openers[Opener::Expression] = config.expressionOpen;
        m_openers[Opener::Statement] = config.statementOpen;
        m_openers[Opener::Comment] = config.commentOpen;
        m_openers[Opener::Line] = config.lineStatement;
    }

    void parse()
    {
        // No construct is open at the top level, so endOf refuses any end tag here and this call
        // returns only at the end of input.
        parseContent(m_tpl.root);
    }

private:
    // ---- errors -------------------------------------------------------------

    [[noreturn]] void fail(const std::string &message, std::size_t pos) const
    {
        // Positions are byte offsets into m_src; location() turns one into what ParserError
        // reports.
        throw ParserError(message, m_tpl.location(pos));
    }

    std::string describe(const Token &t) const
    {
        if (t.kind == Tok::Eof)
            return "<eof>";
        // For a line statement the Close token is the line break; a Close with empty text is shown
        // as <eof>, otherwise as <eol>.
        if (t.kind == Tok::Close && m_lexer.tag() == TagKind::LineStatement)
            return t.text.empty() ? "<eof>" : "<eol>";
        return std::string(t.text);
    }

    [[noreturn]] void expected(const std::string &what) const
    {
        fail("expected " + what + ", got '" + describe(m_tok) + "'", m_tok.pos);
    }

    // Counts recursion through parseExpression, parsePower and missingLeftOperand, so input such
    // as thousands of nested parentheses ends with a ParserError rather than unbounded recursion.
    struct DepthGuard
    {
        explicit DepthGuard(Parser &p) : parser(p)
        {
            if (++parser.m_depth > MaxNesting)
                parser.fail("expression is nested too deeply", parser.m_tok.pos);
        }
        ~DepthGuard() { --parser.m_depth; }
        Parser &parser;
    };

    // ---- text and tags ------------------------------------------------------

    Opener nextOpener()
    {
        // Positions are cached per kind: a cached hit is reused until m_pos moves past it, and a
        // cached npos is kept, since no later match can exist. A hit exactly at m_pos is still
        // valid. On a tie the longer opener wins, so with openers "{" and "{{" both found at
        // offset 5, "{{" is chosen.
        Opener best;
        for (int k = 0; k < Opener::Count; ++k) {
            const std::string &open = m_openers[k];
            if (open.empty())
                continue;
            std::size_t &at = m_openerAt[k];
            if (!m_openerKnown[k] || (at != std::string_view::npos && at < m_pos)) {
                m_openerKnown[k] = true;
                at = m_src.find(open, m_pos);
                if (k == Opener::Line) {
                    // A line statement opener counts only at the start of input or right after a
                    // line break; other hits are skipped by searching again one byte further on.
                    while (at != std::string_view::npos && at > 0 && m_src[at - 1] != '\n')
                        at = m_src.find(open, at + 1);
                }
            }
            if (at == std::string_view::npos)
                continue;
            if (at < best.at || (at == best.at && open.size() > best.length))
                best = Opener{static_cast<Opener::Kind>(k), at, open.size()};
        }
        return best;
    }

    // Stores offsets into the source rather than a copy; an empty or inverted range adds nothing,
    // which happens when stripping removes all the text.
    void addText(Block &out, std::size_t begin, std::size_t end)
    {
        if (end <= begin)
            return;
        Node node;
        node.kind = Node::Kind::Text;
        node.pos = begin;
        node.textBegin = begin;
        node.textLength = end - begin;
        out.push_back(std::move(node));
    }

    // Where the text [begin, end) before a tag ends once stripped on the left
    // of the tag (`{{-`, `{%-`, `{#-`, lstrip_blocks): a last line of only
    // spaces and tabs goes, its line break stays; a last line holding anything
    // else keeps everything. The text starts after the previous tag.
    std::size_t stripBlankLastLine(std::size_t begin, std::size_t end) const
    {
        // Example: text "a\n  " over [0, 4) backs p up to 2, m_src[1] is '\n', so 2 is returned
        // and "a\n" stays; text "a  " backs p up to 1, m_src[0] is 'a', so 3 is returned and
        // nothing goes. If p reaches begin, the whole blank text goes.
        std::size_t p = end;
        while (p > begin && (m_src[p - 1] == ' ' || m_src[p - 1] == '\t'))
            --p;
        return p == begin || m_src[p - 1] == '\n' || m_src[p - 1] == '\r' ? p : end;
    }

    // After `-}}`, `-%}`, `-#}`.
    void skipSpaceAfter()
    {
        // Only space, tab, LF and CR are skipped here, while isSpace also accepts form feed and
        // vertical tab.
        while (m_pos < m_src.size()
               && (m_src[m_pos] == ' ' || m_src[m_pos] == '\t' || m_src[m_pos] == '\n' || m_src[m_pos] == '\r'))
            ++m_pos;
    }

    // After the closer of a statement or comment.
    void afterBlockTag(bool trimsRight)
    {
        // A '-' on the closer wins over trimBlocks: it takes all following whitespace, where
        // trimBlocks takes only the rest of one line.
        if (trimsRight)
            skipSpaceAfter();
        else if (m_config.trimBlocks)
            skipRestOfLine();
    }

    // Spaces and tabs, then one line break: LF, CR or CR LF.
    void skipRestOfLine()
    {
        while (m_pos < m_src.size() && (m_src[m_pos] == ' ' || m_src[m_pos] == '\t'))
            ++m_pos;
        // CR LF is tested first so it counts as one break; in "\n\n" only the first break is
        // taken.
        if (m_src.substr(m_pos, 2) == "\r\n")
            m_pos += 2;
        else if (m_pos < m_src.size() && (m_src[m_pos] == '\n' || m_src[m_pos] == '\r'))
            m_pos += 1;
    }

    // Reads text and tags into `out` until a tag that ends the innermost construct.
    Stop parseContent(Block &out)
    {
        while (true) {
            const Opener op = nextOpener();
            // nextOpener does not move m_pos, so the text still starts where the previous tag
            // ended.
            const std::size_t textBegin = m_pos;
            if (op.at == std::string_view::npos) {
                addText(out, textBegin, m_src.size());
                m_pos = m_src.size();
                // Reaching the end with constructs still open reports the innermost one.
                if (!m_open.empty())
                    unmatched();
                return Stop{Stop::Eof, m_pos, nullptr};
            }
            std::size_t textEnd = op.at;
            m_pos = op.at + op.length;
            bool trimLeft = false;
            bool keepLeft = false;
            // The mark comes right after the opener; line statements take none, and '+' is a mark
            // only after a statement opener, so elsewhere it is left for the lexer or the comment
            // body.
            if (op.kind != Opener::Line && m_pos < m_src.size()) {
                if (m_src[m_pos] == '-') {
                    trimLeft = true;
                    ++m_pos;
                } else if (m_src[m_pos] == '+' && op.kind == Opener::Statement) {
                    keepLeft = true;
                    ++m_pos;
                }
            }
            // lstripBlocks touches statements and comments only; a '+' mark keeps the text before
            // that statement as written.
            const bool lstrip = m_config.lstripBlocks && !keepLeft
                                && (op.kind == Opener::Statement || op.kind == Opener::Comment);
            if (trimLeft || lstrip)
                textEnd = stripBlankLastLine(textBegin, textEnd);
            addText(out, textBegin, textEnd);

            // Only statements can end a construct; comments and prints go back to the loop.
            switch (op.kind) {
            case Opener::Comment:
                parseComment();
                break;
            case Opener::Expression:
                parsePrint(out, op.at);
                break;
            case Opener::Statement:
            case Opener::Line: {
                // The lexer starts after any '-' or '+' mark, so the mark never reaches it as a
                // token.
                m_lexer.start(op.kind == Opener::Line ? TagKind::LineStatement : TagKind::Statement, m_pos);
                Stop stop = parseStatement(out, op.at);
                if (stop.kind != Stop::Eof)
                    return stop;
                break;
            }
            // No opener returns above, so a Count kind never reaches this switch.
            case Opener::Count:
                break;
            }
        }
    }

    // Comments do not nest: the first closer after the opener ends the comment, and a missing or
    // empty closer fails at the end of input.
    void parseComment()
    {
        const std::string &close = m_config.commentClose;
        const std::size_t at = close.empty() ? std::string_view::npos : m_src.find(close, m_pos);
        if (at == std::string_view::npos)
            fail("expected comment close, got '<eof>'", m_src.size());
        // A comment's own `-#}` takes only the rest of its line (spaces, tabs and
        // one line break), not all the whitespace after it, as inja does; so
        // does `{#-#}`, whose dash is also the opening mark's.
        const bool trimsRight = at > 0 && m_src[at - 1] == '-';
        m_pos = at + close.size();
        if (trimsRight)
            skipRestOfLine();
        else
            afterBlockTag(false);
    }

    // Closers get no trimBlocks handling here; only a '-' on the closer removes whitespace after a
    // print.
    void parsePrint(Block &out, std::size_t openPos)
    {
        m_lexer.start(TagKind::Expression, m_pos);
        advance();
        Node node;
        node.kind = Node::Kind::Print;
        node.pos = openPos;
        if (m_tok.kind == Tok::Eof)
            expected("expression close");
        // `{{ }}` fails when rendered, at its closer.
        node.pos = m_tok.pos;
        if (m_tok.kind != Tok::Close) {
            node.expr = parseExpression();
            if (m_tok.kind != Tok::Close)
                expected("expression close");
        }
        // The lexer has consumed the closer, so text reading resumes just after it.
        m_pos = m_lexer.position();
        if (m_tok.trimsRight)
            skipSpaceAfter();
        out.push_back(std::move(node));
    }

    // Checks that a statement tag ends after its last operand and moves text reading past the
    // closer.
    void expectClose()
    {
        if (m_tok.kind != Tok::Close)
            expected("statement close");
        m_pos = m_lexer.position();
        // The lexer has already consumed the line break, so neither a trim mark nor trimBlocks
        // applies here.
        if (m_lexer.tag() == TagKind::LineStatement)
            return; // the line break is part of the statement
        afterBlockTag(m_tok.trimsRight);
    }

    // ---- statements ---------------------------------------------------------

    // Reported where the template ends, as inja does: that is where the end tag is missed.
    [[noreturn]] void unmatched() const
    {
        // Indexed by Construct::Kind, so the order must stay If, For, BlockDef.
        static const char *const names[] = {"if", "for", "block"};
        fail(std::string("unmatched ") + names[m_open.back().kind], m_src.size());
    }

    // An end tag: returns it when it closes the innermost construct.
    Stop endOf(Construct::Kind kind, Stop::Kind stopKind, const char *keyword, const char *opener,
               std::size_t pos)
    {
        // Only the innermost construct can be closed. With m_open holding [If, For], an endif
        // finds an If further out and reports "unmatched for"; with no If open at all it reports
        // "endif without matching if" at the end tag itself.
        if (!m_open.empty() && m_open.back().kind == kind)
            return Stop{stopKind, pos, nullptr};
        for (const Construct &c : m_open) {
            if (c.kind == kind)
                unmatched();
        }
        fail(std::string(keyword) + " without matching " + opener, pos);
    }

    std::string takeId(const char *what)
    {
        if (m_tok.kind != Tok::Id)
            expected(what);
        // The identifier is copied into an owned string before advance() replaces m_tok.
        std::string id(m_tok.text);
        advance();
        return id;
    }

    // Caps the number of constructs open at once, so deeply nested statements fail instead of
    // recursing without bound through parseContent.
    void open(Construct::Kind kind, std::size_t pos)
    {
        if (m_open.size() >= static_cast<std::size_t>(MaxNesting))
            fail("statements are nested too deeply", pos);
        m_open.push_back(Construct{kind});
    }

    // openPos is the opener's offset and is used only by raw for its error; other nodes use the
    // keyword's position.
    Stop parseStatement(Block &out, std::size_t openPos)
    {
        advance();
        if (m_tok.kind != Tok::Id)
            expected("statement");
        const std::string_view keyword = m_tok.text;
        const std::size_t pos = m_tok.pos;

        // The construct is pushed only after its own tag is closed. Each Stop other than EndIf
        // starts a new body and only ElseIf adds a condition, so `{% if a %}x{% else if b %}y{%
        // else %}z{% endif %}` yields conditions [a, b] and bodies [x, y, z]. End of input cannot
        // come back here, because parseContent fails while a construct is open.
        if (keyword == "if") {
            advance();
            Node node;
            node.kind = Node::Kind::If;
            node.pos = pos;
            node.conditions.push_back(parseExpression());
            expectClose();
            open(Construct::If, pos);
            while (true) {
                node.bodies.emplace_back();
                Stop stop = parseContent(node.bodies.back());
                if (stop.kind == Stop::EndIf)
                    break;
                if (stop.kind == Stop::ElseIf)
                    node.conditions.push_back(std::move(stop.condition));
            }
            m_open.pop_back();
            out.push_back(std::move(node));
            return Stop{};
        }
        if (keyword == "else") {
            advance();
            // endOf has made sure the innermost construct is an If, so m_open.back() below is that
            // If.
            Stop stop = endOf(Construct::If, Stop::Else, "else", "if", pos);
            if (m_open.back().sawElse)
                fail("else without matching if", pos);
            if (m_tok.kind == Tok::Id && m_tok.text == "if") {
                advance();
                stop.kind = Stop::ElseIf;
                stop.condition = parseExpression();
            } else {
                m_open.back().sawElse = true;
            }
            expectClose();
            return stop;
        }
        if (keyword == "endif") {
            advance();
            Stop stop = endOf(Construct::If, Stop::EndIf, "endif", "if", pos);
            expectClose();
            return stop;
        }
        if (keyword == "for") {
            advance();
            Node node;
            node.kind = Node::Kind::For;
            node.pos = pos;
            // With two names, the first moves into name2 and the second into name: `for k, v in
            // obj` gives name2 k and name v.
            node.name = takeId("id");
            if (m_tok.kind == Tok::Comma) {
                advance();
                node.name2 = std::move(node.name);
                node.name = takeId("id");
            }
            if (m_tok.kind != Tok::Id || m_tok.text != "in")
                expected("'in'");
            advance();
            node.expr = parseExpression();
            expectClose();
            open(Construct::For, pos);
            node.bodies.emplace_back();
            // Any end tag other than endfor fails inside endOf while the for is innermost, so only
            // EndFor can come back here.
            parseContent(node.bodies.back());
            m_open.pop_back();
            out.push_back(std::move(node));
            return Stop{};
        }
        if (keyword == "endfor") {
            advance();
            Stop stop = endOf(Construct::For, Stop::EndFor, "endfor", "for", pos);
            expectClose();
            return stop;
        }
        if (keyword == "set") {
            advance();
            Node node;
            node.kind = Node::Kind::Set;
            node.pos = pos;
            node.name = takeId("id");
            // The name is also split with splitPath, giving one segment per part separated by '.'
            // or '/'.
            node.path = splitPath(node.name);
            if (m_tok.kind != Tok::Assign)
                expected("'='");
            advance();
            node.expr = parseExpression();
            expectClose();
            out.push_back(std::move(node));
            return Stop{};
        }
        if (keyword == "include" || keyword == "extends") {
            advance();
            Node node;
            node.kind = keyword == "include" ? Node::Kind::Include : Node::Kind::Extends;
            node.pos = pos;
            // Only a string literal is accepted, not an expression.
            if (m_tok.kind != Tok::String)
                expected("string");
            node.name = m_lexer.string();
            advance();
            expectClose();
            // The notifier is called while parsing, once the tag is known to be well formed and
            // before the node is stored.
            m_onInclude(node.name);
            out.push_back(std::move(node));
            return Stop{};
        }
        if (keyword == "block") {
            advance();
            Node node;
            node.kind = Node::Kind::BlockDef;
            node.pos = pos;
            node.name = takeId("id");
            expectClose();
            open(Construct::BlockDef, pos);
            node.bodies.emplace_back();
            parseContent(node.bodies.back());
            m_open.pop_back();
            // The body keeps its address when the node moves into `out`.
            m_tpl.blocks.emplace(node.name, &node.bodies.front());
            out.push_back(std::move(node));
            return Stop{};
        }
        if (keyword == "endblock") {
            advance();
            Stop stop = endOf(Construct::BlockDef, Stop::EndBlock, "endblock", "block", pos);
            if (m_tok.kind == Tok::Id)
                advance(); // `{% endblock name %}`
            expectClose();
            return stop;
        }
        if (keyword == "raw") {
            advance();
            expectClose();
            // The raw tag's own closer has already been handled by expectClose, including any trim
            // mark or trimBlocks.
            parseRaw(out, openPos);
            return Stop{};
        }
        expected("statement");
    }

    // Copies the text up to the matching endraw tag unparsed.
    void parseRaw(Block &out, std::size_t openPos)
    {
        // Each statementOpen found is checked for an optional '-' or '+', spaces, the word endraw,
        // spaces, an optional '-' and the closer; a hit that fails any check is searched past and
        // stays in the raw text. Example: in `{% raw %}{{ x }}{% endraw %}` the text "{{ x }}" is
        // kept unparsed.
        const std::string &open = m_config.statementOpen;
        const std::string &close = m_config.statementClose;
        std::size_t at = open.empty() ? std::string_view::npos : m_src.find(open, m_pos);
        while (at != std::string_view::npos) {
            std::size_t p = at + open.size();
            bool trimLeft = false;
            bool keepLeft = false;
            if (p < m_src.size() && (m_src[p] == '-' || m_src[p] == '+')) {
                trimLeft = m_src[p] == '-';
                keepLeft = m_src[p] == '+';
                ++p;
            }
            while (p < m_src.size() && isSpace(m_src[p]))
                ++p;
            if (m_src.substr(p, 6) == "endraw") {
                p += 6;
                while (p < m_src.size() && isSpace(m_src[p]))
                    ++p;
                bool trimsRight = false;
                if (p < m_src.size() && m_src[p] == '-') {
                    trimsRight = true;
                    ++p;
                }
                if (m_src.substr(p, close.size()) == close) {
                    const bool lstrip = m_config.lstripBlocks && !keepLeft;
                    // The text before endraw is stripped with the same rules as before any
                    // statement tag.
                    const std::size_t textEnd = trimLeft || lstrip ? stripBlankLastLine(m_pos, at) : at;
                    addText(out, m_pos, textEnd);
                    m_pos = p + close.size();
                    afterBlockTag(trimsRight);
                    return;
                }
            }
            at = m_src.find(open, at + 1);
        }
        // Reported at the opener of the raw tag, since no endraw was found.
        fail("unmatched raw", openPos);
    }

    // ---- expressions --------------------------------------------------------

    bool isWord(std::string_view word) const
    {
        return m_tok.kind == Tok::Id && m_tok.text == word;
    }

    // A node's depth is one more than its deepest argument, while a leaf keeps the default.
    // Left-associative loops such as a+a+a+… build deep trees without recursing, so DepthGuard
    // cannot see them; this check bounds them instead.
    ExprPtr make(Expr::Kind kind, std::size_t pos, std::vector<ExprPtr> args = {})
    {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->pos = pos;
        for (const ExprPtr &a : args)
            e->depth = std::max(e->depth, a->depth + 1);
        if (e->depth > MaxExpressionDepth)
            fail("expression is nested too deeply", pos);
        e->args = std::move(args);
        return e;
    }

    ExprPtr call(Op op, std::size_t pos, std::vector<ExprPtr> args)
    {
        ExprPtr e = make(Expr::Kind::Call, pos, std::move(args));
        e->op = op;
        return e;
    }

    ExprPtr binary(Op op, std::size_t pos, ExprPtr left, ExprPtr right)
    {
        std::vector<ExprPtr> args;
        args.push_back(std::move(left));
        args.push_back(std::move(right));
        return call(op, pos, std::move(args));
    }

    // A count of -1 in the key stands for a callback that takes any number of arguments; out
    // shares ownership of what is found.
    const Callback *findCallback(const std::string &name, int argc, std::shared_ptr<const Callback> &out) const
    {
        auto it = m_callbacks.find(std::make_pair(name, argc));
        if (it == m_callbacks.end())
            return nullptr;
        out = it->second;
        return out.get();
    }

    // Resolves a call by (name, exact count), then a built-in, then (name, any count).
    ExprPtr function(const std::string &name, std::size_t pos, std::vector<ExprPtr> args)
    {
        const int argc = static_cast<int>(args.size());
        std::shared_ptr<const Callback> callback;
        if (findCallback(name, argc, callback) == nullptr) {
            if (auto op = findBuiltin(name, args.size())) {
                ExprPtr e = call(*op, pos, std::move(args));
                e->name = name;
                return e;
            }
            if (findCallback(name, -1, callback) == nullptr)
                fail("unknown function " + name, pos);
        }
        ExprPtr e = make(Expr::Kind::Callback, pos, std::move(args));
        e->name = name;
        e->callback = std::move(callback);
        return e;
    }

    // Called with m_tok on '('. A trailing comma as in `f(a,)` is refused, because an expression
    // must follow each comma.
    std::vector<ExprPtr> parseArguments()
    {
        std::vector<ExprPtr> args;
        advance(); // (
        if (m_tok.kind == Tok::RightParen) {
            advance();
            return args;
        }
        while (true) {
            args.push_back(parseExpression());
            if (m_tok.kind == Tok::Comma) {
                advance();
                continue;
            }
            if (m_tok.kind != Tok::RightParen)
                expected("')'");
            advance();
            return args;
        }
    }

    // Entry for every full expression, so each parenthesis, argument list, array item and object
    // value counts one level against the nesting limit.
    ExprPtr parseExpression()
    {
        DepthGuard guard(*this);
        return parseOr();
    }

    // Precedence runs, loosest first: or, and, comparison, sum, not, product, power, postfix; each
    // loop makes its operator left-associative.
    ExprPtr parseOr()
    {
        ExprPtr left = parseAnd();
        while (isWord("or")) {
            const std::size_t pos = m_tok.pos;
            advance();
            left = binary(Op::Or, pos, std::move(left), parseAnd());
        }
        return left;
    }

    ExprPtr parseAnd()
    {
        ExprPtr left = parseComparison();
        while (isWord("and")) {
            const std::size_t pos = m_tok.pos;
            advance();
            left = binary(Op::And, pos, std::move(left), parseComparison());
        }
        return left;
    }

    std::optional<Op> comparisonOp() const
    {
        switch (m_tok.kind) {
        case Tok::Equal: return Op::Equal;
        case Tok::NotEqual: return Op::NotEqual;
        case Tok::Less: return Op::Less;
        case Tok::LessEqual: return Op::LessEqual;
        case Tok::Greater: return Op::Greater;
        case Tok::GreaterEqual: return Op::GreaterEqual;
        // `in` is an Id token and is tested by its text.
        default: return isWord("in") ? std::optional(Op::In) : std::nullopt;
        }
    }

    ExprPtr parseComparison()
    {
        ExprPtr left = parseSum();
        // Comparisons chain to the left: `a < b < c` is read as `(a < b) < c`.
        while (const std::optional<Op> op = comparisonOp()) {
            const std::size_t pos = m_tok.pos;
            advance();
            left = binary(*op, pos, std::move(left), parseSum());
        }
        return left;
    }

    ExprPtr parseSum()
    {
        ExprPtr left = parseNot();
        while (m_tok.kind == Tok::Plus || m_tok.kind == Tok::Minus) {
            const Op op = m_tok.kind == Tok::Plus ? Op::Add : Op::Subtract;
            const std::size_t pos = m_tok.pos;
            advance();
            left = binary(op, pos, std::move(left), parseNot());
        }
        return left;
    }

    // `not` takes the product after it, before a sum or comparison takes
    // anything: `not a == b` is `(not a) == b`, as in inja. What cannot start
    // a value (another `not`, an operator, a sign after `not`) is refused here,
    // where inja notices the missing value.
    ExprPtr parseNot()
    {
        if (!isWord("not"))
            return parseProduct();
        const std::size_t pos = m_tok.pos;
        advance();
        const bool startsValue = (m_tok.kind == Tok::Id && !isKeyword(m_tok.text)) || m_tok.kind == Tok::Number
                                 || m_tok.kind == Tok::String || m_tok.kind == Tok::LeftParen
                                 || m_tok.kind == Tok::LeftBracket || m_tok.kind == Tok::LeftBrace;
        if (!startsValue)
            fail("too few arguments", m_tok.pos);
        std::vector<ExprPtr> args;
        args.push_back(parseProduct());
        return call(Op::Not, pos, std::move(args));
    }

    ExprPtr parseProduct()
    {
        ExprPtr left = parsePower();
        while (m_tok.kind == Tok::Times || m_tok.kind == Tok::Slash || m_tok.kind == Tok::Percent) {
            const Op op = m_tok.kind == Tok::Times ? Op::Multiply
                        : m_tok.kind == Tok::Slash ? Op::Divide
                                                   : Op::Modulo;
            const std::size_t pos = m_tok.pos;
            advance();
            left = binary(op, pos, std::move(left), parsePower());
        }
        return left;
    }

    // Recursing on the right makes power right-associative: `2 ^ 3 ^ 2` is `2 ^ (3 ^ 2)`; the
    // guard counts that recursion.
    ExprPtr parsePower()
    {
        ExprPtr base = parsePostfix();
        if (m_tok.kind != Tok::Caret)
            return base;
        DepthGuard guard(*this);
        const std::size_t pos = m_tok.pos;
        advance();
        return binary(Op::Power, pos, std::move(base), parsePower());
    }

    // Pipes and dots bind tighter than any operator, so `a + b | f` is `a + f(b)`. `x | f(y)`
    // becomes the call f(x, y), and `x | f` becomes f(x).
    ExprPtr parsePostfix()
    {
        ExprPtr e = parsePrimary();
        while (true) {
            if (m_tok.kind == Tok::Pipe) {
                advance();
                const std::size_t pos = m_tok.pos;
                std::string name = takeId("function name");
                std::vector<ExprPtr> args;
                args.push_back(std::move(e));
                if (m_tok.kind == Tok::LeftParen) {
                    for (ExprPtr &a : parseArguments())
                        args.push_back(std::move(a));
                }
                e = function(name, pos, std::move(args));
            } else if (m_tok.kind == Tok::Dot) {
                advance();
                // A Number is taken after a dot so `list.0` can name an element; splitPath then
                // gives that segment an index.
                if (m_tok.kind != Tok::Id && m_tok.kind != Tok::Number)
                    expected("id");
                const std::size_t pos = m_tok.pos;
                Path path = splitPath(m_tok.text);
                advance();
                std::vector<ExprPtr> args;
                args.push_back(std::move(e));
                e = make(Expr::Kind::Member, pos, std::move(args));
                e->path = std::move(path);
            } else {
                return e;
            }
        }
    }

    ExprPtr literal(json value, std::size_t pos)
    {
        ExprPtr e = make(Expr::Kind::Literal, pos);
        e->literal = std::move(value);
        return e;
    }

    ExprPtr parsePrimary()
    {
        const std::size_t pos = m_tok.pos;
        switch (m_tok.kind) {
        case Tok::Number: {
            json value = parseNumber(m_tok.text, pos);
            advance();
            return literal(std::move(value), pos);
        }
        case Tok::String: {
            json value = m_lexer.string();
            advance();
            return literal(std::move(value), pos);
        }
        case Tok::Id: {
            const std::string_view text = m_tok.text;
            // These three words are literals here, so they cannot be used as variable names.
            if (text == "true" || text == "false" || text == "null") {
                advance();
                return literal(text == "null" ? json() : json(text == "true"), pos);
            }
            if (text == "not")
                fail("too few arguments", pos); // after `*`, `/`, `%` or `^`
            if (isKeyword(text))
                missingLeftOperand();
            std::string name(text);
            advance();
            if (m_tok.kind == Tok::LeftParen)
                return function(name, pos, parseArguments());
            ExprPtr e = make(Expr::Kind::Variable, pos);
            e->path = splitPath(name);
            // A bare name holds a zero-argument callback, or else an any-count one, when one is
            // registered; otherwise it has no callback.
            if (!findCallback(name, 0, e->callback))
                findCallback(name, -1, e->callback);
            e->name = std::move(name);
            return e;
        }
        case Tok::LeftParen: {
            advance();
            ExprPtr e = parseExpression();
            if (m_tok.kind != Tok::RightParen)
                expected("')'");
            advance();
            return e;
        }
        case Tok::LeftBracket:
            return parseArray();
        case Tok::LeftBrace:
            return parseObject();
        case Tok::Minus:
            // A sign is part of a number written right after it, but not after
            // a name or keyword (`not -1`): there the dash is subtraction.
            if (m_prevKind != Tok::Id && pos + 1 < m_src.size() && isDigit(m_src[pos + 1])) {
                advance();
                json value = negate(parseNumber(m_tok.text, m_tok.pos));
                advance();
                return literal(std::move(value), pos);
            }
            missingLeftOperand();
        case Tok::Plus:
        case Tok::Times:
        case Tok::Slash:
        case Tok::Percent:
        case Tok::Caret:
        case Tok::Equal:
        case Tok::NotEqual:
        case Tok::Less:
        case Tok::LessEqual:
        case Tok::Greater:
        case Tok::GreaterEqual:
            missingLeftOperand();
        case Tok::Close:
        case Tok::Eof:
            fail("too few arguments", pos);
        default:
            fail("unexpected '" + std::string(m_tok.text) + "'", pos);
        }
    }

    static bool isKeyword(std::string_view word)
    {
        return word == "and" || word == "or" || word == "not" || word == "in";
    }

    // An operator where a value should be. inja finds out when it applies the
    // operator, that is after reading what the operator takes on its right,
    // and reports the token there; so does this.
    [[noreturn]] void missingLeftOperand()
    {
        DepthGuard guard(*this);
        const Tok kind = m_tok.kind;
        const bool orWord = isWord("or");
        const bool andWord = isWord("and");
        advance();
        if (orWord)
            parseAnd();
        else if (andWord)
            parseComparison();
        else if (kind == Tok::Plus || kind == Tok::Minus)
            parseNot();
        else if (kind == Tok::Times || kind == Tok::Slash || kind == Tok::Percent || kind == Tok::Caret)
            parsePower();
        else
            parseSum(); // comparisons and `in`
        fail("too few arguments", m_tok.pos);
    }

    // An array whose items are all literals, the empty array included, is folded into one literal
    // json array; `[1, x]` stays an Array node whose arguments are the items.
    ExprPtr parseArray()
    {
        const std::size_t pos = m_tok.pos;
        advance();
        std::vector<ExprPtr> items;
        if (m_tok.kind != Tok::RightBracket) {
            while (true) {
                items.push_back(parseExpression());
                if (m_tok.kind == Tok::Comma) {
                    advance();
                    continue;
                }
                if (m_tok.kind != Tok::RightBracket)
                    expected("']'");
                break;
            }
        }
        advance();
        bool constant = true;
        for (const ExprPtr &item : items)
            constant = constant && item->kind == Expr::Kind::Literal;
        if (constant) {
            json value = json::array();
            for (ExprPtr &item : items)
                value.push_back(std::move(item->literal));
            return literal(std::move(value), pos);
        }
        return make(Expr::Kind::Array, pos, std::move(items));
    }

    // Keys must be string literals. Keys and values are kept in parallel, in source order,
    // duplicates included; objects are not folded into literals.
    ExprPtr parseObject()
    {
        const std::size_t pos = m_tok.pos;
        advance();
        std::vector<std::string> keys;
        std::vector<ExprPtr> values;
        if (m_tok.kind != Tok::RightBrace) {
            while (true) {
                if (m_tok.kind != Tok::String)
                    expected("string");
                keys.push_back(m_lexer.string());
                advance();
                if (m_tok.kind != Tok::Colon)
                    expected("':'");
                advance();
                values.push_back(parseExpression());
                if (m_tok.kind == Tok::Comma) {
                    advance();
                    continue;
                }
                if (m_tok.kind != Tok::RightBrace)
                    expected("'}'");
                break;
            }
        }
        advance();
        ExprPtr e = make(Expr::Kind::Object, pos, std::move(values));
        e->keys = std::move(keys);
        return e;
    }

    // Text without '.', 'e' or 'E' is tried as int64, then as uint64, so "18446744073709551615"
    // becomes an unsigned value. Anything else, or an integer too large for both, goes to
    // json::parse with exceptions off, where a non-number result fails: "1e3" gives 1000.0.
    json parseNumber(std::string_view text, std::size_t pos) const
    {
        const char *first = text.data();
        const char *last = first + text.size();
        if (text.find_first_of(".eE") == std::string_view::npos) {
            std::int64_t i = 0;
            if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last)
                return i;
            std::uint64_t u = 0;
            if (auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last)
                return u;
        }
        // from_chars for double is not in every standard library we build with.
        const json value = json::parse(text, nullptr, false);
        if (!value.is_number())
            fail("invalid number '" + std::string(text) + "'", pos);
        return value;
    }

    // ---- tokens -------------------------------------------------------------

    void advance()
    {
        // The kind of the token before is kept for the sign check in parsePrimary.
        m_prevKind = m_tok.kind;
        m_tok = m_lexer.next();
    }

    TemplateData &m_tpl;
    std::string_view m_src;
    const LexerConfig &m_config;
    const CallbackTable &m_callbacks;
    const IncludeNotifier &m_onInclude;

    std::string m_openers[Opener::Count];
    // Next position of each opener at or after m_pos, found once per pass.
    std::size_t m_openerAt[Opener::Count] = {};
    // False until a kind is first searched for, so nextOpener always searches each kind once
    // before trusting m_openerAt.
    bool m_openerKnown[Opener::Count] = {};

    Lexer m_lexer;
    std::size_t m_pos = 0; // where text reading goes on
    // The current token, one ahead of what has been consumed.
    Token m_tok;
    Tok m_prevKind = Tok::Eof; // of the token before m_tok
    // Current recursion depth counted by DepthGuard.
    int m_depth = 0;
    // Constructs waiting for their end tag, innermost last.
    std::vector<Construct> m_open;
};

} // namespace

// Splits a name on '.' and '/' into segments, marking loop words and plain decimal numbers.
// Example: "items.0.name" gives "items", "0" with index 0, and "name". Empty parts are kept, so
// "a..b" has an empty middle segment and "" gives one empty segment.
Path splitPath(std::string_view name)
{
    Path path;
    std::size_t start = 0;
    while (true) {
        // `obj/a` is inja's other spelling of `obj.a`.
        const std::size_t dot = name.find_first_of("./", start);
        const std::string_view segment = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
        PathSegment s{std::string(segment)};
        static constexpr std::pair<std::string_view, LoopName> loopNames[] = {
            {"loop", LoopName::Loop},       {"parent", LoopName::Parent},     {"index", LoopName::Index},
            {"index1", LoopName::Index1},   {"is_first", LoopName::IsFirst}, {"is_last", LoopName::IsLast},
        };
        for (const auto &[text, loopName] : loopNames) {
            if (segment == text)
                s.loopName = loopName;
        }
        // Up to 18 digits always fit a 64-bit value; from_chars accepts no sign, so "-1" and "+1"
        // get no index.
        if (!segment.empty() && segment.size() < 19) {
            std::size_t index = 0;
            auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
            if (ec == std::errc() && end == segment.data() + segment.size())
                s.index = index;
        }
        path.push_back(std::move(s));
        if (dot == std::string_view::npos)
            return path;
        start = dot + 1;
    }
}

std::shared_ptr<TemplateData> parseTemplate(std::string_view input, const LexerConfig &config,
                                            const CallbackTable &callbacks,
                                            const IncludeNotifier &onInclude)
{
    auto tpl = std::make_shared<TemplateData>();
    // The input is copied into the shared TemplateData before Parser takes a view of it, so the
    // offsets stored in nodes point into text owned by the returned object.
    tpl->content = std::string(input);
    Parser(*tpl, config, callbacks, onInclude).parse();
    return tpl;
}

} // namespace tmpl::detail
