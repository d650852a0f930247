// Data sets whose names are in master files, described here only: the run
// must read them from their description alone, join them, and keep what a
// missing key leaves as each description says.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "csv_to_shape.h"
#include "database.h"
#include "errors.h"
#include "run/run_plan.h"
#include "schema/data_set.h"
#include "test_support.h"

namespace varnolt {
namespace {

using test::Database;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

constexpr Level kTestLevel{"試験レベル", "test", "試験のポイント"};

// A master: codes and the names they stand for. ASCII names in a UTF-8
// file, as the Address Base Registry writes them.
constexpr std::array<FieldSpec, 3> kMasterFields{{
    {"code", 6, "code", {}, {}, FieldType::Code},
    {"pref", 20, "pref_name"},
    {"city", 20, "city_name"},
}};
constexpr DataSet kMaster{
    .name = "試験マスター",
    .download = "mt_test_all.csv.zip",
    .role = Role::Master,
    .encoding = EncodingRule::Utf8,
    .fields = kMasterFields,
};

// The points: a code, a point and the system it is in; the names come from
// the master.
constexpr std::string_view kLonOld[] = {"経度"};
constexpr std::array<FieldSpec, 4> kPointFields{{
    {"code", 6, "code", {}, {}, FieldType::Code},
    {"lon", 12, "rep_lon", kLonOld, {}, FieldType::Decimal},
    {"lat", 12, "rep_lat", {}, {}, FieldType::Decimal},
    {"srid", 10, "rep_srid", {}, {}, FieldType::Code},
}};
constexpr std::array<FieldSpec, 2> kJoinedFields{{
    {"pref", 20, "都道府県名"},
    {"city", 20, "市区町村名"},
}};
constexpr std::size_t kKey[] = {0};
constexpr std::size_t kMasterKey[] = {0};
constexpr JoinedField kTakes[] = {{1, 4}, {2, 5}};
// "行でコードがマスターにありません。" in Shift_JIS.
constexpr std::string_view kMissingEntry =
    "\x8d\x73\x82\xc5\x83\x52\x81\x5b\x83\x68\x82\xaa\x83\x7d\x83\x58\x83\x5e"
    "\x81\x5b\x82\xc9\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// "行で座標が空です。"
constexpr std::string_view kEmptyEntry =
    "\x8d\x73\x82\xc5\x8d\xc0\x95\x57\x82\xaa\x8b\xf3\x82\xc5\x82\xb7\x81\x42";

// The points with a join whose missing keys go as `missing` says, and a
// registry of them and their master.
struct TestSets {
  explicit TestSets(MissingKey missing)
      : join{&kMaster, kKey, kMasterKey, kTakes, missing, kMissingEntry},
        points{
            .name = "試験ポイント",
            .level = &kTestLevel,
            .encoding = EncodingRule::Utf8,
            .fields = kPointFields,
            .joined = kJoinedFields,
            .geographic = {.x = 1, .y = 2},
            .system = {.rule = SystemRule::Column, .column = 3},
            .reject = {.nearZero = false, .empty = true, .entry = kEmptyEntry},
            .joins = {&join, 1},
        },
        named{&points, &kMaster},
        registry{named, nullptr} {}
  TestSets(const TestSets&) = delete;
  TestSets& operator=(const TestSets&) = delete;

  RunSettings settings() const { return RunSettings{&registry, {}}; }

  Join join;
  DataSet points;
  std::array<const DataSet*, 2> named;
  DataSetRegistry registry;
};

constexpr std::string_view kPointsHeader = "code,rep_lon,rep_lat,rep_srid";

// A master of `rows` codes from 100000, each naming its own city: more
// bytes than a reader holds at once.
std::string Master(int rows) {
  std::string text =
      "\xEF\xBB\xBF"
      "code,pref_name,city_name\r\n";
  for (int i = 0; i < rows; ++i) {
    const std::string code = std::to_string(100000 + i);
    text += code + ",東京都,市" + code + "\r\n";
  }
  return text;
}

RunOptions GeoPackage() {
  RunOptions options;
  options.format = OutputFormat::GeoPackage;
  return options;
}

TEST(JoinTest, RowsTakeTheirNamesFromAMasterLargerThanOneRead) {
  TempDir dir;
  const int rows = 20000;  // about 600 KB
  WriteBytes(dir.file("mt_test.csv"), Master(rows));
  ASSERT_GT(ReadBytes(dir.file("mt_test.csv")).size(), 256U << 10);
  // The points come first and the master after them: the run reads the
  // master before any point whatever the order given.
  WriteBytes(
      dir.file("pos.csv"),
      test::CrLf({kPointsHeader, "100000,139.5,35.5,EPSG:6668",
                  "119999,139.6,35.6,EPSG:6668", "110000,139.7,35.7,EPSG:6668",
                  "110000,139.8,35.8,EPSG:6668"}));
  const TestSets sets(MissingKey::KeepListed);
  const RunSummary summary =
      ConvertFiles({dir.file("pos.csv"), dir.file("mt_test.csv")},
                   dir.file("out"), false, GeoPackage(), sets.settings());
  EXPECT_EQ(summary.records, 4);
  EXPECT_EQ(summary.unjoined, 0);
  EXPECT_EQ(summary.rejected, 0);
  EXPECT_TRUE(summary.warnings.empty());
  // The system every row names, not the run's datum.
  EXPECT_EQ(summary.prjEpsg, 6668);

  Database db(dir.file("out.gpkg"));
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(db.run("SELECT group_concat(no || ':' || code || ':' || pref || "
                   "':' || city, ' ') FROM (SELECT * FROM out ORDER BY fid)"),
            "1:100000:東京都:市100000 2:119999:東京都:市119999 "
            "3:110000:東京都:市110000 4:110000:東京都:市110000");
  EXPECT_EQ(db.run("SELECT srs_id FROM gpkg_geometry_columns"), "6668");
  // The joined fields are described as the columns are.
  EXPECT_EQ(db.run("SELECT title FROM gpkg_data_columns WHERE column_name = "
                   "'city'"),
            "市区町村名");
}

TEST(JoinTest, AMissingKeyGoesAsTheDescriptionSays) {
  struct Case {
    MissingKey missing;
    std::int64_t written;
    std::int64_t unjoined;
    std::int64_t rejected;
    bool listed;
  } const cases[] = {
      {MissingKey::KeepEmpty, 3, 1, 0, false},
      {MissingKey::KeepListed, 3, 1, 0, true},
      {MissingKey::Refuse, 2, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.missing));
    TempDir dir;
    WriteBytes(dir.file("mt.csv"), Master(10));
    WriteBytes(
        dir.file("pos.csv"),
        test::CrLf({kPointsHeader, "100001,139.5,35.5,6668",
                    "999999,139.6,35.6,6668", "100002,139.7,35.7,6668"}));
    const TestSets sets(c.missing);
    const RunSummary summary =
        ConvertFiles({dir.file("mt.csv"), dir.file("pos.csv")}, dir.file("out"),
                     false, GeoPackage(), sets.settings());
    EXPECT_EQ(summary.records, c.written);
    EXPECT_EQ(summary.unjoined, c.unjoined);
    EXPECT_EQ(summary.rejected, c.rejected);
    ASSERT_EQ(summary.warnings.size(), 1U);
    EXPECT_NE(summary.warnings[0].find("pos.csv 3 行目"), std::string::npos)
        << summary.warnings[0];
    EXPECT_NE(summary.warnings[0].find("試験マスター"), std::string::npos);
    if (c.listed) {
      EXPECT_EQ(ReadBytes(dir.file("out.err")),
                "3" + std::string(kMissingEntry) + "\r\n");
      EXPECT_EQ(summary.errorListName, dir.file("out.err"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.file("out.err")));
    }
    if (c.written == 3) {
      Database db(dir.file("out.gpkg"));
      EXPECT_EQ(db.run("SELECT '[' || pref || '][' || city || ']' FROM out "
                       "WHERE code = '999999'"),
                "[][]");
    }
  }
}

TEST(JoinTest, AnEmptyPointIsDroppedAsTheDescriptionSays) {
  TempDir dir;
  WriteBytes(dir.file("mt.csv"), Master(3));
  WriteBytes(dir.file("pos.csv"), test::CrLf({kPointsHeader, "100001,,,",
                                              "100002,139.7,35.7,6668"}));
  const TestSets sets(MissingKey::KeepListed);
  const RunSummary summary =
      ConvertFiles({dir.file("mt.csv"), dir.file("pos.csv")}, dir.file("out"),
                   false, GeoPackage(), sets.settings());
  EXPECT_EQ(summary.records, 1);
  EXPECT_EQ(summary.rejected, 1);
  // The dropped line names no system: the layer still has the one the
  // others name.
  EXPECT_EQ(summary.prjEpsg, 6668);
  EXPECT_EQ(ReadBytes(dir.file("out.err")),
            "2" + std::string(kEmptyEntry) + "\r\n");
}

TEST(JoinTest, WithoutItsMasterNothingIsWritten) {
  TempDir dir;
  WriteBytes(dir.file("pos.csv"),
             test::CrLf({kPointsHeader, "100001,139.5,35.5,6668"}));
  const TestSets sets(MissingKey::KeepListed);
  for (const OutputFormat format :
       {OutputFormat::Shapefile, OutputFormat::GeoPackage}) {
    RunOptions options;
    options.format = format;
    try {
      ConvertFiles({dir.file("pos.csv")}, dir.file("out"), false, options,
                   sets.settings());
      ADD_FAILURE() << "no failure";
    } catch (const MasterMissingError& e) {
      EXPECT_EQ(e.file(), dir.file("pos.csv"));
      EXPECT_NE(e.message().find("mt_test_all.csv.zip"), std::string::npos)
          << e.message();
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"pos.csv"});
  }
}

TEST(JoinTest, AUtf8FileWithAnAsciiHeaderIsDeclaredUtf8) {
  TempDir dir;
  // No BOM and no byte beyond ASCII in the header: only the description
  // tells the encoding.
  std::string master = Master(2).substr(3);
  WriteBytes(dir.file("mt.csv"), master);
  WriteBytes(dir.file("pos.csv"),
             test::CrLf({kPointsHeader, "100001,139.5,35.5,EPSG:6668"}));
  const TestSets sets(MissingKey::KeepListed);
  const RunSummary summary =
      ConvertFiles({dir.file("mt.csv"), dir.file("pos.csv")}, dir.file("out"),
                   false, RunOptions{}, sets.settings());
  EXPECT_EQ(summary.records, 1);
  EXPECT_EQ(ReadBytes(dir.file("out.cpg")), "UTF-8");
  EXPECT_EQ(summary.prjEpsg, 6668);
  // The joined name, in UTF-8 in the table.
  EXPECT_NE(ReadBytes(dir.file("out.dbf")).find("市100001"), std::string::npos);
}

TEST(JoinTest, RowsThatNameTwoSystemsLeaveTheLayerUndeclared) {
  for (const OutputFormat format :
       {OutputFormat::Shapefile, OutputFormat::GeoPackage}) {
    TempDir dir;
    WriteBytes(dir.file("mt.csv"), Master(3));
    WriteBytes(dir.file("pos.csv"),
               test::CrLf({kPointsHeader, "100001,139.5,35.5,EPSG:6668",
                           "100002,139.7,35.7,EPSG:4612"}));
    const TestSets sets(MissingKey::KeepListed);
    RunOptions options;
    options.format = format;
    const RunSummary summary =
        ConvertFiles({dir.file("mt.csv"), dir.file("pos.csv")}, dir.file("out"),
                     false, options, sets.settings());
    EXPECT_EQ(summary.prjEpsg, 0);
    ASSERT_EQ(summary.warnings.size(), 1U);
    EXPECT_NE(summary.warnings[0].find("EPSG:6668 と EPSG:4612"),
              std::string::npos)
        << summary.warnings[0];
    EXPECT_NE(summary.warnings[0].find("pos.csv 3 行目"), std::string::npos)
        << summary.warnings[0];
  }
}

TEST(JoinTest, AHeaderOfNoDescribedDataSetIsRefusedWithoutAFallback) {
  TempDir dir;
  WriteBytes(dir.file("other.csv"), test::CrLf({"a,b,c", "1,2,3"}));
  const TestSets sets(MissingKey::KeepListed);
  try {
    ConvertFiles({dir.file("other.csv")}, dir.file("out"), false, GeoPackage(),
                 sets.settings());
    ADD_FAILURE() << "no failure";
  } catch (const UnknownHeaderError& e) {
    EXPECT_EQ(e.line(), 1);
    EXPECT_NE(e.message().find("試験マスター"), std::string::npos)
        << e.message();
  }
}

}  // namespace
}  // namespace varnolt
