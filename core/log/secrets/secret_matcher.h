#pragma once

#include "core/log/secrets/secret_spellings.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Finds every spelling of a set of secrets in a text in one pass, whatever
// the number of secrets: an Aho-Corasick automaton over UTF-16 code units.
// Where the automaton rests at its root, a table of the code-unit pairs the
// spellings start with lets the scan look at every third position only, so
// text that holds no secret costs little more than reading it.
//
// A spelling longer than kIndexedLength enters the automaton by its start;
// the rest of the spellings that share a start form a compacted trie, walked
// where the start is found: a token of a thousand characters costs the
// automaton what a short key does, and a thousand tokens sharing a start
// cost one walk as long as the text matches. A value too long to index
// whole (SecretSpelling::windowed) is indexed by its first and its last
// kWindowLength units, and masked as far as the text matches it. Where a
// form's start comes back inside a stretch of text that matched the form
// (a value of one letter over and over), the walk from there reads only
// what lies past that stretch: a self-similar text costs each place of it
// what it adds, not the form's length.
//
// A secret of kShortenedLength units or more is also found where a writer
// shortened it: kShortenedRun or more of its first units followed by a mark
// of shortening, or as many of its last units after one. A mark is "...",
// "…", or one of those or "truncated" in brackets, in any case, alone or
// with a count of what was left out ("[truncated 20 bytes]"), or the end of
// the text. A closing quote, a space or both may stand between the run and
// the mark ("'sk-proj-Wr4p'... 34 more characters"), a space and a quote
// between the mark and a run of last units; where the cut split an escape,
// the run counts through the part of the escape left unread. A run of
// kBareRun or more units needs no mark: first units the text does not go
// on past as a token, or last units after a unit that is no token's.
//
// Where a secret starts with a lead or ends with a trail it shares with its
// kind (SecretSpelling::lead, SecretSpelling::trail), kPastLead of a run's
// units before a mark, and kBarePastLead of one without, must lie between
// the two, so that another token that only shares them stays readable. The
// last kShortenedRun units of each such secret form an automaton of their
// own, run only after the marks a text holds, and the rest of those sharing
// them a trie walked backwards. A run without a mark is looked for only
// where a filter of the secrets' last kBareRun units says one may end.
//
// Built once from a set of spellings and never changed afterwards, so any
// number of threads may use one matcher at the same time.
class SecretMatcher
{
public:
    // A stretch of a text to be masked: [begin, end).
    struct Span
    {
        qsizetype begin;
        qsizetype end;
    };
    using Spans = QVarLengthArray<Span, 8>;

    // Where a text read back came from: its unit i from below[origins[i],
    // origins[i + 1]). belowOrigins maps below the same way into the record
    // when below is itself read back, and is null when below is the record.
    struct Layer
    {
        QStringView below;
        const std::uint32_t *origins = nullptr;
        const std::uint32_t *belowOrigins = nullptr;
        QStringView record; // the text the first layer was read back from
    };

    static std::shared_ptr<const SecretMatcher> build(const QList<SecretSpelling> &spellings);

    bool isEmpty() const { return m_heads.isEmpty(); }

    // A piece of a spelling this long at the end of a cut text is masked.
    static constexpr std::uint32_t kCutPiece = 8;
    static constexpr qsizetype kIndexedLength = 16;
    static constexpr qsizetype kShortenedLength = 16;
    static constexpr qsizetype kShortenedRun = 12;
    static constexpr qsizetype kPastLead = 8;
    static constexpr qsizetype kBareRun = 24;
    static constexpr qsizetype kBarePastLead = 16;

    // Adds the stretches of text that hold a spelling, sorted and merged
    // where they overlap or touch. With `cut`, the text is the start of a
    // longer one, and where it ends in the first kCutPiece or more units of
    // a spelling, those are masked too. With `layer`, the text was read back
    // from another: a spelling whose first units an escape before it took,
    // or whose last units an escape after it took, counts, the escape masked
    // with it, and an escape letter after a backslash that itself came from
    // an escape (a Windows path quoted twice, "C:\\Users\\triver") is no
    // word boundary.
    void find(QStringView text, Spans &spans, bool cut = false, const Layer *layer = nullptr) const;

    // The text with every stretch replaced by "***"; spans sorted by begin
    // and merged, as find() and mergeSpans() leave them.
    static QString masked(QStringView text, const Spans &spans);
    // The same, written over the text itself, which needs no new memory
    // where the text is its own; false, and the text left as it is, when a
    // stretch is shorter than the mask.
    static bool maskInPlace(QString &text, const Spans &spans);
    // Sorts spans found by several matchers and merges the ones that overlap
    // or touch.
    static void mergeSpans(Spans &spans);

private:
    SecretMatcher() = default;
    class Scan;

    static constexpr std::uint8_t kNoRun = 0xFF;
    static constexpr std::uint32_t kNoRunLength = 0xFFFFFFFF;

    static std::size_t pairIndex(char16_t first, char16_t second)
    {
        return (std::size_t(first & 0x7F) << 7) | std::size_t(second & 0x7F);
    }
    // Whether a spelling of kIndexedLength units or fewer may end in the pair.
    bool endsPair(char16_t first, char16_t second) const
    {
        const std::size_t pair = pairIndex(first, second);
        return (m_endPairs[pair / 64] >> (pair % 64)) & 1;
    }

    // One text the matcher indexes: a spelling, or a window of a long one.
    struct Form
    {
        QString value;          // the spelling's whole text
        qsizetype offset = 0;   // where the form stands in it
        qsizetype length = 0;
        bool wholeWordOnly = false;
        bool suffixRuns = false;       // its last units after a mark count
        std::uint32_t minRun = kNoRunLength;  // first units before a mark that count
        std::uint32_t minTail = kNoRunLength; // last units after a mark that count
        // Where in m_selfPrefix its own start recurs from: kNoRunLength for a
        // form whose first kIndexedLength units come back nowhere in it.
        std::uint32_t selfPrefix = kNoRunLength;
        std::uint32_t minBareRun = kNoRunLength;  // first units that count without a mark
        std::uint32_t minBareTail = kNoRunLength; // last units that count without a mark
        QStringView text() const { return QStringView(value).sliced(offset, length); }
    };

    // States are numbered breadth first, so a state's children are
    // consecutive, their labels ascending. One state's fields share a cache
    // line: a scan through a long set touches one line per step.
    enum Ending : std::uint8_t {
        EndsSpelling = 1,
        WholeWordOnly = 2, // every spelling that ends here counts only as a whole word
        StartsLong = 4,    // long spellings start with what leads here
        EndsTail = 8,      // the last kShortenedRun units of spellings lead here
    };
    struct State
    {
        char16_t label = 0; // the code unit that leads here from the parent
        std::uint8_t ending = 0;
        std::uint8_t depth = 0; // the length of what leads here from the root
        // The fewest first units of a spelling through here that count
        // before a mark; kNoRun for none within kIndexedLength.
        std::uint8_t minRun = kNoRun;
        // Whether this state or one on its failure chain is deep enough for
        // a shortened spelling to end here.
        bool runMayEnd = false;
        std::uint32_t firstChild = 0;
        std::uint32_t childCount = 0;
        std::uint32_t fail = 0;
        // The state itself when it has an ending, else the nearest such
        // state on its failure chain; 0 for none.
        std::uint32_t output = 0;
        // The root of the trie of what follows (StartsLong) or precedes
        // (EndsTail) the units that lead here.
        std::uint32_t tree = 0;
    };

    // A node of a compacted trie over the forms' units past their indexed
    // start (forward) or before their last kShortenedRun units (backward).
    // Its label is `length` units of a form from `from` on, in the walk's
    // direction; its children are consecutive, their first units ascending.
    struct Node
    {
        std::uint32_t form = 0;
        std::uint32_t from = 0;
        std::uint32_t length = 0;
        std::uint32_t firstChild = 0;
        std::uint32_t childCount = 0;
        std::uint32_t ends = 0;   // 1 + the form that ends here; 0 for none
        // The least minRun and minBareRun (forward), or minTail and
        // minBareTail (backward), of the forms below and here.
        std::uint32_t minRun = kNoRunLength;
        std::uint32_t minBare = kNoRunLength;
        char16_t label = 0;       // the label's first unit
    };

    // An Aho-Corasick automaton over some keys of the forms: their starts,
    // or their last kShortenedRun units.
    struct Automaton
    {
        std::vector<State> states;
        std::array<std::uint32_t, 128> rootNext{};
        // Non-zero for each (first, second) code unit pair, each folded to
        // 7 bits, that some key starts with: one load a position while the
        // scan looks for where a key may start.
        std::vector<std::uint8_t> starts;

        bool isEmpty() const { return states.size() <= 1; }
        std::uint32_t child(std::uint32_t state, char16_t c) const;
        std::uint32_t step(std::uint32_t state, char16_t c) const;
    };
    struct Key
    {
        QStringView text;
        std::uint32_t form;
    };
    // Builds an automaton of the keys; `tails` says they are forms' last
    // units. The states where a long form starts, or a tail ends, are given
    // with their form to treeAt.
    static Automaton buildAutomaton(std::vector<Key> &keys, const std::vector<Form> &forms, bool tails,
                                    std::vector<std::pair<std::uint32_t, std::uint32_t>> &treeAt);
    template <bool Forward>
    static void buildTree(std::vector<Node> &nodes, const std::vector<Form> &forms,
                          const std::vector<std::uint32_t> &members, qsizetype skip);
    static std::uint32_t treeChild(const std::vector<Node> &nodes, const Node &node, char16_t c);

    // Where a run of last units without a mark may end: m_bareTails, a
    // filter of 2^(64 - m_bareShift) bits, has a bit for each kGram units
    // that the last kBareRun units of a form hold within their first
    // kBareStride places, one for those units at each such place, and one
    // for the form's last kGram units; it is empty where no form's last
    // units count without a mark.
    static constexpr qsizetype kGram = 4;
    static constexpr qsizetype kBareStride = kBareRun - kGram + 1;
    static constexpr qsizetype kLastGram = kBareStride + 1; // the last units' place

    Automaton m_heads;
    Automaton m_tails;
    // The code-unit pairs, each folded to 7 bits, that short spellings end with.
    std::array<std::uint64_t, 128 * 128 / 64> m_endPairs{};
    std::vector<std::uint64_t> m_bareTails;
    int m_bareShift = 64;
    // The longest form whose last units count after a mark.
    qsizetype m_longestTail = 0;
    std::vector<Form> m_forms;
    std::vector<Node> m_forward;
    std::vector<Node> m_backward;
    // For each long form whose start recurs in it (a value of one letter
    // over and over, a repeated block), how many of its first units it
    // shares with itself from each of its units on: where one place of a
    // text matched the form, the walks from the places inside it read only
    // what lies past it.
    std::vector<std::uint16_t> m_selfPrefix;
};
