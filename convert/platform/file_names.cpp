/*
 * Handles output file names as bytes in the platform's encoding: turns them into text for
 * messages, finds what is wrong with them, and on Windows converts between narrow and wide forms.
 * Splitting is left to LastPathPart and SiblingFileName, so that double-byte characters stay
 * whole. OutputNameWarnings compares a name with its TrimmedOutputName, while OutputNameProblem
 * judges the name just as it is passed, untrimmed.
 */
#include "file_names.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "messages.h"
#include "platform/sibling_name.h"
#include "text/text_encoding.h"

namespace varnolt {

std::string FileNameForDisplay(std::string_view name) {
  return DecodeForDisplay(name, PlatformNameEncoding() == NameEncoding::ShiftJis
                                    ? TextEncoding::ShiftJis
                                    : TextEncoding::Utf8);
}

std::string_view FileNamePart(std::string_view name) {
  return LastPathPart(name, PlatformNameEncoding());
}

std::string DisplayFileName(std::string_view name) {
  return FileNameForDisplay(FileNamePart(name));
}

std::optional<std::string> OutputNameProblem(std::string_view name) {
  if (name.empty()) {
    return msg::OutputNameEmpty();
  }
  const std::string_view last = LastPathPart(name, PlatformNameEncoding());
  if (last.empty() || last == "." || last == "..") {
    return msg::OutputNameWithoutFile(FileNameForDisplay(name));
  }
  // ".gpkg" alone: the layer's files would be ".gpkg", ".shp", ... with no
  // name before the dot, which folders hide and programs take for settings.
  if (SiblingFileName(last, "").empty()) {
    return msg::OutputNameWithoutStem(FileNameForDisplay(name));
  }
  return std::nullopt;
}

std::string TrimmedOutputName(std::string_view name) {
  // Trimming stops where the last part begins, so the folder is never touched: of "a. /b. " only
  // the final ". " goes.
  const std::size_t ownStart =
      name.size() - LastPathPart(name, PlatformNameEncoding()).size();
  std::size_t end = name.size();
  // Going back byte by byte works in Shift_JIS too: a trail byte is 0x40 or above, so it is never
  // a dot (0x2E) or a space (0x20).
  while (end > ownStart && (name[end - 1] == '.' || name[end - 1] == ' ')) {
    --end;
  }
  // "." and ".." stay what they are (and are refused as names).
  if (end == ownStart) return std::string(name);
  return std::string(name.substr(0, end));
}

std::vector<std::string> OutputNameWarnings(std::string_view given,
                                            std::string_view layerFile) {
  std::vector<std::string> warnings;
  const std::string layer = DisplayFileName(layerFile);
  const std::string trimmed = TrimmedOutputName(given);
  // The trimmed name is a prefix of the given one, so comparing lengths is enough, and what
  // follows the prefix is what was cut.
  if (trimmed.size() != given.size()) {
    warnings.push_back(msg::OutputNameTrimmed(
        FileNameForDisplay(given.substr(trimmed.size())), layer));
  }
  const std::string_view own = LastPathPart(trimmed, PlatformNameEncoding());
  const std::string stem = SiblingFileName(own, "");
  // A shorter stem means a dot was found: "roads.v2" splits into "roads" and ".v2", which is not
  // in the list and brings a warning. A name without a dot brings none.
  if (stem.size() < own.size()) {
    const std::string_view ext = std::string_view(own).substr(stem.size());
    bool known = false;
    for (const char* tool : {".shp", ".gpkg", ".csv", ".dbf", ".shx", ".zip"}) {
      known = known || AsciiLowercase(ext) == tool;
    }
    if (!known) {
      warnings.push_back(
          msg::OutputExtensionDropped(FileNameForDisplay(ext), layer));
    }
  }
  return warnings;
}

#ifdef _WIN32

// Gives nullopt when a character has no exact form in the ANSI code page; an empty name gives
// empty bytes, not a failure.
std::optional<std::string> FileNameFromWide(std::wstring_view name) {
  if (name.empty()) return std::string();
  BOOL usedDefault = FALSE;
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(),
                                      static_cast<int>(name.size()), nullptr, 0,
                                      nullptr, &usedDefault);
  if (n <= 0 || usedDefault != FALSE) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(),
                        static_cast<int>(name.size()), bytes.data(), n, nullptr,
                        &usedDefault);
  if (usedDefault != FALSE) return std::nullopt;
  return bytes;
}

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  // The first call counts the wide units and the second fills them. A length of zero would make
  // the call fail, hence the early return above.
  const int n = ::MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        wide.data(), n);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        utf8.data(), n, nullptr, nullptr);
  return utf8;
}

#endif

}  // namespace varnolt
