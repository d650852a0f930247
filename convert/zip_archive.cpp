/*
 * Reads a ZIP archive through libzip and hands out its CSV members as streams of inflated bytes.
 * Open must come first: it opens the file, gives libzip a source whose callbacks read that file,
 * and has the headers checked. csvMembers then lists the entries, and open turns one of them into
 * a ZipMemberSource behind a ReadAheadSource. Inflating a member leads back through Callback, so
 * the streams of one archive share its offset_ and error state and must not be read concurrently.
 * libzip's failures leave as exceptions through ThrowZipError, except where a case has its own
 * ArchiveError kind.
 */
#include "zip_archive.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <utility>

#include "errors.h"
#include "file_names.h"
#include "read_ahead.h"
#include "sibling_name.h"
#include "text_encoding.h"

namespace varnolt {

namespace {

constexpr std::array<char, 4> kLocalHeader = {'P', 'K', '\x03', '\x04'};

// What a person reads for libzip's error `code` on an archive.
std::string DamageOf(int code) {
  switch (code) {
    case ZIP_ER_CRC:
      return "CRC が一致しません";
    case ZIP_ER_INCONS:
      return "中央ディレクトリとローカルヘッダーが一致しません";
    case ZIP_ER_EOF:
    case ZIP_ER_NOZIP:
      return "データが途中で切れています";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return "圧縮データが壊れています";
    // Empty means no wording of our own; ThrowZipError then takes libzip's text.
    default:
      return {};
  }
}

// Turns a libzip failure into the exception callers expect. `systemError` counts only for the
// read, open and seek codes, so a CRC error is reported as damage even when an earlier read left a
// system error behind.
[[noreturn]] void ThrowZipError(int code, int systemError,
                                const std::string& file) {
  if (code == ZIP_ER_MEMORY) throw std::bad_alloc();
  if ((code == ZIP_ER_READ || code == ZIP_ER_OPEN || code == ZIP_ER_SEEK) &&
      systemError != 0) {
    throw IoError::fromSystemError(systemError, file);
  }
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string detail = DamageOf(code);
  // Copied into `detail` before zip_error_fini, because the text libzip returns belongs to
  // `error`.
  if (detail.empty()) detail = zip_error_strerror(&error);
  zip_error_fini(&error);
  throw ArchiveError(ArchiveError::Kind::Damaged, detail, file);
}

// A member's name (raw bytes) as UTF-8: as it stands when the archive marks
// it so (general-purpose flag bit 11), else read as code page 932, which
// Windows' own archiver writes, with a byte that is no character shown as
// \xNN.
std::string MemberNameUtf8(zip_t* archive, zip_uint64_t index) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  std::string rawName = raw != nullptr ? raw : "";
  // Strict: a name without the flag is taken as code page 437 and
  // converted, so only a marked (or plain ASCII) name comes back as it is.
  const char* strict = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
  // The flag alone is not enough: bytes marked as UTF-8 that are not valid UTF-8 also go to the
  // code page 932 reading below, so the result is valid UTF-8 either way.
  if (strict != nullptr && rawName == strict && IsValidUtf8(rawName)) {
    return rawName;
  }
  return DecodeForDisplay(rawName, TextEncoding::ShiftJis);
}

}  // namespace

bool IsZipArchive(const std::string& name) {
  int err = 0;
  const File file = File::Open(name, File::Access::Read, err);
  if (err != 0) return false;
  std::array<char, 4> head{};
  std::size_t got = 0;
  if (file.readAt(head.data(), head.size(), 0, got) != 0) return false;
  // A file shorter than four bytes is no archive. Neither is a ZIP without entries, which starts
  // with its end record ("PK", 5, 6) instead of a local header.
  return got == head.size() && head == kLocalHeader;
}

ZipArchive::ZipArchive(std::string name) : name_(std::move(name)) {
  zip_error_init(&error_);
}

ZipArchive::~ZipArchive() {
  // Discarding makes libzip call Callback to close and free the source, so it has to happen while
  // error_ and file_ are still alive. archive_ is null when Open failed.
  if (archive_ != nullptr) zip_discard(archive_);
  zip_error_fini(&error_);
}

// libzip reads the archive through the file layer, so that it takes the
// same names (on Windows: Japanese and long paths) as every other file.
zip_int64_t ZipArchive::Callback(void* self, void* data, zip_uint64_t length,
                                 zip_source_cmd_t command) {
  auto& a = *static_cast<ZipArchive*>(self);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      a.offset_ = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      std::size_t got = 0;
      // libzip asks for what fits in memory: on 32 bits, a size_t.
      const auto want = static_cast<std::size_t>(std::min<zip_uint64_t>(
          length, std::numeric_limits<std::size_t>::max()));
      if (const int err =
              a.file_.readAt(static_cast<char*>(data), want, a.offset_, got)) {
        // Kept twice: error_ is what libzip fetches with ZIP_SOURCE_ERROR, readError_ is what
        // ThrowZipError later turns into an IoError.
        a.readError_ = err;
        zip_error_set(&a.error_, ZIP_ER_READ, err);
        return -1;
      }
      // At the end of the file `got` is 0, which tells libzip that the data is over.
      a.offset_ += got;
      return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = a.fileSize_;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&a.error_, data, length);
    case ZIP_SOURCE_SEEK: {
      // Refuses a target before the start or past fileSize_ and records the reason in error_, so
      // offset_ changes only to a valid position.
      const zip_int64_t to = zip_source_seek_compute_offset(
          a.offset_, a.fileSize_, data, length, &a.error_);
      if (to < 0) return -1;
      a.offset_ = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(a.offset_);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
          ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
          ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&a.error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::shared_ptr<ZipArchive> ZipArchive::Open(const std::string& name) {
  // The constructor is private, so std::make_shared cannot reach it.
  std::shared_ptr<ZipArchive> a(new ZipArchive(name));
  int err = 0;
  a->file_ = File::Open(name, File::Access::Read, err);
  if (err == 0) err = a->file_.size(a->fileSize_);
  if (err != 0) throw IoError::fromSystemError(err, name);
  a->id_ = a->file_.id();
  zip_error_t error;
  zip_error_init(&error);
  // The source holds a bare pointer to the object, which therefore has to stay at this address
  // until the source is freed.
  zip_source_t* source =
      zip_source_function_create(&ZipArchive::Callback, a.get(), &error);
  if (source == nullptr) throw std::bad_alloc();
  // The stricter checks compare every local header with the central
  // directory.
  a->archive_ =
      zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (a->archive_ == nullptr) {
    // libzip takes over the source only when opening succeeds; after a failure it is still ours to
    // free. The code is read before `error` is released.
    zip_source_free(source);
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    ThrowZipError(code, a->readError_, name);
  }
  zip_error_fini(&error);
  return a;
}

std::vector<ZipArchive::Member> ZipArchive::csvMembers() const {
  std::vector<Member> members;
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string utf8 = MemberNameUtf8(archive_, index);
    // Tested on the UTF-8 name, before any conversion to the platform's encoding.
    if (!EndsWithAsciiCaseless(utf8, ".csv"))
      continue;  // folders, the XML, the HTML note
#ifdef _WIN32
    // A name that code page 932 cannot hold stays in UTF-8 rather than dropping the member.
    const std::string member = EncodeCp932(utf8).value_or(utf8);
#else
    const std::string& member = utf8;
#endif
    // The index identifies the member when it is opened, so two entries of the same name stay
    // distinct.
    members.push_back({index, name_ + "/" + member});
  }
  if (members.empty()) {
    throw ArchiveError(
        ArchiveError::Kind::NoCsv,
        FileNameForDisplay(LastPathPart(name_, PlatformNameEncoding())), name_);
  }
  return members;
}

// One member's inflated bytes, streamed.
class ZipMemberSource : public ByteSource {
 public:
  ZipMemberSource(std::shared_ptr<ZipArchive> archive,
                  const ZipArchive::Member& member)
      : archive_(std::move(archive)), name_(member.displayName) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_->archive_, member.index, 0, &st) != 0) {
      ThrowZipError(zip_error_code_zip(zip_get_error(archive_->archive_)),
                    archive_->readError_, name_);
    }
    // Encryption and method are checked before zip_fopen_index, so that these refusals get their
    // own kind of error instead of a general one.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
        st.encryption_method != ZIP_EM_NONE) {
      throw ArchiveError(ArchiveError::Kind::Encrypted, "", name_);
    }
    // Stored and deflated members, on every platform alike.
    if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
      throw ArchiveError(ArchiveError::Kind::Compression,
                         std::to_string(st.comp_method), name_);
    }
    size_ = st.size;
    file_ = zip_fopen_index(archive_->archive_, member.index, 0);
    if (file_ == nullptr) {
      const int code = zip_error_code_zip(zip_get_error(archive_->archive_));
      if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD ||
          code == ZIP_ER_ENCRNOTSUPP) {
        throw ArchiveError(ArchiveError::Kind::Encrypted, "", name_);
      }
      ThrowZipError(code, archive_->readError_, name_);
    }
  }
  ~ZipMemberSource() override {
    // Runs before archive_ is released, so the member is closed while its archive is still open.
    if (file_ != nullptr) zip_fclose(file_);
  }
  ZipMemberSource(const ZipMemberSource&) = delete;
  ZipMemberSource& operator=(const ZipMemberSource&) = delete;

  // Fills the whole buffer unless the member ends, so a count below `size` means the end.
  std::size_t read(char* data, std::size_t size) override {
    std::size_t got = 0;
    while (got < size) {
      const zip_int64_t n = zip_fread(file_, data + got, size - got);
      if (n < 0) {
        ThrowZipError(zip_error_code_zip(zip_file_get_error(file_)),
                      archive_->readError_, name_);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      read_ += static_cast<std::uint64_t>(n);
    }
    // A member that holds more or less than its headers say.
    if (read_ > size_ || (got < size && read_ != size_)) {
      throw ArchiveError(ArchiveError::Kind::Damaged,
                         "ファイルの大きさがヘッダーと一致しません", name_);
    }
    return got;
  }
  std::uint64_t size() const override { return size_; }
  // The identity of the archive's file, shared by all its members.
  std::optional<FileId> fileId() const override { return archive_->fileId(); }

 private:
  std::shared_ptr<ZipArchive> archive_;
  std::string name_;
  zip_file_t* file_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t read_ = 0;
};

std::unique_ptr<ByteSource> ZipArchive::open(const Member& member) {
  // shared_from_this lets the stream keep the archive open after the caller has dropped its own
  // pointer.
  return std::make_unique<ReadAheadSource>(
      std::make_unique<ZipMemberSource>(shared_from_this(), member));
}

}  // namespace varnolt
