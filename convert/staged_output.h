// The files of one output layer, written under temporary names beside the
// output and moved into place only when the run succeeds. A failed run
// removes its temporaries and leaves an earlier layer of the same name as
// it was.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnolt {

class StagedOutput {
 public:
  explicit StagedOutput(const std::string& outputName);
  ~StagedOutput();  // removes every temporary not moved into place
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Where the file with extension `ext` (".shp", ".dbf", ...) ends up.
  std::string finalName(std::string_view ext) const;
  // The base of the temporary names (no extension).
  const std::string& tempBase() const noexcept { return tempBase_; }
  // The name a person should read for a file written under a temporary
  // name: its final name. Other names are returned as they are.
  std::string displayName(const std::string& written) const;

  // Throws SameFileError when a file of the layer, or the error list,
  // is the open file `fd` under any name.
  void checkNotSameFile(int fd) const;

  // Writes a small file of the layer (.cpg, .prj) under its temporary name.
  void writeSmallFile(std::string_view ext, std::string_view content);

  // Moves the temporaries of `exts` into place, and removes any earlier
  // file of `staleExts` that this layer no longer has.
  void commit(const std::vector<std::string>& exts,
              const std::vector<std::string>& staleExts);

 private:
  std::string outputName_;
  std::string tempBase_;
  bool committed_ = false;
};

}  // namespace varnolt
