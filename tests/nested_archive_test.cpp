// Archives inside archives, as the registry's national packages hold
// theirs: read in place to any depth, and a stop asked while one is
// inflated ends the run there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archives.h"
#include "csv_to_shape.h"
#include "errors.h"
#include "test_support.h"

namespace varnolt {
namespace {

using test::Member;
using test::ReadBytes;
using test::TempDir;
using test::WriteArchive;

// The town level's 10 columns; the second line's latitude is no number.
std::string TownCsv() {
  return test::Sjis(test::CrLf({
      R"("都道府県コード","都道府県名","市区町村コード","市区町村名","大字町丁目コード","大字町丁目名","緯度","経度","原典資料コード","大字・字・丁目区分コード")",
      R"("01","北海道","01101","札幌市中央区","011010001001","旭ケ丘一丁目","43.043711","141.319091","1","3")",
      R"("01","北海道","01101","札幌市中央区","011010002000","大通西","x","141.35","2","1")",
  }));
}

// `csv` inside a ZIP, inside a ZIP, inside the package: three levels.
std::string Package(const TempDir& dir) {
  WriteArchive(dir.file("inner.zip"), {{"01_2023.csv", TownCsv()}});
  WriteArchive(dir.file("middle.zip"),
               {{"01_2023.csv.zip", ReadBytes(dir.file("inner.zip"))}});
  WriteArchive(dir.file("package.zip"),
               {{"data/all.zip", ReadBytes(dir.file("middle.zip")), false},
                {"data/README.txt", "package"}});
  return dir.file("package.zip");
}

TEST(NestedArchiveTest, IsReadThreeLevelsDownAndAStopEndsTheInflating) {
  TempDir dir;
  const std::string package = Package(dir);
  const std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  // Read to its second line, whose number fails the run: the member was
  // found and read through both archives above it.
  RunOptions options;
  options.format = OutputFormat::GeoPackage;
  try {
    ConvertFiles({package}, out + "/t", false, options);
    FAIL() << "the line that is no number was not read";
  } catch (const NumberFormatError& e) {
    // Named by the archives it was found in.
    EXPECT_EQ(e.file(), package + "/data/all.zip/01_2023.csv.zip/01_2023.csv");
  }
  // A stop asked at once ends the run while the archives are inflated,
  // before that line is read; nothing is left beside the output.
  int asked = 0;
  options.stopRequested = [&asked] { return ++asked > 0; };
  EXPECT_THROW(ConvertFiles({package}, out + "/t", false, options),
               RunStoppedError);
  EXPECT_GT(asked, 0);
  EXPECT_TRUE(std::filesystem::is_empty(out));
}

// Past the depth read (eight levels, where the registry's packages have
// three), the archive is refused saying so and what to do, not as damaged.
TEST(NestedArchiveTest, TooDeepIsToldAsTooDeep) {
  TempDir dir;
  WriteArchive(dir.file("0.zip"), {{"01_2023.csv", TownCsv()}});
  for (int level = 1; level <= 10; ++level) {
    WriteArchive(
        dir.file(std::to_string(level) + ".zip"),
        {{"in.zip", ReadBytes(dir.file(std::to_string(level - 1) + ".zip"))}});
  }
  RunOptions options;
  options.format = OutputFormat::GeoPackage;
  try {
    ConvertFiles({dir.file("10.zip")}, dir.file("t"), false, options);
    FAIL() << "read ten levels down";
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.kind(), ArchiveError::Kind::TooDeep);
    EXPECT_NE(e.message().find("8 段までです"), std::string::npos)
        << e.message();
  }
}

}  // namespace
}  // namespace varnolt
