// How an address is read before it is looked up: the written forms that
// mean the same place made one, on the user's side and the reference's
// alike, so that a lookup compares like with like.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt::match {

// `utf8` in the form it is compared in (UTF-8):
//  - full-width letters, digits and signs as ASCII, half-width katakana as
//    full-width, letters in upper case;
//  - no spaces of either width, nor control characters;
//  - every hyphen-like character (－ ‐ ‑ ‒ – — ― − ─, and ー ｰ after a
//    digit) as "-";
//  - the variant forms of data/match/variants.txt and Unicode's data
//    (match/variant_table.inc) as the form they are read as;
//  - variation selectors left out, and ガ after a kanji as ケ;
//  - kanji numerals before 丁目, 丁, 条, 線, 番町, 地割, 番地, 番 and 号 as
//    ASCII digits (十三条二丁目 as 13条2丁目).
// Bytes that are not UTF-8 are kept as they are.
std::string ComparableText(std::string_view utf8);
// The same, and for each byte of the result (and one past its end) the
// byte of `utf8` its character came from: what a reading of the
// comparable form left unread, in the words the user wrote.
std::string ComparableText(std::string_view utf8,
                           std::vector<std::uint32_t>* origins);

// The value of the kanji numeral at the start of `text` (UTF-8, in the
// comparable form or not), and how many bytes it takes: 千二百三十四 and
// 一二三四 are both 1234. Nothing when `text` does not start with one.
struct LeadingNumber {
  std::uint64_t value;
  std::size_t bytes;
};
std::optional<LeadingNumber> LeadingKanjiNumber(std::string_view text);

// Whether `c` is an ASCII digit, as the comparable form writes every digit.
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The digits at `text[at]`, without leading zeros ("0" stays); `end`
// becomes the byte after the last of them.
std::string_view DigitsAt(std::string_view text, std::size_t at,
                          std::size_t& end);

// The code point at `text[at]`, and the byte after it; a byte that starts
// no UTF-8 character is taken alone.
char32_t NextCodePoint(std::string_view text, std::size_t& at);
void AppendUtf8(char32_t c, std::string& out);

}  // namespace varnolt::match
