#include "commit/commit_record.h"

#include <gtest/gtest.h>

#include <string>

namespace varnolt {
namespace {

CommitRecord Sample() {
  CommitRecord record;
  record.suffix = "0123456789abcdef";
  record.moves = {{".prj", 0, true, 1234567, 411},
                  {".cpg", 0, true, 1234568, 3},
                  {".dbf", 2, true, 1234570, 18446744073709551615u},
                  {".shx", 0, true, 1234571, 100},
                  {".shp", 0, true, 1234569, 128}};
  record.discards = {".gpkg"};
  return record;
}

TEST(CommitRecordTest, ReadsBackWhatItWrote) {
  const CommitRecord record = Sample();
  EXPECT_EQ(CommitRecord::Decode(record.encode()), record);
}

// A record an earlier version wrote names its files without their
// numbers and sizes.
TEST(CommitRecordTest, ReadsARecordWithoutFileNumbers) {
  CommitRecord record = Sample();
  for (auto& m : record.moves) m = {m.ext, m.restaged};
  const auto read = CommitRecord::Decode(record.encode());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, record);
  EXPECT_FALSE(read->moves.front().known);
}

TEST(CommitRecordTest, ATornRecordIsNone) {
  // A power cut can leave any prefix of the record on the disk.
  const std::string whole = Sample().encode();
  for (std::size_t n = 0; n < whole.size(); ++n) {
    EXPECT_FALSE(CommitRecord::Decode(whole.substr(0, n))) << n;
  }
  std::string changed = whole;
  changed[changed.find(".dbf 2") + 5] = '3';
  EXPECT_FALSE(CommitRecord::Decode(changed));
  EXPECT_FALSE(CommitRecord::Decode(whole + "more\n"));
}

TEST(CommitRecordTest, NamesNothingButTheLayersOwnFiles) {
  // Whatever a record holds, it cannot send a move or a removal elsewhere.
  const struct {
    const char* field;
    const char* value;
  } cases[] = {
      {"suffix", "0123"},
      {"suffix", "0123456789abcdeg"},
      {"suffix", "../../../../etc/"},
      {"ext", "/../x"},
      {"ext", ".SHP"},
      {"ext", "shp"},
      {"ext", ".toolongext"},
  };
  for (const auto& c : cases) {
    CommitRecord record = Sample();
    if (std::string(c.field) == "suffix") {
      record.suffix = c.value;
    } else {
      record.moves[0].ext = c.value;
    }
    EXPECT_FALSE(CommitRecord::Decode(record.encode())) << c.value;
  }
}

}  // namespace
}  // namespace varnolt
