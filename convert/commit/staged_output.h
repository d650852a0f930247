// The files of one output layer, written under temporary names beside the
// output and moved into place only when the run succeeds. This is the one
// place that knows how a layer's file names are made: it hands out every
// temporary name, names files for messages, and commits or removes exactly
// what it handed out. A failed run leaves an earlier layer of the same name
// as it was; so does a crash at any point, once the next run into that name
// has recovered what the dead one left.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commit/flush_ahead.h"
#include "platform/file_io.h"

namespace varnolt {

// Called with an earlier file's name before a commit replaces it; throws
// to stop the commit with nothing changed (an earlier GeoPackage open in
// another program).
using ReplaceCheck = std::function<void(const std::string& finalName)>;

// One run at a time into an output: an operating-system lock on a file
// beside it (the output's stem and ".~lock"), held for the whole run and
// let go by the system when a process dies. Taking it also settles what a
// dead run into the output left: its interrupted commit is finished, and
// its temporaries are removed.
class OutputGuard {
 public:
  // Throws OutputBusyError naming `layerName` (the layer's main file) when
  // another run holds the output, and what the recovery throws (IoError,
  // FileInUseError), with `beforeReplace` called as a commit calls it.
  OutputGuard(const std::string& outputName, const std::string& layerName,
              const ReplaceCheck& beforeReplace);

  // Throws IoError naming `file` when the lock could not be taken (no
  // such folder, no right to write there): the first file the run writes
  // tells the user why.
  void requireHeld(const std::string& file) const;
  // Throws LockLostError when the lock file at its name is no longer the
  // one held: another run may have taken a lock of its own there.
  void requireStillHeld(const std::string& layerName) const;

 private:
  std::string lockName_;
  FileLock lock_;
  int error_ = 0;
};

// A name beside the output `outputName` for a scratch file of the run's
// own (opened as File::Access::Scratch), before the staged output is
// made: a temporary's name with a suffix of its own, which no one can
// tell before the file is there, and which the next run into the output
// removes when a kill or a power cut left the file behind.
std::string ScratchNameBeside(const std::string& outputName,
                              std::string_view ext);

class StagedOutput {
 public:
  // `inputs` are the files the run reads: no file of the output may be one.
  // `guard` holds the output for the run.
  StagedOutput(const std::string& outputName, std::vector<FileId> inputs,
               const OutputGuard& guard);
  ~StagedOutput();  // removes every temporary not moved into place
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // The temporary name of the layer's file `ext` (".shp", ".dbf", ...),
  // which commit() moves to the output's sibling name with `ext`. The first
  // name of every ext has the same stem, so a library that derives one name
  // from another (.shx from .shp) finds the right one. Staging `ext` again
  // gives a new name that takes the place of the earlier, which is then
  // scrap. Throws SameFileError when the final name is an input file, and
  // IoError when an earlier file of that name may not be replaced.
  std::string stage(std::string_view ext);

  // A name beside the output for a file of the run's own that is never
  // committed (opened as File::Access::Scratch, which removes it), made
  // like a temporary's so that the next run removes one that a power cut
  // left. Each call gives a new name, which no one can tell before it is
  // made.
  std::string scratch(std::string_view ext);

  // The final name of a file beside the layer that the run may stage later
  // or not at all (the error list), checked now: throws SameFileError when
  // it is an input file.
  std::string sideFile(std::string_view ext) const;

  // The name a person should read for `written`: the final name of a
  // staged file. Other names are returned as they are.
  std::string displayName(const std::string& written) const;

  // The output's sibling name with `ext`, where commit() puts that file.
  std::string finalName(std::string_view ext) const;

  // Stages `ext` and writes `content` into it.
  void writeSmallFile(std::string_view ext, std::string_view content);

  // The layer has no file `ext`: commit() removes an earlier one.
  void discard(std::string_view ext);

  // Moves the staged files into place, in the reverse order of staging so
  // that the file staged first (a layer's .shp) appears last, when the
  // layer is whole, and removes the discarded ones. Every check that can
  // refuse the commit (a file that may not be replaced or is in use, the
  // lock lost, a staged file gone, `stopRequested`) comes first, and throws
  // with nothing changed, as does an error the flush-ahead thread met.
  // Then every new file (given the mode of the file it replaces) and its
  // name are flushed, and a record of the commit. A step after the record
  // that still fails after a few tries undoes the commit: the earlier
  // files go back to their names, and CommitUndoneError is thrown. Only
  // when that fails too is the record left: CommitPendingError names where
  // the earlier files wait, and the next run into the output finishes the
  // commit, as it finishes one that a crash stopped at any point. No
  // earlier file is ever lost.
  void commit(const std::function<bool()>& stopRequested = {});

 private:
  struct Staged {
    std::string ext;
    std::string temp;
    int restaged = 0;
  };

  void checkNotInput(const std::string& name) const;

  std::string outputName_;
  std::vector<FileId> inputs_;
  const OutputGuard& guard_;
  std::string suffix_;  // of the temporaries' names, for the record
  std::string stem_;
  std::vector<Staged> staged_;  // in the order of staging
  std::vector<Staged> scrap_;   // staged names that were staged again
  std::vector<std::string> discarded_;
  int restaged_ = 0;
  bool committed_ = false;
  bool recorded_ = false;  // the commit's record is on the disk
  FlushAhead flushAhead_;  // of the staged files
};

}  // namespace varnolt
