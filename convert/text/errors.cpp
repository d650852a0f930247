/*
 * Maps system error numbers to message codes and builds the converter's exceptions. The derived
 * constructors fetch a sentence from the msg functions and hand it to ConvertError, which keeps
 * the message, the file and the line. Names go through DisplayFileName or FileNameForDisplay for
 * the sentence, while the file kept in the error is the name as the caller gave it. For system
 * failures control runs from fromSystemError through codeForSystemError to the IoError
 * constructor, where code 0 means that the message table has no entry.
 */
#include "errors.h"

#include <cerrno>
#include <utility>

#include "file_names.h"
#include "messages.h"
#include "platform/file_io.h"
#include "platform/sibling_name.h"
#include "text/text_encoding.h"

namespace varnolt {

// The text is stored twice: std::runtime_error offers no way to change its text after
// construction, so message_ is the copy that the class itself can work with.
ConvertError::ConvertError(const std::string& message, std::string file,
                           std::int64_t line)
    : std::runtime_error(message),
      message_(message),
      file_(std::move(file)),
      line_(line) {}

// Takes the number's text in two forms: displayText goes into the sentence, and columnText is kept
// unchanged for callers that need the original characters.
NumberFormatError::NumberFormatError(std::string columnText,
                                     const std::string& displayText,
                                     std::string file, std::int64_t line,
                                     const std::string& hint)
    : ConvertError(msg::NotANumber(displayText, hint), std::move(file), line),
      columnText_(std::move(columnText)) {}

// An error without an entry of its own is shown by its number, and the
// system's own words for it. It must not go through the table: EIO is 5,
// which there means "access denied".
IoError::IoError(int code, int osError, std::string file)
    : ConvertError(code != 0 ? messageFor(code) : msg::IoNumber(osError),
                   std::move(file)),
      code_(code),
      osError_(osError) {
  // Only an error without a table entry gets the system's words. The test for osError != 0 keeps
  // an IoError built with no system error from showing the system's text for "success".
  if (code == 0 && osError != 0) setSystemText(SystemErrorText(osError));
  // Runs for code 0 too, which has its own advice about the disk and the network. For codes whose
  // table text already says what to do, IoAdvice returns an empty string.
  setAdvice(msg::IoAdvice(code));
}

// Code 0 would come back from the table as "I/O エラー (0)", which is why the constructor calls this
// only for other codes.
std::string IoError::messageFor(int code) { return msg::IoTable(code); }

// The argument is a Windows error number under _WIN32 and an errno value elsewhere; the same
// number means different things in the two. The result 0 is not success: it tells IoError to print
// the raw number instead. On Linux, ENOSPC (28) gives 101, while EIO has no case and gives 0.
int IoError::codeForSystemError(int err) {
#ifdef _WIN32
  // The table's codes are Windows' own; a few more mean the same.
  switch (err) {
    // These four numbers mean the same in both tables, so they pass through unchanged.
    case 2:  // ERROR_FILE_NOT_FOUND
    case 3:  // ERROR_PATH_NOT_FOUND
    case 4:  // ERROR_TOO_MANY_OPEN_FILES
    case 5:  // ERROR_ACCESS_DENIED
      return err;
    case 32:  // ERROR_SHARING_VIOLATION: another program holds the file
    case 33:  // ERROR_LOCK_VIOLATION
      return kInUseCode;
    case 19:  // ERROR_WRITE_PROTECT
      return kReadOnlyFileSystemCode;
    case 223:  // ERROR_FILE_TOO_LARGE
      return kTooLargeCode;
    case 80:   // ERROR_FILE_EXISTS
    case 183:  // ERROR_ALREADY_EXISTS
      return kNameTakenCode;
    // A name the system cannot accept reads like a path that was not found: both end as code 3,
    // whose text speaks of an invalid file name.
    case 123:  // ERROR_INVALID_NAME
    case 161:  // ERROR_BAD_PATHNAME
    case 206:  // ERROR_FILENAME_EXCED_RANGE
      return 3;
    case 39:   // ERROR_HANDLE_DISK_FULL
    case 112:  // ERROR_DISK_FULL
      return 101;
    // This value and kErrorNotRegularFile share one switch with the system's numbers, so they must
    // differ from every other case here or the switch will not compile.
    case kErrorReservedName:
      return kReservedNameCode;
    case kErrorNotRegularFile:
      return kNotRegularFileCode;
    default:
      return 0;
  }
#else
  switch (err) {
    case kErrorNotRegularFile:
      return kNotRegularFileCode;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
      return 3;
    // EMFILE is the limit of the process and ENFILE that of the whole system; the advice to close
    // other programs is the same for both.
    case EMFILE:
    case ENFILE:
      return 4;
    // Opening a directory as a file is "access denied" where this message
    // table comes from, so a directory given as a file name reads the same.
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return 5;
    case EROFS:
      return kReadOnlyFileSystemCode;
    // A used-up quota is reported as a full disk, since the remedy offered, freeing space or
    // choosing another place, fits both.
    case ENOSPC:
    case EDQUOT:
      return 101;
    case EFBIG:
      return kTooLargeCode;
    case EEXIST:
      return kNameTakenCode;
    default:
      return 0;
  }
#endif
}

// Keeps both numbers: on Linux EACCES gives code 5 with osError 13. Returning a braced list needs
// the three-argument IoError constructor to stay non-explicit.
IoError IoError::fromSystemError(int err, std::string file) {
  return {codeForSystemError(err), err, std::move(file)};
}

// Both names appear in the sentence, but the error's file is the second one, where the conflict
// showed.
MixedEncodingError::MixedEncodingError(const std::string& first,
                                       const std::string& second)
    : ConvertError(
          msg::MixedEncodings(DisplayFileName(first), DisplayFileName(second)),
          second) {}

MixedLevelsError::MixedLevelsError(const std::string& first,
                                   const std::string& firstLevel,
                                   const std::string& second,
                                   const std::string& secondLevel)
    : ConvertError(msg::MixedLevels(DisplayFileName(first), firstLevel,
                                    DisplayFileName(second), secondLevel),
                   second) {}

NoPlaneCoordinatesError::NoPlaneCoordinatesError(const std::string& file,
                                                 const std::string& level)
    : ConvertError(msg::NoPlaneCoordinates(DisplayFileName(file), level),
                   file) {}

MasterMissingError::MasterMissingError(const std::string& file,
                                       const std::string& dataSet,
                                       const std::string& master,
                                       const std::string& download)
    : ConvertError(
          msg::MasterMissing(DisplayFileName(file), dataSet, master, download),
          file) {}

// Reports several missing masters in one error, so that a user can fetch them together. The first
// entry supplies the error's file.
MasterMissingError::MasterMissingError(const std::vector<Missing>& missing)
    : ConvertError(
          [&] {
            std::string text;
            for (const Missing& m : missing) {
              // The separator goes only between entries, because the text of MasterMissing has no
              // closing "。" of its own.
              if (!text.empty()) text += "。";
              text += msg::MasterMissing(DisplayFileName(m.file), m.dataSet,
                                         m.master, m.download);
            }
            // An empty list gives an empty message, and the check on missing.empty() below keeps
            // front() from being called on it.
            return text;
          }(),
          missing.empty() ? std::string() : missing.front().file) {}

// The line is fixed at 1 because the header is the first line.
UnknownHeaderError::UnknownHeaderError(const std::string& file,
                                       const std::string& known)
    : ConvertError(msg::UnknownHeader(DisplayFileName(file), known), file, 1) {}

LayerLimitError::LayerLimitError(const std::string& file,
                                 std::uint64_t limitBytes)
    : ConvertError(msg::LayerLimit(DisplayFileName(file), limitBytes), file),
      limit_(limitBytes) {}

FileInUseError::FileInUseError(const std::string& file)
    : ConvertError(msg::FileInUse(DisplayFileName(file)), file) {}

HeaderMismatchError::HeaderMismatchError(std::string file,
                                         const std::string& dataSet,
                                         const std::string& differences)
    : ConvertError(msg::HeaderMismatch(dataSet, differences), std::move(file),
                   1) {}

ForeignTableError::ForeignTableError(const std::string& file,
                                     const std::string& table)
    : ConvertError(msg::ForeignTable(DisplayFileName(file), table), file) {}

OutputBusyError::OutputBusyError(const std::string& file)
    : ConvertError(msg::OutputBusy(DisplayFileName(file)), file) {}

namespace {

// "file: " for a message that names where a step failed; empty for none.
std::string Where(const std::string& file) {
  return file.empty() ? std::string() : DisplayFileName(file).append(": ");
}

}  // namespace

CommitPendingError::CommitPendingError(
    const std::string& layerFile, std::string file, const std::string& cause,
    const std::vector<std::string>& earlierFiles)
    : ConvertError(
          [&] {
            // msg::CommitPending quotes these names as they are, so they are made readable here
            // first. An empty list is allowed and drops the sentence about where the earlier files
            // are.
            std::vector<std::string> names;
            names.reserve(earlierFiles.size());
            for (const auto& name : earlierFiles) {
              names.push_back(DisplayFileName(name));
            }
            return msg::CommitPending(DisplayFileName(layerFile), Where(file),
                                      cause, names);
          }(),
          std::move(file)) {}

CommitUndoneError::CommitUndoneError(const std::string& layerFile,
                                     std::string file, const std::string& cause)
    : ConvertError(
          msg::CommitUndone(DisplayFileName(layerFile), Where(file), cause),
          std::move(file)) {}

// The sentence names both files, but the error is filed under the layer, not under the lock.
LockLostError::LockLostError(const std::string& lockFile,
                             const std::string& layerFile)
    : ConvertError(
          msg::LockLost(DisplayFileName(lockFile), DisplayFileName(layerFile)),
          layerFile) {}

RunStoppedError::RunStoppedError() : ConvertError(msg::RunStopped()) {}

ArchiveError::ArchiveError(Kind kind, const std::string& detail,
                           std::string file)
    : ConvertError(
          [&]() -> std::string {
            // What detail holds depends on the kind: a name, a compression method, a depth or a
            // description of the damage. Encrypted does not use it.
            switch (kind) {
              case Kind::NoCsv:
                return msg::ArchiveWithoutCsv(detail);
              case Kind::Encrypted:
                return msg::ArchiveEncrypted();
              case Kind::Compression:
                return msg::ArchiveCompression(detail);
              case Kind::NotArchive:
                return msg::NotAnArchive(detail);
              case Kind::TooDeep:
                return msg::ArchivesTooDeep(detail);
              // Damaged leaves the switch for the return below, which also gives the lambda a
              // result on its last path. With no default label, a compiler can warn when a new
              // Kind lacks a case.
              case Kind::Damaged:
                break;
            }
            return msg::ArchiveDamaged(detail);
          }(),
          std::move(file)),
      kind_(kind) {}

// The shift divides by 1024, since the message counts in KB: a limit of 65536 bytes is shown as
// 64.
LineTooLongError::LineTooLongError(std::string file, std::int64_t line)
    : ConvertError(msg::LineTooLong(kMaxLineBytes >> 10), std::move(file),
                   line) {}

OutOfMemoryError::OutOfMemoryError(std::string file)
    : ConvertError(msg::OutOfMemory(), std::move(file)) {}

EmptyFolderError::EmptyFolderError(const std::string& folder)
    : ConvertError(msg::EmptyFolder(FileNameForDisplay(folder)), folder) {}

// Folder and file serve different ends: the sentence names the folder, and the error keeps the
// file it was raised for.
OutputFolderMissingError::OutputFolderMissingError(const std::string& folder,
                                                   std::string file)
    : ConvertError(msg::OutputFolderMissing(FileNameForDisplay(folder)),
                   std::move(file)) {}

OutputFolderReadOnlyError::OutputFolderReadOnlyError(const std::string& folder,
                                                     std::string file)
    : ConvertError(msg::OutputFolderReadOnly(FileNameForDisplay(folder)),
                   std::move(file)) {}

OutputNotAFileError::OutputNotAFileError(const std::string& file, bool folder)
    : ConvertError(msg::OutputNotAFile(DisplayFileName(file), folder), file) {}

SameFileError::SameFileError(const std::string& file)
    : ConvertError(msg::OutputIsInput(DisplayFileName(file)), file) {}

}  // namespace varnolt
