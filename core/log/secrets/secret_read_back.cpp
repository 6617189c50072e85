#include "core/log/secrets/secret_read_back.h"

#include <QChar>
#include <QtAlgorithms>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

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

bool IsOctalDigit(char16_t c)
{
    return c >= u'0' && c <= u'7';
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

// The byte Windows-1252 puts each of its 27 characters of 0x80-0x9F at; 0
// for any other character.
std::uint8_t Windows1252Byte(char16_t c)
{
    switch (c) {
    case 0x20AC: return 0x80;
    case 0x201A: return 0x82;
    case 0x0192: return 0x83;
    case 0x201E: return 0x84;
    case 0x2026: return 0x85;
    case 0x2020: return 0x86;
    case 0x2021: return 0x87;
    case 0x02C6: return 0x88;
    case 0x2030: return 0x89;
    case 0x0160: return 0x8A;
    case 0x2039: return 0x8B;
    case 0x0152: return 0x8C;
    case 0x017D: return 0x8E;
    case 0x2018: return 0x91;
    case 0x2019: return 0x92;
    case 0x201C: return 0x93;
    case 0x201D: return 0x94;
    case 0x2022: return 0x95;
    case 0x2013: return 0x96;
    case 0x2014: return 0x97;
    case 0x02DC: return 0x98;
    case 0x2122: return 0x99;
    case 0x0161: return 0x9A;
    case 0x203A: return 0x9B;
    case 0x0153: return 0x9C;
    case 0x017E: return 0x9E;
    case 0x0178: return 0x9F;
    default: return 0;
    }
}

// One byte of a run: "\xHH", C's octal "\NNN", "%HH", or, for UTF-8 read as
// Latin-1 or Windows-1252, one character that stands for a byte past ASCII.
enum class ByteFamily { Hex, Octal, Percent, Misread };

struct Byte
{
    Read read = Read::No;
    std::uint8_t value = 0;
    qsizetype end = 0;
};

Byte ReadMisreadByte(char16_t c, qsizetype at)
{
    // Both code pages agree from 0xA0 on, and a byte Windows-1252 leaves
    // undefined is read as its Latin-1 control, as browsers do.
    if (c >= 0x80 && c <= 0xFF)
        return {Read::Done, std::uint8_t(c), at + 1};
    if (const std::uint8_t byte = Windows1252Byte(c))
        return {Read::Done, byte, at + 1};
    return {Read::No};
}

// Exactly three digits, as git and C write a byte: fewer would take a key's
// leading digits for part of an escape.
Byte ReadOctalByte(QStringView text, qsizetype at)
{
    if (text[at] != u'\\')
        return {Read::No};
    unsigned value = 0;
    for (qsizetype k = at + 1; k <= at + 3; ++k) {
        if (k >= text.size())
            return {Read::Cut};
        if (!IsOctalDigit(text[k].unicode()))
            return {Read::No};
        value = value * 8 + unsigned(text[k].unicode() - u'0');
    }
    if (value > 0xFF)
        return {Read::No};
    return {Read::Done, std::uint8_t(value), at + 4};
}

// The byte at `at`; Cut where the text ends inside one.
Byte ReadByte(ByteFamily family, QStringView text, qsizetype at)
{
    const qsizetype size = text.size();
    if (at >= size)
        return {Read::Cut};
    qsizetype digitsAt = 0;
    switch (family) {
    case ByteFamily::Misread:
        return ReadMisreadByte(text[at].unicode(), at);
    case ByteFamily::Octal:
        return ReadOctalByte(text, at);
    case ByteFamily::Hex:
        if (text[at] != u'\\')
            return {Read::No};
        if (at + 1 >= size)
            return {Read::Cut};
        if (text[at + 1] != u'x')
            return {Read::No};
        digitsAt = at + 2;
        break;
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
    const Byte first = ReadByte(family, text, at);
    if (first.read != Read::Done)
        return {first.read};
    const Escape single{Read::Done, first.value, first.end};
    const Lead lead = LeadOf(first.value);
    if (lead.continuations == 0)
        return single;
    char32_t code = first.value & (0x3F >> lead.continuations);
    qsizetype end = first.end;
    // A letter that leads a sequence ("ß", "Ä", "é") followed by "…" is far
    // more often a word a writer cut than the byte 0x85 read as
    // Windows-1252: the mark stays.
    if (family == ByteFamily::Misread && end < text.size() && text[end] == QChar(0x2026))
        return single;
    for (int k = 0; k < lead.continuations; ++k) {
        const Byte next = ReadByte(family, text, end);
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

// Rust's, JavaScript's and Swift's "\u{H...}", and Perl's "\x{H...}": one
// to six hex digits and a closing brace, from `at` on.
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

struct EntityName
{
    const char *name;
    char16_t code;
};

// HTML 4.01's character entities, list by list as the standard gives them.
// Latin-1's upper half, from U+00A0 on, in order.
constexpr const char *kLatin1Names[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// Symbols, mathematical symbols and Greek letters.
constexpr EntityName kSymbolNames[] = {
    {"fnof", 0x0192},
    {"Alpha", 0x0391}, {"Beta", 0x0392}, {"Gamma", 0x0393}, {"Delta", 0x0394}, {"Epsilon", 0x0395},
    {"Zeta", 0x0396}, {"Eta", 0x0397}, {"Theta", 0x0398}, {"Iota", 0x0399}, {"Kappa", 0x039A},
    {"Lambda", 0x039B}, {"Mu", 0x039C}, {"Nu", 0x039D}, {"Xi", 0x039E}, {"Omicron", 0x039F},
    {"Pi", 0x03A0}, {"Rho", 0x03A1}, {"Sigma", 0x03A3}, {"Tau", 0x03A4}, {"Upsilon", 0x03A5},
    {"Phi", 0x03A6}, {"Chi", 0x03A7}, {"Psi", 0x03A8}, {"Omega", 0x03A9},
    {"alpha", 0x03B1}, {"beta", 0x03B2}, {"gamma", 0x03B3}, {"delta", 0x03B4}, {"epsilon", 0x03B5},
    {"zeta", 0x03B6}, {"eta", 0x03B7}, {"theta", 0x03B8}, {"iota", 0x03B9}, {"kappa", 0x03BA},
    {"lambda", 0x03BB}, {"mu", 0x03BC}, {"nu", 0x03BD}, {"xi", 0x03BE}, {"omicron", 0x03BF},
    {"pi", 0x03C0}, {"rho", 0x03C1}, {"sigmaf", 0x03C2}, {"sigma", 0x03C3}, {"tau", 0x03C4},
    {"upsilon", 0x03C5}, {"phi", 0x03C6}, {"chi", 0x03C7}, {"psi", 0x03C8}, {"omega", 0x03C9},
    {"thetasym", 0x03D1}, {"upsih", 0x03D2}, {"piv", 0x03D6},
    {"bull", 0x2022}, {"hellip", 0x2026}, {"prime", 0x2032}, {"Prime", 0x2033}, {"oline", 0x203E},
    {"frasl", 0x2044},
    {"weierp", 0x2118}, {"image", 0x2111}, {"real", 0x211C}, {"trade", 0x2122}, {"alefsym", 0x2135},
    {"larr", 0x2190}, {"uarr", 0x2191}, {"rarr", 0x2192}, {"darr", 0x2193}, {"harr", 0x2194},
    {"crarr", 0x21B5}, {"lArr", 0x21D0}, {"uArr", 0x21D1}, {"rArr", 0x21D2}, {"dArr", 0x21D3},
    {"hArr", 0x21D4},
    {"forall", 0x2200}, {"part", 0x2202}, {"exist", 0x2203}, {"empty", 0x2205}, {"nabla", 0x2207},
    {"isin", 0x2208}, {"notin", 0x2209}, {"ni", 0x220B}, {"prod", 0x220F}, {"sum", 0x2211},
    {"minus", 0x2212}, {"lowast", 0x2217}, {"radic", 0x221A}, {"prop", 0x221D}, {"infin", 0x221E},
    {"ang", 0x2220}, {"and", 0x2227}, {"or", 0x2228}, {"cap", 0x2229}, {"cup", 0x222A},
    {"int", 0x222B}, {"there4", 0x2234}, {"sim", 0x223C}, {"cong", 0x2245}, {"asymp", 0x2248},
    {"ne", 0x2260}, {"equiv", 0x2261}, {"le", 0x2264}, {"ge", 0x2265}, {"sub", 0x2282},
    {"sup", 0x2283}, {"nsub", 0x2284}, {"sube", 0x2286}, {"supe", 0x2287}, {"oplus", 0x2295},
    {"otimes", 0x2297}, {"perp", 0x22A5}, {"sdot", 0x22C5},
    {"lceil", 0x2308}, {"rceil", 0x2309}, {"lfloor", 0x230A}, {"rfloor", 0x230B}, {"lang", 0x2329},
    {"rang", 0x232A},
    {"loz", 0x25CA},
    {"spades", 0x2660}, {"clubs", 0x2663}, {"hearts", 0x2665}, {"diams", 0x2666},
};

// Markup-significant and internationalisation characters.
constexpr EntityName kSpecialNames[] = {
    {"quot", 0x0022}, {"amp", 0x0026}, {"lt", 0x003C}, {"gt", 0x003E},
    {"OElig", 0x0152}, {"oelig", 0x0153}, {"Scaron", 0x0160}, {"scaron", 0x0161}, {"Yuml", 0x0178},
    {"circ", 0x02C6}, {"tilde", 0x02DC},
    {"ensp", 0x2002}, {"emsp", 0x2003}, {"thinsp", 0x2009}, {"zwnj", 0x200C}, {"zwj", 0x200D},
    {"lrm", 0x200E}, {"rlm", 0x200F}, {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018},
    {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"bdquo", 0x201E},
    {"dagger", 0x2020}, {"Dagger", 0x2021}, {"permil", 0x2030}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A},
    {"euro", 0x20AC},
};

constexpr std::size_t kHtmlEntityCount = std::size(kLatin1Names) + std::size(kSymbolNames) + std::size(kSpecialNames);
static_assert(kHtmlEntityCount == 252, "HTML 4.01 names 252 character entities");

// With XML's &apos;, sorted by name for a binary search.
using EntityTable = std::array<EntityName, kHtmlEntityCount + 1>;

EntityTable SortedEntities()
{
    EntityTable table{};
    auto out = table.begin();
    for (std::size_t k = 0; k < std::size(kLatin1Names); ++k)
        *out++ = {kLatin1Names[k], char16_t(0xA0 + k)};
    out = std::copy(std::begin(kSymbolNames), std::end(kSymbolNames), out);
    out = std::copy(std::begin(kSpecialNames), std::end(kSpecialNames), out);
    *out = {"apos", u'\''};
    std::sort(table.begin(), table.end(),
              [](const EntityName &a, const EntityName &b) { return std::strcmp(a.name, b.name) < 0; });
    return table;
}

char32_t NamedEntity(QStringView name)
{
    static const EntityTable table = SortedEntities();
    const auto at = std::lower_bound(table.begin(), table.end(), name, [](const EntityName &entity, QStringView n) {
        return n.compare(QLatin1StringView(entity.name)) > 0;
    });
    return at != table.end() && name == QLatin1StringView(at->name) ? at->code : 0;
}

// The longest of the names above: "thetasym".
constexpr qsizetype kLongestEntityName = 8;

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
    while (k < size && k - nameStart <= kLongestEntityName && IsAsciiAlnum(text[k].unicode()))
        ++k;
    if (k >= size)
        return {Read::Cut};
    if (text[k] != u';' || k == nameStart)
        return {Read::No};
    const char32_t code = NamedEntity(text.sliced(nameStart, k - nameStart));
    return code ? Escape{Read::Done, code, k + 1} : Escape{Read::No};
}

// "%uXXXX", as JavaScript's escape() writes what is past Latin-1, or a run
// of "%HH".
Escape ReadPercent(QStringView text, qsizetype at, bool cut)
{
    if (at + 1 < text.size() && text[at + 1] == u'u')
        return HexDigits(text, at + 2, 4);
    return ReadUtf8(ByteFamily::Percent, text, at, cut);
}

// Punctuation or a space after a backslash stands for itself: writers put
// one before whatever their syntax gives a meaning (regular expressions,
// shells, Perl's strings), and a reader need not know which.
bool IsEscapedAsItself(char16_t c)
{
    return c == u' ' || (c >= u'!' && c <= u'/') || (c >= u':' && c <= u'@') || (c >= u'[' && c <= u'`')
        || (c >= u'{' && c <= u'~');
}

// Shell's ways of writing a ' inside single quotes: closing the quotes,
// an escaped or double-quoted ', and opening them again.
Escape ReadShellQuote(QStringView text, qsizetype at)
{
    static constexpr QStringView kForms[] = {u"'\\''", u"'\"'\"'"};
    const QStringView rest = text.sliced(at);
    for (const QStringView form : kForms) {
        if (rest.startsWith(form))
            return {Read::Done, U'\'', at + form.size()};
        if (form.startsWith(rest))
            return {Read::Cut};
    }
    return {Read::No};
}

// An escape that reads as `c` up to `end`, unless its last unit starts
// `following`, an escape a later writer made: that one comes off first.
Escape ReadUnlessEscapeFollows(const Escape &following, char16_t c, qsizetype end, bool cut)
{
    if (following.read == Read::Done)
        return {Read::No};
    if (following.read == Read::Cut && cut)
        return following;
    return {Read::Done, c, end};
}

Escape ReadBackslash(QStringView text, qsizetype at, bool cut)
{
    if (at + 1 >= text.size())
        return {Read::Cut};
    const qsizetype next = at + 2;
    const char16_t c = text[at + 1].unicode();
    switch (c) {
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
    case u'x':
        if (next < text.size() && text[next] == u'{')
            return ReadBraced(text, next + 1);
        return ReadUtf8(ByteFamily::Hex, text, at, cut);
    case u'0': case u'1': case u'2': case u'3':
        return ReadUtf8(ByteFamily::Octal, text, at, cut);
    // A shell form or an entity that starts there was written over the
    // backslash: quoted again, one quoting's backslash stands before the
    // next one's '\'', and HTML writes '\'' as '\&#x27;&#x27;. Before a
    // percent escape the backslash goes as before any punctuation: Perl's
    // quotemeta puts one before each '%' of a text encoded before it, and
    // the escape is read in the next pass.
    case u'\'': return ReadUnlessEscapeFollows(ReadShellQuote(text, at + 1), c, next, cut);
    case u'&': return ReadUnlessEscapeFollows(ReadEntity(text, at + 1), c, next, cut);
    default:
        return IsEscapedAsItself(c) ? Escape{Read::Done, c, next} : Escape{Read::No};
    }
}

// A shell form, or a doubled quote where no shell form starts at its second
// half: there the first quote ends a quoted stretch, as shlex.quote writes a
// value that starts with a ' (''"'"'...).
Escape ReadQuote(QStringView text, qsizetype at, bool cut)
{
    const char16_t quote = text[at].unicode();
    if (quote == u'\'') {
        const Escape shell = ReadShellQuote(text, at);
        if (shell.read == Read::Done || (shell.read == Read::Cut && cut))
            return shell;
    }
    if (at + 1 >= text.size())
        return {Read::Cut};
    if (text[at + 1] != quote)
        return {Read::No};
    if (quote == u'\'')
        return ReadUnlessEscapeFollows(ReadShellQuote(text, at + 1), quote, at + 2, cut);
    return {Read::Done, quote, at + 2};
}

// The escape at `at` and its family; No where its family is not asked for,
// Cut, where the text ends inside one, only when `cut`.
struct FamilyEscape
{
    Escape escape;
    Family family;
};

FamilyEscape ReadEscape(QStringView text, qsizetype at, bool cut, Families families)
{
    switch (text[at].unicode()) {
    case u'\\':
        return {families & Family::Backslash ? ReadBackslash(text, at, cut) : Escape{}, Family::Backslash};
    case u'&':
        return {families & Family::Entity ? ReadEntity(text, at) : Escape{}, Family::Entity};
    case u'%':
        return {families & Family::Percent ? ReadPercent(text, at, cut) : Escape{}, Family::Percent};
    case u'\'':
    case u'"':
        return {families & Family::Quotes ? ReadQuote(text, at, cut) : Escape{}, Family::Quotes};
    default:
        break;
    }
    if (!(families & Family::Misread))
        return {{}, Family::Misread};
    // A Latin-1 letter that leads a UTF-8 sequence: only a whole sequence
    // counts, the letter standing for itself otherwise.
    const Escape escape = ReadUtf8(ByteFamily::Misread, text, at, cut);
    return {escape.read == Read::Done && escape.end == at + 1 ? Escape{Read::No} : escape, Family::Misread};
}

// Whether c may start an escape, any quote included: between escapes that
// stand close together, reading a quote costs no more than looking at the
// unit after it.
bool MayStartEscape(char16_t c)
{
    return c == u'\\' || c == u'&' || c == u'%' || c == u'\'' || c == u'"' || char16_t(c - 0xC2) <= 0xF4 - 0xC2;
}

// Whether the unit at i may start an escape. A quote does only before what
// makes it one, so that JSON's quotes leave a record on the fast path; the
// last unit of a cut text may be the start of anything.
bool StartsEscape(const char16_t *units, qsizetype i, qsizetype size, bool cut)
{
    const char16_t c = units[i];
    if (c == u'\\' || c == u'&' || c == u'%' || char16_t(c - 0xC2) <= 0xF4 - 0xC2)
        return true;
    if (c != u'\'' && c != u'"')
        return false;
    if (i + 1 >= size)
        return cut;
    const char16_t next = units[i + 1];
    return next == c || (c == u'\'' && (next == u'\\' || next == u'"'));
}

// Where the first unit from `from` on stands that may start an escape; size
// when none does.
qsizetype FindEscapeStart(const char16_t *units, qsizetype from, qsizetype size, bool cut) noexcept
{
    qsizetype i = from;
#if defined(__SSE2__)
    // Eight units at a time: most records hold none of these, and are
    // passed over at the speed of reading them.
    const __m128i backslash = _mm_set1_epi16(u'\\');
    const __m128i ampersand = _mm_set1_epi16(u'&');
    const __m128i percent = _mm_set1_epi16(u'%');
    const __m128i quote = _mm_set1_epi16(u'\'');
    const __m128i doubleQuote = _mm_set1_epi16(u'"');
    const __m128i firstLead = _mm_set1_epi16(0xC2);
    const __m128i leads = _mm_set1_epi16(0xF4 - 0xC2);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        const __m128i backslashes = _mm_cmpeq_epi16(v, backslash);
        // c - 0xC2 <= 0xF4 - 0xC2, unsigned: the difference saturates to 0.
        const __m128i lead = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, firstLead), leads), zero);
        const __m128i marks = _mm_or_si128(_mm_or_si128(backslashes, lead),
                                           _mm_or_si128(_mm_cmpeq_epi16(v, ampersand), _mm_cmpeq_epi16(v, percent)));
        const __m128i singles = _mm_cmpeq_epi16(v, quote);
        const __m128i doubles = _mm_cmpeq_epi16(v, doubleQuote);
        if (!_mm_movemask_epi8(_mm_or_si128(marks, _mm_or_si128(singles, doubles))))
            continue;
        int found = _mm_movemask_epi8(marks);
        if (const int quotes = _mm_movemask_epi8(_mm_or_si128(singles, doubles))) {
            // A quote leads only before what makes it an escape. Two mask
            // bits a unit: shifted by two, the unit after each stands where
            // it does; the one after the eight is read on its own, and after
            // the last unit of a cut text anything may come.
            constexpr int kLastUnit = 0xC000;
            const char16_t ninth = i + 8 < size ? units[i + 8] : 0;
            const bool open = i + 8 == size && cut;
            const int singleQuotes = _mm_movemask_epi8(singles);
            const int doubleQuotes = quotes & ~singleQuotes;
            const int doubleQuoteAfter = (doubleQuotes >> 2) | (ninth == u'"' || open ? kLastUnit : 0);
            const int singleQuoteOrBackslashAfter = ((singleQuotes | _mm_movemask_epi8(backslashes)) >> 2)
                | (ninth == u'\'' || ninth == u'\\' ? kLastUnit : 0);
            found |= (singleQuotes & (singleQuoteOrBackslashAfter | doubleQuoteAfter))
                | (doubleQuotes & doubleQuoteAfter);
        }
        if (found)
            return i + qCountTrailingZeroBits(uint(found)) / 2;
    }
#endif
    for (; i < size; ++i) {
        if (StartsEscape(units, i, size, cut))
            return i;
    }
    return size;
}

// One pass; the families it undid something of, and whether it left out an
// escape the end of a cut text cuts.
struct PassResult
{
    Families undone;
    bool leftOut = false;
};

PassResult Run(QStringView text, bool cut, Families families, QString &out, Origins &origins)
{
    const qsizetype size = text.size();
    const char16_t *units = text.utf16();
    if (size > kMaximumLength || FindEscapeStart(units, 0, size, cut) == size)
        return {};
    // Undoing an escape never lengthens the text.
    out.resize(size);
    origins.resize(size_t(size) + 1);
    char16_t *written = reinterpret_cast<char16_t *>(out.data());
    std::uint32_t *from = origins.data();
    qsizetype w = 0;
    PassResult result;
    qsizetype i = 0;
    while (i < size) {
        // The run up to the next escape stands as it is: looked through a
        // unit at a time where escapes are dense, eight at a time past that.
        constexpr qsizetype kShortRun = 8;
        qsizetype next = i;
        while (next < size && next - i < kShortRun && !MayStartEscape(units[next]))
            ++next;
        if (next - i == kShortRun)
            next = FindEscapeStart(units, next, size, cut);
        for (; i < next; ++i) {
            written[w] = units[i];
            from[w++] = std::uint32_t(i);
        }
        if (i == size)
            break;
        const auto [escape, family] = ReadEscape(text, i, cut, families);
        if (escape.read == Read::Cut && cut) {
            result.leftOut = true;
            break;
        }
        if (escape.read != Read::Done) {
            written[w] = units[i];
            from[w++] = std::uint32_t(i++);
            continue;
        }
        result.undone |= family;
        if (QChar::requiresSurrogates(escape.code)) {
            written[w] = QChar::highSurrogate(escape.code);
            from[w++] = std::uint32_t(i);
            written[w] = QChar::lowSurrogate(escape.code);
        } else {
            written[w] = char16_t(escape.code);
        }
        from[w++] = std::uint32_t(i);
        i = escape.end;
        // A backslash read from "\\" before a '%' is quotemeta's, quoted
        // again (by QDebug, by JSON): the percent escape after it waits for
        // the pass that drops that backslash, so that the bytes of one
        // character come off together.
        if (escape.code == U'\\' && family == Family::Backslash && i < size && units[i] == u'%') {
            written[w] = u'%';
            from[w++] = std::uint32_t(i++);
        }
    }
    if (!result.undone && !result.leftOut)
        return result;
    out.truncate(w);
    origins.resize(size_t(w) + 1);
    origins[size_t(w)] = std::uint32_t(size);
    return result;
}

} // namespace

bool MayHoldEscapes(QStringView text) noexcept
{
    return FindEscapeStart(text.utf16(), 0, text.size(), false) < text.size();
}

bool Pass(QStringView text, bool cut, QString &out, Origins &origins, Families families)
{
    const PassResult result = Run(text, cut, families, out, origins);
    return result.undone || result.leftOut;
}

QString Decoded(QStringView text, int passes, Families families)
{
    QString current = text.toString();
    QString next;
    Origins origins;
    for (int pass = 0; pass < passes && Pass(current, false, next, origins, families); ++pass)
        current.swap(next);
    return current;
}

Families FamiliesIn(QStringView text)
{
    QString out;
    Origins origins;
    return Run(text, false, AllFamilies, out, origins).undone;
}

} // namespace SecretReadBack
