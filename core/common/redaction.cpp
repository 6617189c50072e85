#include "core/common/redaction.h"

#include <QRegularExpression>

namespace {

// Flags, numbers, dates, versions and language tags, whole. A version is a
// "v" and a number, or numbers joined by dots, with an optional pre-release
// word; a language tag a lower-case language, a title-case script and an
// upper-case or numeric region, as browsers and services write them.
const QRegularExpression &OrdinaryValuePattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\A(?:"
        "(?i:true|false|yes|no|on|off)"
        "|[+-]?(?:\\d{1,15}(?:\\.\\d{1,15})?|\\.\\d{1,15})"
        "|\\d{4}-\\d{2}-\\d{2}(?:[Tt ]\\d{2}:\\d{2}(?::\\d{2}(?:\\.\\d{1,9})?)?(?:[Zz]|[+-]\\d{2}(?::?\\d{2})?)?)?"
        "|(?:[vV]\\d{1,8}(?:\\.\\d{1,8}){0,3}|\\d{1,8}(?:\\.\\d{1,8}){1,3})"
        "(?:-?(?i:alpha|beta|rc|pre|preview|dev|snapshot)(?:\\.?\\d{1,8})?)?"
        "|[a-z]{2,3}(?:-[A-Z][a-z]{3})?(?:-(?:[A-Z]{2}|\\d{3}))?"
        ")\\z"));
    return pattern;
}

} // namespace

bool IsOrdinaryValue(const QString &value)
{
    return OrdinaryValuePattern().match(value).hasMatch();
}
