/*
 * Adds one entry to a text list on disk in a single call. The list is opened or created, the end
 * of its text is found, and the entry is written there before the file is closed. A step's error
 * code, except not-found at the first open, is thrown as an IoError naming the list.
 */
#include "error_list.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "errors.h"
#include "file_io.h"

namespace varnolt {

namespace {

// "行で経緯度が０です。" in Shift_JIS.
constexpr std::string_view kEntryText =
    "\x8D\x73\x82\xC5\x8C\x6F\x88\xDC\x93\x78\x82\xAA\x82\x4F\x82\xC5\x82\xB7"
    "\x81\x42";

constexpr std::size_t kCtrlZWindow = 128;

}  // namespace

void AppendErrorEntry(const std::string& fileName, std::int64_t lineNumber,
                      std::string_view prefix) {
  auto fail = [&](int err) { throw IoError::fromSystemError(err, fileName); };

  // Only a missing file is created anew: any other reason not to open an
  // existing list (no access, a directory) must not empty it.
  int err = 0;
  File file = File::Open(fileName, File::Access::ReadWrite, err);
  if (err == kErrorNotFound)
    file = File::Open(fileName, File::Access::Create, err);
  if (err != 0) fail(err);

  std::uint64_t end = 0;
  if ((err = file.size(end)) != 0) fail(err);
  if (end > 0) {
    // For a 300-byte list, from is 172; a Ctrl-Z found at index 10 of the tail makes the new end
    // 182.
    const std::uint64_t from = end > kCtrlZWindow ? end - kCtrlZWindow : 0;
    std::array<char, kCtrlZWindow> tail{};
    std::size_t got = 0;
    if ((err = file.readAt(tail.data(), static_cast<std::size_t>(end - from),
                           from, got)) != 0) {
      fail(err);
    }
    const char* stop = std::find(tail.data(), tail.data() + got, '\x1A');
    if (stop != tail.data() + got) {
      end = from + static_cast<std::uint64_t>(stop - tail.data());
      if ((err = file.truncate(end)) != 0) fail(err);
    }
  }

  std::string entry(prefix);
  entry += std::to_string(lineNumber);
  entry += kEntryText;
  entry += "\r\n";
  if ((err = file.writeAt(entry.data(), entry.size(), end)) != 0) fail(err);
  // Closed here and not by the destructor, which would lose a late write error.
  if ((err = file.close()) != 0) fail(err);
}

}  // namespace varnolt
