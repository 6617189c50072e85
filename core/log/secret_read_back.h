#pragma once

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
//  - backslash escapes: \" \' \\ \/ \n \t \r \b \f, \uXXXX (so surrogate
//    pairs), Qt's \UXXXXXXXX, Rust's and JavaScript's \u{H...}, and runs of
//    \xHH and of C's octal \NNN;
//  - HTML and XML entities: &amp; &lt; &gt; &quot; &apos;, decimal and hex
//    references, and HTML's named entities of Latin-1;
//  - percent-encoding, %HH only (a '+' may be part of a key);
//  - UTF-8 read as Latin-1, as servers read a header's bytes.
// Runs of \xHH, \NNN and %HH are read as UTF-8 where they are valid UTF-8, and
// each byte as one code point otherwise. A caller reads back again while a
// pass changes something; writers stacked on each other come off one a pass.
//
// The text read back keeps, for each code unit, where in the text below it
// came from, so that what is found in it is masked where it stands.
namespace SecretReadBack {

// Where each unit of a text read back came from: unit i from
// [at[i], at[i + 1]) of the text below; the last entry is that text's size.
// The two units of one code point both point at its start.
using Origins = std::vector<std::uint32_t>;

// The longest text read back: beyond it, a record is searched as it stands.
inline constexpr qsizetype kMaximumLength = qsizetype(1) << 30;

// Whether a pass could change the text: false for most log records, which
// then cost nothing more to search.
bool MayHoldEscapes(QStringView text) noexcept;

// One pass over text into out and origins; false when nothing was undone
// (out and origins are then left as they are). With `cut`, the text is the
// start of a longer one: an escape it cuts off at its end is left out of
// out, its units counted to the last origin.
bool Pass(QStringView text, bool cut, QString &out, Origins &origins);

// A value read back until a pass changes nothing, at most `passes` times.
QString Decoded(QStringView text, int passes);

} // namespace SecretReadBack
