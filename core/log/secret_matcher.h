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
// Where the automaton rests at its root, a table of the spellings' first two
// code units lets the scan skip ahead, so text that holds no secret costs
// little more than reading it.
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

    bool isEmpty() const { return m_terminal.size() <= 1; }
    // States of the automaton, about the number of code units of all spellings.
    qsizetype size() const { return qsizetype(m_terminal.size()); }

    // Adds the stretches of text that hold a spelling, in order of their
    // ends, merging those that overlap or touch the last one added.
    void find(QStringView text, Spans &spans) const;

    // The text with every stretch replaced by "***"; spans sorted by begin
    // and merged, as find() and mergeSpans() leave them.
    static QString masked(QStringView text, const Spans &spans);
    // Sorts spans found by several matchers and merges the ones that overlap
    // or touch.
    static void mergeSpans(Spans &spans);

private:
    SecretMatcher() = default;

    std::uint32_t child(std::uint32_t state, char16_t c) const;
    std::uint32_t next(std::uint32_t state, char16_t c) const;
    static std::size_t pairIndex(char16_t first, char16_t second)
    {
        return (std::size_t(first & 0x7F) << 7) | std::size_t(second & 0x7F);
    }

    // States are numbered breadth first, so a state's children are
    // consecutive: firstChild[s] .. firstChild[s] + childCount[s], their
    // labels ascending.
    std::vector<char16_t> m_label;
    std::vector<std::uint32_t> m_firstChild;
    std::vector<std::uint32_t> m_childCount;
    std::vector<std::uint32_t> m_fail;
    // The state itself when a spelling ends there, else the nearest such
    // state on its failure chain; 0 for none.
    std::vector<std::uint32_t> m_output;
    // For a state where a spelling ends: its length times two, plus one when
    // it counts only as a whole word; 0 elsewhere.
    std::vector<std::uint32_t> m_terminal;
    std::array<std::uint32_t, 128> m_rootNext{};
    // Bit per (first, second) code unit pair, each folded to 7 bits, that
    // some spelling starts with.
    std::array<std::uint64_t, (128 * 128) / 64> m_starts{};
};
