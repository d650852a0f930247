// Text encodings of the input. The core keeps texts as bytes; the helpers
// here are the only places that look at characters, and the only
// conversion (to UTF-8 for display) is named as such.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnolt {

enum class TextEncoding { ShiftJis, Utf8 };

// The encoding of `text` (after its byte order mark, where `bom` says it
// had one), one rule for every reader: UTF-8 where its bytes beyond ASCII
// are UTF-8 but for a few broken ones (a file cut inside a character), or
// where a BOM stands before text that is not Shift_JIS; Shift_JIS as
// Windows writes it (CP932) otherwise, plain ASCII included.
TextEncoding DetectTextEncoding(std::string_view text, bool bom);

// The encoding of a file judged from its header line, BOM and all, by the
// rule above.
TextEncoding DetectEncoding(std::string_view headerLine);

bool IsValidUtf8(std::string_view bytes);

// How well `bytes` read as UTF-8: the characters of more than one byte,
// the bytes that start none, and where the first of those is (npos for
// none). One broken byte in a file of Japanese text (a file cut inside a
// character) leaves it UTF-8; Shift_JIS read so starts next to none.
struct Utf8Fit {
  std::size_t multiByte = 0;
  std::size_t broken = 0;
  std::size_t firstBroken = std::string_view::npos;
};
Utf8Fit MeasureUtf8(std::string_view bytes);
// The encoding DetectTextEncoding gives a text that measures `fit`,
// after a BOM or not, and holds a byte that starts no character of code
// page 932 or not: for a text measured a part at a time.
TextEncoding EncodingOfFit(const Utf8Fit& fit, bool bom, bool cp932Broken);

// Where the first byte of `bytes` is that starts no character of code
// page 932 (a lead byte without its second, 0x80, 0xA0, 0xFD to 0xFF),
// or npos.
std::size_t FirstNonCp932(std::string_view bytes);

// `text` with A-Z as a-z and every other byte as it is: names compared
// without regard to case ("07_2013.CSV", "GPKG_contents"), whatever
// characters they hold besides.
std::string AsciiLowercase(std::string_view text);

// Whether `text` ends in `lowerSuffix` (lower case), A-Z taken as a-z:
// ".csv" and ".gpkg" at the end of a name. '.' is never the second byte
// of a Shift_JIS character, so such a suffix cannot start inside one.
bool EndsWithAsciiCaseless(std::string_view text, std::string_view lowerSuffix);

// True for a Shift_JIS lead byte, which starts a two-byte character.
constexpr bool IsShiftJisLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The longest prefix of `text` of at most `width` bytes that ends on a
// character boundary, so that no character is cut in half.
std::string_view FitToWidth(std::string_view text, std::size_t width,
                            TextEncoding encoding);

// Appends `bytes`, read as code page 932 (Shift_JIS as Windows writes it,
// with the NEC and IBM extensions), to `out` as UTF-8. Returns false, with
// `out` as it was, when they are not valid code page 932; nothing is
// replaced.
bool AppendCp932AsUtf8(std::string_view bytes, std::string& out);
// The same into memory of the caller's, which must have room for
// 3 * bytes.size() bytes (no byte of code page 932 takes more as UTF-8):
// where the text written ends, or nullptr when `bytes` are not valid code
// page 932.
char* PutCp932AsUtf8(std::string_view bytes, char* out);

// Appends `bytes`, in `encoding`, to `out` as UTF-8, with U+FFFD for each
// byte that is no character of it (a lead byte whose pair is none counts
// alone; what follows it is read on its own). Returns how many bytes were
// replaced.
int AppendAsUtf8Replacing(std::string_view bytes, TextEncoding encoding,
                          std::string& out);

// UTF-8 text as code page 932, or nothing when it holds a character that
// code page cannot (for names written into the error list).
std::optional<std::string> EncodeCp932(std::string_view utf8);

// The same text with a code point in place of each pair of them that
// canonical composition (NFC) joins, so that a name macOS wrote decomposed
// ("ka" followed by a combining voiced mark) reads and encodes as one
// character ("ga"). Marks are joined only to the character they follow;
// text that is not valid UTF-8 comes back as it is.
std::string ComposeForDisplay(std::string_view utf8);

// UTF-8 text as code page 932, with "?" for each character that code page
// cannot hold and for each byte that is no UTF-8: a name written into the
// error list, which must stay Shift_JIS.
std::string EncodeCp932Lossy(std::string_view utf8);

// Converts `bytes` to UTF-8 for display in a message. Bytes that do not
// decode, and control bytes (NUL, tab, CR, ...), are shown as \xNN, so
// nothing is hidden and the result is valid UTF-8 without a NUL.
std::string DecodeForDisplay(std::string_view bytes, TextEncoding encoding);

}  // namespace varnolt
