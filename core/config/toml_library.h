#pragma once

// toml++ as this program uses it; include this rather than <toml++/toml.h>.
//
// The library is compiled from its headers (see CMakeLists.txt). Its
// assertions check the parser's own bookkeeping, and some of them fail on
// malformed input that the parser goes on to reject with an ordinary parse
// error (for instance a grave accent after "[" where a key must start). Debian
// builds its shared library without them; here they are off as well, so a
// hostile settings file ends in a parse error instead of an abort.
#ifndef TOML_ASSERT
#define TOML_ASSERT(expr) static_assert(true)
#endif

#include <toml++/toml.h>
