// The names of the files that go with an output name.
#pragma once

#include <string>
#include <string_view>

namespace varnolt {

// How the bytes of a file name are to be read when looking for separators.
enum class NameEncoding {
  ShiftJis,  // skip the second byte of a double-byte character
  Utf8,      // every byte stands for itself (no trail byte is ASCII)
};

// The file-name encoding of this platform: Shift_JIS on Windows, where the
// ANSI code page is 932, and UTF-8 elsewhere.
NameEncoding PlatformNameEncoding();

// The part of `name` after its last path separator ("\\", "/" or ":" on
// Windows, "/" elsewhere), never splitting a double-byte character of
// Shift_JIS names (表 is 0x95 0x5C).
std::string_view LastPathPart(std::string_view name, NameEncoding encoding);

// The folder that `name` is in, as a folder is usually written: the part
// before its last path separator, without that separator unless it would
// then name another place ("/", "C:\\"); empty for a name without one.
std::string FolderOfName(std::string_view name,
                         NameEncoding encoding = PlatformNameEncoding());

// `name` with its extension replaced by `ext` (which starts with "."):
// the last ".", "\\", ":" or "/" decides (Windows accepts "/" as well). When it
// is a
// ".", everything from there on is replaced; otherwise `ext` is appended.
// "C:\\out\\blocks.shp" gives "C:\\out\\blocks.dbf"; "C:\\out.old\\blocks"
// gives "C:\\out.old\\blocks.dbf"; "" gives ".dbf".
std::string SiblingFileName(std::string_view name, std::string_view ext,
                            NameEncoding encoding = PlatformNameEncoding());

}  // namespace varnolt
