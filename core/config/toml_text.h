#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string>

namespace toml {
inline namespace v3 {
class table;
}
} // namespace toml

// Settings text checked and made safe for toml++ 3.3. That parser reaches an
// "unreachable" point (undefined behaviour) when it asks whether one of many
// non-ASCII characters is white space, which it does between tokens, inside
// keys and in multi-line strings. Valid TOML holds non-ASCII text only inside
// strings and comments, so the parser is given an ASCII-only equivalent:
// strings spell such characters as \u escapes (a literal string that holds one
// becomes a basic string of the same value) and comments show them as '?'.
// Text that is not UTF-8, holds a control character other than tab and line
// breaks, or has non-ASCII text outside strings and comments is refused with a
// description, since it cannot be valid TOML.
struct SafeTomlText
{
    std::optional<std::string> text; // none when refused
    QString error;                   // why it was refused
};

SafeTomlText MakeSafeTomlText(QByteArrayView bytes);

// The document as toml++ 3.3's TOML formatter prints it, without the
// formatter's undefined behaviour. Before it prints an array the formatter
// sizes it, converting the decimal logarithm of each float to an unsigned
// integer (undefined for inf, -inf, nan and any magnitude of 0.1 or less) and
// negating each integer (undefined for the smallest one). Such values are
// printed alone, each as the one value of a table, which is never sized, and
// put in place of a stand-in that no other text of the document can hold.
std::string PrintToml(toml::table document);
