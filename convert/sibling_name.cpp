/*
 * Swaps a file name's extension for another, scanning bytewise so that double-byte characters and
 * dots in folder names do not mislead it.
 */
#include "sibling_name.h"

#include "text_encoding.h"

namespace varnolt {

NameEncoding PlatformNameEncoding() {
#ifdef _WIN32
  return NameEncoding::ShiftJis;
#else
  return NameEncoding::Utf8;
#endif
}

std::string SiblingFileName(std::string_view name, std::string_view ext,
                            NameEncoding encoding) {
  std::string_view::size_type last = std::string_view::npos;
  for (std::string_view::size_type i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (encoding == NameEncoding::ShiftJis && IsShiftJisLeadByte(b)) {
      ++i;  // the trail byte may be 0x5C ("\\") but is no separator
      continue;
    }
#ifdef _WIN32
    const bool isMark = b == '.' || b == '\\' || b == ':';
#else
    const bool isMark = b == '.' || b == '\\' || b == ':' || b == '/';
#endif
    // The last mark of any kind decides: in "a.d\out" it is the backslash, so nothing is cut and
    // ".shp" gives "a.d\out.shp".
    if (isMark) last = i;
  }
  std::string result;
  if (last != std::string_view::npos && name[last] == '.') {
    result.assign(name.substr(0, last));
  } else {
    result.assign(name);
  }
  // The caller's ext brings its own dot; an empty one leaves the bare stem.
  result += ext;
  return result;
}

}  // namespace varnolt
