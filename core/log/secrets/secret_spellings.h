#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The forms in which a secret is looked for. Escapes a writer applies (JSON,
// HTML, a URL's percent-encoding, QDebug's quoting) are undone in the record
// instead (SecretReadBack), so a secret has few forms: as written, the way a
// form encoder writes a space, in lower case where QUrl would take it for a
// host, its Base64 at each alignment, and each of its lines unless it is
// JSON text. A value that itself holds what reads as an escape ("%2F",
// "&amp;") is also looked for read back: whole, with '+' for a space, and,
// holding shapes of several families, with each family undone alone.
struct SecretSpelling
{
    QString text;
    // A short value is common text more often than a key: it is masked only
    // where it stands as a whole word.
    bool wholeWordOnly = false;
    // A value too long to index whole: looked for by its first and its last
    // kWindowLength units, and masked as far as the text goes on matching it.
    bool windowed = false;
    // What the spelling shares with every other of its kind at its start and
    // at its end (a key's "sk-proj-", a URL's scheme and host): a shortened
    // copy counts only by its units between the two.
    qsizetype lead = 0;
    qsizetype trail = 0;

    friend bool operator==(const SecretSpelling &, const SecretSpelling &) = default;
};

namespace SecretSpellings {

// A value shorter than this is not looked for at all, one shorter than
// kAnywhereLength only as a whole word.
inline constexpr qsizetype kMinimumLength = 4;
inline constexpr qsizetype kAnywhereLength = 8;
// A longer value is looked for by its lines, or, on one line, by its ends.
inline constexpr qsizetype kMaximumLength = 16384;
inline constexpr qsizetype kWindowLength = 1024;
// A longer value has no Base64 forms: a key is a few hundred characters, and
// every form costs the matcher its length.
inline constexpr qsizetype kBase64Length = 1024;
// A multi-line JSON object or array up to this size has no line forms: the
// configuration makes its leaves known instead (it reads JSON of that size).
inline constexpr qsizetype kMaxJsonText = qsizetype(1) << 20;
// The code units all the forms of one value may take: of a value that needs
// more (a file of thousands of lines), the lines past it are not looked for.
inline constexpr qsizetype kMaximumUnits = 65536;

// The forms of one value, without repeats; none for a value too short to
// look for. The value is trimmed first. `lead` and `trail` are what the
// trimmed value shares with every other of its kind at its start and its
// end where only names tell (a connection string's parts before its first
// credential): its forms carry them, and what LeadLength and TrailLength
// see in each form's own text.
QList<SecretSpelling> Of(QStringView value, qsizetype lead = 0, qsizetype trail = 0);

// The code units the forms take.
qsizetype UnitsOf(const QList<SecretSpelling> &spellings);

// What a secret shares with every other of its kind, so that a shortened
// copy must show more than that before it counts: a JWT's first segment, a
// PEM armour line, a URL's scheme where a login follows it and its scheme,
// host and path up to its last '/' otherwise, or a prefix of letters up to
// its last '-' or '_' within the first 16 units ("sk-proj-", "ghp_"). 0 for
// none.
qsizetype LeadLength(QStringView text);
// The same at its end: a PEM block's closing armour line with the line break
// before it, or what follows a URL's login ("@host:5432/db") where no query
// or fragment follows. 0 for none.
qsizetype TrailLength(QStringView text);

// A PEM block's opening or closing line ("-----BEGIN PRIVATE KEY-----"):
// every key of its kind has it, so it is no secret on its own.
bool IsPemArmourLine(QStringView line);

// Whether a character is part of a word for the whole-word rule: a letter,
// a digit or an underscore, in any script.
bool IsWordCodePoint(char32_t c);

} // namespace SecretSpellings
