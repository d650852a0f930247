// ZIP archives for the tests, written with libzip.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <vector>

namespace varnolt::test {

struct Member {
  std::string name;  // raw bytes
  std::string bytes;
  bool deflate = true;
  bool utf8Name = false;  // general-purpose flag bit 11
};

// Writes an archive of `members`, in order.
inline void WriteArchive(const std::string& path,
                         const std::vector<Member>& members) {
  int err = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(archive, nullptr) << err;
  for (const auto& m : members) {
    zip_source_t* source =
        zip_source_buffer(archive, m.bytes.data(), m.bytes.size(), 0);
    const zip_int64_t index =
        zip_file_add(archive, m.name.c_str(), source,
                     m.utf8Name ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             m.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 6);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

}  // namespace varnolt::test
