#pragma once

#include <QFlags>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

// Reads a text back through the escapes writers apply when they quote a
// value, so that a secret can be found under any of them without listing its
// spellings: a service echoes what it was sent through its JSON writer, its
// HTML templates or its URL encoder, QDebug quotes it once more, and one
// secret takes a different spelling under each.
//
// One pass undoes one level of every family at once:
//  - backslash escapes: \n \t \r \b \f, a backslash before any ASCII
//    punctuation character or a space (\" \\ \/ \@ \- \%, so quotemeta's
//    \%C3 reads as %C3, and as \%C3 from \\%C3) but an entity (a writer
//    over the backslash put it there),
//    \uXXXX (so surrogate pairs), Qt's \UXXXXXXXX, Rust's and JavaScript's
//    \u{H...} and Perl's \x{H...}, and runs of \xHH and of C's octal \NNN
//    (three digits);
//  - HTML and XML entities: decimal and hex references, HTML 4.01's 252
//    named entities, and XML's &apos;;
//  - percent-encoding: %HH and JavaScript's %uXXXX (a '+' may be part of a
//    key, so it stays);
//  - UTF-8 read as Latin-1 or as Windows-1252, as servers read a header's
//    bytes, but for a '…' right after the letter that would lead the
//    sequence ("ß…"): it stays a mark of shortening;
//  - quoting: a doubled '' or "" (SQL, CSV, YAML), and shell's '\'' and
//    '"'"', which come first: a quote or a backslash right before one of
//    them stands (the end of a quoted stretch, or a backslash quoted again).
// Runs of \xHH, \NNN and %HH are read as UTF-8 where they are valid UTF-8, and
// each byte as one code point otherwise. A caller reads back again while a
// pass changes something; writers stacked on each other come off one a pass.
//
// The text read back keeps, for each code unit, where in the text below it
// came from, so that what is found in it is masked where it stands.
namespace SecretReadBack {

enum class Family : unsigned {
    Backslash = 0x1,
    Entity = 0x2,
    Percent = 0x4,
    Misread = 0x8, // UTF-8 read as Latin-1 or Windows-1252
    Quotes = 0x10,
};
Q_DECLARE_FLAGS(Families, Family)

} // namespace SecretReadBack

Q_DECLARE_OPERATORS_FOR_FLAGS(SecretReadBack::Families)

namespace SecretReadBack {

inline constexpr Families AllFamilies =
    Family::Backslash | Family::Entity | Family::Percent | Family::Misread | Family::Quotes;

// Where each unit of a text read back came from: unit i from
// [at[i], at[i + 1]) of the text below; the last entry is that text's size.
// The two units of one code point both point at its start.
using Origins = std::vector<std::uint32_t>;

// The longest text read back: beyond it, a record is searched as it stands.
inline constexpr qsizetype kMaximumLength = qsizetype(1) << 30;

// Whether a pass could change the text: false for most log records, which
// then cost nothing more to search.
bool MayHoldEscapes(QStringView text) noexcept;

// One pass over text into out and origins, undoing the escapes of the given
// families; false when nothing was undone (out and origins then hold nothing
// of use). With `cut`, the text is the start of a longer one: an escape it
// cuts off at its end is left out of out, its units counted to the last
// origin. Undoing never lengthens the text.
bool Pass(QStringView text, bool cut, QString &out, Origins &origins, Families families = AllFamilies);

// A value read back until a pass changes nothing, at most `passes` times.
QString Decoded(QStringView text, int passes, Families families = AllFamilies);

// The families one pass over the text would undo something of.
Families FamiliesIn(QStringView text);

} // namespace SecretReadBack
