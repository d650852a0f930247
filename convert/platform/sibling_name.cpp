/*
 * Splits file names into folder, last part and extension by their bytes alone, without asking the
 * file system. The splitting rests on FindLastMark, so the encoding passed must be the one the
 * name is in, or a trail byte could pass for a separator.
 */
#include "platform/sibling_name.h"

#include "text/text_encoding.h"

namespace varnolt {

NameEncoding PlatformNameEncoding() {
#ifdef _WIN32
  return NameEncoding::ShiftJis;
#else
  return NameEncoding::Utf8;
#endif
}

namespace {

// The position of the last byte of `name` that is one of `marks`, skipping
// the second byte of each double-byte character in Shift_JIS, or npos.
std::string_view::size_type FindLastMark(std::string_view name,
                                         std::string_view marks,
                                         NameEncoding encoding) {
  std::string_view::size_type last = std::string_view::npos;
  // Runs from the front because, seen from the end, a byte may be a character or half of one: 0x95
  // 0x5C is a single character, not a backslash.
  for (std::string_view::size_type i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (encoding == NameEncoding::ShiftJis && IsShiftJisLeadByte(b)) {
      ++i;  // the trail byte may be 0x5C ("\\") but is no separator
      continue;
    }
    if (marks.find(static_cast<char>(b)) != std::string_view::npos) last = i;
  }
  return last;
}

}  // namespace

std::string_view LastPathPart(std::string_view name, NameEncoding encoding) {
#ifdef _WIN32
  constexpr std::string_view kSeparators = "\\/:";
#else
  constexpr std::string_view kSeparators = "/";
#endif
  const auto last = FindLastMark(name, kSeparators, encoding);
  return last == std::string_view::npos ? name : name.substr(last + 1);
}

std::string FolderOfName(std::string_view name, NameEncoding encoding) {
  std::string folder(
      name.substr(0, name.size() - LastPathPart(name, encoding).size()));
  // "out/a" gives "out", but a separator that is the root stays: "/a" gives "/", and on Windows
  // "C:\a" gives "C:\", since nothing follows the colon.
  if (folder.size() > 1 && folder.back() != ':' &&
      !LastPathPart(std::string_view(folder).substr(0, folder.size() - 1),
                    encoding)
           .empty()) {
    folder.pop_back();
  }
  return folder;
}

std::string SiblingFileName(std::string_view name, std::string_view ext,
                            NameEncoding encoding) {
  // Separators count as marks so that a folder's dot is left alone: "v1.2/roads" with ".shp"
  // becomes "v1.2/roads.shp".
  const auto last = FindLastMark(name, ".\\/:", encoding);
  std::string result;
  if (last != std::string_view::npos && name[last] == '.') {
    result.assign(name.substr(0, last));
  } else {
    result.assign(name);
  }
  result += ext;
  return result;
}

}  // namespace varnolt
