#include "core/log/secret_read_back.h"

#include <QChar>
#include <QtAlgorithms>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace SecretReadBack {
namespace {

// What reading one escape gave.
enum class Read {
    Done, // read: a code point and where the escape ends
    No,   // not an escape of this family here: the units stand as they are
    Cut,  // the text ends inside what may be one (the start of a longer text)
};

struct Escape
{
    Read read = Read::No;
    char32_t code = 0;
    qsizetype end = 0;
};

int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// `digits` hex digits at `at`: their value, or No / Cut.
Escape HexDigits(QStringView text, qsizetype at, int digits)
{
    char32_t value = 0;
    for (int k = 0; k < digits; ++k) {
        if (at + k >= text.size())
            return {Read::Cut};
        const int digit = HexValue(text[at + k].unicode());
        if (digit < 0)
            return {Read::No};
        value = (value << 4) | char32_t(digit);
    }
    return {Read::Done, value, at + digits};
}

// One byte of a run: "\xHH", C's octal "\NNN", "%HH", or, for UTF-8 read as
// Latin-1, one character from U+0080 to U+00FF.
enum class ByteFamily { Hex, Octal, Percent, Latin1 };

struct Byte
{
    Read read = Read::No;
    std::uint8_t value = 0;
    qsizetype end = 0;
};

// The byte at `at`; Cut where the text ends inside one, and, for octal, where
// it ends before a third digit of a `cut` text.
Byte ReadByte(ByteFamily family, QStringView text, qsizetype at, bool cut)
{
    const qsizetype size = text.size();
    if (at >= size)
        return {Read::Cut};
    qsizetype digitsAt = 0;
    switch (family) {
    case ByteFamily::Latin1: {
        const char16_t c = text[at].unicode();
        if (c < 0x80 || c > 0xFF)
            return {Read::No};
        return {Read::Done, std::uint8_t(c), at + 1};
    }
    case ByteFamily::Hex:
        if (text[at] != u'\\')
            return {Read::No};
        if (at + 1 >= size)
            return {Read::Cut};
        if (text[at + 1] != u'x')
            return {Read::No};
        digitsAt = at + 2;
        break;
    case ByteFamily::Octal: {
        // One to three digits, as C and git's quoted paths write them.
        if (text[at] != u'\\')
            return {Read::No};
        qsizetype k = at + 1;
        unsigned value = 0;
        for (; k < size && k - at <= 3 && text[k] >= u'0' && text[k] <= u'7'; ++k) {
            const unsigned next = value * 8 + unsigned(text[k].unicode() - u'0');
            if (next > 0xFF)
                break;
            value = next;
        }
        if (k == at + 1)
            return {k >= size ? Read::Cut : Read::No};
        if (cut && k >= size && k - at <= 3)
            return {Read::Cut}; // more digits may follow
        return {Read::Done, std::uint8_t(value), k};
    }
    case ByteFamily::Percent:
        if (text[at] != u'%')
            return {Read::No};
        digitsAt = at + 1;
        break;
    }
    const Escape hex = HexDigits(text, digitsAt, 2);
    if (hex.read != Read::Done)
        return {hex.read};
    return {Read::Done, std::uint8_t(hex.code), hex.end};
}

// The bytes a UTF-8 sequence takes after a lead byte, and the range its
// second byte must lie in (no overlong forms, no surrogates, nothing past
// U+10FFFF); 0 for a byte that leads none.
struct Lead
{
    int continuations = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
};

Lead LeadOf(std::uint8_t byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return {1};
    if (byte == 0xE0)
        return {2, 0xA0, 0xBF};
    if (byte == 0xED)
        return {2, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {2};
    if (byte == 0xF0)
        return {3, 0x90, 0xBF};
    if (byte == 0xF4)
        return {3, 0x80, 0x8F};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {3};
    return {};
}

// A run's code point at `at`: a whole UTF-8 sequence of byte escapes, or its
// first byte on its own where they do not make one, the text's end
// included unless it is `cut`. No when `at` holds no byte of the family.
Escape ReadUtf8(ByteFamily family, QStringView text, qsizetype at, bool cut)
{
    const Byte first = ReadByte(family, text, at, cut);
    if (first.read != Read::Done)
        return {first.read};
    const Escape single{Read::Done, first.value, first.end};
    const Lead lead = LeadOf(first.value);
    if (lead.continuations == 0)
        return single;
    char32_t code = first.value & (0x3F >> lead.continuations);
    qsizetype end = first.end;
    for (int k = 0; k < lead.continuations; ++k) {
        const Byte next = ReadByte(family, text, end, cut);
        if (next.read == Read::Cut && cut)
            return {Read::Cut};
        const std::uint8_t low = k == 0 ? lead.low : 0x80;
        const std::uint8_t high = k == 0 ? lead.high : 0xBF;
        if (next.read != Read::Done || next.value < low || next.value > high)
            return single;
        code = (code << 6) | (next.value & 0x3F);
        end = next.end;
    }
    return {Read::Done, code, end};
}

// Rust's, JavaScript's and Swift's "\u{H...}": one to six hex digits and a
// closing brace, from `at` on.
Escape ReadBraced(QStringView text, qsizetype at)
{
    char32_t code = 0;
    qsizetype k = at;
    for (; k < text.size() && k - at < 6; ++k) {
        const int digit = HexValue(text[k].unicode());
        if (digit < 0)
            break;
        code = (code << 4) | char32_t(digit);
    }
    if (k >= text.size())
        return {Read::Cut};
    if (k == at || text[k] != u'}' || code > 0x10FFFF)
        return {Read::No};
    return {Read::Done, code, k + 1};
}

Escape ReadBackslash(QStringView text, qsizetype at, bool cut)
{
    if (at + 1 >= text.size())
        return {Read::Cut};
    const qsizetype next = at + 2;
    switch (text[at + 1].unicode()) {
    case u'"': return {Read::Done, U'"', next};
    case u'\'': return {Read::Done, U'\'', next};
    case u'\\': return {Read::Done, U'\\', next};
    case u'/': return {Read::Done, U'/', next};
    case u'n': return {Read::Done, U'\n', next};
    case u't': return {Read::Done, U'\t', next};
    case u'r': return {Read::Done, U'\r', next};
    case u'b': return {Read::Done, U'\b', next};
    case u'f': return {Read::Done, U'\f', next};
    case u'u':
        return next < text.size() && text[next] == u'{' ? ReadBraced(text, next + 1) : HexDigits(text, next, 4);
    case u'U': {
        const Escape escape = HexDigits(text, next, 8);
        return escape.read == Read::Done && escape.code > 0x10FFFF ? Escape{Read::No} : escape;
    }
    case u'x': return ReadUtf8(ByteFamily::Hex, text, at, cut);
    case u'0': case u'1': case u'2': case u'3': case u'4': case u'5': case u'6': case u'7':
        return ReadUtf8(ByteFamily::Octal, text, at, cut);
    default: return {Read::No};
    }
}

// XML's five and the HTML names of Latin-1's upper half.
constexpr const char *kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

bool NameIs(QStringView name, const char *known)
{
    const qsizetype length = qsizetype(std::strlen(known));
    if (name.size() != length)
        return false;
    for (qsizetype k = 0; k < length; ++k) {
        if (name[k] != QLatin1Char(known[k]))
            return false;
    }
    return true;
}

char32_t NamedEntity(QStringView name)
{
    static constexpr struct
    {
        const char *name;
        char32_t code;
    } kXml[] = {{"amp", U'&'}, {"lt", U'<'}, {"gt", U'>'}, {"quot", U'"'}, {"apos", U'\''}};
    for (const auto &entity : kXml) {
        if (NameIs(name, entity.name))
            return entity.code;
    }
    for (int k = 0; k < 96; ++k) {
        if (NameIs(name, kLatin1Names[k]))
            return char32_t(0xA0 + k);
    }
    return 0;
}

bool IsAsciiAlnum(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

Escape ReadEntity(QStringView text, qsizetype at)
{
    const qsizetype size = text.size();
    qsizetype k = at + 1;
    if (k >= size)
        return {Read::Cut};
    if (text[k] == u'#') {
        ++k;
        if (k >= size)
            return {Read::Cut};
        const bool hex = text[k] == u'x' || text[k] == u'X';
        if (hex)
            ++k;
        const int maxDigits = hex ? 6 : 7;
        char32_t code = 0;
        int digits = 0;
        for (; k < size && digits < maxDigits; ++k, ++digits) {
            const int digit = hex ? HexValue(text[k].unicode())
                                  : (text[k] >= u'0' && text[k] <= u'9' ? text[k].unicode() - u'0' : -1);
            if (digit < 0)
                break;
            code = code * (hex ? 16 : 10) + char32_t(digit);
        }
        if (k >= size)
            return {Read::Cut};
        if (digits == 0 || text[k] != u';' || code == 0 || code > 0x10FFFF)
            return {Read::No};
        return {Read::Done, code, k + 1};
    }
    const qsizetype nameStart = k;
    constexpr qsizetype kLongestName = 6;
    while (k < size && k - nameStart <= kLongestName && IsAsciiAlnum(text[k].unicode()))
        ++k;
    if (k >= size)
        return {Read::Cut};
    if (text[k] != u';' || k == nameStart)
        return {Read::No};
    const char32_t code = NamedEntity(text.sliced(nameStart, k - nameStart));
    return code ? Escape{Read::Done, code, k + 1} : Escape{Read::No};
}

// The escape at `at`; Cut, where the text ends inside one, only when `cut`.
Escape ReadEscape(QStringView text, qsizetype at, bool cut)
{
    const char16_t c = text[at].unicode();
    switch (c) {
    case u'\\': return ReadBackslash(text, at, cut);
    case u'&': return ReadEntity(text, at);
    case u'%': return ReadUtf8(ByteFamily::Percent, text, at, cut);
    default: break;
    }
    // A Latin-1 letter that leads a UTF-8 sequence: only a whole sequence
    // counts, the letter standing for itself otherwise.
    const Escape escape = ReadUtf8(ByteFamily::Latin1, text, at, cut);
    return escape.read == Read::Done && escape.end == at + 1 ? Escape{Read::No} : escape;
}

bool StartsEscape(char16_t c)
{
    return c == u'\\' || c == u'&' || c == u'%' || char16_t(c - 0xC2) <= 0xF4 - 0xC2;
}

// Where the first unit from `from` on stands that may start an escape; size
// when none does.
qsizetype FindEscapeStart(const char16_t *units, qsizetype from, qsizetype size) noexcept
{
    qsizetype i = from;
#if defined(__SSE2__)
    // Eight units at a time: most records hold none of these, and are
    // passed over at the speed of reading them.
    const __m128i backslash = _mm_set1_epi16(u'\\');
    const __m128i ampersand = _mm_set1_epi16(u'&');
    const __m128i percent = _mm_set1_epi16(u'%');
    const __m128i firstLead = _mm_set1_epi16(0xC2);
    const __m128i leads = _mm_set1_epi16(0xF4 - 0xC2);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, backslash), _mm_cmpeq_epi16(v, ampersand)),
                                           _mm_cmpeq_epi16(v, percent));
        // c - 0xC2 <= 0xF4 - 0xC2, unsigned: the difference saturates to 0.
        const __m128i lead = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, firstLead), leads), zero);
        if (const int found = _mm_movemask_epi8(_mm_or_si128(marks, lead)))
            return i + qCountTrailingZeroBits(uint(found)) / 2;
    }
#endif
    for (; i < size; ++i) {
        if (StartsEscape(units[i]))
            return i;
    }
    return size;
}

} // namespace

bool MayHoldEscapes(QStringView text) noexcept
{
    return FindEscapeStart(text.utf16(), 0, text.size()) < text.size();
}

bool Pass(QStringView text, bool cut, QString &out, Origins &origins)
{
    const qsizetype size = text.size();
    if (size > kMaximumLength || !MayHoldEscapes(text))
        return false;
    // Undoing an escape never lengthens the text.
    out.resize(size);
    origins.resize(size_t(size) + 1);
    char16_t *written = reinterpret_cast<char16_t *>(out.data());
    std::uint32_t *from = origins.data();
    const char16_t *units = text.utf16();
    qsizetype w = 0;
    bool changed = false;
    qsizetype i = 0;
    while (i < size) {
        // The run up to the next escape stands as it is: looked through a
        // unit at a time where escapes are dense, eight at a time past that.
        constexpr qsizetype kShortRun = 8;
        qsizetype next = i;
        while (next < size && next - i < kShortRun && !StartsEscape(units[next]))
            ++next;
        if (next - i == kShortRun)
            next = FindEscapeStart(units, next, size);
        for (; i < next; ++i) {
            written[w] = units[i];
            from[w++] = std::uint32_t(i);
        }
        if (i == size)
            break;
        const char16_t c = units[i];
        const Escape escape = ReadEscape(text, i, cut);
        if (escape.read == Read::Cut && cut) {
            changed = true;
            break;
        }
        if (escape.read != Read::Done) {
            written[w] = c;
            from[w++] = std::uint32_t(i++);
            continue;
        }
        changed = true;
        if (QChar::requiresSurrogates(escape.code)) {
            written[w] = QChar::highSurrogate(escape.code);
            from[w++] = std::uint32_t(i);
            written[w] = QChar::lowSurrogate(escape.code);
        } else {
            written[w] = char16_t(escape.code);
        }
        from[w++] = std::uint32_t(i);
        i = escape.end;
    }
    if (!changed)
        return false;
    out.truncate(w);
    origins.resize(size_t(w) + 1);
    origins[size_t(w)] = std::uint32_t(size);
    return true;
}

QString Decoded(QStringView text, int passes)
{
    QString current = text.toString();
    QString next;
    Origins origins;
    for (int pass = 0; pass < passes && Pass(current, false, next, origins); ++pass)
        current.swap(next);
    return current;
}

} // namespace SecretReadBack
