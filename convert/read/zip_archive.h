// ZIP archives as inputs, read in place through libzip: the CSV members
// one at a time, each as a stream of inflated bytes. Nothing is unpacked
// to disk, and memory stays bounded whatever the archive's size.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "read/byte_source.h"

namespace varnolt {

class ZipArchive : public std::enable_shared_from_this<ZipArchive> {
 public:
  struct Member {
    std::uint64_t index = 0;
    // "archive.zip/folder/member.csv" in the platform's file-name encoding,
    // for messages and the error list (whose entries take its last part).
    std::string displayName;
    // "folder/member.csv": the member's own name, in the same encoding.
    std::string path;
    std::uint64_t size = 0;            // inflated
    std::optional<std::uint32_t> crc;  // of the inflated bytes, when told
    // An archive inside the archive ("….csv.zip"), as packages of many
    // files hold theirs.
    bool archive = false;
  };

  // Reads `file` (called `name`) as an archive when it is one, wherever its
  // first member starts (after a self-extracting program, or WinZip's
  // "PK00"), and checks that its central directory agrees with the local
  // headers. Returns nothing for a file that is no archive at all; throws
  // ArchiveError for one that is damaged or, named "*.zip", is none, and
  // IoError when reading fails.
  static std::shared_ptr<ZipArchive> OpenIfArchive(
      const std::string& name, std::shared_ptr<const File> file);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Every member whose name ends in ".csv" or ".zip" (any case), in the
  // archive's order, but for the resource files that macOS adds (under
  // "__MACOSX/", or named "._*"). Throws ArchiveError when there is none.
  std::vector<Member> csvMembers() const;

  // The member at `path` (UTF-8, compared without regard to case, as
  // Windows and Excel name parts), if the archive has one.
  std::optional<Member> memberAt(std::string_view path) const;

  // The inflated bytes of `member`, checked against its size and CRC when
  // read to the end. Throws ArchiveError for an encrypted member or an
  // unsupported compression method.
  std::unique_ptr<ByteSource> open(const Member& member);

  const std::string& name() const { return name_; }
  std::optional<FileId> fileId() const { return id_; }

 private:
  explicit ZipArchive(std::string name);
  friend class ZipMemberSource;
  // The member at `index`, called `path`, with its sizes as told.
  Member memberOf(std::uint64_t index, std::string path, bool archive) const;
  // Opens the archive as starting `base` bytes into the file; libzip's
  // error code, ZIP_ER_OK when it is open.
  int openFrom(std::uint64_t base);

  std::string name_;
  std::optional<FileId> id_;
  std::shared_ptr<const File> file_;  // read by libzip through its callbacks
  std::uint64_t fileSize_ = 0;
  std::uint64_t base_ = 0;    // where the archive starts in the file
  std::uint64_t offset_ = 0;  // libzip's position, from base_
  int readError_ = 0;         // the system's error of the last failed read
  zip_error_t error_{};
  zip_t* archive_ = nullptr;

  static zip_int64_t Callback(void* self, void* data, zip_uint64_t length,
                              zip_source_cmd_t command);
};

}  // namespace varnolt
