#include "staged_output.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <utility>

#include "commit_record.h"
#include "errors.h"
#include "file_steps.h"
#include "sibling_name.h"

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

void ThrowIfFailed(int err, const std::string& name) {
  if (err != 0) throw IoError::fromSystemError(err, name);
}

void CheckReplaceableOrThrow(const std::string& name) {
  ThrowIfFailed(CheckReplaceable(name), name);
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

// Carries out `record`, wherever a commit of it stopped: the earlier files
// that new ones replace, and the discarded ones, move aside; the new files
// move in; the earlier ones go. A new file that is no longer staged has
// already moved in. Every step can be repeated after a crash. When an
// earlier file cannot be moved aside, the others move back and nothing has
// changed; `published` tells whether a new file has moved in.
void RollForward(const std::string& stem, const CommitRecord& record,
                 const ReplaceCheck& beforeReplace, bool& published) {
  published = false;
  const CommitNames names(stem, record.suffix);
  std::vector<std::string> replaced;
  for (const auto& m : record.moves) {
    if (Exists(names.temp(m)) && Exists(names.finalName(m.ext))) {
      replaced.push_back(m.ext);
    }
  }
  for (const auto& ext : record.discards) {
    if (Exists(names.finalName(ext))) replaced.push_back(ext);
  }
  // A file the user may not write to (on Windows: marked read-only) is
  // not replaced behind their back.
  for (const auto& ext : replaced) {
    if (beforeReplace) beforeReplace(names.finalName(ext));
    CheckReplaceableOrThrow(names.finalName(ext));
  }
  // Moved aside first, so that one that cannot be replaced (on Windows, a
  // file another program holds open) stops the commit before any new file
  // is in place.
  std::vector<std::string> aside;
  for (const auto& ext : replaced) {
    FileStep();
    const int err = RenameOver(names.finalName(ext), names.aside(ext));
    if (err == kErrorNotFound) continue;
    if (err != 0) {
      for (std::size_t i = aside.size(); i-- > 0;) {
        FileStep();
        RenameOver(names.aside(aside[i]), names.finalName(aside[i]));
      }
      throw IoError::fromSystemError(err, names.finalName(ext));
    }
    aside.push_back(ext);
  }
  for (const auto& m : record.moves) {
    if (!Exists(names.temp(m))) continue;
    FileStep();
    ThrowIfFailed(RenameOver(names.temp(m), names.finalName(m.ext)),
                  names.finalName(m.ext));
    published = true;
  }
  ThrowIfFailed(SyncFolderOf(stem), stem);
  for (const auto& ext : aside) {
    FileStep();
    RemoveFile(names.aside(ext));
  }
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

void WriteRecord(const std::string& name, const std::string& bytes) {
  int err = 0;
  File file = File::Open(name, File::Access::Create, err);
  if (err == 0) err = file.writeAt(bytes.data(), bytes.size(), 0);
  if (err == 0) err = file.sync();
  const int closed = file.close();
  if (err == 0) err = closed;
  if (err == 0) err = SyncFolderOf(name);
  if (err != 0) {
    RemoveFile(name);
    throw IoError::fromSystemError(err, name);
  }
}

void RemoveRecord(const std::string& name) {
  FileStep();
  ThrowIfFailed(RemoveFile(name), name);
  ThrowIfFailed(SyncFolderOf(name), name);
}

// What a run into the output whose stem is `stem` that died left: its
// interrupted commit, finished (a torn record is of a commit that had not
// begun), then its temporaries.
void Recover(const std::string& stem, const ReplaceCheck& beforeReplace) {
  const std::string recordName = stem + std::string(kRecord);
  if (const auto bytes = ReadRecord(recordName)) {
    if (const auto record = CommitRecord::Decode(*bytes)) {
      bool published = false;
      RollForward(stem, *record, beforeReplace, published);
    }
    RemoveRecord(recordName);
  }
  std::vector<std::string> leftovers;
  FilesStartingWith(stem + std::string(kTemporary), leftovers);
  for (const auto& name : leftovers) {
    FileStep();
    RemoveFile(name);
  }
}

}  // namespace

OutputGuard::OutputGuard(const std::string& outputName,
                         const std::string& layerName,
                         const ReplaceCheck& beforeReplace) {
  const std::string stem = SiblingFileName(outputName, "");
  lock_ = FileLock::Acquire(stem + std::string(kLock), error_);
  if (error_ == kErrorLocked) throw OutputBusyError(layerName);
  if (error_ != 0) return;
  Recover(stem, beforeReplace);
}

void OutputGuard::requireHeld(const std::string& file) const {
  if (!lock_.held()) throw IoError::fromSystemError(error_, file);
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
    return staged_.back().temp;
  }
  scrap_.push_back(*earlier);
  earlier->restaged = ++restaged_;
  earlier->temp = StagedName(stem_, ext, restaged_);
  return earlier->temp;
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

void StagedOutput::commit() {
  CommitRecord record;
  record.suffix = suffix_;
  // The file staged first (a layer's .shp) appears last, when the layer is
  // whole.
  for (std::size_t i = staged_.size(); i-- > 0;) {
    record.moves.push_back({staged_[i].ext, staged_[i].restaged});
  }
  record.discards = discarded_;
  for (const auto& m : record.moves) CheckReplaceableOrThrow(finalName(m.ext));
  for (const auto& ext : discarded_) CheckReplaceableOrThrow(finalName(ext));

  // Every new file whole on the disk before the record says it is.
  for (const auto& s : staged_) {
    ThrowIfFailed(SyncFile(s.temp), finalName(s.ext));
  }
  const std::string stem = SiblingFileName(outputName_, "");
  const std::string recordName = stem + std::string(kRecord);
  FileStep();
  WriteRecord(recordName, record.encode());
  recorded_ = true;
  bool published = false;
  try {
    RollForward(stem, record, nullptr, published);
  } catch (...) {
    // Nothing moved in: the earlier layer stands, and the commit is undone.
    // Otherwise the record stays, and the next run finishes the commit.
    if (!published) {
      FileStep();
      if (RemoveFile(recordName) == 0) recorded_ = false;
      SyncFolderOf(recordName);
    }
    throw;
  }
  committed_ = true;
  // The layer is in place; a record left behind is one the next run finds
  // with nothing to do.
  FileStep();
  RemoveFile(recordName);
  SyncFolderOf(recordName);
}

}  // namespace varnolt
