#include "read/number_parse.h"

#include <locale.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace varnolt {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Powers of ten exactly representable in a 64-bit significand (5^27 < 2^64).
constexpr int kMaxExactPow10 = 27;

constexpr std::array<long double, kMaxExactPow10 + 1> MakePow10() {
  std::array<long double, kMaxExactPow10 + 1> p{};
  long double v = 1.0L;
  for (auto& e : p) {
    e = v;
    v *= 10.0L;
  }
  return p;
}
constexpr auto kPow10 = MakePow10();

// strtold in the "C" locale, whatever the process locale is (a window
// toolkit sets the user's locale, whose separator may be ",").
#ifdef _WIN32
// mingw's strtold reads the separator of the current locale and has no
// variant that takes a locale: the checked text is given that separator.
long double StrtoldC(std::string s) {
  const char* point = std::localeconv()->decimal_point;
  if (point != nullptr && *point != '\0' && std::string_view(point) != ".") {
    const auto dot = s.find('.');
    if (dot != std::string::npos) s.replace(dot, 1, point);
  }
  return std::strtold(s.c_str(), nullptr);
}
#else
long double StrtoldC(const std::string& s) {
  static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  return strtold_l(s.c_str(), nullptr, cLocale);
}
#endif

}  // namespace

std::optional<long double> ParseNumber(std::string_view text) {
  // The usual coordinate first: a sign, up to 18 digits with a point, and
  // nothing else. The result is the one operation of the exact case
  // below, on the same operands.
  {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    const bool negative = n > 0 && p[0] == '-';
    if (n > 0 && (p[0] == '-' || p[0] == '+')) ++i;
    const std::size_t first = i;
    std::size_t point = n;
    std::uint64_t m = 0;  // wraps past 19 digits, which are not taken here
    auto takeDigits = [&] {
      for (; i < n; ++i) {
        const unsigned d = static_cast<unsigned char>(p[i]) - unsigned{'0'};
        if (d >= 10) break;
        m = m * 10 + d;
      }
    };
    takeDigits();
    if (i < n && p[i] == '.') {
      point = i++;
      takeDigits();
    }
    const std::size_t digits = i - first - (point == n ? 0 : 1);
    if (i == n && digits > 0 && digits <= 18) {
      const std::size_t fraction = point == n ? 0 : n - point - 1;
      // Below 10^18 the value fits the signed conversion, which is one
      // instruction where the unsigned one takes several.
      const long double value =
          static_cast<long double>(static_cast<std::int64_t>(m)) /
          kPow10[fraction];
      return negative ? -value : value;
    }
  }

  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  const std::size_t start = i;

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  // Significand: up to 19 significant digits are held exactly; longer
  // numbers take the general path.
  std::uint64_t mantissa = 0;
  int digits = 0;
  int scale = 0;  // value = mantissa * 10^(scale + exponent)
  bool anyDigit = false;
  bool exact = true;
  auto takeDigits = [&](bool fraction) {
    const std::size_t from = i;
    for (; i < n && IsDigit(text[i]); ++i) {
      const int d = text[i] - '0';
      if (mantissa == 0 && d == 0) {  // a leading zero holds no digit
        scale -= fraction ? 1 : 0;
      } else if (digits < 19) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(d);
        ++digits;
        scale -= fraction ? 1 : 0;
      } else {
        exact = false;
        scale += fraction ? 0 : 1;
      }
    }
    anyDigit = anyDigit || i > from;
  };
  takeDigits(false);
  bool separator = false;
  if (i < n && text[i] == '.') {
    separator = true;
    ++i;
    takeDigits(true);
  }
  if (!anyDigit && !separator) return std::nullopt;

  long exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      expNegative = text[i] == '-';
      ++i;
    }
    while (i < n && IsDigit(text[i])) {
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (expNegative) exponent = -exponent;
  }
  const std::size_t end = i;
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return std::nullopt;

  long double value = 0.0L;
  const long total = scale + exponent;
  if (mantissa == 0) {
    value = 0.0L;
  } else if (exact && total >= -kMaxExactPow10 && total <= kMaxExactPow10) {
    // One operation on two exact operands is correctly rounded, as the
    // library's conversion is: the result is the same, only faster.
    const auto m = static_cast<long double>(mantissa);
    value = total < 0 ? m / kPow10[static_cast<std::size_t>(-total)]
                      : m * kPow10[static_cast<std::size_t>(total)];
  } else {
    // The general case: hand the checked text to the C library, with an
    // exponent it understands (a bare "e" or "e+" stands for e0).
    std::string_view body = text.substr(start, end - start);
    if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
    const std::string_view significand =
        body.substr(0, body.find_first_of("Ee"));
    std::string s;
    if (significand.front() == '.') s.push_back('0');
    s.append(significand);
    s.push_back('e');
    s.append(std::to_string(exponent));
    value = StrtoldC(s);
  }
  if (negative) value = -value;
  if (!std::isfinite(static_cast<double>(value))) return std::nullopt;
  return value;
}

}  // namespace varnolt
