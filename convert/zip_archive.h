// ZIP archives as inputs, read in place through libzip: the CSV members
// one at a time, each as a stream of inflated bytes. Nothing is unpacked
// to disk, and memory stays bounded whatever the archive's size.
#pragma once

#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "byte_source.h"
#include "file_io.h"

namespace varnolt {

// Whether `name` is a ZIP archive, known by its content (a local file
// header's signature at its start), not by its name. A file that cannot be
// read is none: opening it as a CSV then says why.
bool IsZipArchive(const std::string& name);

class ZipArchive : public std::enable_shared_from_this<ZipArchive> {
 public:
  struct Member {
    std::uint64_t index = 0;
    // "archive.zip/folder/member.csv" in the platform's file-name encoding,
    // for messages and the error list (whose entries take its last part).
    std::string displayName;
  };

  // Opens `name` and checks that its central directory agrees with the
  // local headers. Throws ArchiveError or IoError.
  static std::shared_ptr<ZipArchive> Open(const std::string& name);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Every member whose name ends in ".csv" (any case), in the archive's
  // order. Throws ArchiveError when there is none.
  std::vector<Member> csvMembers() const;

  // The inflated bytes of `member`, checked against its size and CRC when
  // read to the end. Throws ArchiveError for an encrypted member or an
  // unsupported compression method.
  std::unique_ptr<ByteSource> open(const Member& member);

  const std::string& name() const { return name_; }
  std::optional<FileId> fileId() const { return id_; }

 private:
  explicit ZipArchive(std::string name);
  friend class ZipMemberSource;

  std::string name_;
  std::optional<FileId> id_;
  File file_;  // read by libzip through its source callbacks
  std::uint64_t fileSize_ = 0;
  std::uint64_t offset_ = 0;
  int readError_ = 0;  // the system's error of the last failed read
  zip_error_t error_{};
  zip_t* archive_ = nullptr;

  static zip_int64_t Callback(void* self, void* data, zip_uint64_t length,
                              zip_source_cmd_t command);
};

}  // namespace varnolt
