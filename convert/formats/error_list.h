// The error list: a text file beside the output that names every input line
// dropped for a latitude or longitude below the threshold. It keeps the
// entries of earlier runs; a run's own go into a staged copy that moves
// into place with the layer, so a run that fails or is stopped leaves the
// list as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commit/staged_output.h"
#include "platform/file_io.h"

namespace varnolt {

class ErrorList {
 public:
  // Nothing is read or written before the first entry: a run that rejects
  // no line leaves the list alone. Throws SameFileError when the list is an
  // input of the run.
  // With `keepsEarlier` false the list goes with a layer that replaces
  // the earlier one whole (a list of addresses placed anew): the earlier
  // entries are not kept.
  explicit ErrorList(StagedOutput& output, bool keepsEarlier = true)
      : output_(output),
        name_(output.sideFile(".err")),
        keepsEarlier_(keepsEarlier) {}
  ErrorList(const ErrorList&) = delete;
  ErrorList& operator=(const ErrorList&) = delete;

  // Adds the line's number, `entry` (Shift_JIS: the data set's text, such
  // as "行で経緯度が０です。") and CR LF, after `prefix` (the input's name
  // and a colon, when several inputs share one list).
  // The first entry stages the list: the earlier one is copied, cut at a
  // Ctrl-Z in its last 128 bytes. Throws IoError naming the list.
  void add(std::int64_t lineNumber, std::string_view entry,
           std::string_view prefix = {});

  // Writes what is held and closes the staged copy, before the commit.
  void close();

  // The list's own name, beside the output.
  const std::string& name() const { return name_; }
  // Whether the run added an entry.
  bool added() const { return file_.isOpen() || end_ > 0; }

 private:
  void start();
  void flush();

  StagedOutput& output_;
  std::string name_;
  bool keepsEarlier_;
  File file_;
  std::uint64_t end_ = 0;  // of what is written
  std::string held_;       // entries not yet written
};

}  // namespace varnolt
