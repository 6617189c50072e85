#pragma once

#include <QString>

// Outside text (a name from a configuration, a reason, an entry of a file) as a label, a list
// line or a table cell shows it: whole up to `longest` characters, else its start and its end
// around "…". Qt lays a label's text out whole, in time that grows with the square of a line
// without a break opportunity: one of a mebibyte held the GUI thread for seconds. The start
// and the end are what tells one long name from another; the mark says that the middle is
// left out. A surrogate pair is never cut.
inline constexpr qsizetype kLongestShownText = 256;

QString Abridged(const QString &text, qsizetype longest = kLongestShownText);
