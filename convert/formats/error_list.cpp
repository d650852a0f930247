/*
 * Collects a run's entries in memory and writes them in blocks to a staged copy of the list. The
 * first add() calls start(), which stages the file and, when earlier entries are kept, copies them
 * in as far as a Ctrl-Z near the end; end_ then marks where the next write goes. flush() moves the
 * held text to the file, and close() has to be called before the commit, since destroying the
 * object writes nothing.
 */
#include "formats/error_list.h"

#include <algorithm>
#include <array>
#include <vector>

#include "errors.h"

namespace varnolt {

namespace {

constexpr std::size_t kCtrlZWindow = 128;
constexpr std::size_t kCopyBlock = 256 << 10;
constexpr std::size_t kHeldBytes = 64 << 10;

}  // namespace

void ErrorList::start() {
  const std::string earlierName = name();
  const std::string staged = output_.stage(".err");
  auto fail = [&](int err) {
    throw IoError::fromSystemError(err, earlierName);
  };
  int err = 0;
  if (!keepsEarlier_) {
    file_ = File::Open(staged, File::Access::Create, err);
    if (err != 0) fail(err);
    return;
  }
  // Only a missing list starts empty: any other reason not to read an
  // existing one (no access, a folder) must not empty it.
  const File earlier = File::Open(earlierName, File::Access::Read, err);
  if (err != 0 && err != kErrorNotFound) fail(err);
  std::uint64_t size = 0;
  if (err == 0 && (err = earlier.size(size)) != 0) fail(err);
  // A Ctrl-Z near the end ends the text, as an editor of old left it.
  if (size > 0) {
    const std::uint64_t from = size > kCtrlZWindow ? size - kCtrlZWindow : 0;
    std::array<char, kCtrlZWindow> tail{};
    std::size_t got = 0;
    if ((err = earlier.readAt(
             tail.data(), static_cast<std::size_t>(size - from), from, got)) !=
        0) {
      fail(err);
    }
    const char* stop = std::find(tail.data(), tail.data() + got, '\x1A');
    if (stop != tail.data() + got) {
      // Only the copy is cut, the earlier file stays as it is: with 1000 bytes, from is 872, and a
      // Ctrl-Z at index 100 leaves 972 to copy.
      size = from + static_cast<std::uint64_t>(stop - tail.data());
    }
  }
  file_ = File::Open(staged, File::Access::Create, err);
  if (err != 0) fail(err);
  // An empty or missing list gives an empty block, and the loop below does not run.
  std::vector<char> block(
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopyBlock)));
  while (end_ < size) {
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(size - end_, block.size()));
    std::size_t got = 0;
    if ((err = earlier.readAt(block.data(), want, end_, got)) != 0) fail(err);
    if (got == 0) break;  // shorter than it was a moment ago
    if ((err = file_.writeAt(block.data(), got, end_)) != 0) fail(err);
    end_ += got;
  }
}

void ErrorList::add(std::int64_t lineNumber, std::string_view entry,
                    std::string_view prefix) {
  if (!file_.isOpen()) start();
  held_ += prefix;
  held_ += std::to_string(lineNumber);
  held_ += entry;
  held_ += "\r\n";
  if (held_.size() >= kHeldBytes) flush();
}

void ErrorList::flush() {
  if (held_.empty()) return;
  if (const int err = file_.writeAt(held_.data(), held_.size(), end_)) {
    throw IoError::fromSystemError(err, name());
  }
  // end_ and held_ change only after the write has succeeded, so both still match after a failure.
  end_ += held_.size();
  held_.clear();
}

void ErrorList::close() {
  // Without an entry there is no staged file to finish.
  if (!file_.isOpen()) return;
  flush();
  if (const int err = file_.close())
    throw IoError::fromSystemError(err, name());
}

}  // namespace varnolt
