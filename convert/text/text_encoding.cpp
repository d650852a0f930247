#include "text/text_encoding.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace varnolt {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Length of the UTF-8 sequence starting at `p` (at most `n` bytes left), or
// 0 when it is not a valid, shortest-form sequence.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t n) {
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  std::size_t len = 0;
  std::uint32_t cp = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return len;
}

void AppendEscaped(std::string& out, unsigned char b) {
  std::array<char, 5> buf{};
  std::snprintf(buf.data(), buf.size(), "\\x%02X", b);
  out += buf.data();
}

std::string DecodeUtf8(std::string_view bytes) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t len = Utf8SequenceLength(p + i, bytes.size() - i);
    if (len == 0) {
      AppendEscaped(out, p[i]);
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

// Code page 932's double-byte characters as code points, indexed by lead
// byte * 256 + trail byte; 0 where the pair is no character. Built once
// from the system's own converter, so the table agrees with it.
const std::array<std::uint16_t, 0x10000>& Cp932Table() {
  static const auto table = [] {
    auto t = std::make_unique<std::array<std::uint16_t, 0x10000>>();
    t->fill(0);
#ifdef _WIN32
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsShiftJisLeadByte(static_cast<unsigned char>(lead))) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        const std::array<char, 2> pair{static_cast<char>(lead),
                                       static_cast<char>(trail)};
        wchar_t wide = 0;
        if (::MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, pair.data(), 2,
                                  &wide, 1) == 1) {
          (*t)[lead * 256 + trail] = static_cast<std::uint16_t>(wide);
        }
      }
    }
#else
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    if (cd !=
        reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
      for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsShiftJisLeadByte(static_cast<unsigned char>(lead))) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
          if (trail == 0x7F) continue;
          std::array<char, 2> pair{static_cast<char>(lead),
                                   static_cast<char>(trail)};
          std::array<char, 8> wide{};
          char* in = pair.data();
          char* outp = wide.data();
          std::size_t inLeft = 2;
          std::size_t outLeft = wide.size();
          if (iconv(cd, &in, &inLeft, &outp, &outLeft) !=
                  static_cast<std::size_t>(-1) &&
              inLeft == 0 && wide.size() - outLeft == 2) {
            (*t)[lead * 256 + trail] = static_cast<std::uint16_t>(
                static_cast<unsigned char>(wide[0]) |
                (static_cast<unsigned char>(wide[1]) << 8));
          }
          iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
      }
      iconv_close(cd);
    }
#endif
    return t;
  }();
  return *table;
}

// Writes the code point `cp` at `o` as UTF-8; returns the end.
char* PutUtf8(char* o, std::uint32_t cp) {
  if (cp < 0x80) {
    *o++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *o++ = static_cast<char>(0xC0 | (cp >> 6));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp >= 0x10000) {
    *o++ = static_cast<char>(0xF0 | (cp >> 18));
    *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *o++ = static_cast<char>(0xE0 | (cp >> 12));
    *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return o;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  std::array<char, 4> buf{};
  out.append(buf.data(), PutUtf8(buf.data(), cp));
}

// What becomes of a byte that is no character.
enum class Undecodable {
  Fail,     // decoding stops, with `out` as it was
  Escape,   // shown as \xNN
  Replace,  // U+FFFD
};

// Decodes `bytes` as code page 932 (Shift_JIS as Windows writes it) to
// UTF-8 at `o`, one character at a time from the same table on every
// platform. A byte that is no character (0x80, 0xA0, 0xFD..0xFF, a lead
// byte without its second) goes to `undecodable(byte, o)`, which returns
// where the text goes on, or nullptr to stop (then so does this); a lead
// byte whose pair is none is one such byte, and its follower is read on
// its own. Returns where the text ends.
template <typename Undecodable_>
char* DecodeCp932(std::string_view bytes, char* o, Undecodable_ undecodable) {
  const auto& table = Cp932Table();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned b = p[i];
    if (b < 0x80) {
      *o++ = static_cast<char>(b);
    } else if (b >= 0xA1 && b <= 0xDF) {  // half-width katakana
      o = PutUtf8(o, 0xFF61 + (b - 0xA1));
    } else if (IsShiftJisLeadByte(static_cast<unsigned char>(b)) && i + 1 < n &&
               table[b * 256 + p[i + 1]] != 0) {
      o = PutUtf8(o, table[b * 256 + p[i + 1]]);
      ++i;
    } else if ((o = undecodable(b, o)) == nullptr) {
      return nullptr;
    }
  }
  return o;
}

// The same, appended to `out`, each byte that is no character dealt with
// as `undecodable` says. Returns how many bytes were no character, or -1
// for Fail.
int AppendCp932(std::string_view bytes, std::string& out,
                Undecodable undecodable) {
  const std::size_t start = out.size();
  // A byte becomes at most three bytes of UTF-8, or four of an escape.
  out.resize(start + 4 * bytes.size());
  int bad = 0;
  const char* end =
      DecodeCp932(bytes, out.data() + start, [&](unsigned b, char* o) {
        ++bad;
        if (undecodable == Undecodable::Escape) {
          std::array<char, 5> buf{};
          std::snprintf(buf.data(), buf.size(), "\\x%02X", b);
          return std::copy_n(buf.data(), 4, o);
        }
        if (undecodable == Undecodable::Replace) return PutUtf8(o, 0xFFFD);
        return static_cast<char*>(nullptr);
      });
  if (end == nullptr) {
    out.resize(start);
    return -1;
  }
  out.resize(static_cast<std::size_t>(end - out.data()));
  return bad;
}

}  // namespace

std::string AsciiLowercase(std::string_view text) {
  std::string lower(text);
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool EndsWithAsciiCaseless(std::string_view text,
                           std::string_view lowerSuffix) {
  return text.size() >= lowerSuffix.size() &&
         AsciiLowercase(text.substr(text.size() - lowerSuffix.size())) ==
             lowerSuffix;
}

bool AppendCp932AsUtf8(std::string_view bytes, std::string& out) {
  return AppendCp932(bytes, out, Undecodable::Fail) == 0;
}

char* PutCp932AsUtf8(std::string_view bytes, char* out) {
  return DecodeCp932(
      bytes, out, [](unsigned, char*) { return static_cast<char*>(nullptr); });
}

int AppendAsUtf8Replacing(std::string_view bytes, TextEncoding encoding,
                          std::string& out) {
  if (encoding == TextEncoding::ShiftJis) {
    return AppendCp932(bytes, out, Undecodable::Replace);
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  int bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = Utf8SequenceLength(p + i, bytes.size() - i);
    if (len == 0) {
      ++bad;
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return bad;
}

std::optional<std::string> EncodeCp932(std::string_view utf8) {
  // ASCII is itself in code page 932 (most texts of a list are numbers).
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80;
      })) {
    return std::string(utf8);
  }
#ifdef _WIN32
  const int n =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                            static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), n);
  BOOL lossy = FALSE;
  const int m = ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), n,
                                      nullptr, 0, nullptr, &lossy);
  if (m <= 0 || lossy != FALSE) return std::nullopt;
  std::string out(static_cast<std::size_t>(m), '\0');
  ::WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), n, out.data(),
                        m, nullptr, &lossy);
  return out;
#else
  // One converter a thread, opened at its first text: opening one costs
  // more than a text's conversion.
  struct Converter {
    Converter() : cd(iconv_open("CP932", "UTF-8")) {}
    ~Converter() {
      if (ok()) iconv_close(cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const {
      // iconv_open's failure is the handle -1.
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      return cd != reinterpret_cast<iconv_t>(-1);
    }
    iconv_t cd;
  };
  thread_local const Converter converter;
  if (!converter.ok()) return std::nullopt;
  iconv_t cd = converter.cd;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // from its first state
  std::string in(utf8);
  std::string out(in.size() * 2 + 4, '\0');
  char* ip = in.data();
  char* op = out.data();
  std::size_t il = in.size();
  std::size_t ol = out.size();
  const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1);
  if (!ok) return std::nullopt;
  out.resize(out.size() - ol);
  return out;
#endif
}

bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t len = Utf8SequenceLength(p + i, bytes.size() - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

Utf8Fit MeasureUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  Utf8Fit fit;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = Utf8SequenceLength(p + i, bytes.size() - i);
    if (len == 0) {
      if (fit.broken++ == 0) fit.firstBroken = i;
      ++i;
    } else {
      ++fit.multiByte;
      i += len;
    }
  }
  return fit;
}

std::size_t FirstNonCp932(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = p[i];
    if (IsShiftJisLeadByte(b)) {
      if (i + 1 >= bytes.size()) return i;
      const unsigned char t = p[i + 1];
      if (t < 0x40 || t == 0x7F || t > 0xFC) return i;
      ++i;
    } else if (b == 0x80 || b == 0xA0 || b >= 0xFD) {
      return i;
    }
  }
  return std::string_view::npos;
}

namespace {

// Where one broken byte in so many characters still leaves a text UTF-8.
constexpr std::size_t kCharactersPerBrokenByte = 4;

}  // namespace

namespace {

TextEncoding EncodingOf(const Utf8Fit& utf8, bool bom,
                        const std::function<bool()>& cp932Broken) {
  if (utf8.broken == 0) {
    return bom || utf8.multiByte > 0 ? TextEncoding::Utf8
                                     : TextEncoding::ShiftJis;
  }
  // Mostly UTF-8: a few broken bytes are told, not taken for Shift_JIS.
  if (utf8.multiByte >= kCharactersPerBrokenByte * utf8.broken) {
    return TextEncoding::Utf8;
  }
  // A BOM before text that is Shift_JIS, and nothing like UTF-8.
  if (bom && cp932Broken()) return TextEncoding::Utf8;
  return TextEncoding::ShiftJis;
}

}  // namespace

TextEncoding DetectTextEncoding(std::string_view text, bool bom) {
  return EncodingOf(MeasureUtf8(text), bom, [text] {
    return FirstNonCp932(text) != std::string_view::npos;
  });
}

TextEncoding EncodingOfFit(const Utf8Fit& fit, bool bom, bool cp932Broken) {
  return EncodingOf(fit, bom, [cp932Broken] { return cp932Broken; });
}

TextEncoding DetectEncoding(std::string_view headerLine) {
  const bool bom = headerLine.starts_with(kUtf8Bom);
  if (bom) headerLine.remove_prefix(kUtf8Bom.size());
  return DetectTextEncoding(headerLine, bom);
}

std::string_view FitToWidth(std::string_view text, std::size_t width,
                            TextEncoding encoding) {
  if (text.size() <= width) return text;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t end = 0;  // bytes of whole characters that fit
  if (encoding == TextEncoding::ShiftJis) {
    std::size_t i = 0;
    while (i < width) {
      const std::size_t len = IsShiftJisLeadByte(p[i]) ? 2 : 1;
      if (i + len > width) break;
      i += len;
    }
    end = i;
  } else {
    // A cut never falls on a continuation byte (10xxxxxx).
    end = width;
    while (end > 0 && (p[end] & 0xC0) == 0x80) --end;
  }
  return text.substr(0, end);
}

std::string DecodeForDisplay(std::string_view bytes, TextEncoding encoding) {
  std::string text;
  if (encoding == TextEncoding::ShiftJis) {
    AppendCp932(bytes, text, Undecodable::Escape);
  } else {
    text = DecodeUtf8(bytes);
  }
  // A NUL would end the message wherever it passes through a C string, and
  // other control bytes are invisible or move the cursor: show them all.
  // In UTF-8 they are single bytes that no character contains.
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      AppendEscaped(shown, b);
    } else {
      shown += c;
    }
  }
  return shown;
}

namespace {

struct CompositionPair {
  char32_t first;
  char32_t second;
  char32_t composed;
};

constexpr auto kCompositionPairs = std::to_array<CompositionPair>({
#include "text/nfc_pairs.inc"
});

// Hangul syllables are composed by rule (The Unicode Standard, 3.12).
constexpr char32_t kHangulFirst = 0xAC00;
constexpr char32_t kLeadFirst = 0x1100;
constexpr char32_t kVowelFirst = 0x1161;
constexpr char32_t kTrailFirst = 0x11A7;
constexpr char32_t kVowels = 21;
constexpr char32_t kTrails = 28;

char32_t Composed(char32_t first, char32_t second) {
  if (first >= kLeadFirst && first < kLeadFirst + 19 && second >= kVowelFirst &&
      second < kVowelFirst + kVowels) {
    return kHangulFirst +
           ((first - kLeadFirst) * kVowels + (second - kVowelFirst)) * kTrails;
  }
  if (first >= kHangulFirst && first < kHangulFirst + 11172 &&
      (first - kHangulFirst) % kTrails == 0 && second > kTrailFirst &&
      second < kTrailFirst + kTrails) {
    return first + (second - kTrailFirst);
  }
  const auto* end = kCompositionPairs.end();
  const auto* it = std::lower_bound(
      kCompositionPairs.begin(), end, CompositionPair{first, second, 0},
      [](const CompositionPair& a, const CompositionPair& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
      });
  return it != end && it->first == first && it->second == second ? it->composed
                                                                 : 0;
}

char32_t DecodeSequence(const unsigned char* p, std::size_t len) {
  static constexpr std::array<unsigned char, 5> kLeadBits = {0, 0x7F, 0x1F,
                                                             0x0F, 0x07};
  char32_t cp = p[0] & kLeadBits[len];
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3F);
  return cp;
}

}  // namespace

std::string ComposeForDisplay(std::string_view utf8) {
  if (!IsValidUtf8(utf8)) return std::string(utf8);
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t len = Utf8SequenceLength(p + i, utf8.size() - i);
    const char32_t cp = DecodeSequence(p + i, len);
    if (!points.empty()) {
      if (const char32_t joined = Composed(points.back(), cp)) {
        points.back() = joined;
        i += len;
        continue;
      }
    }
    points.push_back(cp);
    i += len;
  }
  std::string out;
  out.reserve(utf8.size());
  for (const char32_t cp : points) AppendUtf8(out, cp);
  return out;
}

std::string EncodeCp932Lossy(std::string_view utf8) {
  if (auto whole = EncodeCp932(utf8)) return *whole;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t len = Utf8SequenceLength(p + i, utf8.size() - i);
    const auto one = len > 0 ? EncodeCp932(utf8.substr(i, len)) : std::nullopt;
    out += one ? *one : "?";
    i += len > 0 ? len : 1;
  }
  return out;
}

}  // namespace varnolt
