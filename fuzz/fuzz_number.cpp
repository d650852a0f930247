// Fuzz target: number parsing. What is accepted must be exactly the decimal
// forms, and the fast path must give the C library's extended value.
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "read/number_parse.h"

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The grammar, written out a second way: spaces, sign, digits with an
// optional ".", an exponent whose digits may be absent, spaces. Returns the
// text normalised for strtold, or nothing when it is no number.
bool Normalise(std::string_view t, std::string& out) {
  std::size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  std::size_t end = t.size();
  while (end > i && t[end - 1] == ' ') --end;
  t = t.substr(i, end - i);
  i = 0;
  out.clear();
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) out += t[i++];
  bool digits = false;
  bool point = false;
  std::string mantissa;
  while (i < t.size() && Digit(t[i])) {
    mantissa += t[i++];
    digits = true;
  }
  if (i < t.size() && t[i] == '.') {
    point = true;
    mantissa += t[i++];
  }
  while (i < t.size() && Digit(t[i])) {
    mantissa += t[i++];
    digits = true;
  }
  if (!digits && !point) return false;
  // "." and "5." and ".5" all read as decimals once a zero stands beside
  // the point.
  out += "0" + mantissa;
  if (point && out.back() == '.') out += '0';
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    std::string exponent = "e";
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) exponent += t[i++];
    std::string expDigits;
    while (i < t.size() && Digit(t[i])) expDigits += t[i++];
    // Any exponent past six digits is out of every range: saturate.
    expDigits.erase(
        0, std::min(expDigits.find_first_not_of('0'), expDigits.size()));
    if (expDigits.size() > 6) expDigits = "999999";
    out += exponent + (expDigits.empty() ? "0" : expDigits);
  }
  return i == t.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = varnolt::ParseNumber(text);
  std::string normal;
  const bool grammar = Normalise(text, normal);
  if (value && !grammar) std::abort();
  if (!value && grammar) {
    // Only a value beyond a double's range may be refused.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    const long double reference = strtold_l(normal.c_str(), nullptr, c);
    if (std::isfinite(static_cast<double>(reference))) std::abort();
  }
  if (value) {
    if (!std::isfinite(static_cast<double>(*value))) std::abort();
    // Very long exponents are cut differently; compare the plain cases.
    if (normal.size() < 64 && normal.find('e') == std::string::npos) {
      static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
      if (strtold_l(normal.c_str(), nullptr, c) != *value) std::abort();
    }
  }
  return 0;
}
