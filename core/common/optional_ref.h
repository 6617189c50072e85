#pragma once

#include <functional>
#include <optional>

// A reference that may be absent: what a look-up hands out when the caller may change the
// object found in place, and the object stays owned where it is.
template <typename T>
using OptionalRef = std::optional<std::reference_wrapper<T>>;
