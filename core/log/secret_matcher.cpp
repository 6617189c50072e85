#include "core/log/secret_matcher.h"

#include <algorithm>

namespace {

// How far apart the scan looks while nothing is under way. A spelling has at
// least kStride + 1 code units, so its first kStride pairs cover every
// kStride-th position from its start.
constexpr qsizetype kStride = 3;

// A short value's spellings that end where others of them end: each is tried
// for the whole-word rule in turn, the longest first. Real sets have a few;
// past this many the longest is masked without asking (masking too much is
// the safe side).
constexpr int kMaxWordChecks = 64;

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

bool StandsAsWholeWord(QStringView text, qsizetype begin, qsizetype end)
{
    return (begin == 0 || !SecretSpellings::IsWordCodePoint(CodePointBefore(text, begin)))
        && (end == text.size() || !SecretSpellings::IsWordCodePoint(CodePointAt(text, end)));
}

void AddSpan(SecretMatcher::Spans &spans, SecretMatcher::Span span)
{
    while (!spans.isEmpty() && span.begin <= spans.back().end) {
        span.begin = std::min(span.begin, spans.back().begin);
        span.end = std::max(span.end, spans.back().end);
        spans.pop_back();
    }
    spans.append(span);
}

} // namespace

std::shared_ptr<const SecretMatcher> SecretMatcher::build(const QList<SecretSpelling> &spellings)
{
    // What enters the trie: a spelling, or the start of a long one.
    struct Key
    {
        QStringView text;
        const SecretSpelling *spelling;
    };
    std::vector<Key> sorted;
    sorted.reserve(size_t(spellings.size()));
    for (const SecretSpelling &spelling : spellings) {
        if (spelling.text.size() >= kStride + 1)
            sorted.push_back({QStringView(spelling.text).left(kIndexedLength), &spelling});
    }
    std::sort(sorted.begin(), sorted.end(), [](const Key &a, const Key &b) { return a.text < b.text; });

    // The trie, built in sorted order so that each node's children come in
    // ascending order; then renumbered breadth first.
    struct Node
    {
        char16_t label = 0;
        std::uint8_t ending = 0;
        std::uint32_t firstChild = 0;
        std::uint32_t lastChild = 0;
        std::uint32_t nextSibling = 0;
    };
    std::vector<Node> nodes(1);
    std::vector<std::uint32_t> path{0};
    std::vector<std::pair<std::uint32_t, const QString *>> longAtNode;
    QStringView previous;
    auto matcher = std::shared_ptr<SecretMatcher>(new SecretMatcher);
    matcher->m_starts.assign(128 * 128, 0);
    for (const Key &key : sorted) {
        const QStringView text = key.text;
        qsizetype common = 0;
        const qsizetype limit = std::min(text.size(), previous.size());
        while (common < limit && text[common] == previous[common])
            ++common;
        path.resize(size_t(common) + 1);
        for (qsizetype k = common; k < text.size(); ++k) {
            const auto id = std::uint32_t(nodes.size());
            Node &parent = nodes[path.back()];
            if (parent.firstChild == 0)
                parent.firstChild = id;
            else
                nodes[parent.lastChild].nextSibling = id;
            parent.lastChild = id;
            Node node;
            node.label = text[k].unicode();
            nodes.push_back(node);
            path.push_back(id);
        }
        std::uint8_t &ending = nodes[path.back()].ending;
        if (key.spelling->text.size() > kIndexedLength) {
            ending |= StartsLong;
            longAtNode.emplace_back(path.back(), &key.spelling->text);
        } else {
            const bool wholeWordOnly =
                key.spelling->wholeWordOnly && (!(ending & EndsSpelling) || (ending & WholeWordOnly));
            ending = (ending & StartsLong) | EndsSpelling | (wholeWordOnly ? WholeWordOnly : 0);
        }
        previous = text;
        for (qsizetype k = 0; k < kStride; ++k)
            matcher->m_starts[pairIndex(text[k].unicode(), text[k + 1].unicode())] = 1;
    }

    std::vector<State> &states = matcher->m_states;
    states.resize(nodes.size());
    std::vector<std::uint32_t> stateOf(nodes.size());
    {
        std::vector<std::uint32_t> order;
        order.reserve(nodes.size());
        order.push_back(0);
        for (std::size_t head = 0; head < order.size(); ++head) {
            const Node &node = nodes[order[head]];
            stateOf[order[head]] = std::uint32_t(head);
            State &state = states[head];
            state.label = node.label;
            state.ending = node.ending;
            state.firstChild = std::uint32_t(order.size());
            for (std::uint32_t c = node.firstChild; c != 0; c = nodes[c].nextSibling) {
                states[order.size()].depth = state.depth + 1;
                order.push_back(c);
                ++state.childCount;
            }
        }
    }
    nodes = {};
    for (char16_t c = 0; c < 128; ++c)
        matcher->m_rootNext[c] = matcher->child(0, c);

    for (std::uint32_t s = 0; s < states.size(); ++s) {
        const std::uint32_t first = states[s].firstChild;
        const std::uint32_t last = first + states[s].childCount;
        for (std::uint32_t u = first; u < last; ++u) {
            std::uint32_t fail = 0;
            if (s != 0) {
                const char16_t label = states[u].label;
                for (std::uint32_t f = states[s].fail;; f = states[f].fail) {
                    if (f == 0) {
                        fail = label < 128 ? matcher->m_rootNext[label] : matcher->child(0, label);
                        break;
                    }
                    if (const std::uint32_t t = matcher->child(f, label)) {
                        fail = t;
                        break;
                    }
                }
            }
            states[u].fail = fail;
            states[u].output = states[u].ending ? u : states[fail].output;
        }
    }

    matcher->m_long.reserve(longAtNode.size());
    for (const auto &[node, text] : longAtNode)
        matcher->m_long.push_back({stateOf[node], *text});
    std::sort(matcher->m_long.begin(), matcher->m_long.end(), [](const LongSpelling &a, const LongSpelling &b) {
        return a.state != b.state ? a.state < b.state : a.text.size() > b.text.size();
    });
    return matcher;
}

std::uint32_t SecretMatcher::child(std::uint32_t state, char16_t c) const
{
    const State &parent = m_states[state];
    const State *children = m_states.data() + parent.firstChild;
    const std::uint32_t count = parent.childCount;
    if (count <= 8) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (children[i].label == c)
                return parent.firstChild + i;
        }
        return 0;
    }
    const State *at = std::lower_bound(children, children + count, c,
                                       [](const State &child, char16_t label) { return child.label < label; });
    return at != children + count && at->label == c ? parent.firstChild + std::uint32_t(at - children) : 0;
}

void SecretMatcher::find(QStringView text, Spans &spans, bool cut) const
{
    if (isEmpty())
        return;
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    const std::uint8_t *starts = m_starts.data();
    std::uint32_t state = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (state == 0) {
            // Nothing is under way, so a spelling starts at i or later. Each
            // spelling's first kStride pairs are in the table, and one of
            // them stands at any kStride-th position from its start on: only
            // those positions are looked at until one may belong to a
            // spelling, which then starts at most kStride - 1 before it.
            qsizetype at = i;
            while (at + 1 < size && !starts[pairIndex(units[at], units[at + 1])])
                at += kStride;
            if (at + 1 >= size)
                return; // what is left cannot hold kStride + 1 units of a spelling
            i = std::max(i, at - (kStride - 1));
        }
        state = step(state, units[i]);
        if (const std::uint32_t out = m_states[state].output) [[unlikely]]
            report(text, i + 1, out, cut, spans);
    }
    // The state names the longest end of the text that begins a spelling.
    if (cut && m_states[state].depth >= kCutPiece)
        AddSpan(spans, {size - qsizetype(m_states[state].depth), size});
}

// The step to the next state, inline for the common cases: a state deep in a
// spelling has one child, and the root has a table.
inline std::uint32_t SecretMatcher::step(std::uint32_t state, char16_t c) const
{
    const State *states = m_states.data();
    while (state != 0) {
        const State &current = states[state];
        if (current.childCount == 1) {
            if (states[current.firstChild].label == c)
                return current.firstChild;
        } else if (const std::uint32_t t = child(state, c)) {
            return t;
        }
        state = current.fail;
    }
    return c < 128 ? m_rootNext[c] : child(0, c);
}

// What ends at `end`: the longest spelling that may be masked there (one
// that counts anywhere, or a short value's that stands as a whole word), and
// the long spellings whose start ends there.
void SecretMatcher::report(QStringView text, qsizetype end, std::uint32_t out, bool cut, Spans &spans) const
{
    int checks = 0;
    bool ended = false;
    for (; out != 0; out = m_states[m_states[out].fail].output) {
        const State &state = m_states[out];
        if (state.ending & StartsLong)
            reportLong(text, end, out, cut, spans);
        if (!ended && (state.ending & EndsSpelling)) {
            const Span span{end - qsizetype(state.depth), end};
            if (!(state.ending & WholeWordOnly) || ++checks > kMaxWordChecks
                || StandsAsWholeWord(text, span.begin, span.end)) {
                AddSpan(spans, span);
                ended = true;
            }
        }
        // A long spelling's start is kIndexedLength deep, as deep as any
        // state goes: only the first state on the chain may have one.
        if (ended)
            return;
    }
}

// The longest of the long spellings starting at end - kIndexedLength that the
// text holds whole, or, where a cut text ends inside one, as far as it goes.
// Past kMaxLongChecks that share a start, the start and what may follow it
// are masked unchecked (masking too much is the safe side).
void SecretMatcher::reportLong(QStringView text, qsizetype end, std::uint32_t state, bool cut, Spans &spans) const
{
    constexpr int kMaxLongChecks = 256;
    const qsizetype begin = end - kIndexedLength;
    const QStringView rest = text.sliced(begin);
    auto it = std::lower_bound(m_long.begin(), m_long.end(), state,
                               [](const LongSpelling &known, std::uint32_t s) { return known.state < s; });
    for (int checks = 0; it != m_long.end() && it->state == state; ++it, ++checks) {
        const QStringView spelling = it->text;
        if (checks == kMaxLongChecks) {
            AddSpan(spans, {begin, begin + std::min(rest.size(), spelling.size())});
            return;
        }
        if (rest.size() >= spelling.size()) {
            if (rest.startsWith(spelling)) {
                AddSpan(spans, {begin, begin + spelling.size()});
                return;
            }
        } else if (cut && spelling.startsWith(rest)) {
            AddSpan(spans, {begin, text.size()});
            return;
        }
    }
}

void SecretMatcher::mergeSpans(Spans &spans)
{
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.begin < b.begin; });
    Spans merged;
    for (const Span &span : std::as_const(spans)) {
        if (!merged.isEmpty() && span.begin <= merged.back().end)
            merged.back().end = std::max(merged.back().end, span.end);
        else
            merged.append(span);
    }
    spans = std::move(merged);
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
