#include "read/number_parse.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace varnolt {
namespace {

TEST(ParseNumberTest, AcceptsTheDecimalForms) {
  struct Case {
    const char* text;
    long double value;
  } cases[] = {
      {"139.591289", 139.591289L},
      {"35.709027", 35.709027L},
      {"-32255.1", -32255.1L},
      {"+7", 7.0L},
      {"  12.5  ", 12.5L},
      {"5.", 5.0L},
      {".5", 0.5L},
      {".", 0.0L},
      {"-.", 0.0L},
      {"1e3", 1000.0L},
      {"1E+3", 1000.0L},
      {"25e-1", 2.5L},
      {"1e", 1.0L},  // the exponent's digits may be absent
      {"1e-", 1.0L},
      {".e5", 0.0L},
      {"0.000001", 1.0E-6L},
      {"0000123.4500", 123.45L},
      {"0000000000000000000062552486", 62552486.0L},  // found by fuzzing
      {"-0.00000000000000000000000123456789012345678901",
       -0.00000000000000000000000123456789012345678901L},
      {"12345678901234567890123", 12345678901234567890123.0L},
      {"0.1234567890123456789012345", 0.1234567890123456789012345L},
      {"1e-400", 1e-400L},  // held in extended precision; 0 as a double
  };
  for (const auto& c : cases) {
    const auto value = ParseNumber(c.text);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(*value, c.value) << c.text;
  }
}

TEST(ParseNumberTest, RejectsEverythingElse) {
  const char* cases[] = {
      "",    " ",    "+",        "-",     "e5",     "E",   "1.2.3",
      "1,5", "\t1",  "1\t",      "\"1\"", "'1'",    "nan", "NaN",
      "inf", "-inf", "Infinity", "0x1A",  "1e5x",   "1 2", "1e 5",
      "--1", "+-1",  "１２",     "1e400", "-1e309",  // beyond the range of a
                                                     // double
  };
  for (const char* text : cases) {
    EXPECT_FALSE(ParseNumber(text).has_value()) << "'" << text << "'";
  }
}

TEST(ParseNumberTest, MatchesTheCLibraryInExtendedPrecision) {
  // The fast path must round exactly as strtold does.
  const char* cases[] = {"140.481234",
                         "37.712345",
                         "0.1",
                         "190123.4",
                         "9007199254740993",
                         "123456789.123456789",
                         "1.7976931348623157e308",
                         "4.9e-324"};
  for (const char* text : cases) {
    EXPECT_EQ(*ParseNumber(text), std::strtold(text, nullptr)) << text;
  }
}

TEST(ParseNumberTest, MatchesTheCLibraryOnRandomDecimals) {
  // A sign, 1 to 21 digits, a point anywhere or none: on both sides of
  // the 18 digits that the short path takes.
  std::mt19937_64 random(2026);
  for (int round = 0; round < 100000; ++round) {
    std::string text;
    const auto sign = random() % 3;
    if (sign > 0) text += sign == 1 ? '-' : '+';
    const auto digits = 1 + random() % 21;
    const auto point = random() % (digits + 2);
    for (std::uint64_t d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    const auto value = ParseNumber(text);
    ASSERT_TRUE(value.has_value()) << text;
    const long double expected = std::strtold(text.c_str(), nullptr);
    ASSERT_EQ(*value, expected) << text;
    ASSERT_EQ(std::signbit(*value), std::signbit(expected)) << text;
  }
}

TEST(ParseNumberTest, TheSeparatorIsAPointInEveryLocale) {
  // More than 19 significant digits take the C library's path, which reads
  // the locale's separator where the library has no locale of its own.
  const char* const longText = "0.12345678901234567890123";
  const long double longValue = *ParseNumber(longText);
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  bool comma = false;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "German", "de-DE"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr &&
        std::string(std::localeconv()->decimal_point) == ",") {
      comma = true;
      break;
    }
  }
  if (!comma) {
    std::setlocale(LC_NUMERIC, saved.c_str());
    GTEST_SKIP() << "no locale with a comma separator is installed";
  }
  EXPECT_EQ(*ParseNumber("12345678901234567890.5"), 12345678901234567890.5L);
  EXPECT_EQ(*ParseNumber(longText), longValue);
  EXPECT_GT(longValue, 0.1234L);
  EXPECT_FALSE(ParseNumber("1,5").has_value());
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace varnolt
