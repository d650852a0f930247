// Failures of a conversion run. The core never prints: every failure leaves
// as one of these types, carrying the message a person reads (UTF-8) and,
// where known, the file and the input line it is about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace varnolt {

class ConvertError : public std::runtime_error {
 public:
  // `file` is a file name as the caller gave it (bytes in the platform's
  // file-name encoding); `line` is an input line number, 0 when unknown.
  explicit ConvertError(const std::string& message, std::string file = {},
                        std::int64_t line = 0);

  // The whole message; what() holds the same text as a C string.
  const std::string& message() const noexcept { return message_; }
  const std::string& file() const noexcept { return file_; }
  std::int64_t line() const noexcept { return line_; }
  // The system's own words for its error, shown in brackets after the
  // message where our sentence gives only its number; empty otherwise.
  const std::string& systemText() const noexcept { return systemText_; }
  // What to do, where the message itself is a fixed text that says only
  // what happened (the message table's); empty otherwise. The command
  // line shows it after the message.
  const std::string& advice() const noexcept { return advice_; }

 protected:
  void setSystemText(std::string text) { systemText_ = std::move(text); }
  void setAdvice(std::string text) { advice_ = std::move(text); }

 private:
  std::string message_;
  std::string systemText_;
  std::string advice_;
  std::string file_;
  std::int64_t line_;
};

// A coordinate column that is not a decimal number:
// "'%s' は浮動小数点数ではありません", with the column text decoded for
// display, and `hint` after it when there is one.
class NumberFormatError : public ConvertError {
 public:
  NumberFormatError(std::string columnText, const std::string& displayText,
                    std::string file, std::int64_t line,
                    const std::string& hint = {});

  // The column exactly as read, in the input's encoding.
  const std::string& columnText() const noexcept { return columnText_; }

 private:
  std::string columnText_;
};

// An input/output failure. `code()` is the code of the message table
// (2 file not found, 3 bad name, 4 too many files, 5 access denied,
// 101 disk full, kReservedNameCode a Windows device name such as CON,
// kNotRegularFileCode a pipe or a device given as an input, kInUseCode a
// file that another program holds open on Windows), or
// 0 when the system's error has no entry there; such a
// failure reads "I/O エラー (%d)" with the system's own number, and carries
// the system's text for it.
// `osError()` is always the system's error number (errno, or GetLastError()
// on Windows).
class IoError : public ConvertError {
 public:
  static constexpr int kReservedNameCode = 1000;
  // A pipe, a device or anything else that is no file on a disk.
  static constexpr int kNotRegularFileCode = 1001;
  // Windows' sharing and lock violations: a shapefile open in ArcGIS, a CSV
  // open in Excel.
  static constexpr int kInUseCode = 1002;
  // A file larger than its file system allows (FAT32's 4 GB).
  static constexpr int kTooLargeCode = 1003;
  // A file system that is read-only, or became so during the run.
  static constexpr int kReadOnlyFileSystemCode = 1004;
  // A name the run makes a file at, taken by a file or a link that someone
  // else put there first.
  static constexpr int kNameTakenCode = 1005;

  IoError(int code, int osError, std::string file);

  int code() const noexcept { return code_; }
  int osError() const noexcept { return osError_; }

  // The message for a code of the table.
  static std::string messageFor(int code);
  // The table code for an error of the system (an errno value, or a
  // GetLastError() code on Windows), or 0 when the table has none.
  static int codeForSystemError(int err);
  // Convenience: the failure for the system's error `err` on `file`.
  static IoError fromSystemError(int err, std::string file);

 private:
  int code_;
  int osError_;
};

// A layer file would pass the size its format can address or that GIS
// programs read. Raised before the write that would pass it.
class LayerLimitError : public ConvertError {
 public:
  LayerLimitError(const std::string& file, std::uint64_t limitBytes);

  std::uint64_t limitBytes() const noexcept { return limit_; }

 private:
  std::uint64_t limit_;
};

// A header that nearly names a known data set (HeaderNearMiss): refused
// before anything is written. `differences` says how, in words (UTF-8).
class HeaderMismatchError : public ConvertError {
 public:
  HeaderMismatchError(std::string file, const std::string& dataSet,
                      const std::string& differences);
};

// Inputs of different encodings that one output cannot hold together (a
// shapefile's table has one code page).
class MixedEncodingError : public ConvertError {
 public:
  MixedEncodingError(const std::string& first, const std::string& second);
};

// Inputs of different levels (block and town), which one shapefile's table
// cannot hold together. Names one file of each.
class MixedLevelsError : public ConvertError {
 public:
  MixedLevelsError(const std::string& first, const std::string& firstLevel,
                   const std::string& second, const std::string& secondLevel);
};

// Points placed by plane coordinates from a file that has none (the town
// level).
class NoPlaneCoordinatesError : public ConvertError {
 public:
  NoPlaneCoordinatesError(const std::string& file, const std::string& level);
};

// A file whose names are in a master file, given without any file of that
// master. Names the file, and the master to download; of several such, each
// (the first file is the error's).
class MasterMissingError : public ConvertError {
 public:
  struct Missing {
    std::string file;
    std::string dataSet;
    std::string master;
    std::string download;
  };
  MasterMissingError(const std::string& file, const std::string& dataSet,
                     const std::string& master, const std::string& download);
  explicit MasterMissingError(const std::vector<Missing>& missing);
};

// A header that names no data set the run reads, where none is taken for
// it.
class UnknownHeaderError : public ConvertError {
 public:
  UnknownHeaderError(const std::string& file, const std::string& known);
};

// A file the run would replace is open in another program, which would
// go on using the old file beside the new one.
class FileInUseError : public ConvertError {
 public:
  explicit FileInUseError(const std::string& file);
};

// An earlier GeoPackage that the run would replace holds a table of the
// user's own (`table`, UTF-8), which would be lost with it.
class ForeignTableError : public ConvertError {
 public:
  ForeignTableError(const std::string& file, const std::string& table);
};

// Another run is writing the same output (in this or another process):
// "'tokyo.shp' は別の変換が書き込み中です".
class OutputBusyError : public ConvertError {
 public:
  explicit OutputBusyError(const std::string& file);
};

// The commit's record is on the disk, but a later step failed even when
// tried again: the new layer is written, not yet in place, and the next
// run into the same output puts it there. No earlier file is lost.
class CommitPendingError : public ConvertError {
 public:
  // `layerFile`: the layer's main file; `file` and `cause`: what failed;
  // `earlierFiles`: where the earlier layer's files wait meanwhile.
  CommitPendingError(const std::string& layerFile, std::string file,
                     const std::string& cause,
                     const std::vector<std::string>& earlierFiles = {});
};

// Moving the new layer into place failed even when tried again, and the
// earlier layer was put back at its names: the run failed, and the output
// is as it was.
class CommitUndoneError : public ConvertError {
 public:
  CommitUndoneError(const std::string& layerFile, std::string file,
                    const std::string& cause);
};

// The lock file beside the output was removed or replaced while the run
// held it, so another run may be writing the same output.
class LockLostError : public ConvertError {
 public:
  LockLostError(const std::string& lockFile, const std::string& layerFile);
};

// The caller asked the run to stop (the window's 中止).
class RunStoppedError : public ConvertError {
 public:
  RunStoppedError();
};

// A ZIP archive given as input that cannot be read: it holds no CSV file,
// a member is encrypted or compressed by a method not read here, or the
// archive is damaged (`detail` says how). Names the archive, or the
// archive and its member ("a.zip/folder/m.csv").
class ArchiveError : public ConvertError {
 public:
  enum class Kind {
    NoCsv,
    Encrypted,
    Compression,
    Damaged,
    NotArchive,
    TooDeep,  // archives inside archives past the depth read
  };
  // `detail`: the archive's name for NoCsv and NotArchive, the method for
  // Compression, what is wrong for Damaged, the depth read for TooDeep.
  ArchiveError(Kind kind, const std::string& detail, std::string file);
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// A line longer than any line of the published files: such a file is
// damaged or is no location file, and reading on would hold the whole of
// it in memory.
class LineTooLongError : public ConvertError {
 public:
  static constexpr std::size_t kMaxLineBytes = 64 << 10;
  LineTooLongError(std::string file, std::int64_t line);
};

// The memory to read `file` could not be had.
class OutOfMemoryError : public ConvertError {
 public:
  explicit OutOfMemoryError(std::string file);
};

// A folder given as input that holds no CSV file and no archive.
class EmptyFolderError : public ConvertError {
 public:
  explicit EmptyFolderError(const std::string& folder);
};

// The folder the output would be written into does not exist.
class OutputFolderMissingError : public ConvertError {
 public:
  OutputFolderMissingError(const std::string& folder, std::string file);
};

// The folder the output would be written into may not be written to: it
// is read-only, or the user has no right to make files there.
class OutputFolderReadOnlyError : public ConvertError {
 public:
  OutputFolderReadOnlyError(const std::string& folder, std::string file);
};

// A name the layer's files would take is a folder, or a pipe or a device:
// only files of the layer are ever moved or removed.
class OutputNotAFileError : public ConvertError {
 public:
  OutputNotAFileError(const std::string& file, bool folder);
};

// One of the files the run would write is the input file itself.
class SameFileError : public ConvertError {
 public:
  explicit SameFileError(const std::string& file);
};

}  // namespace varnolt
