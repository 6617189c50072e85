#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// The ways a secret can stand in a log line. A key reaches the log as it was
// written, but also as a JSON writer escaped it (the program's own
// json_escape, or a service echoing the request in its own dialect), as QUrl
// spells it in a path or a query, as a host name, line by line when it spans
// several, and each of these again as QDebug quotes a string.
struct SecretSpelling
{
    QString text;
    // A short value is common text more often than a key: it is masked only
    // where it stands as a whole word.
    bool wholeWordOnly = false;

    friend bool operator==(const SecretSpelling &, const SecretSpelling &) = default;
};

namespace SecretSpellings {

// A value shorter than this is not looked for at all, one shorter than
// kAnywhereLength only as a whole word.
inline constexpr qsizetype kMinimumLength = 4;
inline constexpr qsizetype kAnywhereLength = 8;
// A longer value is looked for by its lines only: keys and PEM blocks are a
// few kilobytes, and every spelling costs the matcher its length.
inline constexpr qsizetype kMaximumLength = 16384;

// Every spelling of one secret, without repeats; none for a value too short
// to look for. The value is trimmed first.
QList<SecretSpelling> Of(QStringView value);

// The spellings QDebug gives a string between its quotes.
QString QtQuoted(QStringView text);

// Whether a character is part of a word for the whole-word rule: a letter,
// a digit or an underscore, in any script.
bool IsWordCodePoint(char32_t c);

} // namespace SecretSpellings
