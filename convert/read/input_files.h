// The inputs of a run as users hand them over: CSV files, archives as
// downloaded, and folders of either. Each is opened once by name; every
// later pass over it (the header, the zones, the conversion) reads what
// that open gave, so a file renamed or replaced meanwhile cannot slip in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_io.h"
#include "read/block_reader.h"
#include "read/input_layout.h"
#include "read/zip_archive.h"

namespace varnolt {

// One input: a CSV file, or a CSV member of an archive.
struct InputPlan {
  // The file, or "archive.zip/folder/member.csv", in the platform's
  // file-name encoding: what messages and progress call it.
  std::string name;
  // What its error-list entries start with: the file's own name, or a
  // member's folders too when another input has the same own name.
  std::string listName;
  std::shared_ptr<const File> file;     // a CSV file, while it is open
  std::optional<FileId> fileId;         // the CSV file's, to open it again
  std::shared_ptr<ZipArchive> archive;  // or the archive of a member
  ZipArchive::Member member;
  std::uint64_t bytes = 0;        // to be read, for progress
  InputLayout layout;             // known once its header is read
  std::uint64_t headerBytes = 0;  // the header line with its line end
  std::size_t table = 0;          // of the output, that its rows go into

  // A reader from the input's first byte. A CSV file let go (close())
  // is opened again by its name, and must be the same file.
  std::unique_ptr<BlockFileReader> open() const;
  // Lets a CSV file go until it is read: a run of thousands of inputs
  // holds one of them open at a time. One whose id the system does not
  // tell stays open.
  void close();
  // Reads the header line: judges `layout` from it with `judge`, which
  // is handed the line.
  template <typename Judge>
  void readHeader(Judge judge) {
    const auto reader = open();
    judge(reader->readLine());
    headerBytes = reader->position();
  }
  // A reader after the header, which readHeader read: its bytes are passed
  // over, not read again, where the input allows.
  std::unique_ptr<BlockFileReader> openAfterHeader() const;
};

struct OpenedInputs {
  std::vector<InputPlan> plans;
  // Every file that is read, for the checks against the output's names.
  std::vector<FileId> files;
  // What the user should know (UTF-8): an input given twice.
  std::vector<std::string> warnings;
};

// Where an archive inside an archive is put to be read: a file of the
// run's own, gone when the run ends (File::Access::Scratch), and its name
// for messages.
struct ScratchFile {
  File file;
  std::string name;
};
using OpenScratch = std::function<ScratchFile()>;

// How archives inside archives are read: the scratch files they are
// inflated into, and whether to stop meanwhile (a national package takes
// a while), which throws RunStoppedError.
struct NestedArchives {
  OpenScratch openScratch;
  std::function<bool()> stopRequested;
};

// Opens `names`, in order. A folder stands for its CSV files and archives
// (not those of its subfolders), in the order of their names. An archive
// stands for its CSV members, and for those of the archives it holds, to
// any depth: each of these is inflated into a scratch file of `nested`,
// and read from there. A file given twice, by any name, is read once, with a
// warning. Throws IoError (a pipe or a device is refused before it is
// read), ArchiveError (a ".zip" that is no archive, damage) or
// EmptyFolderError.
OpenedInputs OpenInputs(const std::vector<std::string>& names,
                        const NestedArchives& nested = {});

}  // namespace varnolt
