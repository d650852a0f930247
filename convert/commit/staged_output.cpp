#include "commit/staged_output.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <utility>

#include "commit/commit_record.h"
#include "commit/file_steps.h"
#include "errors.h"
#include "file_names.h"
#include "messages.h"
#include "platform/sibling_name.h"

namespace varnolt {

namespace {

constexpr std::string_view kTemporary = ".~tmp";
constexpr std::string_view kRecord = ".~commit";
constexpr std::string_view kLock = ".~lock";

// A record is a few lines; anything longer is not one of ours.
constexpr std::uint64_t kLargestRecord = 1 << 16;

std::string RandomSuffix() {
  std::random_device rd;
  const auto value = (static_cast<unsigned long long>(rd()) << 32) ^ rd() ^
                     static_cast<unsigned long long>(::getpid());
  std::array<char, 17> buf{};
  std::snprintf(buf.data(), buf.size(), "%016llx", value);
  return buf.data();
}

// The name a file with extension `ext` is staged under: `temps` (the
// output's stem, ".~tmp" and the run's suffix), then, when it was staged
// again, "-" and how many stagings came before.
std::string StagedName(const std::string& temps, std::string_view ext,
                       int restaged) {
  std::string name = temps;
  if (restaged > 0) name.append("-").append(std::to_string(restaged));
  return name.append(ext);
}

bool Exists(const std::string& name) { return FileIdOf(name).has_value(); }

// The folder that holds `name`, as a message names it when flushing the
// folder failed: "." for the current one.
std::string FolderForMessage(const std::string& name) {
  std::string folder = FolderOfName(name);
  if (folder.empty()) folder.assign(1, '.');
  return folder;
}

void ThrowIfFailed(int err, const std::string& name) {
  if (err != 0) throw IoError::fromSystemError(err, name);
}

void CheckReplaceableOrThrow(const std::string& name) {
  const int err = CheckReplaceable(name);
  if (err == kErrorLocked) throw FileInUseError(name);
  ThrowIfFailed(err, name);
}

// The names a commit record speaks of, for the output whose stem (its name
// without extension) is `stem`.
class CommitNames {
 public:
  CommitNames(std::string stem, const std::string& suffix)
      : stem_(std::move(stem)),
        temps_(stem_ + std::string(kTemporary) + suffix) {}
  std::string finalName(std::string_view ext) const {
    return stem_ + std::string(ext);
  }
  std::string temp(const CommitRecord::Move& m) const {
    return StagedName(temps_, m.ext, m.restaged);
  }
  std::string aside(std::string_view ext) const {
    return temps_ + "-old" + std::string(ext);
  }

 private:
  std::string stem_;
  std::string temps_;
};

// A step after the commit's record is on the disk is tried again after a
// short wait: a virus scanner, a search indexer or a sync client may hold
// a file for a moment (on Windows, a sharing violation).
constexpr std::array<std::chrono::milliseconds, 5> kWaitsBeforeTries = {
    std::chrono::milliseconds(0), std::chrono::milliseconds(50),
    std::chrono::milliseconds(100), std::chrono::milliseconds(250),
    std::chrono::milliseconds(500)};

template <typename Change>
int Retried(Change&& change) {
  int err = 0;
  for (const auto wait : kWaitsBeforeTries) {
    std::this_thread::sleep_for(wait);
    err = Step(change);
    if (err == 0 || err == kErrorNotFound) break;
  }
  return err;
}

// A staged file that is not there when the commit needs it: another
// program, or another run, removed it.
[[noreturn]] void ThrowStagedFileGone(const std::string& temp,
                                      const std::string& finalName) {
  throw ConvertError(msg::StagedFileRemoved(DisplayFileName(temp)), finalName);
}

// Whether the file `name` is the new file `m` names: the same file number
// and size, or, for a record that does not know them, any file.
bool IsNewFile(const std::string& name, const CommitRecord::Move& m) {
  const auto id = FileIdOf(name);
  if (!id) return false;
  if (!m.known) return true;
  std::uint64_t size = 0;
  return id->inode == m.fileNumber && FileSizeOf(name, size) == 0 &&
         size == m.size;
}

enum class NewFileState { Staged, InPlace, Missing };

NewFileState StateOf(const CommitNames& names, const CommitRecord::Move& m) {
  if (IsNewFile(names.temp(m), m)) return NewFileState::Staged;
  // A record of an earlier version cannot tell: what is not staged was
  // taken to be in place.
  if (!m.known || IsNewFile(names.finalName(m.ext), m)) {
    return NewFileState::InPlace;
  }
  return NewFileState::Missing;
}

// Carries out `record`, wherever a commit of it stopped: the earlier files
// that new ones replace, and the discarded ones, move aside; the new files
// move in; the earlier ones go. Every step can be repeated after a crash,
// and each is tried again a few times when it fails. It only ever goes
// forward: what fails leaves the record, and the next run goes on from
// there; no earlier file is removed before every new one is in place.
void RollForward(const std::string& stem, const CommitRecord& record,
                 const ReplaceCheck& beforeReplace) {
  const CommitNames names(stem, record.suffix);
  std::vector<std::string> replaced;
  for (const auto& m : record.moves) {
    const NewFileState state = StateOf(names, m);
    if (state == NewFileState::Missing) {
      ThrowStagedFileGone(names.temp(m), names.finalName(m.ext));
    }
    if (state == NewFileState::Staged && Exists(names.finalName(m.ext))) {
      replaced.push_back(m.ext);
    }
  }
  for (const auto& ext : record.discards) {
    if (Exists(names.finalName(ext))) replaced.push_back(ext);
  }
  // Only files of the layer move: a folder or a device put at one of its
  // names since is the user's, and stops the commit where it is.
  for (const auto& ext : replaced) {
    int err = 0;
    const FileKind kind = KindOfFile(names.finalName(ext), err);
    if (kind == FileKind::Folder || (kind == FileKind::Other && err == 0)) {
      throw OutputNotAFileError(names.finalName(ext), kind == FileKind::Folder);
    }
  }
  // A file the user may not write to (on Windows: marked read-only) is
  // not replaced behind their back.
  for (const auto& ext : replaced) {
    if (beforeReplace) beforeReplace(names.finalName(ext));
    CheckReplaceableOrThrow(names.finalName(ext));
  }
  // Aside first, so that no earlier file is gone before the new ones are
  // all in place.
  std::vector<std::string> aside;
  for (const auto& ext : replaced) {
    const int err = Retried(
        [&] { return RenameOver(names.finalName(ext), names.aside(ext)); });
    if (err == kErrorNotFound) continue;
    ThrowIfFailed(err, names.finalName(ext));
    aside.push_back(ext);
  }
  for (const auto& m : record.moves) {
    if (StateOf(names, m) != NewFileState::Staged) continue;
    ThrowIfFailed(Retried([&] {
                    return RenameOver(names.temp(m), names.finalName(m.ext));
                  }),
                  names.finalName(m.ext));
  }
  ThrowIfFailed(Retried([&] { return SyncFolderOf(stem); }),
                FolderForMessage(stem));
  // The earlier files, now that the new layer is whole. One that cannot go
  // now is a leftover, removed by the next run.
  for (const auto& ext : aside) {
    Retried([&] { return RemoveFile(names.aside(ext)); });
  }
}

// Undoes `record`, wherever a commit of it stopped, when one of the new
// files it names is gone (a power cut before its name reached the disk, or
// a run that lost its lock): the earlier files move back, and the new ones
// that moved in where there was none go.
void RollBack(const std::string& stem, const CommitRecord& record) {
  const CommitNames names(stem, record.suffix);
  auto restore = [&](const std::string& ext) {
    if (!Exists(names.aside(ext))) return false;
    ThrowIfFailed(Retried([&] {
                    return RenameOver(names.aside(ext), names.finalName(ext));
                  }),
                  names.finalName(ext));
    return true;
  };
  for (const auto& m : record.moves) {
    if (!restore(m.ext) && IsNewFile(names.finalName(m.ext), m)) {
      ThrowIfFailed(Retried([&] { return RemoveFile(names.finalName(m.ext)); }),
                    names.finalName(m.ext));
    }
  }
  for (const auto& ext : record.discards) restore(ext);
  ThrowIfFailed(SyncFolderOf(stem), FolderForMessage(stem));
}

std::optional<std::string> ReadRecord(const std::string& name) {
  int err = 0;
  const File file = File::Open(name, File::Access::Read, err);
  if (err == kErrorNotFound) return std::nullopt;
  ThrowIfFailed(err, name);
  std::uint64_t size = 0;
  ThrowIfFailed(file.size(size), name);
  std::string bytes(static_cast<std::size_t>(std::min(size, kLargestRecord)),
                    '\0');
  std::size_t got = 0;
  ThrowIfFailed(file.readAt(bytes.data(), bytes.size(), 0, got), name);
  bytes.resize(got);
  return bytes;
}

// Failures name `shown`, the layer's main file: the record is the run's
// own, and no one looks for it.
void WriteRecord(const std::string& name, const std::string& bytes,
                 const std::string& shown) {
  int err = FileStep();
  File file;
  if (err == 0) file = File::Open(name, File::Access::Create, err);
  // The run holds the output, and its recovery removed any record a run
  // left: what is at the name now was put there since, a link perhaps.
  // That name goes (a link, not what it points to), and the record is
  // made anew; what comes back in between fails the run.
  if (err == kErrorExists && RemoveFile(name) == 0) {
    file = File::Open(name, File::Access::Create, err);
  }
  if (err == 0) err = file.writeAt(bytes.data(), bytes.size(), 0);
  if (err == 0) err = file.sync();
  const int closed = file.close();
  if (err == 0) err = closed;
  bool folder = false;
  if (err == 0) {
    err = SyncFolderOf(name);
    folder = err != 0;
  }
  if (err != 0) {
    RemoveFile(name);
    throw IoError::fromSystemError(err,
                                   folder ? FolderForMessage(name) : shown);
  }
}

void RemoveRecord(const std::string& name) {
  ThrowIfFailed(Retried([&] { return RemoveFile(name); }), name);
  ThrowIfFailed(SyncFolderOf(name), FolderForMessage(name));
}

// The files in which the earlier layer of `record` waits beside the output
// while the commit is not finished.
std::vector<std::string> EarlierFilesAside(const std::string& stem,
                                           const CommitRecord& record) {
  const CommitNames names(stem, record.suffix);
  std::vector<std::string> aside;
  for (const auto& m : record.moves) {
    if (Exists(names.aside(m.ext))) aside.push_back(names.aside(m.ext));
  }
  for (const auto& ext : record.discards) {
    if (Exists(names.aside(ext))) aside.push_back(names.aside(ext));
  }
  return aside;
}

// Whether `rest`, what follows the output's stem and ".~tmp" in a name, is
// a temporary's: the run's suffix (16 hexadecimal digits), "-old" or "-n"
// for a file set aside or staged again, an ext, and for a GeoPackage
// SQLite's "-journal", "-wal" or "-shm". A user's file that only starts
// the same is none.
bool IsTemporaryName(std::string_view rest) {
  constexpr std::size_t kSuffix = 16;
  if (rest.size() < kSuffix ||
      rest.substr(0, kSuffix).find_first_not_of("0123456789abcdef") !=
          std::string_view::npos) {
    return false;
  }
  rest.remove_prefix(kSuffix);
  if (rest.starts_with("-old")) {
    rest.remove_prefix(4);
  } else if (rest.starts_with("-")) {
    rest.remove_prefix(1);
    const auto digits = rest.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos) return false;
    rest.remove_prefix(digits);
  }
  for (const std::string_view companion : {"-journal", "-wal", "-shm"}) {
    if (rest.ends_with(companion)) {
      rest.remove_suffix(companion.size());
      break;
    }
  }
  return CommitRecord::IsExt(rest);
}

// Whether every new file `record` names is there, staged or in place.
bool EveryNewFileIsThere(const std::string& stem, const CommitRecord& record) {
  const CommitNames names(stem, record.suffix);
  return std::none_of(record.moves.begin(), record.moves.end(),
                      [&](const CommitRecord::Move& m) {
                        return StateOf(names, m) == NewFileState::Missing;
                      });
}

// What a run into the output whose stem is `stem` that died left: its
// interrupted commit, finished when every new file is there and undone when
// one is not (a torn record is of a commit that had not begun), then its
// temporaries.
void Recover(const std::string& stem, const ReplaceCheck& beforeReplace) {
  const std::string recordName = stem + std::string(kRecord);
  if (const auto bytes = ReadRecord(recordName)) {
    if (const auto record = CommitRecord::Decode(*bytes)) {
      if (EveryNewFileIsThere(stem, *record)) {
        RollForward(stem, *record, beforeReplace);
      } else {
        RollBack(stem, *record);
      }
    }
    RemoveRecord(recordName);
  }
  std::vector<std::string> leftovers;
  const std::string temps = stem + std::string(kTemporary);
  FilesStartingWith(temps, leftovers);
  for (const auto& name : leftovers) {
    int err = 0;
    if (IsTemporaryName(std::string_view(name).substr(temps.size())) &&
        KindOfFile(name, err) == FileKind::Regular) {
      Step([&] { return RemoveFile(name); });
    }
  }
}

}  // namespace

std::string ScratchNameBeside(const std::string& outputName,
                              std::string_view ext) {
  return SiblingFileName(outputName, "") + std::string(kTemporary) +
         RandomSuffix() + std::string(ext);
}

OutputGuard::OutputGuard(const std::string& outputName,
                         const std::string& layerName,
                         const ReplaceCheck& beforeReplace) {
  const std::string stem = SiblingFileName(outputName, "");
  lockName_ = stem + std::string(kLock);
  lock_ = FileLock::Acquire(lockName_, error_);
  if (error_ == kErrorLocked) throw OutputBusyError(layerName);
  if (error_ != 0) return;
  Recover(stem, beforeReplace);
}

void OutputGuard::requireHeld(const std::string& file) const {
  if (lock_.held()) return;
  // The lock is the first file made beside the output: where that is
  // denied in a folder that is there, the folder is why.
  if (const int code = IoError::codeForSystemError(error_);
      code == 5 || code == IoError::kReadOnlyFileSystemCode) {
    const std::string folder = FolderForMessage(file);
    int err = 0;
    if (KindOfFile(folder, err) == FileKind::Folder) {
      throw OutputFolderReadOnlyError(folder, file);
    }
  }
  throw IoError::fromSystemError(error_, file);
}

void OutputGuard::requireStillHeld(const std::string& layerName) const {
  requireHeld(layerName);
  if (!lock_.stillHeld()) throw LockLostError(lockName_, layerName);
}

StagedOutput::StagedOutput(const std::string& outputName,
                           std::vector<FileId> inputs, const OutputGuard& guard)
    : outputName_(outputName),
      inputs_(std::move(inputs)),
      guard_(guard),
      suffix_(RandomSuffix()),
      stem_(SiblingFileName(outputName, "") + std::string(kTemporary) +
            suffix_) {}

StagedOutput::~StagedOutput() {
  // A flush under way is of files thrown away: not waited for.
  flushAhead_.abandon();
  for (const auto& s : scrap_) RemoveFile(s.temp);
  // After the record, the staged files belong to the commit: the next run
  // finishes it.
  if (committed_ || recorded_) return;
  for (const auto& s : staged_) RemoveFile(s.temp);
}

std::string StagedOutput::finalName(std::string_view ext) const {
  return SiblingFileName(outputName_, ext);
}

void StagedOutput::checkNotInput(const std::string& name) const {
  if (inputs_.empty()) return;
  const auto id = FileIdOf(name);
  if (id && std::find(inputs_.begin(), inputs_.end(), *id) != inputs_.end()) {
    throw SameFileError(name);
  }
}

std::string StagedOutput::stage(std::string_view ext) {
  guard_.requireHeld(finalName(ext));
  checkNotInput(finalName(ext));
  CheckReplaceableOrThrow(finalName(ext));
  const auto earlier =
      std::find_if(staged_.begin(), staged_.end(),
                   [ext](const Staged& s) { return s.ext == ext; });
  if (earlier == staged_.end()) {
    staged_.push_back({std::string(ext), StagedName(stem_, ext, 0), 0});
    flushAhead_.add(staged_.back().temp);
    return staged_.back().temp;
  }
  scrap_.push_back(*earlier);
  earlier->restaged = ++restaged_;
  earlier->temp = StagedName(stem_, ext, restaged_);
  flushAhead_.add(earlier->temp);
  return earlier->temp;
}

std::string StagedOutput::scratch(std::string_view ext) {
  guard_.requireHeld(finalName(ext));
  return ScratchNameBeside(outputName_, ext);
}

std::string StagedOutput::sideFile(std::string_view ext) const {
  std::string name = finalName(ext);
  checkNotInput(name);
  return name;
}

std::string StagedOutput::displayName(const std::string& written) const {
  for (const auto* list : {&staged_, &scrap_}) {
    for (const auto& s : *list) {
      if (s.temp == written) return finalName(s.ext);
    }
  }
  return written;
}

void StagedOutput::writeSmallFile(std::string_view ext,
                                  std::string_view content) {
  const std::string name = stage(ext);
  auto fail = [&](int err) {
    throw IoError::fromSystemError(err, finalName(ext));
  };
  int err = 0;
  File file = File::Open(name, File::Access::Create, err);
  if (err != 0) fail(err);
  if ((err = file.writeAt(content.data(), content.size(), 0)) != 0) fail(err);
  if ((err = file.close()) != 0) fail(err);
}

void StagedOutput::discard(std::string_view ext) {
  discarded_.emplace_back(ext);
}

void StagedOutput::commit(const std::function<bool()>& stopRequested) {
  const FlushAhead::Outcome flushed = flushAhead_.finish(stopRequested);
  if (flushed.stopped) throw RunStoppedError();
  // The system told the thread alone: the file may lack what was written.
  if (flushed.error != 0) {
    throw IoError::fromSystemError(flushed.error, displayName(flushed.file));
  }
  CommitRecord record;
  record.suffix = suffix_;
  // The file staged first (a layer's .shp) appears last, when the layer is
  // whole.
  for (std::size_t i = staged_.size(); i-- > 0;) {
    record.moves.push_back({staged_[i].ext, staged_[i].restaged});
  }
  record.discards = discarded_;
  const std::string layerName =
      finalName(staged_.empty() ? std::string_view(".shp") : staged_[0].ext);

  // Everything that can refuse the commit comes before its record: once
  // that is on the disk, the commit only goes forward.
  for (const auto& m : record.moves) CheckReplaceableOrThrow(finalName(m.ext));
  for (const auto& ext : discarded_) CheckReplaceableOrThrow(finalName(ext));
  // A replaced file's readers keep their right to read the new one.
  for (const auto& s : staged_) {
    ThrowIfFailed(TakeModeOf(finalName(s.ext), s.temp), finalName(s.ext));
  }
  // Every new file whole on the disk, and its name too, before the record
  // says it is there.
  for (const auto& s : staged_) {
    ThrowIfFailed(SyncFile(s.temp), finalName(s.ext));
  }
  const std::string stem = SiblingFileName(outputName_, "");
  ThrowIfFailed(SyncFolderOf(stem), FolderForMessage(stem));
  for (auto& m : record.moves) {
    const std::string temp = StagedName(stem_, m.ext, m.restaged);
    const auto id = FileIdOf(temp);
    if (!id || FileSizeOf(temp, m.size) != 0) {
      ThrowStagedFileGone(temp, finalName(m.ext));
    }
    m.known = true;
    m.fileNumber = id->inode;
  }
  guard_.requireStillHeld(layerName);
  // The last moment a run can be stopped.
  if (stopRequested && stopRequested()) throw RunStoppedError();

  const std::string recordName = stem + std::string(kRecord);
  WriteRecord(recordName, record.encode(), layerName);
  recorded_ = true;
  try {
    RollForward(stem, record, nullptr);
  } catch (const RunStoppedError&) {
    throw;
  } catch (const ConvertError& e) {
    const std::string cause = msg::WithSystemText(e.message(), e.systemText());
    // The earlier layer goes back to its names, so that a GIS program
    // finds a whole layer there; the new one is given up.
    try {
      RollBack(stem, record);
      RemoveRecord(recordName);
    } catch (const ConvertError&) {
      // The record stays, and the next run finishes the move; meanwhile
      // the earlier layer is where the message says.
      throw CommitPendingError(layerName, e.file(), cause,
                               EarlierFilesAside(stem, record));
    }
    recorded_ = false;  // the new files are scrap again
    throw CommitUndoneError(layerName, e.file(), cause);
  }
  committed_ = true;
  // The layer is in place; a record left behind is one the next run finds
  // with nothing to do, but tried as often as the commit's own steps.
  Retried([&] { return RemoveFile(recordName); });
  SyncFolderOf(recordName);
}

}  // namespace varnolt
