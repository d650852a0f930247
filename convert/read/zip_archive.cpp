#include "read/zip_archive.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <utility>

#include "errors.h"
#include "file_names.h"
#include "messages.h"
#include "platform/sibling_name.h"
#include "read/read_ahead.h"
#include "text/text_encoding.h"

namespace varnolt {

namespace {

constexpr std::array<char, 4> kLocalHeader = {'P', 'K', '\x03', '\x04'};

// What a person reads for libzip's error `code` on an archive.
std::string DamageOf(int code) {
  switch (code) {
    case ZIP_ER_CRC:
      return std::string(msg::kZipCrc);
    case ZIP_ER_INCONS:
      return std::string(msg::kZipInconsistent);
    case ZIP_ER_EOF:
    case ZIP_ER_NOZIP:
      return std::string(msg::kZipCutShort);
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return std::string(msg::kZipBadData);
    case ZIP_ER_EXISTS:
      return std::string(msg::kZipTwoOfOneName);
    case ZIP_ER_MULTIDISK:
      return std::string(msg::kZipMultiDisk);
    default:
      return {};
  }
}

// The name of a compression method (APPNOTE 4.4.5) that is not read here.
std::string CompressionName(std::int32_t method) {
  switch (method) {
    case 1:
      return "Shrink";
    case 2:
    case 3:
    case 4:
    case 5:
      return "Reduce";
    case 6:
      return "Implode";
    case 9:
      return "Deflate64";
    case 10:
      return "PKWARE Implode";
    case 12:
      return "bzip2";
    case 14:
      return "LZMA";
    case 18:
      return "IBM TERSE";
    case 19:
      return "IBM LZ77";
    case 93:
      return "Zstandard";
    case 95:
      return "XZ";
    case 96:
      return "JPEG";
    case 97:
      return "WavPack";
    case 98:
      return "PPMd";
    default:
      return msg::CompressionMethod(method);
  }
}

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
  if (detail.empty())
    detail = std::string("libzip: ") + zip_error_strerror(&error);
  zip_error_fini(&error);
  throw ArchiveError(ArchiveError::Kind::Damaged, detail, file);
}

// A member's name (raw bytes) as UTF-8: as it stands when it is valid
// UTF-8, whether the archive marks it so (general-purpose flag bit 11) or
// not (macOS and many Linux tools leave the flag clear); else read as code
// page 932, which Windows' own archiver writes, with a byte that is no
// character shown as \xNN. Composed (NFC), as a Mac's decomposed names are
// not.
std::string MemberNameUtf8(zip_t* archive, zip_uint64_t index) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  const std::string rawName = raw != nullptr ? raw : "";
  if (IsValidUtf8(rawName)) return ComposeForDisplay(rawName);
  return DecodeForDisplay(rawName, TextEncoding::ShiftJis);
}

bool StartsWithLocalHeader(const File& file) {
  std::array<char, 4> head{};
  std::size_t got = 0;
  return file.readAt(head.data(), head.size(), 0, got) == 0 &&
         got == head.size() && head == kLocalHeader;
}

// How many bytes come before the archive proper, by its end of central
// directory record: where the record is, less where the directory says it
// starts and its size. 0 when there is no such record or nothing before.
std::uint64_t PrependedBytes(const File& file, std::uint64_t fileSize) {
  constexpr std::uint64_t kRecord = 22;  // without its comment
  constexpr std::uint64_t kMaxComment = 0xFFFF;
  if (fileSize < kRecord) return 0;
  const std::uint64_t from =
      fileSize > kRecord + kMaxComment ? fileSize - kRecord - kMaxComment : 0;
  std::string tail(static_cast<std::size_t>(fileSize - from), '\0');
  std::size_t got = 0;
  if (file.readAt(tail.data(), tail.size(), from, got) != 0 ||
      got != tail.size()) {
    return 0;
  }
  const auto at = tail.rfind(std::string_view("PK\x05\x06", 4));
  if (at == std::string::npos || at + kRecord > tail.size()) return 0;
  auto u32 = [&](std::size_t i) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) {
      v = (v << 8) | static_cast<unsigned char>(tail[i + k]);
    }
    return v;
  };
  const std::uint32_t size = u32(at + 12);
  const std::uint32_t offset = u32(at + 16);
  if (offset == 0xFFFFFFFFu) return 0;  // ZIP64: its own records say
  const std::uint64_t record = from + at;
  if (record < std::uint64_t{size} + offset) return 0;
  return record - size - offset;
}

// The resource forks that macOS's Finder stores beside each file it packs
// ("__MACOSX/folder/._name.csv"), and AppleDouble files ("._name") that
// other tools copy from a Mac's disk: no member of the data.
bool IsMacResourceFile(std::string_view path) {
  if (path.starts_with("__MACOSX/")) return true;
  const auto slash = path.find_last_of('/');
  const std::string_view base =
      slash == std::string_view::npos ? path : path.substr(slash + 1);
  return base.starts_with("._");
}

}  // namespace

ZipArchive::ZipArchive(std::string name) : name_(std::move(name)) {
  zip_error_init(&error_);
}

ZipArchive::~ZipArchive() {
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
      if (const int err = a.file_->readAt(static_cast<char*>(data), want,
                                          a.base_ + a.offset_, got)) {
        a.readError_ = err;
        zip_error_set(&a.error_, ZIP_ER_READ, err);
        return -1;
      }
      a.offset_ += got;
      return static_cast<zip_int64_t>(got);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = a.fileSize_ - a.base_;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&a.error_, data, length);
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = zip_source_seek_compute_offset(
          a.offset_, a.fileSize_ - a.base_, data, length, &a.error_);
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

std::shared_ptr<ZipArchive> ZipArchive::OpenIfArchive(
    const std::string& name, std::shared_ptr<const File> file) {
  std::shared_ptr<ZipArchive> a(new ZipArchive(name));
  a->file_ = std::move(file);
  if (const int err = a->file_->size(a->fileSize_)) {
    throw IoError::fromSystemError(err, name);
  }
  // What a name ending in ".zip" holds when it is no archive: an empty file
  // that an interrupted download left (libzip would take it for an empty
  // archive), an error page saved under the archive's name, a download cut
  // short.
  auto notArchive = [&]() -> std::shared_ptr<ZipArchive> {
    if (EndsWithAsciiCaseless(name, ".zip")) {
      throw ArchiveError(ArchiveError::Kind::NotArchive, DisplayFileName(name),
                         name);
    }
    return nullptr;
  };
  if (a->fileSize_ == 0) return notArchive();
  a->id_ = a->file_->id();
  int code = a->openFrom(0);
  // Data before the first member that the archiver did not count in its
  // offsets (a self-extracting program, WinZip's "PK00"): read the archive
  // as starting where its central directory says.
  if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) {
    if (const std::uint64_t prefix = PrependedBytes(*a->file_, a->fileSize_)) {
      if (a->openFrom(prefix) == ZIP_ER_OK) code = ZIP_ER_OK;
    }
  }
  if (code == ZIP_ER_OK) return a;
  // No end record: no archive, unless it starts as one and was cut off.
  if (code == ZIP_ER_NOZIP) {
    if (auto none = notArchive(); !StartsWithLocalHeader(*a->file_)) {
      return none;
    }
  }
  ThrowZipError(code, a->readError_, name);
}

int ZipArchive::openFrom(std::uint64_t base) {
  base_ = base;
  readError_ = 0;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_function_create(&ZipArchive::Callback, this, &error);
  if (source == nullptr) throw std::bad_alloc();
  // The stricter checks compare every local header with the central
  // directory.
  archive_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (archive_ == nullptr) zip_source_free(source);
  const int code = archive_ == nullptr ? zip_error_code_zip(&error) : ZIP_ER_OK;
  zip_error_fini(&error);
  return code;
}

std::vector<ZipArchive::Member> ZipArchive::csvMembers() const {
  std::vector<Member> members;
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const std::string utf8 = MemberNameUtf8(archive_, index);
    // Folders, the XML, the HTML note, and what a Mac adds.
    const bool archive = EndsWithAsciiCaseless(utf8, ".zip");
    if ((!archive && !EndsWithAsciiCaseless(utf8, ".csv")) ||
        IsMacResourceFile(utf8)) {
      continue;
    }
#ifdef _WIN32
    std::string path = EncodeCp932Lossy(utf8);
#else
    std::string path = utf8;
#endif
    members.push_back(memberOf(index, std::move(path), archive));
  }
  if (members.empty()) {
    throw ArchiveError(ArchiveError::Kind::NoCsv, DisplayFileName(name_),
                       name_);
  }
  return members;
}

std::optional<ZipArchive::Member> ZipArchive::memberAt(
    std::string_view path) const {
  std::string wanted(path);
  const zip_int64_t found = zip_name_locate(archive_, wanted.c_str(),
                                            ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
  if (found < 0) return std::nullopt;
  return memberOf(static_cast<zip_uint64_t>(found), std::move(wanted), false);
}

ZipArchive::Member ZipArchive::memberOf(std::uint64_t index, std::string path,
                                        bool archive) const {
  zip_stat_t st;
  zip_stat_init(&st);
  const std::uint64_t size = zip_stat_index(archive_, index, 0, &st) == 0 &&
                                     (st.valid & ZIP_STAT_SIZE) != 0
                                 ? st.size
                                 : 0;
  std::optional<std::uint32_t> crc;
  if ((st.valid & ZIP_STAT_CRC) != 0) crc = st.crc;
  std::string shown = name_ + "/" + path;
  return Member{index, std::move(shown), std::move(path), size, crc, archive};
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
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 &&
        st.encryption_method != ZIP_EM_NONE) {
      throw ArchiveError(ArchiveError::Kind::Encrypted, "", name_);
    }
    // Stored and deflated members, on every platform alike.
    if (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
      throw ArchiveError(ArchiveError::Kind::Compression,
                         CompressionName(st.comp_method), name_);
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
    if (file_ != nullptr) zip_fclose(file_);
  }
  ZipMemberSource(const ZipMemberSource&) = delete;
  ZipMemberSource& operator=(const ZipMemberSource&) = delete;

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
                         std::string(msg::kZipMemberSize), name_);
    }
    return got;
  }
  std::uint64_t size() const override { return size_; }
  std::optional<FileId> fileId() const override { return archive_->fileId(); }

 private:
  std::shared_ptr<ZipArchive> archive_;
  std::string name_;
  zip_file_t* file_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t read_ = 0;
};

std::unique_ptr<ByteSource> ZipArchive::open(const Member& member) {
  return std::make_unique<ReadAheadSource>(
      std::make_unique<ZipMemberSource>(shared_from_this(), member));
}

}  // namespace varnolt
