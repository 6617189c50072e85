#include "core/log/secret_matcher.h"

#include <algorithm>

namespace {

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
        if (spelling.text.size() >= 2)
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
        const std::size_t pair = pairIndex(text[0].unicode(), text[1].unicode());
        matcher->m_starts[pair >> 6] |= std::uint64_t(1) << (pair & 63);
    }

    const std::size_t count = nodes.size();
    std::vector<std::uint32_t> order;
    order.reserve(count);
    order.push_back(0);
    matcher->m_label.resize(count);
    matcher->m_firstChild.resize(count);
    matcher->m_childCount.resize(count);
    matcher->m_terminal.resize(count);
    for (std::size_t head = 0; head < order.size(); ++head) {
        const Node &node = nodes[order[head]];
        matcher->m_label[head] = node.label;
        matcher->m_terminal[head] = node.terminal;
        matcher->m_firstChild[head] = std::uint32_t(order.size());
        std::uint32_t children = 0;
        for (std::uint32_t c = node.firstChild; c != 0; c = nodes[c].nextSibling) {
            order.push_back(c);
            ++children;
        }
        matcher->m_childCount[head] = children;
    }
    nodes = {};
    order = {};

    matcher->m_fail.assign(count, 0);
    matcher->m_output.assign(count, 0);
    for (std::uint32_t s = 0; s < count; ++s) {
        const std::uint32_t first = matcher->m_firstChild[s];
        for (std::uint32_t u = first; u < first + matcher->m_childCount[s]; ++u) {
            std::uint32_t fail = 0;
            if (s != 0) {
                for (std::uint32_t f = matcher->m_fail[s];; f = matcher->m_fail[f]) {
                    if (const std::uint32_t t = matcher->child(f, matcher->m_label[u])) {
                        fail = t;
                        break;
                    }
                    if (f == 0)
                        break;
                }
            }
            matcher->m_fail[u] = fail;
            matcher->m_output[u] = matcher->m_terminal[u] ? u : matcher->m_output[fail];
        }
    }
    for (char16_t c = 0; c < 128; ++c)
        matcher->m_rootNext[c] = matcher->child(0, c);
    return matcher;
}

std::uint32_t SecretMatcher::child(std::uint32_t state, char16_t c) const
{
    const std::uint32_t first = m_firstChild[state];
    const std::uint32_t count = m_childCount[state];
    const char16_t *labels = m_label.data() + first;
    if (count <= 8) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (labels[i] == c)
                return first + i;
        }
        return 0;
    }
    const char16_t *at = std::lower_bound(labels, labels + count, c);
    return at != labels + count && *at == c ? first + std::uint32_t(at - labels) : 0;
}

std::uint32_t SecretMatcher::next(std::uint32_t state, char16_t c) const
{
    for (;;) {
        if (state == 0)
            return c < 128 ? m_rootNext[c] : child(0, c);
        if (const std::uint32_t t = child(state, c))
            return t;
        state = m_fail[state];
    }
}

void SecretMatcher::find(QStringView text, Spans &spans) const
{
    if (isEmpty())
        return;
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    std::uint32_t state = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (state == 0) {
            // Nothing is under way: skip to where a spelling may start.
            while (i + 1 < size) {
                const std::size_t pair = pairIndex(units[i], units[i + 1]);
                if (m_starts[pair >> 6] & (std::uint64_t(1) << (pair & 63)))
                    break;
                ++i;
            }
            if (i + 1 >= size)
                return;
        }
        state = next(state, units[i]);
        int checks = 0;
        for (std::uint32_t out = m_output[state]; out != 0; out = m_output[m_fail[out]]) {
            const std::uint32_t terminal = m_terminal[out];
            const Span span{i + 1 - qsizetype(terminal >> 1), i + 1};
            if (!(terminal & 1) || ++checks > kMaxWordChecks || StandsAsWholeWord(text, span.begin, span.end)) {
                AddSpan(spans, span);
                break;
            }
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
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    for (const Span &span : spans) {
        result += text.mid(from, span.begin - from);
        result += u"***";
        from = span.end;
    }
    result += text.mid(from);
    return result;
}
