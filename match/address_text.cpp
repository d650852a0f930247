/*
 * Folds the spellings of an address to one form and reads numbers out of the result.
 * ComparableText decodes the bytes with NextCodePoint and folds them one by one into a UTF-32
 * string, where each character is judged by the folded one before it. A second pass over that
 * string turns counted kanji numerals into digits and encodes the rest with AppendUtf8.
 * LeadingKanjiNumber shares the numeral arithmetic but asks for no counter. The tables are
 * constants, so no state passes from one call to the next.
 */
#include "address_text.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace varnolt::match {

namespace {

struct Variant {
  char32_t seen;
  char32_t readAs;
};

constexpr auto kVariants = std::to_array<Variant>({
#include "variant_table.inc"
});

// ReadAs searches the table by halves, so an entry out of order could be missed; this stops the
// build instead.
static_assert(std::is_sorted(kVariants.begin(), kVariants.end(),
                             [](const Variant& a, const Variant& b) {
                               return a.seen < b.seen;
                             }));

// A character without an entry stands for itself. The table is applied once, so a form it yields
// is not looked up again.
char32_t ReadAs(char32_t c) {
  const auto* found = std::lower_bound(
      kVariants.begin(), kVariants.end(), c,
      [](const Variant& v, char32_t key) { return v.seen < key; });
  return found != kVariants.end() && found->seen == c ? found->readAs : c;
}

// Half-width katakana U+FF61..U+FF9F as their full-width forms.
constexpr std::u32string_view kHalfWidthKana =
    U"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテト"
    U"ナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";

// The voiced (dakuten) and semi-voiced forms of a full-width katakana.
char32_t Voiced(char32_t c) {
  // ヴ (U+30F4) lies far from ウ (U+30A6), so the step of one used below cannot reach it.
  if (c == U'ウ') return U'ヴ';
  // カ..チ alternate plain and voiced; ッ breaks the run before ツ.
  if (c >= U'カ' && c <= U'チ' && (c - U'カ') % 2 == 0) return c + 1;
  if (c == U'ツ' || c == U'テ' || c == U'ト') return c + 1;
  // This row runs in threes, plain, voiced, semi-voiced: ヒ is 3 after ハ, so it is plain, ビ is one
  // further and ピ two.
  if (c >= U'ハ' && c <= U'ホ' && (c - U'ハ') % 3 == 0) return c + 1;
  // Zero means there is no such form, and the caller then keeps the mark as a character of its
  // own.
  return 0;
}

char32_t SemiVoiced(char32_t c) {
  return (c >= U'ハ' && c <= U'ホ' && (c - U'ハ') % 3 == 0) ? c + 2 : 0;
}

// The long vowel mark ー is left out on purpose: it is part of a word in kana, and ComparableText
// takes it for a hyphen only after a digit.
bool IsHyphenLike(char32_t c) {
  switch (c) {
    case U'-':
    case U'\u2010':  // ‐
    case U'\u2011':  // ‑
    case U'\u2012':  // ‒
    case U'\u2013':  // –
    case U'\u2014':  // —
    case U'\u2015':  // ―
    case U'\u2212':  // −
    case U'\u2500':  // ─
    case U'\uFE63':  // ﹣
    case U'\uFF0D':  // －
      return true;
    default:
      return false;
  }
}

bool IsSpace(char32_t c) {
  return c == U' ' || c == U'\u3000' || c == U'\u00A0' || c < 0x20 ||
         c == 0x7F || c == U'\uFEFF';
}

// Gives -1 for no digit, because 0 is the value of 〇 and 零.
int KanjiDigit(char32_t c) {
  switch (c) {
    case U'〇':
    case U'零':
      return 0;
    case U'一':
    case U'壱':
      return 1;
    case U'二':
    case U'弐':
      return 2;
    case U'三':
    case U'参':
      return 3;
    case U'四':
      return 4;
    case U'五':
      return 5;
    case U'六':
      return 6;
    case U'七':
      return 7;
    case U'八':
      return 8;
    case U'九':
      return 9;
    default:
      return -1;
  }
}

int KanjiUnit(char32_t c) {
  switch (c) {
    case U'十':
    case U'拾':
      return 10;
    case U'百':
      return 100;
    case U'千':
      return 1000;
    default:
      return 0;
  }
}

bool IsKanjiNumeral(char32_t c) { return KanjiDigit(c) >= 0 || KanjiUnit(c); }

// The value of a run of kanji numerals: with units (千二百三十四) or digit
// by digit (一二三四).
std::uint64_t KanjiValue(std::u32string_view run) {
  // One unit anywhere in the run decides how all of it is read.
  const bool hasUnit = std::any_of(run.begin(), run.end(),
                                   [](char32_t c) { return KanjiUnit(c); });
  std::uint64_t value = 0;
  if (!hasUnit) {
    for (const char32_t c : run) {
      value = value * 10 + static_cast<std::uint64_t>(KanjiDigit(c));
    }
    return value;
  }
  // Digits wait in `pending` until a unit multiplies them. 千二百三十四: 千 has none waiting and adds
  // 1000, 二百 adds 200, 三十 adds 30, and the 四 left over is added at the end, 1234.
  std::uint64_t pending = 0;
  bool hasPending = false;
  for (const char32_t c : run) {
    if (const int unit = KanjiUnit(c)) {
      // A bare unit counts once (十 is 10). The flag, not `pending` itself, tells that apart from a
      // written zero.
      value += (hasPending ? pending : 1) * static_cast<std::uint64_t>(unit);
      pending = 0;
      hasPending = false;
    } else {
      pending = pending * 10 + static_cast<std::uint64_t>(KanjiDigit(c));
      hasPending = true;
    }
  }
  return value + pending;
}

// What may follow a number of a town's name or of a block: a kanji
// numeral before one of these is a number, not part of a name.
constexpr std::array<std::u32string_view, 9> kCounters = {
    U"丁目", U"番町", U"地割", U"番地", U"丁", U"条", U"線", U"番", U"号"};

bool StartsWithCounter(std::u32string_view text) {
  return std::any_of(
      kCounters.begin(), kCounters.end(),
      [&](std::u32string_view counter) { return text.starts_with(counter); });
}

bool IsAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Variation selectors (葛 + U+E0100 for the glyph with 匕): one character.
bool IsVariationSelector(char32_t c) {
  return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// 々 (U+3005) lies outside the ideograph blocks, so it is named by itself.
bool IsKanji(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F) ||
         c == U'々';
}

}  // namespace

// The result is a view into `text`. "007-2" at 0 gives "7" with `end` 3, and "000" gives "0";
// where no digit stands at `at`, the result is empty and `end` equals `at`.
std::string_view DigitsAt(std::string_view text, std::size_t at,
                          std::size_t& end) {
  end = at;
  while (end < text.size() && IsDigit(text[end])) ++end;
  std::size_t first = at;
  while (first + 1 < end && text[first] == '0') ++first;
  return text.substr(first, end - first);
}

// `at` must be inside `text`. Each call moves it on by at least one byte, so loops over broken
// input still end.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  auto continuation = [&](std::size_t i) {
    return at + i < text.size() &&
           (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
  };
  auto cont = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[at + i]) &
                                 0x3F);
  };
  if (b0 < 0x80) {
    ++at;
    return b0;
  }
  // Lead bytes 0xC0 and 0xC1 could only spell ASCII in two bytes, which UTF-8 forbids, so they
  // fall through to the single-byte case.
  if (b0 >= 0xC2 && b0 < 0xE0 && continuation(1)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
    at += 2;
    return c;
  }
  if (b0 >= 0xE0 && b0 < 0xF0 && continuation(1) && continuation(2)) {
    const char32_t c =
        (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    // Overlong forms and surrogates are refused here. `at` has not moved yet, so the lead byte is
    // then taken alone.
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      at += 3;
      return c;
    }
  }
  if (b0 >= 0xF0 && b0 < 0xF5 && continuation(1) && continuation(2) &&
      continuation(3)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x07) << 18) |
                       (cont(1) << 12) | (cont(2) << 6) | cont(3);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      at += 4;
      return c;
    }
  }
  ++at;
  // A byte that starts no character: kept in the private range, so that
  // it comes out again as it went in.
  return 0xF0000 + b0;
}

void AppendUtf8(char32_t c, std::string& out) {
  // Undoes NextCodePoint's marking of a stray byte: 0xF00FF goes out as the one byte 0xFF. It must
  // come before the general four-byte case.
  if (c >= 0xF0000 && c < 0xF0100) {
    out += static_cast<char>(c - 0xF0000);
  } else if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string ComparableText(std::string_view utf8) {
  return ComparableText(utf8, nullptr);
}

std::string ComparableText(std::string_view utf8,
                           std::vector<std::uint32_t>* origins) {
  // Digits and ASCII letters in upper case are their own form: most block
  // numbers.
  if (origins == nullptr && std::all_of(utf8.begin(), utf8.end(), [](char c) {
        // This shortcut holds as long as the variant table has no entry for these characters. A
        // caller that wants origins takes the long way, which fills them.
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
      })) {
    return std::string(utf8);
  }
  std::u32string folded;
  folded.reserve(utf8.size());
  // Where each character of `folded` starts in `utf8`.
  std::vector<std::uint32_t> from;
  if (origins != nullptr) from.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const auto start = static_cast<std::uint32_t>(at);
    char32_t c = NextCodePoint(utf8, at);
    // Dropped before anything is appended, so the character before the selector is still the one
    // its successor is compared with.
    if (IsVariationSelector(c)) continue;
    if (c >= 0xFF01 && c <= 0xFF5E) {
      // １ (U+FF11) becomes 0x31, "1". Full-width letters are now ASCII too, so the upper-casing
      // below reaches them.
      c -= 0xFEE0;  // full-width ASCII
    } else if (c >= 0xFF61 && c <= 0xFF9F) {
      c = kHalfWidthKana[c - 0xFF61];
    }
    // Combining and spacing voiced marks join the kana before them.
    if ((c == U'゛' || c == U'\u3099') && !folded.empty()) {
      // Half-width ｶﾞ arrives as two characters and leaves as one ガ. Skipping the append keeps
      // `from` in step with `folded`, and ガ keeps the origin of ｶ.
      if (const char32_t v = Voiced(folded.back())) {
        folded.back() = v;
        continue;
      }
    }
    if ((c == U'゜' || c == U'\u309A') && !folded.empty()) {
      if (const char32_t v = SemiVoiced(folded.back())) {
        folded.back() = v;
        continue;
      }
    }
    // A dropped space does not separate its neighbours: in "1 ー 2" the ー still counts as following
    // a digit.
    if (IsSpace(c)) continue;
    if (c >= U'a' && c <= U'z') c -= 0x20;
    const bool afterDigit = !folded.empty() && IsAsciiDigit(folded.back());
    // 1ー2 becomes 1-2, while the ー of ハート stays.
    if (IsHyphenLike(c) || ((c == U'ー' || c == U'ｰ') && afterDigit)) {
      c = U'-';
    }
    // ガ between names' kanji is the particle ケ (関ガ原, 自由ガ丘), as ヶ
    // and が are; in a katakana word it stays (ガーデン).
    if (c == U'ガ' && !folded.empty() && IsKanji(folded.back())) c = U'ケ';
    folded += ReadAs(c);
    if (origins != nullptr) from.push_back(start);
  }

  // Kanji numerals that count (before 丁目, 条, 番, ...) as digits.
  std::string out;
  out.reserve(folded.size() * 3);
  if (origins != nullptr) {
    origins->clear();
    origins->reserve(folded.size() * 3 + 1);
  }
  // Each byte appended since the last call comes from folded[i].
  auto mark = [&](std::size_t i) {
    // Growing `origins` to the length of `out` gives just the new bytes this origin, so a call
    // must follow every append before `i` moves.
    if (origins != nullptr) origins->resize(out.size(), from[i]);
  };
  for (std::size_t i = 0; i < folded.size();) {
    if (IsKanjiNumeral(folded[i])) {
      std::size_t end = i;
      while (end < folded.size() && IsKanjiNumeral(folded[end])) ++end;
      const std::u32string_view rest = std::u32string_view(folded).substr(end);
      // 十三条 becomes 13条; 三田 has no counter after its numeral and is copied as written.
      if (StartsWithCounter(rest)) {
        out += std::to_string(
            KanjiValue(std::u32string_view(folded).substr(i, end - i)));
        // `i` is still the first numeral, so both digits of 13 point to the 十 of 十三.
        mark(i);
        i = end;
        continue;
      }
      for (; i < end; ++i) {
        AppendUtf8(folded[i], out);
        mark(i);
      }
      continue;
    }
    AppendUtf8(folded[i], out);
    mark(i);
    ++i;
  }
  if (origins != nullptr) {
    // The extra entry lets a position at the very end of the result, where nothing is left unread,
    // map to the end of `utf8`.
    origins->push_back(static_cast<std::uint32_t>(utf8.size()));
  }
  return out;
}

std::optional<LeadingNumber> LeadingKanjiNumber(std::string_view text) {
  std::u32string run;
  std::size_t at = 0;
  std::size_t bytes = 0;
  while (at < text.size()) {
    const char32_t c = NextCodePoint(text, at);
    if (!IsKanjiNumeral(c)) break;
    run += c;
    // Set only once a numeral is accepted, since `at` has already passed the character that ends
    // the run.
    bytes = at;
  }
  // Twelve numerals keep the value far within 64 bits; a longer run counts as no number.
  if (run.empty() || (run.size() > 12)) return std::nullopt;
  return LeadingNumber{KanjiValue(run), bytes};
}

}  // namespace varnolt::match
