// Decimal numbers in coordinate columns.
#pragma once

#include <optional>
#include <string_view>

namespace varnolt {

// Reads `text` as a decimal number, in extended precision:
//   spaces (0x20 only), an optional "+" or "-", digits with an optional "."
//   and more digits (at least one digit or the "."), an optional exponent
//   ("E" or "e", an optional sign, digits that may be absent), spaces.
// Nothing else is allowed: no tabs, quotes, "nan", "inf", hex or empty text.
// The separator is always ".", whatever the locale. A value beyond the
// range of a 64-bit double is no number either: it cannot be stored.
std::optional<long double> ParseNumber(std::string_view text);

}  // namespace varnolt
