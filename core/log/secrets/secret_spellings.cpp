#include "core/log/secrets/secret_spellings.h"

#include "core/log/secrets/secret_read_back.h"

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QtAlgorithms>

#include <algorithm>
#include <optional>

namespace {

// Letters, digits, '-' and '.': what QUrl lower-cases as a host.
bool IsHostShaped(QStringView value)
{
    bool upper = false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            upper = true;
        else if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'.'))
            return false;
    }
    return upper;
}

bool Searchable(QStringView value)
{
    return value.size() >= SecretSpellings::kMinimumLength && value.size() <= SecretSpellings::kMaximumLength;
}

// A JSON object or array, whole.
bool IsJsonText(QStringView value)
{
    if (value.size() > SecretSpellings::kMaxJsonText || !(value.startsWith(u'{') || value.startsWith(u'[')))
        return false;
    QJsonParseError error;
    QJsonDocument::fromJson(value.toUtf8(), &error);
    return error.error == QJsonParseError::NoError;
}

// Where a URL's parts end: after its "scheme://", at the '@' that ends its
// login (-1 for none), and where its query or fragment starts (or its end).
struct Url
{
    qsizetype authority = 0;
    qsizetype login = -1;
    qsizetype end = 0;
};

// Where the "://" after a scheme of up to 16 letters, digits, '+', '.' and
// '-' stands; -1 for none. Every form is asked: most hold no ':' early.
qsizetype SchemeLength(QStringView text)
{
    const qsizetype colon = text.first(std::min<qsizetype>(text.size(), 17)).indexOf(u':');
    if (colon <= 0 || !text.sliced(colon).startsWith(u"://"))
        return -1;
    for (const QChar c : text.first(colon)) {
        if (!(c.isLetterOrNumber() || c == u'+' || c == u'.' || c == u'-'))
            return -1;
    }
    return colon;
}

std::optional<Url> UrlParts(QStringView text)
{
    const qsizetype scheme = SchemeLength(text);
    if (scheme < 0)
        return std::nullopt;
    Url url;
    url.authority = scheme + 3;
    url.end = text.size();
    for (const char16_t stop : {u'?', u'#'}) {
        const qsizetype at = text.indexOf(stop, url.authority);
        if (at >= 0)
            url.end = std::min(url.end, at);
    }
    qsizetype authorityEnd = text.indexOf(u'/', url.authority);
    authorityEnd = authorityEnd < 0 ? url.end : std::min(authorityEnd, url.end);
    url.login = text.first(authorityEnd).lastIndexOf(u'@');
    if (url.login < url.authority)
        url.login = -1;
    return url;
}

// Passes that undo what a value itself holds in the shape of an escape
// ("%41", "&amp;"), so that it is found in a record read back as often.
constexpr int kValuePasses = 3;

// Of a value with shapes of several families, the families it is also
// looked for with undone alone, in order: those passwords hold most.
constexpr SecretReadBack::Family kFamiliesAlone[] = {SecretReadBack::Family::Percent,
                                                      SecretReadBack::Family::Entity,
                                                      SecretReadBack::Family::Backslash,
                                                      SecretReadBack::Family::Quotes,
                                                      SecretReadBack::Family::Misread};
constexpr int kMaxFamiliesAlone = 3;

// As a form encoder writes a text: a space as '+'.
QString WithPlusForSpaces(QStringView text)
{
    return text.toString().replace(u' ', u'+');
}

// What a form shares with others of its kind at its start and its end.
struct Ends
{
    qsizetype lead = 0;
    qsizetype trail = 0;
};

// What a text's own shape shows it shares with others of its kind
// (SecretSpellings::LeadLength and TrailLength).
Ends ShapeEnds(QStringView text)
{
    // A JWT: its first segment names the algorithm, the same for every token
    // of an issuer.
    if (text.startsWith(u"eyJ")) {
        const qsizetype dot = text.indexOf(u'.');
        if (dot > 0)
            return {dot + 1, 0};
    }
    // A PEM block: its armour lines.
    if (text.startsWith(u"-----BEGIN ")) {
        const qsizetype end = text.indexOf(u'\n');
        if (end < 0)
            return {text.size(), 0};
        const qsizetype lineBreak = text.lastIndexOf(u'\n');
        const bool closed = SecretSpellings::IsPemArmourLine(text.sliced(lineBreak + 1).trimmed());
        return {end + 1, closed && lineBreak > end ? text.size() - lineBreak : 0};
    }
    // A URL: its scheme, host and path up to the last '/'. Where a login
    // follows the scheme, the scheme alone, so that the password lies past
    // what the URL shares with others, and what follows the login, where no
    // query or fragment does.
    if (const std::optional<Url> url = UrlParts(text)) {
        if (url->login >= 0)
            return {url->authority, url->end == text.size() ? text.size() - url->login : 0};
        const qsizetype slash = text.first(url->end).lastIndexOf(u'/');
        return {slash < url->authority ? url->end : slash + 1, 0};
    }
    // A prefix of letters up to its last '-' or '_' ("sk-proj-", "ghp_").
    qsizetype lead = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(text.size(), 16); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'-' || c == u'_')
            lead = i + 1;
        else if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            break;
    }
    return {lead, 0};
}

// The ends of a text read back: those of the text's own ends read back,
// where the text read back starts and ends with them.
Ends ReadBackEnds(QStringView text, QStringView read, Ends ends, SecretReadBack::Families families)
{
    Ends out;
    if (ends.lead > 0) {
        const QString head = SecretReadBack::Decoded(text.first(ends.lead), kValuePasses, families);
        out.lead = read.startsWith(head) ? head.size() : 0;
    }
    if (ends.trail > 0) {
        const QString tail = SecretReadBack::Decoded(text.last(ends.trail), kValuePasses, families);
        out.trail = read.endsWith(tail) ? tail.size() : 0;
    }
    return out;
}

// The Base64 characters that only the first `leadBytes` and the last
// `trailBytes` of `size` bytes decide, of the encoding that puts `offset`
// bytes before them and keeps the characters from `first` up to `end`.
Ends Base64Ends(qsizetype offset, qsizetype size, qsizetype leadBytes, qsizetype trailBytes, qsizetype first,
                qsizetype end)
{
    // Character i stands for bits [6i, 6i + 6) of the bytes.
    Ends ends;
    if (leadBytes > 0)
        ends.lead = std::max<qsizetype>(0, std::min(end, 8 * (offset + leadBytes) / 6) - first);
    if (trailBytes > 0)
        ends.trail = std::max<qsizetype>(0, end - std::max(first, (8 * (offset + size - trailBytes) + 5) / 6));
    return ends;
}

// The forms of one value, gathered without repeats and within the units one
// value may take.
class Collector
{
public:
    bool full() const { return m_units >= SecretSpellings::kMaximumUnits; }

    // The value or one of its lines, as written and as a record read back
    // may hold it.
    void addText(QStringView text, Ends ends = {})
    {
        addWithSpaces(text, ends);
        if (text.size() >= SecretSpellings::kAnywhereLength && IsHostShaped(text))
            add(text.toString().toLower(), false, ends);
        if (SecretReadBack::MayHoldEscapes(text))
            addReadBack(text, ends);
    }

    // Its UTF-8 in Base64 at each of the three places a byte can take in a
    // group of three, without the characters that depend on what stands
    // around it: how it shows in an encoded header or body.
    void addBase64(QStringView text, Ends ends)
    {
        const QByteArray bytes = text.toUtf8();
        const qsizetype leadBytes = ends.lead > 0 ? text.first(ends.lead).toUtf8().size() : 0;
        const qsizetype trailBytes = ends.trail > 0 ? text.last(ends.trail).toUtf8().size() : 0;
        for (int offset = 0; offset < 3; ++offset) {
            const QByteArray encoded = (QByteArray(offset, '\0') + bytes).toBase64(QByteArray::OmitTrailingEquals);
            static constexpr int kLeading[] = {0, 2, 3};
            const qsizetype trailing = (offset + bytes.size()) % 3 ? 1 : 0;
            const qsizetype length = encoded.size() - kLeading[offset] - trailing;
            if (length >= SecretSpellings::kAnywhereLength) {
                add(QString::fromLatin1(encoded.mid(kLeading[offset], length)), false,
                    Base64Ends(offset, bytes.size(), leadBytes, trailBytes, kLeading[offset],
                               encoded.size() - trailing));
            }
        }
    }

    // A one-line value too long to index whole is its only form.
    void addWindowed(QStringView text, Ends ends)
    {
        m_units += text.size();
        m_forms.append(spelling(text.toString(), false, ends));
        m_forms.back().windowed = true;
    }

    QList<SecretSpelling> take() { return std::move(m_forms); }

private:
    static bool isShort(QStringView text) { return text.size() < SecretSpellings::kAnywhereLength; }

    void addWithSpaces(QStringView text, Ends ends)
    {
        add(text.toString(), isShort(text), ends);
        if (text.contains(u' ')) // as a form encoder writes a space
            add(WithPlusForSpaces(text), isShort(text), ends);
    }

    // A value that holds what reads as an escape ("%2F", "&amp;") shows in a
    // record read back with those undone too, once the writers' escapes
    // around it have come off, a form encoder's '+' for a space staying.
    // Where a writer escapes one family's marks and not another's (HTML
    // escapes '&', not '%'), a pass undoes the value's shapes of the other
    // family with the writer's own escapes: where the writers around it use
    // up every layer read back, the last one holds the value with that family
    // alone undone.
    void addReadBack(QStringView text, Ends ends)
    {
        const QString decoded = SecretReadBack::Decoded(text, kValuePasses);
        if (decoded == text)
            return;
        addWithSpaces(decoded, ReadBackEnds(text, decoded, ends, SecretReadBack::AllFamilies));
        const SecretReadBack::Families families = SecretReadBack::FamiliesIn(text);
        if (qPopulationCount(families.toInt()) < 2)
            return;
        int made = 0;
        for (const SecretReadBack::Family family : kFamiliesAlone) {
            if (made < kMaxFamiliesAlone && families.testFlag(family)) {
                const QString alone = SecretReadBack::Decoded(text, kValuePasses, family);
                add(alone, isShort(alone), ReadBackEnds(text, alone, ends, family));
                ++made;
            }
        }
    }

    // A form with its ends: those given, or those its own text shows where
    // they reach further. Together they leave none of it past both.
    static SecretSpelling spelling(QString form, bool wholeWordOnly, Ends ends)
    {
        const Ends own = ShapeEnds(form);
        const qsizetype lead = std::min(std::max(ends.lead, own.lead), form.size());
        const qsizetype trail = std::min(std::max(ends.trail, own.trail), form.size() - lead);
        return {std::move(form), wholeWordOnly, false, lead, trail};
    }

    void add(QString form, bool wholeWordOnly, Ends ends)
    {
        if (form.size() < SecretSpellings::kMinimumLength || full())
            return;
        const auto known = m_seen.constFind(form);
        if (known != m_seen.cend()) {
            // A text met both as a short form and a long one counts anywhere.
            if (!wholeWordOnly)
                m_forms[*known].wholeWordOnly = false;
            return;
        }
        m_seen.insert(form, m_forms.size());
        m_units += form.size();
        m_forms.append(spelling(std::move(form), wholeWordOnly, ends));
    }

    QHash<QString, qsizetype> m_seen; // a form's place in m_forms
    QList<SecretSpelling> m_forms;
    qsizetype m_units = 0;
};

} // namespace

namespace SecretSpellings {

QList<SecretSpelling> Of(QStringView raw, qsizetype lead, qsizetype trail)
{
    const QStringView value = raw.trimmed();
    const Ends ends{std::clamp<qsizetype>(lead, 0, value.size()), std::clamp<qsizetype>(trail, 0, value.size())};
    Collector collector;
    if (Searchable(value)) {
        collector.addText(value, ends);
        if (value.size() >= kAnywhereLength && value.size() <= kBase64Length)
            collector.addBase64(value, ends);
    } else if (value.size() > kMaximumLength && !value.contains(u'\n') && !value.contains(u'\r')) {
        collector.addWindowed(value, ends);
    }
    // A PEM block or a pasted file is logged a line at a time as often as
    // whole (an error quoting one line of it, a body cut at some line), but
    // for its armour lines, which every key of its kind has. A JSON text is
    // not looked for by its lines: its leaves are known each on its own, and
    // its other lines only name things ("token_uri": "…").
    if ((value.contains(u'\n') || value.contains(u'\r')) && !IsJsonText(value)) {
        for (QStringView line : value.tokenize(u'\n')) {
            if (collector.full())
                break;
            line = line.trimmed();
            if (line.size() != value.size() && Searchable(line) && !IsPemArmourLine(line))
                collector.addText(line);
        }
    }
    return collector.take();
}

qsizetype UnitsOf(const QList<SecretSpelling> &spellings)
{
    qsizetype units = 0;
    for (const SecretSpelling &spelling : spellings)
        units += spelling.text.size();
    return units;
}

qsizetype LeadLength(QStringView text)
{
    return ShapeEnds(text).lead;
}

qsizetype TrailLength(QStringView text)
{
    return ShapeEnds(text).trail;
}

bool IsPemArmourLine(QStringView line)
{
    return (line.startsWith(u"-----BEGIN ") || line.startsWith(u"-----END ")) && line.endsWith(u"-----");
}

bool IsWordCodePoint(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

} // namespace SecretSpellings
