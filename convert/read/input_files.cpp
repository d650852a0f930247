#include "read/input_files.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "errors.h"
#include "file_names.h"
#include "messages.h"
#include "platform/sibling_name.h"
#include "text/text_encoding.h"

namespace varnolt {

namespace {

bool IsInputFileName(std::string_view name) {
  const std::string_view base = FileNamePart(name);
  // AppleDouble files that a Mac leaves beside each file it copies.
  if (base.starts_with("._")) return false;
  return EndsWithAsciiCaseless(base, ".csv") ||
         EndsWithAsciiCaseless(base, ".zip");
}

// The CSV files and archives in `folder`, by name.
std::vector<std::string> FolderInputs(const std::string& folder) {
  std::string prefix = folder;
  if (!FileNamePart(prefix).empty()) {
#ifdef _WIN32
    prefix += '\\';
#else
    prefix += '/';
#endif
  }
  std::vector<std::string> entries;
  if (const int err = FilesStartingWith(prefix, entries)) {
    throw IoError::fromSystemError(err, folder);
  }
  std::vector<std::string> inputs;
  for (auto& entry : entries) {
    int err = 0;
    if (IsInputFileName(entry) && KindOfFile(entry, err) != FileKind::Folder) {
      inputs.push_back(std::move(entry));
    }
  }
  if (inputs.empty()) throw EmptyFolderError(folder);
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

// Archives inside archives deeper than this are refused: no package is
// made so, and a file that is cannot end.
constexpr int kMaxArchiveDepth = 8;

class Opener {
 public:
  explicit Opener(const NestedArchives& nested) : nested_(nested) {}

  void add(const std::string& name) {
    int err = 0;
    const FileKind kind = KindOfFile(name, err);
    if (kind == FileKind::Folder) {
      for (const auto& inside : FolderInputs(name)) addFile(inside);
      return;
    }
    // Refused by its name, before it is opened: opening a FIFO can wait
    // for a writer that never comes.
    if (kind == FileKind::Other && err == 0) {
      throw IoError::fromSystemError(kErrorNotRegularFile, name);
    }
    addFile(name);
  }

  OpenedInputs finish() {
    warnSameContent();
    // Two members of one name ("13101/13101.csv", "13102/13101.csv") keep
    // their folders in the error list, or their entries could not be told
    // apart.
    std::map<std::string, int> uses;
    for (const auto& plan : result_.plans) ++uses[plan.listName];
    for (auto& plan : result_.plans) {
      if (plan.archive && uses[plan.listName] > 1) {
        plan.listName = plan.member.path;
      }
    }
    return std::move(result_);
  }

 private:
  void addFile(const std::string& name) {
    int err = 0;
    auto file =
        std::make_shared<const File>(File::Open(name, File::Access::Read, err));
    if (err != 0) throw IoError::fromSystemError(err, name);
    if (const auto id = file->id()) {
      if (std::find(result_.files.begin(), result_.files.end(), *id) !=
          result_.files.end()) {
        result_.warnings.push_back(
            msg::InputRepeated(FileNameForDisplay(name)));
        return;
      }
      result_.files.push_back(*id);
    }
    const std::string own(FileNamePart(name));
    names_.push_back(name);
    const std::size_t origin = names_.size() - 1;
    if (auto archive = ZipArchive::OpenIfArchive(name, file)) {
      addArchive(archive, origin, 0);
      return;
    }
    origins_.push_back(origin);
    InputPlan plan;
    plan.name = name;
    plan.listName = own;
    std::uint64_t bytes = 0;
    plan.bytes = file->size(bytes) == 0 ? bytes : 0;
    plan.file = std::move(file);
    // Opened again when it is read: a folder of thousands of files is
    // planned holding none of them.
    plan.close();
    result_.plans.push_back(std::move(plan));
  }

  void addArchive(const std::shared_ptr<ZipArchive>& archive,
                  std::size_t origin, int depth) {
    std::size_t members = 0;
    for (auto& member : archive->csvMembers()) {
      if ((++members & 0x3FF) == 0) stopIfRequested();
      if (member.archive) {
        if (depth + 1 >= kMaxArchiveDepth) {
          throw ArchiveError(ArchiveError::Kind::TooDeep,
                             std::to_string(kMaxArchiveDepth),
                             member.displayName);
        }
        addArchive(inflate(*archive, member), origin, depth + 1);
        continue;
      }
      origins_.push_back(origin);
      InputPlan plan;
      plan.name = member.displayName;
      plan.listName = std::string(FileNamePart(member.path));
      plan.archive = archive;
      plan.bytes = member.size;
      plan.member = std::move(member);
      result_.plans.push_back(std::move(plan));
    }
  }

  // An archive inside `outer`, inflated into a scratch file to be read as
  // an archive of its own: a ZIP is read from its end, which a stream of
  // inflated bytes cannot go back to.
  std::shared_ptr<ZipArchive> inflate(ZipArchive& outer,
                                      const ZipArchive::Member& member) {
    if (!nested_.openScratch) {
      throw ArchiveError(ArchiveError::Kind::NoCsv,
                         DisplayFileName(member.displayName),
                         member.displayName);
    }
    ScratchFile scratch = nested_.openScratch();
    const auto source = outer.open(member);
    std::vector<char> chunk(1 << 20);
    std::uint64_t at = 0;
    for (;;) {
      if (nested_.stopRequested && nested_.stopRequested()) {
        throw RunStoppedError();
      }
      const std::size_t got = source->read(chunk.data(), chunk.size());
      if (got == 0) break;
      if (const int err = scratch.file.writeAt(chunk.data(), got, at)) {
        throw IoError::fromSystemError(err, scratch.name);
      }
      at += got;
    }
    auto file = std::make_shared<const File>(std::move(scratch.file));
    auto inner = ZipArchive::OpenIfArchive(member.displayName, file);
    if (!inner) {
      throw ArchiveError(ArchiveError::Kind::NotArchive,
                         DisplayFileName(member.displayName),
                         member.displayName);
    }
    return inner;
  }

  // Two inputs of the same bytes under two names (a browser's
  // "13000-22.0a (1).zip"): every record would be written twice. Members
  // are told apart by their sizes and checksums, files by their bytes;
  // each pair of given names is told once. Only inputs of one size are
  // compared, and each with one of every content seen at that size, so
  // that a package of a million members is planned in a moment.
  void warnSameContent() {
    std::set<std::pair<std::size_t, std::size_t>> told;  // given names
    std::map<std::pair<std::uint64_t, std::uint32_t>, std::vector<std::size_t>>
        seen;  // by size and checksum: one plan of each content
    for (std::size_t b = 0; b < result_.plans.size(); ++b) {
      if ((b & 0x3FF) == 0) stopIfRequested();
      const InputPlan& plan = result_.plans[b];
      if (plan.bytes == 0) continue;
      const std::uint32_t crc =
          plan.archive && plan.member.crc ? *plan.member.crc : 0;
      std::vector<std::size_t>& contents = seen[{plan.bytes, crc}];
      bool known = false;
      for (const std::size_t a : contents) {
        if (!SameContent(result_.plans[a], plan)) continue;
        known = true;
        const auto pair = std::pair(origins_[a], origins_[b]);
        if (pair.first == pair.second || told.contains(pair)) break;
        told.insert(pair);
        result_.warnings.push_back(
            msg::SameContent(FileNameForDisplay(names_[pair.second]),
                             FileNameForDisplay(names_[pair.first])));
        break;
      }
      if (!known) contents.push_back(b);
    }
  }

  void stopIfRequested() const {
    if (nested_.stopRequested && nested_.stopRequested()) {
      throw RunStoppedError();
    }
  }

  // A CSV input's file, opened again where the plan let it go; nothing
  // where it cannot be, or is another file now.
  static std::shared_ptr<const File> Opened(const InputPlan& plan) {
    if (plan.file) return plan.file;
    int err = 0;
    auto file = std::make_shared<const File>(
        File::Open(plan.name, File::Access::Read, err));
    if (err != 0 || file->id() != plan.fileId) return nullptr;
    return file;
  }

  static bool SameContent(const InputPlan& a, const InputPlan& b) {
    if (a.bytes != b.bytes || a.bytes == 0) return false;
    if (a.archive && b.archive) {
      return a.member.crc && b.member.crc && *a.member.crc == *b.member.crc;
    }
    if (a.archive || b.archive) return false;
    const auto fileA = Opened(a);
    const auto fileB = Opened(b);
    if (!fileA || !fileB) return false;
    constexpr std::size_t kChunk = 1 << 20;
    std::vector<char> left(kChunk);
    std::vector<char> right(kChunk);
    for (std::uint64_t at = 0; at < a.bytes; at += kChunk) {
      std::size_t gotA = 0;
      std::size_t gotB = 0;
      if (fileA->readAt(left.data(), kChunk, at, gotA) != 0 ||
          fileB->readAt(right.data(), kChunk, at, gotB) != 0 || gotA != gotB ||
          !std::equal(left.begin(),
                      left.begin() + static_cast<std::ptrdiff_t>(gotA),
                      right.begin())) {
        return false;
      }
      if (gotA < kChunk) break;
    }
    return true;
  }

  const NestedArchives& nested_;
  OpenedInputs result_;
  // The names given, as added, and which of them each plan came from.
  std::vector<std::string> names_;
  std::vector<std::size_t> origins_;
};

}  // namespace

std::unique_ptr<BlockFileReader> InputPlan::open() const {
  if (archive) {
    return std::make_unique<BlockFileReader>(archive->open(member), name);
  }
  if (file) {
    return std::make_unique<BlockFileReader>(FileBytes(file, name), name);
  }
  int err = 0;
  auto again =
      std::make_shared<const File>(File::Open(name, File::Access::Read, err));
  if (err != 0) throw IoError::fromSystemError(err, name);
  // Another file put at its name since the run looked at it is not read
  // as if it were the one planned.
  if (again->id() != fileId) throw ConvertError(msg::InputReplaced(), name);
  return std::make_unique<BlockFileReader>(FileBytes(std::move(again), name),
                                           name);
}

void InputPlan::close() {
  if (!file || archive) return;
  fileId = file->id();
  if (fileId) file.reset();
}

std::unique_ptr<BlockFileReader> InputPlan::openAfterHeader() const {
  auto reader = open();
  reader->skipFirstLine(headerBytes);
  return reader;
}

OpenedInputs OpenInputs(const std::vector<std::string>& names,
                        const NestedArchives& nested) {
  Opener opener(nested);
  for (const auto& name : names) opener.add(name);
  return opener.finish();
}

}  // namespace varnolt
