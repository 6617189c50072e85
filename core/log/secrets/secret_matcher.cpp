#include "core/log/secrets/secret_matcher.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// How far apart the scan looks while nothing is under way. A spelling has at
// least kStride + 1 code units, so its first kStride pairs cover every
// kStride-th position from its start.
constexpr qsizetype kStride = 3;

char32_t CodePointBefore(QStringView text, qsizetype at)
{
    const char16_t c = text[at - 1].unicode();
    if (QChar::isLowSurrogate(c) && at >= 2 && QChar::isHighSurrogate(text[at - 2].unicode()))
        return QChar::surrogateToUcs4(text[at - 2].unicode(), c);
    return c;
}

char32_t CodePointAt(QStringView text, qsizetype at)
{
    const char16_t c = text[at].unicode();
    if (QChar::isHighSurrogate(c) && at + 1 < text.size() && QChar::isLowSurrogate(text[at + 1].unicode()))
        return QChar::surrogateToUcs4(c, text[at + 1].unicode());
    return c;
}

// A mark of shortening with a count beside it is no longer than this.
constexpr qsizetype kLongestMark = 48;

bool IsAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsHexDigit(char16_t c)
{
    return IsAsciiDigit(c) || ((c | 0x20) >= u'a' && (c | 0x20) <= u'f');
}

bool IsQuote(char16_t c)
{
    return c == u'"' || c == u'\'';
}

// What a mark in brackets is made of: "...", "…" or "truncated", in any case.
bool IsMarkWord(QStringView word)
{
    switch (word.size()) {
    case 1:
        return word[0] == u'\u2026';
    case 3:
        return word == u"...";
    case 9:
        return std::equal(word.begin(), word.end(), u"truncated", [](QChar c, char16_t lower) {
            return (IsAsciiLetter(c.unicode()) ? c.unicode() | 0x20 : c.unicode()) == lower;
        });
    default:
        return false;
    }
}

// A count: digits, grouped or not ("20", "1,024").
bool IsNumber(QStringView word)
{
    if (word.isEmpty() || !IsAsciiDigit(word.front().unicode()) || !IsAsciiDigit(word.back().unicode()))
        return false;
    return std::all_of(word.begin(), word.end(), [](QChar c) {
        return IsAsciiDigit(c.unicode()) || c == u',' || c == u'.' || c == u'_';
    });
}

bool IsWord(QStringView word)
{
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) { return IsAsciiLetter(c.unicode()); });
}

// The length of a mark in brackets at `at`: a mark word alone ("[...]",
// "(truncated)", "[TRUNCATED]") or followed by a count of what was left
// out, a number and up to two words ("[truncated 20 bytes]", "<truncated 12
// characters>", "[... 20 more]"); 0 for none.
qsizetype BracketedMarkLength(QStringView text, qsizetype at)
{
    char16_t close = 0;
    switch (text[at].unicode()) {
    case u'[':
        close = u']';
        break;
    case u'(':
        close = u')';
        break;
    case u'<':
        close = u'>';
        break;
    default:
        return 0;
    }
    // The mark word comes first: most brackets hold none, and are passed
    // over at their first unit.
    const qsizetype limit = std::min(text.size(), at + kLongestMark);
    if (at + 1 == limit)
        return 0;
    const char16_t first = text[at + 1].unicode();
    if (first != u'.' && first != u'\u2026' && (first | 0x20) != u't')
        return 0;
    int numbers = 0;
    int words = 0;
    for (qsizetype i = at + 1;; ++i) {
        const qsizetype start = i;
        while (i < limit && text[i] != u' ' && text[i] != close)
            ++i;
        if (i == limit)
            return 0;
        QStringView word = text.sliced(start, i - start);
        // "[truncated: 20 bytes]", "(truncated, 20 bytes)"
        if (text[i] == u' ' && (word.endsWith(u':') || word.endsWith(u',')))
            word.chop(1);
        if (start == at + 1) {
            if (!IsMarkWord(word))
                return 0;
        } else if (IsNumber(word)) {
            ++numbers;
        } else if (IsWord(word)) {
            ++words;
        } else {
            return 0;
        }
        if (text[i] == close)
            return numbers > 1 || words > 2 || (words > 0 && numbers == 0) ? 0 : i + 1 - at;
    }
}

// The length of the mark of shortening that starts at `at`, 0 for none:
// "...", "…", or a mark in brackets.
qsizetype MarkLength(QStringView text, qsizetype at)
{
    switch (text[at].unicode()) {
    case u'.':
        return text.sliced(at).startsWith(u"...") ? 3 : 0;
    case u'\u2026':
        return 1;
    case u'[':
    case u'(':
    case u'<':
        return BracketedMarkLength(text, at);
    default:
        return 0;
    }
}

// Whether a mark of shortening, or the end of the text, stands at `at`.
bool MarkStartsAt(QStringView text, qsizetype at)
{
    return at >= text.size() || MarkLength(text, at) > 0;
}

// Where a writer cut a run of a spelling's units that ends at `end`: the end
// of what to mask with it, or -1 where no mark follows. A closing quote, a
// space or both may stand before the mark ("'sk-proj-Wr4p'... 34 more
// characters", "sk-proj-Wr4p [truncated]"); or the first units of an escape
// the cut left unread ("\\xa", "%2", "&am"), masked with the run.
qsizetype MarkAfterCut(QStringView text, qsizetype end)
{
    if (MarkStartsAt(text, end))
        return end;
    const qsizetype size = text.size();
    const char16_t first = text[end].unicode();
    if (first == u'\\' || first == u'%' || first == u'&') {
        for (qsizetype at = end + 1; at <= std::min(size, end + 9); ++at) {
            if (MarkStartsAt(text, at))
                return at;
            const char16_t c = text[at].unicode();
            if (!(IsAsciiDigit(c) || IsAsciiLetter(c) || c == u'#' || c == u'{'))
                break;
        }
        return -1;
    }
    qsizetype at = end;
    bool quote = false;
    bool space = false;
    for (; at < size; ++at) {
        const char16_t c = text[at].unicode();
        if (IsQuote(c) && !quote)
            quote = true;
        else if (c == u' ' && !space)
            space = true;
        else
            break;
    }
    return at > end && MarkStartsAt(text, at) ? end : -1;
}

// The same, passing over at once what follows most runs.
inline qsizetype MarkAfterRun(QStringView text, qsizetype end)
{
    if (end == text.size())
        return end;
    switch (text[end].unicode()) {
    case u'.':
    case u'\u2026':
    case u'[':
    case u'(':
    case u'<':
    case u'"':
    case u'\'':
    case u' ':
    case u'\\':
    case u'%':
    case u'&':
        return MarkAfterCut(text, end);
    default:
        return -1;
    }
}

// A gap between a mark of shortening and a run of a spelling's last units
// is no longer than this.
constexpr qsizetype kLongestGap = 9;

// Whether what stands between a mark's end and a run of a spelling's last
// units leaves the run cut there: nothing, a space, a quote, or one of each,
// which stay shown; or the last units of an escape the cut left unread ("9"
// of "\\xa9", "2" of "%22", "u00e9", "mp;" of "&amp;"), masked with the run.
// How many of its units stay shown; -1 where the run is not cut there.
qsizetype GapAfterMark(QStringView gap)
{
    bool quote = false;
    bool space = false;
    bool spacing = true;
    for (const QChar c : gap) {
        if (IsQuote(c.unicode()) && !quote)
            quote = true;
        else if (c == u' ' && !space)
            space = true;
        else
            spacing = false;
    }
    if (spacing)
        return gap.size();
    if (gap.size() > kLongestGap)
        return -1;
    QStringView digits = gap;
    if (digits.endsWith(u'}'))
        digits.chop(1);
    if (!digits.isEmpty() && (digits[0] == u'x' || digits[0] == u'u' || digits[0] == u'U'))
        digits = digits.sliced(1);
    if (!digits.isEmpty() && digits[0] == u'{')
        digits = digits.sliced(1);
    if (!digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) { return IsHexDigit(c.unicode()); }))
        return 0;
    const bool entity = gap.endsWith(u';') && std::all_of(gap.begin(), gap.end() - 1, [](QChar c) {
                            return IsAsciiDigit(c.unicode()) || IsAsciiLetter(c.unicode()) || c == u'#';
                        });
    return entity ? 0 : -1;
}

// Whether a unit goes on a token: a letter, a digit, or '-', '_', '.', '+',
// '/' or '='.
inline bool IsTokenUnit(char16_t c)
{
    // Bit c of the ASCII units that go on a token.
    constexpr std::uint64_t kLow = (std::uint64_t(0x3FF) << u'0') | (std::uint64_t(1) << u'-')
        | (std::uint64_t(1) << u'.') | (std::uint64_t(1) << u'+') | (std::uint64_t(1) << u'/')
        | (std::uint64_t(1) << u'=');
    constexpr std::uint64_t kHigh = (std::uint64_t(0x3FFFFFF) << (u'A' - 64)) | (std::uint64_t(0x3FFFFFF) << (u'a' - 64))
        | (std::uint64_t(1) << (u'_' - 64));
    if (c < 0x80)
        return ((c < 64 ? kLow : kHigh) >> (c & 63)) & 1;
    return QChar::isLetterOrNumber(c) || QChar::isSurrogate(c);
}

// Where the marks of shortening end in a text, in order. Most texts hold
// none: the units a mark can end with ('.', '\u2026', ']', ')', '>') are
// looked for eight at a time, and a mark is read back from each.
void FindMarkEnds(QStringView text, std::vector<qsizetype> &ends)
{
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    const auto endsMark = [&](qsizetype last) {
        const char16_t c = units[last];
        char16_t open = 0;
        switch (c) {
        case u'.':
            if (last >= 2 && units[last - 1] == u'.' && units[last - 2] == u'.')
                ends.push_back(last + 1);
            return;
        case u'\u2026':
            ends.push_back(last + 1);
            return;
        case u']':
            open = u'[';
            break;
        case u')':
            open = u'(';
            break;
        case u'>':
            open = u'<';
            break;
        default:
            return;
        }
        for (qsizetype at = last - 1; at >= std::max<qsizetype>(0, last + 1 - kLongestMark); --at) {
            if (units[at] == open) {
                if (BracketedMarkLength(text, at) == last + 1 - at)
                    ends.push_back(last + 1);
                return;
            }
        }
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i dot = _mm_set1_epi16(u'.');
    const __m128i ellipsis = _mm_set1_epi16(short(0x2026));
    const __m128i bracket = _mm_set1_epi16(u']');
    const __m128i paren = _mm_set1_epi16(u')');
    const __m128i angle = _mm_set1_epi16(u'>');
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        const __m128i closes = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, bracket), _mm_cmpeq_epi16(v, paren)),
                                            _mm_cmpeq_epi16(v, angle));
        int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, dot), _mm_cmpeq_epi16(v, ellipsis)), closes));
        while (found) {
            const int k = qCountTrailingZeroBits(uint(found)) / 2;
            endsMark(i + k);
            found &= ~(3 << (2 * k));
        }
    }
#endif
    for (; i < size; ++i)
        endsMark(i);
}

// How many units two runs share from their start, eight at a time.
qsizetype CommonPrefix(const char16_t *a, const char16_t *b, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        const int same = _mm_movemask_epi8(_mm_cmpeq_epi16(x, y));
        if (same != 0xFFFF)
            return i + qCountTrailingZeroBits(uint(~same & 0xFFFF)) / 2;
    }
#endif
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// The child labelled `c` among `count` consecutive ones from `first` on,
// their labels ascending; 0 for none.
template <typename Child>
std::uint32_t ChildLabelled(const Child *all, std::uint32_t first, std::uint32_t count, char16_t c)
{
    const Child *children = all + first;
    if (count <= 8) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (children[i].label == c)
                return first + i;
        }
        return 0;
    }
    const Child *at = std::lower_bound(children, children + count, c,
                                       [](const Child &child, char16_t label) { return child.label < label; });
    return at != children + count && at->label == c ? first + std::uint32_t(at - children) : 0;
}

// The first unit from `from` on that an escape of two or more units gave;
// `size` for none. Four units at a time: most units stand for themselves.
qsizetype NextEscape(const std::uint32_t *origins, qsizetype from, qsizetype size)
{
    qsizetype j = from;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi32(1);
    for (; j + 4 <= size; j += 4) {
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i *>(origins + j));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(origins + j + 1));
        if (const int wide = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(_mm_sub_epi32(next, at), one))))
            return j + qCountTrailingZeroBits(uint(wide));
    }
#endif
    for (; j < size; ++j) {
        if (origins[j + 1] - origins[j] > 1)
            return j;
    }
    return size;
}

// How many units two runs share back from their ends, a[0] and b[0] being
// the last, a[-1] and b[-1] the ones before: eight at a time.
qsizetype CommonSuffix(const char16_t *a, const char16_t *b, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a - i - 7));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b - i - 7));
        const int same = _mm_movemask_epi8(_mm_cmpeq_epi16(x, y));
        if (same != 0xFFFF) {
            // The highest unit of the eight is the nearest to the ends.
            const int highest = 31 - qCountLeadingZeroBits(quint32(~same & 0xFFFF));
            return i + 7 - highest / 2;
        }
    }
#endif
    while (i < n && a[-i] == b[-i])
        ++i;
    return i;
}

// How many units the text shares with its own start from each unit on,
// appended to `into` (its Z-array): where a unit lies inside a stretch
// already known to repeat the start, the unit as far into the start tells,
// and only a stretch that reaches further is compared. The text is at most
// 0xFFFF units long.
void AppendSelfPrefix(QStringView text, std::vector<std::uint16_t> &into)
{
    const qsizetype size = text.size();
    const char16_t *units = text.utf16();
    const size_t base = into.size();
    into.resize(base + size_t(size));
    std::uint16_t *shared = into.data() + base;
    shared[0] = std::uint16_t(size);
    qsizetype left = 0;
    qsizetype right = 0; // units[left, right) repeats the start
    for (qsizetype i = 1; i < size; ++i) {
        qsizetype same = 0;
        if (i < right) {
            same = shared[i - left];
            if (i + same < right) {
                shared[i] = std::uint16_t(same);
                continue;
            }
            same = right - i;
        }
        same += CommonPrefix(units + same, units + i + same, size - i - same);
        shared[i] = std::uint16_t(same);
        left = i;
        right = i + same;
    }
}

// Four units as one number, and the bit of a filter of 2^(64 - shift) bits
// it sets as one of several keys told apart by `salt`.
std::uint64_t Gram(const char16_t *units)
{
    std::uint64_t gram;
    std::memcpy(&gram, units, sizeof gram);
    return gram;
}

std::uint64_t GramBit(std::uint64_t gram, qsizetype salt, int shift)
{
    return ((gram ^ (std::uint64_t(salt) * 0xD6E8FEB86659FD93ull)) * 0x9E3779B97F4A7C15ull) >> shift;
}

} // namespace

// One search of one text: the text, what is found so far, and what the
// search learns of the text as it goes.
class SecretMatcher::Scan
{
public:
    Scan(const SecretMatcher &matcher, QStringView text, Spans &spans, bool cut, const Layer *layer)
        : m_matcher(matcher)
        , m_text(text)
        , m_units(text.utf16())
        , m_size(text.size())
        , m_spans(spans)
        , m_firstNew(spans.size())
        , m_cut(cut)
        , m_layer(layer)
    {
    }

    void run();

private:
    // Where a walk down a forward trie stopped.
    struct Walk
    {
        qsizetype end = -1;        // the end of the longest form matched whole; -1 for none
        std::uint32_t form = 0;    // that form
        qsizetype stop = 0;        // where the text stopped matching
        std::uint32_t node = 0;    // the last node passed whole
        std::uint32_t edge = 0;    // the child the walk stopped inside; 0 for none
        std::uint32_t into = 0;    // the units of that child's label matched
    };

    // How far the last walk from a long start reached: the text from
    // `begin` to `stop` is the first units of `form`.
    struct Reach
    {
        std::uint32_t tree;
        qsizetype begin;
        qsizetype stop;
        std::uint32_t form;
    };

    void add(Span span)
    {
        // A self-similar text finds a secret again at each place: a stretch
        // that overlaps the one before goes into it.
        if (m_spans.size() > m_firstNew) {
            Span &last = m_spans.back();
            if (last.begin <= span.begin && span.begin <= last.end) {
                last.end = std::max(last.end, span.end);
                return;
            }
        }
        m_spans.append(span);
    }
    template <typename Found>
    std::uint32_t scanWith(const Automaton &automaton, qsizetype from, qsizetype to, Found found);
    void findTails();
    void findBareTails();
    void sortSpans();
    void report(qsizetype end, std::uint32_t out);
    void reportRun(qsizetype end, std::uint32_t state);
    Walk walkForward(qsizetype at, std::uint32_t tree, qsizetype known = 0) const;
    void endInEscape(Walk &walk) const;
    qsizetype knownMatch(qsizetype begin, std::uint32_t tree) const;
    void remember(qsizetype begin, std::uint32_t tree, const Walk &walk);
    void reportLong(qsizetype begin, std::uint32_t tree);
    void reportLongRun(qsizetype begin, std::uint32_t tree, const Walk &walk);
    qsizetype walkBackward(qsizetype end, std::uint32_t tree) const;
    void reportTail(qsizetype end, std::uint32_t tree);
    void reportBareTail(qsizetype end, std::uint32_t tree);
    template <bool Forward>
    const Node &nodeAt(std::uint32_t tree, qsizetype at, qsizetype depth) const;
    Span extended(qsizetype begin, qsizetype end, std::uint32_t form);
    void findAfterEscapes();
    std::pair<qsizetype, bool> anchoredEnd(QStringView lead, qsizetype at) const;
    qsizetype shortEndingIn(QStringView trail, qsizetype at) const;
    bool startsWord(qsizetype begin) const;
    bool standsAsWholeWord(qsizetype begin, qsizetype end) const;
    bool joinsWord(qsizetype unit) const;

    const SecretMatcher &m_matcher;
    const QStringView m_text;
    const char16_t *const m_units;
    const qsizetype m_size;
    Spans &m_spans;
    const qsizetype m_firstNew;
    const bool m_cut;
    const Layer *const m_layer;
    std::vector<qsizetype> m_markEnds;
    QVarLengthArray<Reach, 4> m_reaches; // one for each tree walked
    // The stretch last found to match a value too long to index whole, and
    // where the value's first unit stood for it.
    struct Stretch
    {
        const char16_t *value;
        qsizetype alignment;
        Span span;
    };
    QVarLengthArray<Stretch, 2> m_stretches;
};

// Runs an automaton over [from, to), calling found(end, state) at each
// state that has an ending or where a shortened spelling may end; returns
// the state it ends in.
template <typename Found>
std::uint32_t SecretMatcher::Scan::scanWith(const Automaton &automaton, qsizetype from, qsizetype to, Found found)
{
    const std::uint8_t *starts = automaton.starts.data();
    const State *states = automaton.states.data();
    std::uint32_t state = 0;
    for (qsizetype i = from; i < to; ++i) {
        if (state == 0) {
            // Nothing is under way, so a key starts at i or later. Each
            // key's first kStride pairs are in the table, and one of them
            // stands at any kStride-th position from its start on: only
            // those positions are looked at until one may belong to a key,
            // which then starts at most kStride - 1 before it.
            qsizetype at = i;
            while (at + 1 < to && !starts[pairIndex(m_units[at], m_units[at + 1])])
                at += kStride;
            if (at + 1 >= to)
                return 0; // what is left cannot hold kStride + 1 units of a key
            i = std::max(i, at - (kStride - 1));
        }
        state = automaton.step(state, m_units[i]);
        const State &current = states[state];
        if (current.output || current.runMayEnd) [[unlikely]]
            found(i + 1, state);
    }
    return state;
}

void SecretMatcher::Scan::run()
{
    const std::vector<State> &states = m_matcher.m_heads.states;
    const std::uint32_t last = scanWith(m_matcher.m_heads, 0, m_size, [&](qsizetype end, std::uint32_t state) {
        const State &current = states[state];
        if (current.output)
            report(end, current.output);
        if (current.runMayEnd)
            reportRun(end, state);
    });
    // The last state names the longest end of the text that begins a spelling.
    if (m_cut && states[last].depth >= kCutPiece)
        add({m_size - qsizetype(states[last].depth), m_size});
    if (!m_matcher.m_tails.isEmpty())
        findTails();
    if (m_layer)
        findAfterEscapes();
    sortSpans();
    if (!m_matcher.m_bareTails.empty()) {
        findBareTails();
        sortSpans();
    }
}

// Spans come mostly in order; those that do not are sorted in.
void SecretMatcher::Scan::sortSpans()
{
    bool inOrder = true;
    for (qsizetype k = std::max<qsizetype>(m_firstNew, 1); inOrder && k < m_spans.size(); ++k)
        inOrder = m_spans[k].begin > m_spans[k - 1].end;
    if (!inOrder)
        mergeSpans(m_spans);
}

// The last units of secrets after a mark: the tails' automaton runs over
// what follows each mark, as far as the longest such secret reaches.
void SecretMatcher::Scan::findTails()
{
    FindMarkEnds(m_text, m_markEnds);
    const std::vector<State> &states = m_matcher.m_tails.states;
    for (size_t k = 0; k < m_markEnds.size();) {
        const qsizetype from = m_markEnds[k];
        qsizetype to = std::min(m_size, from + m_matcher.m_longestTail);
        while (++k < m_markEnds.size() && m_markEnds[k] <= to)
            to = std::min(m_size, m_markEnds[k] + m_matcher.m_longestTail);
        scanWith(m_matcher.m_tails, from, to, [&](qsizetype end, std::uint32_t state) {
            for (std::uint32_t out = states[state].output; out != 0; out = states[states[out].fail].output)
                reportTail(end, states[out].tree);
        });
    }
}

// The last units of secrets with no mark before them. Such a run holds a
// secret's last kBareRun units, and every kBareStride-th place of the text
// falls within the first kBareStride of those: where the filter knows the
// kGram units there, it also knows at which of those places they stand in
// a secret, and so where the secret would end, and whether its last kGram
// units do. Only there is the tails' trie descended, and not where those units lie
// within what is masked already, nor where no unit that goes on no token
// stands within the longest secret's reach before them.
void SecretMatcher::Scan::findBareTails()
{
    const Automaton &tails = m_matcher.m_tails;
    const std::uint64_t *filter = m_matcher.m_bareTails.data();
    const int shift = m_matcher.m_bareShift;
    const auto holds = [&](std::uint64_t bit) { return (filter[bit >> 6] >> (bit & 63)) & 1; };
    // What was masked before this search of runs, sorted.
    const qsizetype found = m_spans.size();
    const auto isMasked = [&](qsizetype begin, qsizetype end) {
        const Span *first = m_spans.constData() + m_firstNew;
        const Span *last = m_spans.constData() + found;
        const Span *span = std::lower_bound(first, last, end, [](const Span &s, qsizetype e) { return s.end < e; });
        return span != last && span->begin <= begin;
    };
    // The last unit that goes on no token before `scanned`, -1 for none: a
    // run stands after it at the latest, and cannot be longer than the
    // longest secret. Each unit is looked at once at most, back from where
    // a run would start: most texts have such a unit close by.
    qsizetype scanned = 0;
    qsizetype boundary = -1;
    for (qsizetype at = 0; at + kGram <= m_size; at += kBareStride) {
        const std::uint64_t gram = Gram(m_units + at);
        if (!holds(GramBit(gram, 0, shift)))
            continue;
        for (qsizetype place = std::min(kBareStride - 1, at); place >= 0; --place) {
            const qsizetype end = at - place + kBareRun;
            if (end > m_size)
                break;
            if (!holds(GramBit(gram, place + 1, shift)) || !holds(GramBit(Gram(m_units + end - kGram), kLastGram, shift))
                || isMasked(end - kBareRun, end))
                continue;
            for (qsizetype k = end - kBareRun - 1; k >= scanned; --k) {
                if (!IsTokenUnit(m_units[k])) {
                    boundary = k;
                    break;
                }
            }
            scanned = std::max(scanned, end - kBareRun);
            if (end - (boundary + 1) > m_matcher.m_longestTail)
                continue;
            // Down the tails' trie along the units that would be the last.
            std::uint32_t state = 0;
            for (qsizetype k = end - kShortenedRun; k < end; ++k) {
                const char16_t c = m_units[k];
                state = state == 0 && c < 128 ? tails.rootNext[c] : tails.child(state, c);
                if (state == 0)
                    break;
            }
            if (state != 0 && (tails.states[state].ending & EndsTail))
                reportBareTail(end, tails.states[state].tree);
        }
    }
}

// What ends at `end`: the longest short spelling that may be masked there
// (one that counts anywhere, or a short value's that stands as a whole
// word), and the long spellings whose start ends there.
void SecretMatcher::Scan::report(qsizetype end, std::uint32_t out)
{
    const std::vector<State> &states = m_matcher.m_heads.states;
    for (; out != 0; out = states[states[out].fail].output) {
        const State &state = states[out];
        // A long spelling's start is kIndexedLength deep, as deep as any
        // state goes: only the first state on the chain may have one.
        if (state.ending & StartsLong)
            reportLong(end - kIndexedLength, state.tree);
        if (state.ending & EndsSpelling) {
            const Span span{end - qsizetype(state.depth), end};
            if (!(state.ending & WholeWordOnly) || standsAsWholeWord(span.begin, span.end)) {
                add(span);
                return;
            }
        }
    }
}

// Where a mark follows `end`: the longest start of a spelling that ends
// there, within the indexed units, and is long enough to count.
void SecretMatcher::Scan::reportRun(qsizetype end, std::uint32_t state)
{
    const qsizetype through = MarkAfterRun(m_text, end);
    if (through < 0)
        return;
    const std::vector<State> &states = m_matcher.m_heads.states;
    for (; state != 0 && states[state].depth >= kShortenedRun; state = states[state].fail) {
        const State &current = states[state];
        if (current.minRun <= current.depth) {
            add({end - qsizetype(current.depth), through});
            return;
        }
    }
}

// Down the trie of what follows a start, from `at` on, as far as the text
// matches. The text before `known` is known to match the path the walk
// takes: its units are not compared again.
SecretMatcher::Scan::Walk SecretMatcher::Scan::walkForward(qsizetype at, std::uint32_t tree, qsizetype known) const
{
    const std::vector<Node> &nodes = m_matcher.m_forward;
    Walk walk;
    walk.stop = at;
    walk.node = tree;
    for (;;) {
        const Node &node = nodes[walk.node];
        if (node.ends) {
            walk.end = walk.stop;
            walk.form = node.ends - 1;
        }
        if (walk.stop == m_size)
            break;
        const std::uint32_t next = treeChild(nodes, node, m_units[walk.stop]);
        if (next == 0)
            break;
        const Node &child = nodes[next];
        const Form &form = m_matcher.m_forms[child.form];
        const qsizetype length = std::min<qsizetype>(child.length, m_size - walk.stop);
        const qsizetype free = std::clamp<qsizetype>(known - walk.stop, 0, length);
        const qsizetype same =
            free + CommonPrefix(form.text().utf16() + child.from + free, m_units + walk.stop + free, length - free);
        walk.stop += same;
        if (same < qsizetype(child.length)) {
            walk.edge = next;
            walk.into = std::uint32_t(same);
            break;
        }
        walk.node = next;
    }
    if (m_layer && walk.stop < m_size)
        endInEscape(walk);
    return walk;
}

// A spelling may end in the first units of an escape that the layer read
// with what followed them: "...Yb\" before ", next", the backslash taken
// with the comma. Where the walk stops at a unit such an escape gave, the
// escape's first units go on down the trie, and a spelling they complete is
// found, the escape masked with it.
void SecretMatcher::Scan::endInEscape(Walk &walk) const
{
    const qsizetype at = walk.stop;
    const std::uint32_t *origins = m_layer->origins;
    const qsizetype width = qsizetype(origins[at + 1]) - qsizetype(origins[at]);
    const QStringView escape = m_layer->below.sliced(origins[at], width);
    const std::vector<Node> &nodes = m_matcher.m_forward;
    for (qsizetype taken = 1; taken < std::min<qsizetype>(4, width); ++taken) {
        std::uint32_t node = walk.node;
        std::uint32_t edge = walk.edge;
        std::uint32_t into = walk.into;
        qsizetype k = 0;
        for (; k < taken; ++k) {
            const char16_t c = escape[k].unicode();
            if (edge == 0 && (edge = treeChild(nodes, nodes[node], c)) == 0)
                break;
            const Node &child = nodes[edge];
            if (m_matcher.m_forms[child.form].text()[child.from + into] != c)
                break;
            if (++into == child.length) {
                node = edge;
                edge = 0;
                into = 0;
            }
        }
        if (k == taken && edge == 0 && nodes[node].ends) {
            walk.end = at + 1;
            walk.form = nodes[node].ends - 1;
            return;
        }
    }
}

// The long spellings starting at `begin`: the longest the text holds whole,
// and, where the text stops matching them at a mark or a cut, as far as it
// goes when that is far enough.
void SecretMatcher::Scan::reportLong(qsizetype begin, std::uint32_t tree)
{
    const Walk walk = walkForward(begin + kIndexedLength, tree, knownMatch(begin, tree));
    remember(begin, tree, walk);
    if (walk.end >= 0)
        add(extended(begin, walk.end, walk.form));
    if (walk.stop <= walk.end)
        return;
    if (m_cut && walk.stop == m_size) {
        add({begin, m_size});
        return;
    }
    reportLongRun(begin, tree, walk);
}

// A long spelling's first units from `begin` on matched the text as far as
// the walk stopped. Where a mark follows them, or follows fewer of them whose last
// units are a mark's first (a key that goes on with '.' before "..."), the
// run before the mark counts when it is long enough. Where none does, the
// run counts when it is long enough to need none and the text does not go
// on past it as a token.
void SecretMatcher::Scan::reportLongRun(qsizetype begin, std::uint32_t tree, const Walk &walk)
{
    const std::vector<Node> &nodes = m_matcher.m_forward;
    const qsizetype stop = walk.stop;
    // The least of a field of the forms the text matched as far as it stops.
    const auto least = [&](std::uint32_t Node::*field) {
        if (walk.edge)
            return qsizetype(nodes[walk.edge].*field);
        std::uint32_t least = kNoRunLength;
        const Node &node = nodes[walk.node];
        for (std::uint32_t c = node.firstChild; c < node.firstChild + node.childCount; ++c)
            least = std::min(least, nodes[c].*field);
        return qsizetype(least);
    };
    // A mark's first units a spelling may go on with ("..", "[" before
    // "[...]"): the mark that starts first is the one the text holds.
    constexpr qsizetype kMarkOverlap = 3;
    const qsizetype from = begin + kIndexedLength;
    for (qsizetype end = std::max(from, stop - kMarkOverlap); end <= stop; ++end) {
        const qsizetype through = MarkAfterRun(m_text, end);
        if (through < 0)
            continue;
        const qsizetype minRun = end == stop ? least(&Node::minRun) : nodeAt<true>(tree, from, end - from).minRun;
        if (end - begin >= minRun) {
            add({begin, through});
            return;
        }
    }
    if ((stop == m_size || !IsTokenUnit(m_units[stop])) && stop - begin >= least(&Node::minBare))
        add({begin, stop});
}

// How far the text from `begin`, a place where the start of the tree's
// forms ends kIndexedLength later, is known to match one of them: where an
// earlier walk from the same start reached past `begin`, the text between
// is that walk's form from the same distance on, and the form's own repeat
// of its start there says how much of it the form itself begins with. A
// self-similar text then costs each place only what lies past the earlier
// reach, however long the form.
qsizetype SecretMatcher::Scan::knownMatch(qsizetype begin, std::uint32_t tree) const
{
    for (const Reach &reach : m_reaches) {
        if (reach.tree != tree)
            continue;
        const Form &form = m_matcher.m_forms[reach.form];
        if (begin <= reach.begin || begin >= reach.stop || form.selfPrefix == kNoRunLength)
            return 0;
        const std::uint16_t shared = m_matcher.m_selfPrefix[form.selfPrefix + size_t(begin - reach.begin)];
        return begin + std::min<qsizetype>(shared, reach.stop - begin);
    }
    return 0;
}

// Keeps the farthest reach of each tree's walks.
void SecretMatcher::Scan::remember(qsizetype begin, std::uint32_t tree, const Walk &walk)
{
    if (walk.stop <= begin + kIndexedLength)
        return; // no unit past the start matched: the walk names no form
    const std::vector<Node> &nodes = m_matcher.m_forward;
    const Reach reach{tree, begin, walk.stop, nodes[walk.edge ? walk.edge : walk.node].form};
    Reach *stale = nullptr;
    for (Reach &known : m_reaches) {
        if (known.tree == tree) {
            if (walk.stop > known.stop)
                known = reach;
            return;
        }
        if (known.stop <= begin)
            stale = &known;
    }
    if (stale)
        *stale = reach;
    else
        m_reaches.append(reach);
}

// A window of a value too long to index whole, found whole: as far as the
// text around it goes on matching the value. Where the window lies inside
// a stretch already found to match the value, the value repeats itself
// there, and only what lies past the stretch is compared: a self-similar
// text costs each place of it no more than the units it adds.
SecretMatcher::Span SecretMatcher::Scan::extended(qsizetype begin, qsizetype end, std::uint32_t index)
{
    const Form &form = m_matcher.m_forms[index];
    const qsizetype size = form.value.size();
    if (form.offset == 0 && form.length == size)
        return {begin, end};
    const char16_t *value = QStringView(form.value).utf16();
    const qsizetype alignment = begin - form.offset; // where the value's first unit stands
    Stretch *known = nullptr;
    for (Stretch &stretch : m_stretches) {
        if (stretch.value == value) {
            known = &stretch;
            break;
        }
    }
    if (known && known->span.begin <= begin && end <= known->span.end) {
        if (known->alignment == alignment)
            return known->span;
        begin = known->span.begin;
        end = known->span.end;
    }
    const qsizetype before = std::clamp<qsizetype>(begin - alignment, 0, size);
    if (const qsizetype most = std::min(begin, before); most > 0)
        begin -= CommonSuffix(value + before - 1, m_units + begin - 1, most);
    const qsizetype after = std::clamp<qsizetype>(end - alignment, 0, size);
    end += CommonPrefix(value + after, m_units + end, std::min(size - after, m_size - end));
    const Stretch stretch{value, alignment, {begin, end}};
    if (known)
        *known = stretch;
    else
        m_stretches.append(stretch);
    return stretch.span;
}

// The last kShortenedRun units of spellings end at `end`: where a mark ends
// within what the text matches of them, or a gap after a mark leads to it,
// what follows is a shortened secret.
void SecretMatcher::Scan::reportTail(qsizetype end, std::uint32_t tree)
{
    const qsizetype stop = walkBackward(end, tree);
    // The longest run after a mark, or after a mark and a gap, that is long
    // enough for a spelling that ends with it.
    for (auto mark = std::lower_bound(m_markEnds.begin(), m_markEnds.end(), stop - kLongestGap);
         mark != m_markEnds.end() && *mark <= end - kShortenedRun; ++mark) {
        qsizetype run = *mark;
        qsizetype masked = *mark;
        if (*mark < stop) {
            const qsizetype shown = GapAfterMark(m_text.sliced(*mark, stop - *mark));
            if (shown < 0)
                continue;
            run = stop;
            masked = *mark + shown;
        }
        if (end - run >= qsizetype(nodeAt<false>(tree, end - kShortenedRun, end - run - kShortenedRun).minRun)) {
            add({masked, end});
            return;
        }
    }
}

// The last kShortenedRun units of spellings end at `end`, with no mark
// before them: a run of kBareRun or more that stands after a unit that goes
// on no token counts when it is long enough.
void SecretMatcher::Scan::reportBareTail(qsizetype end, std::uint32_t tree)
{
    const qsizetype stop = walkBackward(end, tree);
    if ((stop == 0 || !IsTokenUnit(m_units[stop - 1])) && end - stop >= kBareRun
        && end - stop >= qsizetype(nodeAt<false>(tree, end - kShortenedRun, end - stop - kShortenedRun).minBare))
        add({stop, end});
}

// Up the trie of what precedes the last kShortenedRun units of spellings
// that end at `end`, as far as the text matches: where it stopped.
qsizetype SecretMatcher::Scan::walkBackward(qsizetype end, std::uint32_t tree) const
{
    const std::vector<Node> &nodes = m_matcher.m_backward;
    qsizetype stop = end - kShortenedRun;
    std::uint32_t at = tree;
    while (stop > 0) {
        const std::uint32_t next = treeChild(nodes, nodes[at], m_units[stop - 1]);
        if (next == 0)
            break;
        const Node &child = nodes[next];
        const char16_t *label = m_matcher.m_forms[child.form].text().utf16() + child.from;
        const qsizetype same = CommonSuffix(label, m_units + stop - 1, std::min<qsizetype>(child.length, stop));
        stop -= same;
        if (same < qsizetype(child.length))
            break;
        at = next;
    }
    return stop;
}

// The node of a trie below which lie the forms that share the `depth` units
// of the text from `at` on (Forward) or before `at`, which the walk down
// that trie has already matched.
template <bool Forward>
const SecretMatcher::Node &SecretMatcher::Scan::nodeAt(std::uint32_t tree, qsizetype at, qsizetype depth) const
{
    const std::vector<Node> &nodes = Forward ? m_matcher.m_forward : m_matcher.m_backward;
    std::uint32_t node = tree;
    for (qsizetype passed = 0; passed < depth; passed += nodes[node].length)
        node = treeChild(nodes, nodes[node], Forward ? m_units[at + passed] : m_units[at - 1 - passed]);
    return nodes[node];
}

// An escape can take the first units of a secret written right after it:
// "\n" in "C:\dir\ntoken", the octal "\377" that "\37" makes before
// "7abc". Where the text after an escape, led by up to three of the escape's
// own last units, is a spelling, the escape is masked with it; and so where
// the text before it, ended by up to three of the escape's first units, is
// one (a secret's own last backslash taken with a comma after it).
void SecretMatcher::Scan::findAfterEscapes()
{
    const std::uint32_t *origins = m_layer->origins;
    const std::uint8_t *starts = m_matcher.m_heads.starts.data();
    for (qsizetype j = NextEscape(origins, 0, m_size); j < m_size; j = NextEscape(origins, j + 1, m_size)) {
        const qsizetype width = qsizetype(origins[j + 1]) - qsizetype(origins[j]);
        const QStringView escape = m_layer->below.sliced(origins[j], width);
        for (qsizetype taken = 1; taken <= std::min<qsizetype>(3, width - 1); ++taken) {
            const QStringView lead = escape.last(taken);
            // A spelling starts with a pair the table knows.
            const char16_t second = taken > 1 ? lead[1].unicode() : (j + 1 < m_size ? m_units[j + 1] : u'\0');
            if (!starts[pairIndex(lead[0].unicode(), second)])
                continue;
            const auto [end, wholeWordOnly] = anchoredEnd(lead, j + 1);
            if (end > j + 1 && (!wholeWordOnly || standsAsWholeWord(j, end)))
                add({j, end});
        }
        // A short spelling may end in the escape's first units instead (a
        // long one is found so where its walk stops, endInEscape()).
        for (qsizetype taken = 1; taken <= std::min<qsizetype>(3, width - 1); ++taken) {
            const QStringView trail = escape.first(taken);
            const char16_t before = taken > 1 ? trail[taken - 2].unicode() : (j > 0 ? m_units[j - 1] : u'\0');
            if (!m_matcher.endsPair(before, trail.back().unicode()))
                continue;
            if (const qsizetype begin = shortEndingIn(trail, j); begin >= 0)
                add({begin, j + 1});
        }
    }
}

// Where the longest short spelling begins that ends in `trail` read as if
// it stood at `at`, the text before it going on before; -1 for none.
qsizetype SecretMatcher::Scan::shortEndingIn(QStringView trail, qsizetype at) const
{
    const Automaton &heads = m_matcher.m_heads;
    std::uint32_t state = 0;
    for (qsizetype i = std::max<qsizetype>(0, at - (kIndexedLength - trail.size())); i < at; ++i)
        state = heads.step(state, m_units[i]);
    for (const QChar c : trail)
        state = heads.step(state, c.unicode());
    for (std::uint32_t out = heads.states[state].output; out != 0; out = heads.states[heads.states[out].fail].output) {
        const State &found = heads.states[out];
        if (!(found.ending & EndsSpelling) || found.depth <= trail.size())
            continue;
        const qsizetype begin = at - (found.depth - trail.size());
        if (!(found.ending & WholeWordOnly) || startsWord(begin))
            return begin;
    }
    return -1;
}

// The end of the longest spelling that starts with `lead` and goes on with
// the text at `at`, and whether it counts only as a whole word; -1 for none.
std::pair<qsizetype, bool> SecretMatcher::Scan::anchoredEnd(QStringView lead, qsizetype at) const
{
    std::uint32_t state = 0;
    for (const QChar c : lead) {
        state = m_matcher.m_heads.child(state, c.unicode());
        if (state == 0)
            return {-1, false};
    }
    std::pair<qsizetype, bool> found{-1, false};
    for (qsizetype pos = at;; ++pos) {
        const State &current = m_matcher.m_heads.states[state];
        if (current.ending & EndsSpelling)
            found = {pos, (current.ending & WholeWordOnly) != 0};
        if (current.ending & StartsLong) {
            const Walk walk = walkForward(pos, current.tree);
            if (walk.end >= 0)
                found = {walk.end, false};
            break;
        }
        if (pos == m_size || (state = m_matcher.m_heads.child(state, m_units[pos])) == 0)
            break;
    }
    return found;
}

bool SecretMatcher::Scan::standsAsWholeWord(qsizetype begin, qsizetype end) const
{
    return startsWord(begin) && (end == m_size || !SecretSpellings::IsWordCodePoint(CodePointAt(m_text, end)));
}

bool SecretMatcher::Scan::startsWord(qsizetype begin) const
{
    return begin == 0 || !(SecretSpellings::IsWordCodePoint(CodePointBefore(m_text, begin)) || joinsWord(begin - 1));
}

// Whether a unit read back from an escape letter ("\t") joins the word
// after it to the letter: its backslash came from an escape itself, after a
// word, as a Windows path quoted twice writes its separators
// ("Users\\triver"). Text quoted twice after anything else
// ("credentials:\\nhunt3r") keeps the break the escape stands for. Judged
// by what the unit stands for in the record, so that the layers read back
// after the one that read the letter judge it alike.
bool SecretMatcher::Scan::joinsWord(qsizetype unit) const
{
    if (!m_layer || !m_layer->belowOrigins || unit == 0)
        return false;
    char16_t letter = 0;
    switch (m_units[unit]) {
    case u'\n': letter = u'n'; break;
    case u'\t': letter = u't'; break;
    case u'\r': letter = u'r'; break;
    case u'\b': letter = u'b'; break;
    case u'\f': letter = u'f'; break;
    default: return false;
    }
    // The unit's stretch of the record ends in the letter and holds more
    // than a plain backslash before it: the backslash came from an escape.
    const std::uint32_t *belowOrigins = m_layer->belowOrigins;
    const std::uint32_t from = belowOrigins[m_layer->origins[unit]];
    const std::uint32_t to = belowOrigins[m_layer->origins[unit + 1]];
    return to - from > 2 && m_layer->record[to - 1] == letter
        && SecretSpellings::IsWordCodePoint(CodePointBefore(m_text, unit));
}

std::shared_ptr<const SecretMatcher> SecretMatcher::build(const QList<SecretSpelling> &spellings)
{
    auto matcher = std::shared_ptr<SecretMatcher>(new SecretMatcher);
    std::vector<Form> &forms = matcher->m_forms;
    forms.reserve(size_t(spellings.size()));
    for (const SecretSpelling &spelling : spellings) {
        const qsizetype size = spelling.text.size();
        if (size < kStride + 1)
            continue;
        Form form;
        form.value = spelling.text;
        form.length = size;
        form.wholeWordOnly = spelling.wholeWordOnly;
        if (size >= kShortenedLength) {
            // A run counts by its units between what the spelling shares
            // with its kind at its start and at its end.
            const qsizetype lead = spelling.lead;
            const qsizetype trail = spelling.trail;
            const auto runLength = [](qsizetype units) {
                return std::uint32_t(std::min<qsizetype>(units, kNoRunLength - 1));
            };
            if (size - lead - trail >= kPastLead) {
                form.minRun = runLength(std::max(kShortenedRun, lead + kPastLead));
                form.minTail = runLength(std::max(kShortenedRun, trail + kPastLead));
                form.suffixRuns = true;
            }
            if (size - lead - trail >= kBarePastLead) {
                form.minBareRun = runLength(std::max(kBareRun, lead + kBarePastLead));
                form.minBareTail = runLength(std::max(kBareRun, trail + kBarePastLead));
            }
        }
        if (spelling.windowed && size > SecretSpellings::kWindowLength) {
            // Its start counts before a mark, its end after one.
            Form tail = form;
            tail.offset = size - SecretSpellings::kWindowLength;
            tail.length = SecretSpellings::kWindowLength;
            tail.minRun = kNoRunLength;
            tail.minBareRun = kNoRunLength;
            form.length = SecretSpellings::kWindowLength;
            form.suffixRuns = false;
            form.minTail = kNoRunLength;
            form.minBareTail = kNoRunLength;
            forms.push_back(std::move(form));
            forms.push_back(std::move(tail));
        } else {
            forms.push_back(std::move(form));
        }
    }

    // Long forms whose start comes back inside them are the ones a text can
    // match again and again from places a form's length apart or less.
    for (Form &form : forms) {
        const QStringView text = form.text();
        if (text.size() > kIndexedLength && text.size() <= 0xFFFF && text.indexOf(text.left(kIndexedLength), 1) > 0) {
            form.selfPrefix = std::uint32_t(matcher->m_selfPrefix.size());
            AppendSelfPrefix(text, matcher->m_selfPrefix);
        }
    }

    for (const Form &form : forms) {
        if (form.length <= kIndexedLength) {
            const QStringView text = form.text();
            const std::size_t pair = pairIndex(text[text.size() - 2].unicode(), text.back().unicode());
            matcher->m_endPairs[pair / 64] |= std::uint64_t(1) << (pair % 64);
        }
    }

    std::vector<Key> heads;
    std::vector<Key> tails;
    heads.reserve(forms.size());
    for (std::uint32_t f = 0; f < forms.size(); ++f) {
        const QStringView text = forms[f].text();
        heads.push_back({text.left(kIndexedLength), f});
        if (forms[f].suffixRuns) {
            tails.push_back({text.right(kShortenedRun), f});
            matcher->m_longestTail = std::max(matcher->m_longestTail, text.size());
        }
    }
    // The filter of places a run of last units without a mark may hold:
    // about 16 bits for each kGram units it knows, as many for each place
    // they stand at, and for each form's last kGram.
    constexpr int kMostFilterBits = 22;
    qsizetype bareForms = 0;
    for (const Form &form : forms)
        bareForms += form.length >= qsizetype(form.minBareTail);
    if (bareForms > 0) {
        int bits = 10;
        while (bits < kMostFilterBits && (qsizetype(1) << bits) < bareForms * kBareStride * 32)
            ++bits;
        matcher->m_bareTails.assign(size_t(1) << (bits - 6), 0);
        matcher->m_bareShift = 64 - bits;
        for (const Form &form : forms) {
            if (form.length < qsizetype(form.minBareTail))
                continue;
            const char16_t *last = form.text().utf16() + form.length - kBareRun;
            const auto set = [&](const char16_t *units, qsizetype salt) {
                const std::uint64_t bit = GramBit(Gram(units), salt, matcher->m_bareShift);
                matcher->m_bareTails[bit >> 6] |= std::uint64_t(1) << (bit & 63);
            };
            for (qsizetype at = 0; at < kBareStride; ++at) {
                set(last + at, 0);
                set(last + at, at + 1);
            }
            set(last + kBareRun - kGram, kLastGram);
        }
    }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> longAt;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tailAt;
    matcher->m_heads = buildAutomaton(heads, forms, false, longAt);
    matcher->m_tails = buildAutomaton(tails, forms, true, tailAt);

    // The tries of what follows each long start and precedes each tail.
    const auto buildTrees = [&](auto forward, Automaton &automaton,
                                std::vector<std::pair<std::uint32_t, std::uint32_t>> &at, std::vector<Node> &trees,
                                qsizetype skip) {
        std::sort(at.begin(), at.end());
        std::vector<std::uint32_t> members;
        for (size_t k = 0; k < at.size();) {
            const std::uint32_t state = at[k].first;
            members.clear();
            for (; k < at.size() && at[k].first == state; ++k)
                members.push_back(at[k].second);
            automaton.states[state].tree = std::uint32_t(trees.size());
            buildTree<decltype(forward)::value>(trees, forms, members, skip);
        }
    };
    buildTrees(std::true_type{}, matcher->m_heads, longAt, matcher->m_forward, kIndexedLength);
    buildTrees(std::false_type{}, matcher->m_tails, tailAt, matcher->m_backward, kShortenedRun);
    return matcher;
}

SecretMatcher::Automaton SecretMatcher::buildAutomaton(std::vector<Key> &keys, const std::vector<Form> &forms, bool tails,
                                                       std::vector<std::pair<std::uint32_t, std::uint32_t>> &treeAt)
{
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a.text < b.text; });

    // The trie, built in sorted order so that each node's children come in
    // ascending order; then renumbered breadth first.
    struct TrieNode
    {
        char16_t label = 0;
        std::uint8_t ending = 0;
        std::uint32_t minRun = kNoRunLength;
        std::uint32_t firstChild = 0;
        std::uint32_t lastChild = 0;
        std::uint32_t nextSibling = 0;
    };
    Automaton automaton;
    std::vector<TrieNode> nodes(1);
    std::vector<std::uint32_t> path{0};
    QStringView previous;
    automaton.starts.assign(128 * 128, 0);
    for (const Key &key : keys) {
        const QStringView text = key.text;
        qsizetype common = 0;
        const qsizetype limit = std::min(text.size(), previous.size());
        while (common < limit && text[common] == previous[common])
            ++common;
        path.resize(size_t(common) + 1);
        for (qsizetype k = common; k < text.size(); ++k) {
            const auto id = std::uint32_t(nodes.size());
            TrieNode &parent = nodes[path.back()];
            if (parent.firstChild == 0)
                parent.firstChild = id;
            else
                nodes[parent.lastChild].nextSibling = id;
            parent.lastChild = id;
            TrieNode node;
            node.label = text[k].unicode();
            nodes.push_back(node);
            path.push_back(id);
        }
        previous = text;
        for (qsizetype k = 0; k < kStride; ++k)
            automaton.starts[pairIndex(text[k].unicode(), text[k + 1].unicode())] = 1;
        std::uint8_t &ending = nodes[path.back()].ending;
        const Form &form = forms[key.form];
        if (tails) {
            ending |= EndsTail;
            treeAt.emplace_back(path.back(), key.form);
            continue;
        }
        for (size_t k = 1; k < path.size(); ++k)
            nodes[path[k]].minRun = std::min(nodes[path[k]].minRun, form.minRun);
        if (form.length > kIndexedLength) {
            ending |= StartsLong;
            treeAt.emplace_back(path.back(), key.form);
        } else {
            const bool wholeWordOnly = form.wholeWordOnly && (!(ending & EndsSpelling) || (ending & WholeWordOnly));
            ending = (ending & ~WholeWordOnly) | EndsSpelling | (wholeWordOnly ? WholeWordOnly : 0);
        }
    }

    std::vector<State> &states = automaton.states;
    states.resize(nodes.size());
    std::vector<std::uint32_t> stateOf(nodes.size());
    {
        std::vector<std::uint32_t> order;
        order.reserve(nodes.size());
        order.push_back(0);
        for (std::size_t head = 0; head < order.size(); ++head) {
            const TrieNode &node = nodes[order[head]];
            stateOf[order[head]] = std::uint32_t(head);
            State &state = states[head];
            state.label = node.label;
            state.ending = node.ending;
            state.minRun = node.minRun <= std::uint32_t(kIndexedLength) ? std::uint8_t(node.minRun) : kNoRun;
            state.firstChild = std::uint32_t(order.size());
            for (std::uint32_t c = node.firstChild; c != 0; c = nodes[c].nextSibling) {
                states[order.size()].depth = std::uint8_t(state.depth + 1);
                order.push_back(c);
                ++state.childCount;
            }
        }
    }
    nodes = {};
    for (auto &entry : treeAt)
        entry.first = stateOf[entry.first];
    for (char16_t c = 0; c < 128; ++c)
        automaton.rootNext[c] = automaton.child(0, c);

    for (std::uint32_t s = 0; s < states.size(); ++s) {
        const std::uint32_t first = states[s].firstChild;
        const std::uint32_t last = first + states[s].childCount;
        for (std::uint32_t u = first; u < last; ++u) {
            std::uint32_t fail = 0;
            if (s != 0) {
                const char16_t label = states[u].label;
                for (std::uint32_t f = states[s].fail;; f = states[f].fail) {
                    if (f == 0) {
                        fail = label < 128 ? automaton.rootNext[label] : automaton.child(0, label);
                        break;
                    }
                    if (const std::uint32_t t = automaton.child(f, label)) {
                        fail = t;
                        break;
                    }
                }
            }
            State &state = states[u];
            state.fail = fail;
            state.output = state.ending ? u : states[fail].output;
            state.runMayEnd = (state.depth >= kShortenedRun && state.minRun <= state.depth) || states[fail].runMayEnd;
        }
    }
    return automaton;
}

// A compacted trie over the members' units past their first (Forward) or
// last `skip` units, appended to `nodes`, its root first. Each member is
// inserted in turn, its units compared once with what is there; the trie is
// then laid out breadth first, each node's children consecutive and sorted.
template <bool Forward>
void SecretMatcher::buildTree(std::vector<Node> &nodes, const std::vector<Form> &forms,
                              const std::vector<std::uint32_t> &members, qsizetype skip)
{
    // A unit k places on from p, in the walk's direction.
    const auto unit = [](const char16_t *p, qsizetype k) { return Forward ? p[k] : p[-k]; };
    const auto textOf = [&](std::uint32_t f) { return forms[f].text().utf16(); };
    struct Building
    {
        Node node;
        std::vector<std::uint32_t> children;
    };
    std::vector<Building> built(1);
    for (const std::uint32_t f : members) {
        const qsizetype length = forms[f].length - skip;
        const char16_t *units = textOf(f) + (Forward ? skip : forms[f].length - 1 - skip);
        std::uint32_t at = 0;
        for (qsizetype depth = 0;;) {
            if (depth == length) {
                if (built[at].node.ends == 0)
                    built[at].node.ends = f + 1;
                break;
            }
            const char16_t first = unit(units, depth);
            const std::vector<std::uint32_t> &children = built[at].children;
            const auto found = std::find_if(children.begin(), children.end(),
                                            [&](std::uint32_t c) { return built[c].node.label == first; });
            const auto id = std::uint32_t(built.size());
            if (found == children.end()) {
                Building leaf;
                leaf.node.form = f;
                leaf.node.from = std::uint32_t((Forward ? skip + depth : forms[f].length - 1 - skip - depth));
                leaf.node.length = std::uint32_t(length - depth);
                leaf.node.ends = f + 1;
                leaf.node.label = first;
                built.push_back(std::move(leaf));
                built[at].children.push_back(id);
                break;
            }
            const std::uint32_t next = *found;
            const Node child = built[next].node;
            const char16_t *label = textOf(child.form) + child.from;
            const qsizetype most = std::min<qsizetype>(child.length, length - depth);
            qsizetype same = 0;
            if constexpr (Forward)
                same = CommonPrefix(label, units + depth, most);
            else
                same = CommonSuffix(label, units - depth, most);
            if (same < qsizetype(child.length)) {
                // The child's label splits where this member leaves it.
                Building shared;
                shared.node = child;
                shared.node.length = std::uint32_t(same);
                shared.node.ends = 0;
                shared.children = {next};
                Node &rest = built[next].node;
                rest.from = std::uint32_t(Forward ? child.from + same : child.from - same);
                rest.length = child.length - std::uint32_t(same);
                rest.label = unit(label, same);
                built[at].children[size_t(found - children.begin())] = id;
                built.push_back(std::move(shared));
                at = id;
            } else {
                at = next;
            }
            depth += same;
        }
    }

    const auto root = std::uint32_t(nodes.size());
    nodes.push_back(built[0].node);
    std::vector<std::uint32_t> order{0}; // built nodes in the order laid out
    for (size_t k = 0; k < order.size(); ++k) {
        std::vector<std::uint32_t> &children = built[order[k]].children;
        std::sort(children.begin(), children.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return built[a].node.label < built[b].node.label; });
        Node &node = nodes[root + k];
        node.firstChild = std::uint32_t(nodes.size());
        node.childCount = std::uint32_t(children.size());
        for (const std::uint32_t c : children) {
            nodes.push_back(built[c].node);
            order.push_back(c);
        }
    }
    // Children come after their parent.
    for (auto n = std::uint32_t(nodes.size()); n-- > root;) {
        Node &node = nodes[n];
        std::uint32_t minRun = kNoRunLength;
        std::uint32_t minBare = kNoRunLength;
        if (node.ends) {
            const Form &form = forms[node.ends - 1];
            minRun = Forward ? form.minRun : form.minTail;
            minBare = Forward ? form.minBareRun : form.minBareTail;
        }
        for (std::uint32_t c = node.firstChild; c < node.firstChild + node.childCount; ++c) {
            minRun = std::min(minRun, nodes[c].minRun);
            minBare = std::min(minBare, nodes[c].minBare);
        }
        node.minRun = minRun;
        node.minBare = minBare;
    }
}

std::uint32_t SecretMatcher::treeChild(const std::vector<Node> &nodes, const Node &node, char16_t c)
{
    return ChildLabelled(nodes.data(), node.firstChild, node.childCount, c);
}

std::uint32_t SecretMatcher::Automaton::child(std::uint32_t state, char16_t c) const
{
    const State &parent = states[state];
    return ChildLabelled(states.data(), parent.firstChild, parent.childCount, c);
}

// The step to the next state, inline for the common cases: a state deep in a
// spelling has one child, and the root has a table.
inline std::uint32_t SecretMatcher::Automaton::step(std::uint32_t state, char16_t c) const
{
    const State *all = states.data();
    while (state != 0) {
        const State &current = all[state];
        if (current.childCount == 1) {
            if (all[current.firstChild].label == c)
                return current.firstChild;
        } else if (const std::uint32_t t = child(state, c)) {
            return t;
        }
        state = current.fail;
    }
    return c < 128 ? rootNext[c] : child(0, c);
}

void SecretMatcher::find(QStringView text, Spans &spans, bool cut, const Layer *layer) const
{
    if (isEmpty())
        return;
    Scan(*this, text, spans, cut, layer).run();
}

// Merged in place: Qt 6.4's QVarLengthArray loses its own heap buffer when
// another is moved into it.
void SecretMatcher::mergeSpans(Spans &spans)
{
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.begin < b.begin; });
    qsizetype kept = 0;
    for (qsizetype k = 0; k < spans.size(); ++k) {
        if (kept > 0 && spans[k].begin <= spans[kept - 1].end)
            spans[kept - 1].end = std::max(spans[kept - 1].end, spans[k].end);
        else
            spans[kept++] = spans[k];
    }
    spans.resize(kept);
}

QString SecretMatcher::masked(QStringView text, const Spans &spans)
{
    static constexpr char16_t kMask[] = u"***";
    qsizetype size = text.size();
    for (const Span &span : spans)
        size += 3 - (span.end - span.begin);
    QString result(size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    const char16_t *in = text.utf16();
    qsizetype from = 0;
    for (const Span &span : spans) {
        out = std::copy(in + from, in + span.begin, out);
        out = std::copy(kMask, kMask + 3, out);
        from = span.end;
    }
    std::copy(in + from, in + text.size(), out);
    return result;
}

bool SecretMatcher::maskInPlace(QString &text, const Spans &spans)
{
    // Where each stretch is at least as long as the mask that replaces it,
    // the text only shrinks: written front to back over itself.
    for (const Span &span : spans) {
        if (span.end - span.begin < 3)
            return false;
    }
    char16_t *data = reinterpret_cast<char16_t *>(text.data());
    qsizetype to = 0;
    qsizetype from = 0;
    for (const Span &span : spans) {
        to = std::copy(data + from, data + span.begin, data + to) - data;
        for (int k = 0; k < 3; ++k)
            data[to++] = u'*';
        from = span.end;
    }
    to = std::copy(data + from, data + text.size(), data + to) - data;
    text.truncate(to);
    return true;
}
