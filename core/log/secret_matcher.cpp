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
    std::vector<const SecretSpelling *> sorted;
    sorted.reserve(size_t(spellings.size()));
    for (const SecretSpelling &spelling : spellings) {
        if (spelling.text.size() >= kStride + 1)
            sorted.push_back(&spelling);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const SecretSpelling *a, const SecretSpelling *b) { return a->text < b->text; });

    // The trie, built in sorted order so that each node's children come in
    // ascending order; then renumbered breadth first.
    struct Node
    {
        char16_t label = 0;
        std::uint32_t firstChild = 0;
        std::uint32_t lastChild = 0;
        std::uint32_t nextSibling = 0;
        std::uint32_t terminal = 0;
    };
    std::vector<Node> nodes(1);
    std::vector<std::uint32_t> path{0};
    QStringView previous;
    auto matcher = std::shared_ptr<SecretMatcher>(new SecretMatcher);
    matcher->m_starts.assign(128 * 128, 0);
    for (const SecretSpelling *spelling : sorted) {
        const QStringView text = spelling->text;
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
        std::uint32_t &terminal = nodes[path.back()].terminal;
        const bool wholeWordOnly = spelling->wholeWordOnly && (terminal == 0 || (terminal & 1));
        terminal = (std::uint32_t(text.size()) << 1) | (wholeWordOnly ? 1 : 0);
        previous = text;
        for (qsizetype k = 0; k < kStride; ++k)
            matcher->m_starts[pairIndex(text[k].unicode(), text[k + 1].unicode())] = 1;
    }

    std::vector<State> &states = matcher->m_states;
    states.resize(nodes.size());
    std::vector<std::uint32_t> order;
    order.reserve(nodes.size());
    order.push_back(0);
    for (std::size_t head = 0; head < order.size(); ++head) {
        const Node &node = nodes[order[head]];
        State &state = states[head];
        state.label = node.label;
        state.terminal = node.terminal;
        state.firstChild = std::uint32_t(order.size());
        for (std::uint32_t c = node.firstChild; c != 0; c = nodes[c].nextSibling) {
            order.push_back(c);
            ++state.childCount;
        }
    }
    nodes = {};
    order = {};

    for (std::uint32_t s = 0; s < states.size(); ++s) {
        const std::uint32_t first = states[s].firstChild;
        const std::uint32_t last = first + states[s].childCount;
        for (std::uint32_t u = first; u < last; ++u) {
            std::uint32_t fail = 0;
            if (s != 0) {
                for (std::uint32_t f = states[s].fail;; f = states[f].fail) {
                    if (const std::uint32_t t = matcher->child(f, states[u].label)) {
                        fail = t;
                        break;
                    }
                    if (f == 0)
                        break;
                }
            }
            states[u].fail = fail;
            states[u].output = states[u].terminal ? u : states[fail].output;
        }
    }
    for (char16_t c = 0; c < 128; ++c)
        matcher->m_rootNext[c] = matcher->child(0, c);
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

void SecretMatcher::find(QStringView text, Spans &spans) const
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
                return;
            i = std::max(i, at - (kStride - 1));
        }
        state = step(state, units[i]);
        if (const std::uint32_t out = m_states[state].output) [[unlikely]]
            report(text, i + 1, out, spans);
    }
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

// The longest spelling ending at end that may be masked there: one that
// counts anywhere, or a short value's that stands as a whole word.
void SecretMatcher::report(QStringView text, qsizetype end, std::uint32_t out, Spans &spans) const
{
    int checks = 0;
    for (; out != 0; out = m_states[m_states[out].fail].output) {
        const std::uint32_t terminal = m_states[out].terminal;
        const Span span{end - qsizetype(terminal >> 1), end};
        if (!(terminal & 1) || ++checks > kMaxWordChecks || StandsAsWholeWord(text, span.begin, span.end)) {
            AddSpan(spans, span);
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

void SecretMatcher::maskInPlace(QString &text, const Spans &spans)
{
    // Each stretch is at least as long as the mask that replaces it, so the
    // text only shrinks: written front to back over itself.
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
}
