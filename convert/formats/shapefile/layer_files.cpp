/*
 * Carries shapelib's file calls over to the File layer and remembers what went wrong in them. The
 * constructor fills the hook table; HookOpen finds its LayerFiles through the thread's active
 * pointer and returns a HookFile as shapelib's handle. That handle names its owner, so later
 * reads, writes and closes need no active object, while opens and error reports do. The caller
 * therefore keeps an Activation alive during the library calls and asks firstError() after the
 * close.
 */
#include "formats/shapefile/layer_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_io.h"

namespace varnolt {

namespace {

thread_local LayerFiles* tActive = nullptr;

}  // namespace

struct LayerFiles::HookFile {
  LayerFiles* owner = nullptr;
  std::string name;
  File file;
  std::uint64_t pos = 0;

  bool write(const char* p, std::size_t n) {
    // writeAt takes an explicit offset, so the position lives here and moves on only after a write
    // that succeeded.
    if (const int err = file.writeAt(p, n, pos)) {
      owner->noteFailure(err, name);
      return false;
    }
    pos += n;
    return true;
  }

  std::size_t read(char* p, std::size_t n) {
    std::size_t got = 0;
    if (const int err = file.readAt(p, n, pos, got)) {
      owner->noteFailure(err, name);
    }
    pos += got;
    return got;
  }

  std::uint64_t end() const {
    std::uint64_t bytes = 0;
    return file.size(bytes) == 0 ? bytes : 0;
  }
};

struct HookAccess {
  static LayerFiles::HookFile* open(const char* name, const char* access) {
    return tActive ? tActive->open(name, access) : nullptr;
  }
  static void close(LayerFiles::HookFile* f) { f->owner->close(f); }
};

namespace {

LayerFiles::HookFile* AsFile(SAFile f) {
  return reinterpret_cast<LayerFiles::HookFile*>(f);
}

SAFile HookOpen(const char* name, const char* access) {
  return reinterpret_cast<SAFile>(HookAccess::open(name, access));
}

SAOffset HookRead(void* p, SAOffset size, SAOffset nmemb, SAFile f) {
  // Also keeps the division by size below from meeting zero.
  if (size == 0 || nmemb == 0) return 0;
  const std::size_t got = AsFile(f)->read(
      static_cast<char*>(p), static_cast<std::size_t>(size * nmemb));
  // Whole items only: 10 bytes read at size 4 count as 2, though the position has moved on by 10.
  return got / size;
}

SAOffset HookWrite(void* p, SAOffset size, SAOffset nmemb, SAFile f) {
  if (size == 0 || nmemb == 0) return 0;
  return AsFile(f)->write(static_cast<const char*>(p),
                          static_cast<std::size_t>(size * nmemb))
             ? nmemb
             : 0;
}

SAOffset HookSeek(SAFile f, SAOffset offset, int whence) {
  LayerFiles::HookFile* file = AsFile(f);
  switch (whence) {
    case SEEK_SET:
      file->pos = offset;
      return 0;
    case SEEK_CUR:
      file->pos += offset;
      return 0;
    case SEEK_END:
      file->pos = file->end() + offset;
      return 0;
    default:
      return static_cast<SAOffset>(-1);
  }
}

SAOffset HookTell(SAFile f) { return AsFile(f)->pos; }

int HookFlush(SAFile /*file*/) { return 0; }

int HookClose(SAFile f) {
  HookAccess::close(AsFile(f));
  return 0;
}

int HookRemove(const char* name) { return RemoveFile(name) == 0 ? 0 : -1; }

void HookError(const char* /*message*/) {
  if (tActive) tActive->noteLibraryFailure();
}

double HookAtof(const char* text) { return std::atof(text); }

}  // namespace

LayerFiles::LayerFiles() {
  hooks_.FOpen = HookOpen;
  hooks_.FRead = HookRead;
  hooks_.FWrite = HookWrite;
  hooks_.FSeek = HookSeek;
  hooks_.FTell = HookTell;
  hooks_.FFlush = HookFlush;
  hooks_.FClose = HookClose;
  hooks_.Remove = HookRemove;
  hooks_.Error = HookError;
  hooks_.Atof = HookAtof;
}

// Defined here, where HookFile is complete, because files_ deletes its elements through
// unique_ptr.
LayerFiles::~LayerFiles() = default;

LayerFiles::Activation::Activation(LayerFiles& files) : previous_(tActive) {
  tActive = &files;
}

// Puts back the earlier object, so activations can nest as long as they end in reverse order.
LayerFiles::Activation::~Activation() { tActive = previous_; }

void LayerFiles::noteFailure(int err, const std::string& file) {
  // A failure with its file is worth more than one the library only said.
  if (error_ == 0 || errorFile_.empty()) {
    // A kErrorIo noted without a file gives way to a later failure that names one; after that
    // nothing replaces it.
    error_ = err;
    errorFile_ = file;
  }
}

void LayerFiles::noteLibraryFailure() {
  if (error_ == 0) error_ = kErrorIo;
}

LayerFiles::HookFile* LayerFiles::open(const char* name, const char* access) {
  const bool write = std::strchr(access, 'w') != nullptr;
  const bool update = std::strchr(access, '+') != nullptr;
  File::Access mode = File::Access::Read;
  // The 'w' is tested first: "wb+" creates, "rb+" opens for reading and writing, "rb" only reads.
  if (write) {
    mode = File::Access::Create;
  } else if (update) {
    mode = File::Access::ReadWrite;
  }
  int err = 0;
  File opened = File::Open(name, mode, err);
  if (err != 0) {
    // shapelib probes for optional files (a .cpg) when it opens a table for
    // reading; a missing one is no failure.
    if (write || update || err != kErrorNotFound) noteFailure(err, name);
    return nullptr;
  }
  auto file = std::make_unique<HookFile>();
  file->owner = this;
  file->name = name;
  file->file = std::move(opened);
  files_.push_back(std::move(file));
  // The vector may move its unique_ptrs as it grows, but the HookFile stays put, so the handle
  // stays valid until close().
  return files_.back().get();
}

void LayerFiles::close(HookFile* file) {
  // Recorded before the erase, which destroys the HookFile and its name; the handle is dangling
  // afterwards.
  if (const int err = file->file.close()) noteFailure(err, file->name);
  files_.erase(std::find_if(files_.begin(), files_.end(),
                            [file](const auto& f) { return f.get() == file; }));
}

}  // namespace varnolt
