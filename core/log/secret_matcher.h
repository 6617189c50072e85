#pragma once

#include "core/log/secret_spellings.h"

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
// A spelling longer than kIndexedLength enters the automaton by its start
// only, and is compared whole where its start is found: a token of a
// thousand characters costs the automaton what a short key does, and the
// matcher shares its text with whoever gave it.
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

    static std::shared_ptr<const SecretMatcher> build(const QList<SecretSpelling> &spellings);

    bool isEmpty() const { return m_states.size() <= 1; }

    // A piece of a spelling this long at the end of a cut text is masked.
    static constexpr std::uint32_t kCutPiece = 8;
    static constexpr qsizetype kIndexedLength = 16;

    // Adds the stretches of text that hold a spelling, in order of their
    // ends, merging those that overlap or touch the last one added. With
    // `cut`, the text is the start of a longer one, and where it ends in the
    // first kCutPiece or more units of a spelling, those are masked too.
    void find(QStringView text, Spans &spans, bool cut = false) const;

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

    std::uint32_t child(std::uint32_t state, char16_t c) const;
    std::uint32_t step(std::uint32_t state, char16_t c) const;
    void report(QStringView text, qsizetype end, std::uint32_t out, bool cut, Spans &spans) const;
    void reportLong(QStringView text, qsizetype end, std::uint32_t state, bool cut, Spans &spans) const;
    static std::size_t pairIndex(char16_t first, char16_t second)
    {
        return (std::size_t(first & 0x7F) << 7) | std::size_t(second & 0x7F);
    }

    // States are numbered breadth first, so a state's children are
    // consecutive, their labels ascending. One state's fields share a cache
    // line: a scan through a long set touches one line per step.
    enum Ending : std::uint8_t {
        EndsSpelling = 1,
        WholeWordOnly = 2, // every spelling that ends here counts only as a whole word
        StartsLong = 4,    // long spellings start with what leads here
    };
    struct State
    {
        char16_t label = 0; // the code unit that leads here from the parent
        std::uint8_t ending = 0;
        std::uint32_t firstChild = 0;
        std::uint32_t childCount = 0;
        std::uint32_t fail = 0;
        // The state itself when it has an ending, else the nearest such
        // state on its failure chain; 0 for none.
        std::uint32_t output = 0;
        // The length of what leads here from the root.
        std::uint32_t depth = 0;
    };
    std::vector<State> m_states;
    // The long spellings, by the state their start leads to.
    struct LongSpelling
    {
        std::uint32_t state;
        QString text;
    };
    std::vector<LongSpelling> m_long;
    std::array<std::uint32_t, 128> m_rootNext{};
    // Non-zero for each (first, second) code unit pair, each folded to 7
    // bits, that some spelling starts with: one load a position while the
    // scan looks for where a spelling may start.
    std::vector<std::uint8_t> m_starts;
};
