#include "formats/shapefile/point_layer.h"

#include <gtest/gtest.h>
#include <shapefil.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "commit/staged_output.h"
#include "errors.h"
#include "fixtures.h"
#include "formats/error_list.h"
#include "formats/geopackage/geopackage_layer.h"
#include "formats/geopackage/geopackage_schema.h"
#include "test_support.h"

namespace varnolt {
namespace {

using test::ReadBytes;
using test::Sjis;
using test::TempDir;

// The texts of a row in the table's field order, owned, with a BlockRow
// of views into them.
struct Texts {
  std::array<std::string, kMaxFields> fields;
  BlockRow row() const {
    BlockRow r;
    for (std::size_t i = 0; i < fields.size(); ++i) r.columns[i] = fields[i];
    return r;
  }
};

struct Point {
  double x;
  double y;
  Texts texts;
};

// A block-level row from columns 1 to 13 of the original layout and koaza.
Texts Row(std::initializer_list<std::string> columns, std::string koaza = {}) {
  const auto positions = data_sets::kBlocksOriginal.positions;
  const std::vector<std::string> given(columns);
  Texts texts;
  for (std::size_t field = 0; field < positions.size(); ++field) {
    if (positions[field] < given.size()) {
      texts.fields[field] = given[positions[field]];
    }
  }
  texts.fields[positions.size()] = std::move(koaza);
  return texts;
}

std::span<const FieldSpec> BlockFields(bool withKoaza) {
  return withKoaza ? data_sets::kBlocksPublished14.fields
                   : data_sets::kBlocksOriginal.fields;
}

// Town-level points, with codes that start with 0 and every width full.
std::vector<Point> TownPoints() {
  Texts first;
  first.fields = {"01",
                  Sjis("北海道"),
                  "01101",
                  Sjis("札幌市中央区"),
                  "011010001001",
                  Sjis("旭ケ丘一丁目"),
                  "43.0",
                  "141.3",
                  "1",
                  "3"};
  Texts full;
  full.fields = {"47",
                 std::string(40, 'k'),
                 "47382",
                 std::string(50, 'c'),
                 "473820001001",
                 std::string(50, 'o'),
                 std::string(11, 'i'),
                 std::string(11, 'e'),
                 "99",
                 "0"};
  return {{141.3, 43.0, first}, {123.0, 24.0, full}};
}

std::vector<Point> SamplePoints() {
  return {
      {140.481234, 37.712345,
       Row({Sjis("福島県"), Sjis("福島市"), Sjis("飯野町字東"), "12", "9",
            "190123.4", "57012.3", "37.712345", "140.481234", "0", "1", "0",
            "0"},
           Sjis("字"))},
      {-21901.3, -32255.1,
       Row({Sjis("東京都"), Sjis("杉並区"), Sjis("西荻北四丁目"), "\"27\"", "9",
            "-32255.1", "-21901.3", "35.709027", "139.591289", "1", "1", "0",
            "0"})},
      {0.0, -0.0, Row({})},
      {1e300, 5e-324,
       Row({std::string(40, 'k'), std::string(50, 'c'), std::string(50, 'o'),
            std::string(30, 'g'), "19", std::string(11, 'x'),
            std::string(11, 'y'), std::string(11, 'i'), std::string(11, 'e'),
            "ab", "cd", "ef", "gh"},
           std::string(50, 'z'))},
  };
}

// The layer as the plain library calls write it, with the library's own
// file functions: the bytes our writer must reproduce.
void WriteReference(const std::string& base, const std::vector<Point>& points,
                    const char* codePage, std::span<const FieldSpec> fields) {
  SHPHandle shp = SHPCreate((base + ".shp").c_str(), SHPT_POINT);
  DBFHandle dbf = DBFCreateEx((base + ".dbf").c_str(), codePage);
  ASSERT_TRUE(shp && dbf);
  DBFAddField(dbf, "no", FTInteger, 6, 0);
  for (const auto& f : fields) {
    DBFAddField(dbf, std::string(f.name).c_str(), FTString, f.width, 0);
  }
  int i = 0;
  for (const auto& p : points) {
    double x = p.x, y = p.y, z = 0, m = 0;
    SHPObject* o =
        SHPCreateObject(SHPT_POINT, -1, 0, nullptr, nullptr, 1, &x, &y, &z, &m);
    SHPWriteObject(shp, -1, o);
    SHPDestroyObject(o);
    DBFWriteIntegerAttribute(dbf, i, 0, i + 1);
    for (std::size_t f = 0; f < fields.size(); ++f) {
      DBFWriteStringAttribute(dbf, i, static_cast<int>(f) + 1,
                              p.texts.fields[f].c_str());
    }
    ++i;
  }
  SHPClose(shp);
  DBFClose(dbf);
}

void WriteOurs(const std::string& base, const std::vector<Point>& points,
               TextEncoding encoding, std::span<const FieldSpec> fields) {
  const OutputGuard guard(base, base, nullptr);
  StagedOutput output(base, std::vector<FileId>{}, guard);
  PointLayer layer(output, LayerOptions{encoding, fields, {}});
  int i = 0;
  for (const auto& p : points) layer.writePoint(p.x, p.y, i++, p.texts.row());
  layer.close();
  output.commit();
}

TEST(PointLayerTest, WritesTheSameBytesAsThePlainLibraryCalls) {
  struct Case {
    const char* what;
    std::size_t points;
    TextEncoding encoding;
    const char* codePage;
    std::span<const FieldSpec> fields;
  } cases[] = {
      {"empty layer", 0, TextEncoding::ShiftJis, "LDID/19", BlockFields(false)},
      {"Shift_JIS", 4, TextEncoding::ShiftJis, "LDID/19", BlockFields(false)},
      {"UTF-8 with koaza", 4, TextEncoding::Utf8, "LDID/0", BlockFields(true)},
      {"town level", 2, TextEncoding::ShiftJis, "LDID/19",
       data_sets::kTowns.fields},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto points = c.fields.size() == data_sets::kTowns.fields.size()
                      ? TownPoints()
                      : SamplePoints();
    points.resize(c.points);
    WriteReference(dir.file("ref"), points, c.codePage, c.fields);
    WriteOurs(dir.file("ours"), points, c.encoding, c.fields);
    for (const char* ext : {".shp", ".shx", ".dbf"}) {
      const auto ours = ReadBytes(dir.file(std::string("ours") + ext));
      EXPECT_EQ(ours, ReadBytes(dir.file(std::string("ref") + ext)))
          << c.what << ' ' << ext;
      if (std::string(ext) == ".dbf") {
        EXPECT_EQ(static_cast<unsigned char>(ours.at(29)),
                  c.encoding == TextEncoding::ShiftJis ? 0x13 : 0x00);
      }
    }
  }
}

TEST(PointLayerTest, ManyRecordsStillMatchTheLibrary) {
  // More records than fit in one write-back window of any of the files.
  std::vector<Point> points;
  for (int i = 0; i < 5000; ++i) {
    points.push_back(
        {130.0 + i * 1e-5, 33.0 + i * 1e-5,
         Row({Sjis("福岡県"), Sjis("福岡市"), Sjis("天神"), std::to_string(i),
              "2", "1.5", "2.5", "33.0", "130.0", "0", "1", "0", "0"})});
  }
  TempDir dir;
  WriteReference(dir.file("ref"), points, "LDID/19", BlockFields(false));
  WriteOurs(dir.file("ours"), points, TextEncoding::ShiftJis,
            BlockFields(false));
  for (const char* ext : {".shp", ".shx", ".dbf"}) {
    EXPECT_EQ(ReadBytes(dir.file(std::string("ours") + ext)),
              ReadBytes(dir.file(std::string("ref") + ext)))
        << ext;
  }
}

// A layer of `records` points of one one-byte field, written with an
// estimate of `expected` records (0 for none).
void WriteOneFieldLayer(const std::string& base, int records,
                        std::int64_t expected) {
  static constexpr FieldSpec kOneField[] = {{"c", 1, "c"}};
  const OutputGuard guard(base, base, nullptr);
  StagedOutput output(base, std::vector<FileId>{}, guard);
  LayerOptions options{TextEncoding::ShiftJis, kOneField, {}, expected};
  PointLayer layer(output, options);
  BlockRow row;
  row.columns[0] = "x";
  for (int i = 0; i < records; ++i) layer.writePoint(139.0, 35.0, i, row);
  layer.close();
  output.commit();
}

// The record count expected before the first record sizes `no` from the
// start; right or wrong, the table's bytes are those of a layer written
// without it, just under and just over a million records.
TEST(PointLayerTest, TheExpectedCountNeverChangesTheBytes) {
  TempDir dir;
  for (const int records : {3, 999'999, 1'000'000}) {
    WriteOneFieldLayer(dir.file("plain"), records, 0);
    const std::string dbf = ReadBytes(dir.file("plain.dbf"));
    for (const std::int64_t expected :
         {std::int64_t{1}, std::int64_t{records}, std::int64_t{records} + 1,
          std::int64_t{50'000'000}}) {
      SCOPED_TRACE(std::to_string(records) + " records, " +
                   std::to_string(expected) + " expected");
      WriteOneFieldLayer(dir.file("hinted"), records, expected);
      EXPECT_TRUE(ReadBytes(dir.file("hinted.dbf")) == dbf);
      EXPECT_EQ(ReadBytes(dir.file("hinted.shx")),
                ReadBytes(dir.file("plain.shx")));
    }
  }
}

// The same at the next width of `no`, 7 digits and 8: a table of
// 9,999,999 records and one of 10,000,000 (a national layer), under every
// estimate. Half a GB a layer, so in an optimised build on Linux alone,
// without a sanitizer (the width's rule is the same on every platform).
TEST(PointLayerTest, TenMillionRecordsKeepTheirBytesWhateverWasExpected) {
#if !defined(NDEBUG) || defined(_WIN32) || defined(__SANITIZE_THREAD__) || \
    defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a layer of ten million records: optimised Linux builds";
#endif
  TempDir dir;
  for (const int records : {9'999'999, 10'000'000}) {
    WriteOneFieldLayer(dir.file("plain"), records, 0);
    const std::string dbf = ReadBytes(dir.file("plain.dbf"));
    // The record's width: its flag, `no` and the one field.
    EXPECT_EQ(dbf.size(), 32 + 2 * 32 + 1 +
                              static_cast<std::size_t>(records) *
                                  (records < 10'000'000 ? 9 : 10) +
                              1);
    for (const std::int64_t expected :
         {std::int64_t{1}, std::int64_t{records}, std::int64_t{50'000'000}}) {
      SCOPED_TRACE(std::to_string(records) + " records, " +
                   std::to_string(expected) + " expected");
      WriteOneFieldLayer(dir.file("hinted"), records, expected);
      EXPECT_TRUE(ReadBytes(dir.file("hinted.dbf")) == dbf);
      EXPECT_TRUE(ReadBytes(dir.file("hinted.shx")) ==
                  ReadBytes(dir.file("plain.shx")));
    }
  }
}

TEST(PointLayerTest, CutsLongTextsAtAWholeCharacter) {
  TempDir dir;
  // 45 bytes for the 30-byte block code: "a" then 22 double-byte characters.
  const std::string gaiku = Sjis(
      "a" + std::string() + "表表表表表表表表表表表表表表表表表表表表表表");
  ASSERT_EQ(gaiku.size(), 45u);
  {
    const OutputGuard guard(dir.file("out"), dir.file("out"), nullptr);
    StagedOutput output(dir.file("out"), std::vector<FileId>{}, guard);
    PointLayer layer(output, LayerOptions{});
    layer.writePoint(1, 2, 0, Row({"", "", "", gaiku}).row());
    layer.close();
    output.commit();
  }
  DBFHandle dbf = DBFOpen(dir.file("out.dbf").c_str(), "rb");
  ASSERT_NE(dbf, nullptr);
  const std::string stored = DBFReadStringAttribute(dbf, 0, 1);
  DBFClose(dbf);
  // 29 bytes of whole characters; the 30th would be half a character.
  EXPECT_EQ(stored, gaiku.substr(0, 29));
}

#ifndef _WIN32
// The staged error list's name follows from the first temporary's, which
// anyone who may write in the folder can see: a link planted there fails
// the run in words that say so, and what it points to is not written.
TEST(PointLayerTest, AnErrorListPlantedAtItsStagedNameIsNeverWrittenThrough) {
  TempDir dir;
  const std::string victim = dir.file("victim.txt");
  test::WriteBytes(victim, "not the run's");
  const OutputGuard guard(dir.file("out"), dir.file("out"), nullptr);
  StagedOutput output(dir.file("out"), std::vector<FileId>{}, guard);
  const std::string shp = output.stage(".shp");
  std::filesystem::create_symlink(victim,
                                  shp.substr(0, shp.size() - 4) + ".err");
  ErrorList list(output);
  try {
    list.add(2, "x");
    list.close();
    ADD_FAILURE() << "written through the link";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), IoError::kNameTakenCode) << e.message();
    EXPECT_NE(e.message().find("ファイルかリンクを先に置いていた"),
              std::string::npos)
        << e.message();
  }
  EXPECT_EQ(ReadBytes(victim), "not the run's");
}
#endif

TEST(PointLayerTest, StopsBeforeAFilePassesItsLimit) {
  TempDir dir;
  struct Case {
    LayerLimits limits;
    const char* file;
    int pointsWritten;
  } cases[] = {
      {{100 + 28 * 3, 1'000'000}, "out.shp", 3},
      {{1'000'000, 32 + 32 * 14 + 1 + 231 * 2 + 1}, "out.dbf", 2},
  };
  for (const auto& c : cases) {
    const OutputGuard guard(dir.file("out"), dir.file("out"), nullptr);
    StagedOutput output(dir.file("out"), std::vector<FileId>{}, guard);
    PointLayer layer(output, LayerOptions{TextEncoding::ShiftJis,
                                          BlockFields(false), c.limits});
    int written = 0;
    try {
      for (; written < 10; ++written)
        layer.writePoint(1, 2, written, BlockRow{});
      ADD_FAILURE() << "no limit reached";
    } catch (const LayerLimitError& e) {
      EXPECT_EQ(e.file(), dir.file(c.file));
      EXPECT_NE(std::string(e.what()).find("分割"), std::string::npos);
    }
    EXPECT_EQ(written, c.pointsWritten);
  }
}

TEST(PointLayerTest, FailsWhenTheFolderDoesNotExist) {
  TempDir dir;
  try {
    const OutputGuard guard(dir.file("missing/out"), dir.file("missing/out"),
                            nullptr);
    StagedOutput output(dir.file("missing/out"), std::vector<FileId>{}, guard);
    PointLayer layer(output, LayerOptions{});
    ADD_FAILURE() << "created";
  } catch (const IoError& e) {
    EXPECT_EQ(e.code(), test::kNoFolderCode);
    EXPECT_EQ(e.file(), dir.file("missing/out.shp"));
  }
}

TEST(NumberFieldWidthTest, WidensOnlyFromAMillion) {
  EXPECT_EQ(NumberFieldWidth(0), 6);
  EXPECT_EQ(NumberFieldWidth(999'999), 6);
  EXPECT_EQ(NumberFieldWidth(1'000'000), 7);
  EXPECT_EQ(NumberFieldWidth(12'345'678), 8);
  EXPECT_EQ(NumberFieldWidth(2'147'483'647), 10);
}

// A writer that fails while it is being made closes its connection (the
// sanitizer build's leak check sees one left open) and leaves no file:
// on Windows a file SQLite still holds could not be removed.
TEST(GeoPackageLayerTest, AFailedStartLeavesNothingOpenAndNoFile) {
  TempDir dir;
  {
    const OutputGuard guard(dir.file("out"), dir.file("out"), nullptr);
    StagedOutput output(dir.file("out"), {}, guard);
    try {
      // A name the GeoPackage's own tables take; run names never reach it.
      GeoPackageLayer layer(output, 4612);
      layer.addTable("gpkg_contents", data_sets::kBlocksOriginal.fields, "x",
                     "");
      ADD_FAILURE() << "no failure";
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(
                    "GeoPackage の書き込みに失敗しました (SQLite: ", 0),
                0u)
          << e.what();
      EXPECT_EQ(e.file(), dir.file("out.gpkg"));
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(GeoPackageLayerTest, TableNamesSqliteOrTheStandardKeep) {
  const struct {
    const char* base;
    const char* table;
  } cases[] = {{"tokyo", "tokyo"},
               {"sqlite_master", "layer_sqlite_master"},
               {"SQLite_x", "layer_SQLite_x"},
               {"gpkg_contents", "layer_gpkg_contents"},
               {"GPKG_x", "layer_GPKG_x"},
               {"rtree_a", "layer_rtree_a"},
               {"gpkg", "gpkg"},
               {"東京", "東京"}};
  for (const auto& c : cases) {
    EXPECT_EQ(GeoPackageTableName(c.base), c.table) << c.base;
  }
}

}  // namespace
}  // namespace varnolt
