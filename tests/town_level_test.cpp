// The town level (大字・町丁目レベル) end to end through varnolt-cli, alone
// and beside the block level, as the service publishes both; GDAL reads
// the results back.
#include <gtest/gtest.h>

#include <string>

#include "archives.h"
#include "cli_run.h"
#include "database.h"
#include "fixtures.h"
#include "test_support.h"

namespace varnolt {
namespace {

using test::Cli;
using test::Console;
using test::CrLf;
using test::Exists;
using test::Has;
using test::Member;
using test::Q;
using test::ReadBytes;
using test::RunCommand;
using test::Sjis;
using test::TempDir;
using test::WriteArchive;
using test::WriteBytes;

const char* const kTownHeader =
    R"("都道府県コード","都道府県名","市区町村コード","市区町村名","大字町丁目コード","大字町丁目名","緯度","経度","原典資料コード","大字・字・丁目区分コード")";

// Two towns of Hokkaido (codes with a leading 0) and one line at 0.
std::string TownCsv() {
  return Sjis(CrLf({
      kTownHeader,
      R"("01","北海道","01101","札幌市中央区","011010001001","旭ケ丘一丁目","43.043711","141.319091","1","3")",
      R"("01","北海道","01101","札幌市中央区","011010002000","大通西","0","141.35","2","1")",
      R"("01","北海道","01202","函館市","012020001000","青柳町","41.757","140.719","1","2")",
  }));
}

std::string BlockCsv() {
  return Sjis(CrLf({
      R"("都道府県名","市区町村名","大字・丁目名","小字・通称名","街区符号・地番","座標系番号","Ｘ座標","Ｙ座標","緯度","経度","住居表示フラグ","代表フラグ","更新前履歴フラグ","更新後履歴フラグ")",
      R"("東京都","千代田区","丸の内一丁目","","1","9","-35500.1","-6000.2","35.6812","139.7671","1","1","0","0")",
  }));
}

// Archives laid out as the service's: a folder with the CSV and an XML.
void WriteServiceArchives(const TempDir& dir) {
  WriteArchive(dir.file("13000-22.0a.zip"),
               {{"13000-22.0a/", ""},
                {"13000-22.0a/13_2023.csv", BlockCsv()},
                {"13000-22.0a/13000-22.0a.xml", "<xml/>"}});
  WriteArchive(dir.file("01000-17.0b.zip"),
               {{"01000-17.0b/", ""},
                {"01000-17.0b/01_2023.csv", TownCsv()},
                {"01000-17.0b/01000-17.0b.xml", "<xml/>"}});
}

// A town-level file as Excel saves it, unquoted, with a column of the
// user's added: refused before anything is written, with the column named,
// instead of a layer of points at (原典資料コード, 経度).
TEST(TownLevelTest, AHeaderThatNearlyNamesTheLevelIsRefused) {
  TempDir dir;
  std::string csv = TownCsv();
  std::erase(csv, '"');
  csv.replace(csv.find("\r\n"), 2, Sjis(",メモ") + "\r\n");
  WriteBytes(dir.file("01_b.csv"), csv);
  WriteBytes(dir.file("out.dbf"), "earlier");
  for (const char* out : {"out.shp", "out.gpkg"}) {
    const auto r = Cli(Q(dir.file("01_b.csv")) + " " + Q(dir.file(out)));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Has(r.err, Console("01_b.csv:1: 見出し行の列名が大字・町丁目"
                                   "レベルのものとほぼ同じですが")))
        << r.err;
    EXPECT_TRUE(Has(r.err, Console("列「メモ」は大字・町丁目レベルには"
                                   "ありません")))
        << r.err;
  }
  EXPECT_FALSE(Exists(dir.file("out.shp")));
  EXPECT_FALSE(Exists(dir.file("out.gpkg")));
  EXPECT_EQ(ReadBytes(dir.file("out.dbf")), "earlier");

  // A column of the level twice is told as such, not as one it lacks.
  csv = TownCsv();
  std::erase(csv, '"');
  csv.replace(csv.find("\r\n"), 2, Sjis(",都道府県名") + "\r\n");
  WriteBytes(dir.file("01_b.csv"), csv);
  const auto r = Cli(Q(dir.file("01_b.csv")) + " " + Q(dir.file("out.gpkg")));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Has(r.err, Console("列「都道府県名」が二度あります"))) << r.err;
  EXPECT_FALSE(Has(r.err, Console("にはありません"))) << r.err;
}

TEST(TownLevelTest, EveryColumnBecomesAFieldInBothFormats) {
  REQUIRE_GDAL();
  TempDir dir;
  WriteBytes(dir.file("01_b.csv"), TownCsv());
  for (const char* out : {"towns.shp", "towns.gpkg"}) {
    const auto r = Cli(Q(dir.file("01_b.csv")) + " " + Q(dir.file(out)));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto info = RunCommand("ogrinfo -ro -al " + Q(dir.file(out)));
    const std::string& o = info.out;
    EXPECT_TRUE(Has(o, "Feature Count: 2")) << o;
    EXPECT_TRUE(Has(o, "ID[\"EPSG\",4612]")) << out << o;
    for (const char* field :
         {"no (Integer) = 1", "ken_cd (String) = 01", "ken (String) = 北海道",
          "city_cd (String) = 01101", "city (String) = 札幌市中央区",
          "ooaza_cd (String) = 011010001001", "ooaza (String) = 旭ケ丘一丁目",
          "ido (String) = 43.043711", "keido (String) = 141.319091",
          "genten (String) = 1", "kubun (String) = 3", "no (Integer) = 2",
          "ooaza (String) = 青柳町", "POINT (141.319091 43.043711)"}) {
      EXPECT_TRUE(Has(o, field)) << out << ": " << field << '\n' << o;
    }
    // The record number comes first, the columns in the file's order.
    EXPECT_LT(o.find("no (Integer)"), o.find("ken_cd (String)")) << o;
    EXPECT_LT(o.find("ken_cd (String)"), o.find("kubun (String)")) << o;
  }
  // The codes' widths are their lengths.
  const auto schema =
      RunCommand("ogrinfo -ro -so -al " + Q(dir.file("towns.shp")));
  for (const char* field :
       {"ken_cd: String (2.0)", "city_cd: String (5.0)",
        "ooaza_cd: String (12.0)", "ooaza: String (50.0)"}) {
    EXPECT_TRUE(Has(schema.out, field)) << field << '\n' << schema.out;
  }
  // The line at 0 is listed, in both runs, as a block-level line is.
  const std::string entry = "3" + Sjis("行で経緯度が０です。") + "\r\n";
  EXPECT_EQ(ReadBytes(dir.file("towns.err")), entry + entry);
}

TEST(TownLevelTest, BothLevelsFromArchivesGoIntoTwoTablesOfOneGeoPackage) {
  REQUIRE_GDAL();
  TempDir dir;
  WriteServiceArchives(dir);
  const auto r =
      Cli(Q(dir.file("13000-22.0a.zip")) + " " +
          Q(dir.file("01000-17.0b.zip")) + " " + Q(dir.file("japan.gpkg")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "テーブル 'japan_gaiku' (街区レベル) に 1 件"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "テーブル 'japan_ooaza' (大字・町丁目レベル) に 2 件"))
      << r.out;

  const auto valid = RunCommand(
      "python3 /usr/lib/python3/dist-packages/osgeo_utils/samples/"
      "validate_gpkg.py " +
      Q(dir.file("japan.gpkg")));
  EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  const auto blocks =
      RunCommand("ogrinfo -ro " + Q(dir.file("japan.gpkg")) + " japan_gaiku");
  EXPECT_TRUE(Has(blocks.out, "Feature Count: 1")) << blocks.out;
  EXPECT_TRUE(Has(blocks.out, "gaiku (String) = 1")) << blocks.out;
  EXPECT_TRUE(Has(blocks.out, "no (Integer) = 1")) << blocks.out;
  const auto towns =
      RunCommand("ogrinfo -ro " + Q(dir.file("japan.gpkg")) + " japan_ooaza");
  EXPECT_TRUE(Has(towns.out, "Feature Count: 2")) << towns.out;
  EXPECT_TRUE(Has(towns.out, "ken_cd (String) = 01")) << towns.out;
  // Each table numbers its own records and has its own extent and index.
  EXPECT_TRUE(Has(towns.out, "no (Integer) = 2")) << towns.out;
  EXPECT_TRUE(Has(towns.out,
                  "Extent: (140.719000, 41.757000) - (141.319091, 43.043711)"))
      << towns.out;
  const auto box = RunCommand("ogrinfo -ro -spat 140 41 141 42 " +
                              Q(dir.file("japan.gpkg")) + " japan_ooaza");
  EXPECT_TRUE(Has(box.out, "Feature Count: 1")) << box.out;
  EXPECT_TRUE(Has(box.out, "ooaza (String) = 青柳町")) << box.out;
  EXPECT_EQ(ReadBytes(dir.file("japan.err")),
            "01_2023.csv:3" + Sjis("行で経緯度が０です。") + "\r\n");

  // One level into a GeoPackage keeps the output's name for its table.
  ASSERT_EQ(
      Cli(Q(dir.file("01000-17.0b.zip")) + " " + Q(dir.file("h.gpkg"))).status,
      0);
  const auto one = RunCommand("ogrinfo -ro -so " + Q(dir.file("h.gpkg")));
  EXPECT_TRUE(Has(one.out, "1: h (Point)")) << one.out;
}

// Every field's Japanese name in the schema extension, and the contents
// saying what each table is and where it came from.
TEST(TownLevelTest, TheGeoPackageNamesEveryFieldInJapanese) {
  TempDir dir;
  WriteServiceArchives(dir);
  ASSERT_EQ(Cli(Q(dir.file("13000-22.0a.zip")) + " " +
                Q(dir.file("01000-17.0b.zip")) + " " + Q(dir.file("j.gpkg")))
                .status,
            0);
  test::Database db(dir.file("j.gpkg"));
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(db.run("SELECT COUNT(*) FROM gpkg_extensions WHERE "
                   "extension_name = 'gpkg_schema' AND scope = 'read-write'"),
            "2");
  // A row for every column but fid and geom, in both tables.
  for (const char* table : {"j_gaiku", "j_ooaza"}) {
    EXPECT_EQ(
        db.run("SELECT COUNT(*) FROM pragma_table_info('" + std::string(table) +
               "') WHERE name NOT IN ('fid', 'geom') AND name NOT IN "
               "(SELECT column_name FROM gpkg_data_columns WHERE "
               "table_name = '" +
               table + "')"),
        "0")
        << table;
  }
  EXPECT_EQ(db.run("SELECT COUNT(*) FROM gpkg_data_columns"), "26");
  EXPECT_EQ(db.run("SELECT name FROM gpkg_data_columns WHERE table_name = "
                   "'j_gaiku' AND column_name = 'ooaza'"),
            "大字・丁目名");
  EXPECT_EQ(db.run("SELECT description FROM gpkg_data_columns WHERE "
                   "table_name = 'j_gaiku' AND column_name = 'takuf'"),
            "1: 住居表示実施, 0: 未実施");
  EXPECT_EQ(db.run("SELECT title FROM gpkg_data_columns WHERE table_name = "
                   "'j_ooaza' AND column_name = 'ken_cd'"),
            "都道府県コード");
  EXPECT_EQ(db.run("SELECT identifier || ' / ' || description FROM "
                   "gpkg_contents WHERE table_name = 'j_ooaza'"),
            "大字・町丁目レベル位置参照情報（国土交通省） / 入力: "
            "01000-17.0b.zip (01_2023.csv)");
  EXPECT_EQ(db.run("SELECT description FROM gpkg_data_columns WHERE "
                   "table_name = 'j_ooaza' AND column_name = 'genten'"),
            "1: 自治体資料, 2: 街区レベル位置参照情報, 3: 1/25000 地形図, "
            "0: その他資料");
}

TEST(TownLevelTest, WhatCannotBeDoneIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  WriteServiceArchives(dir);
  WriteBytes(dir.file("01_b.csv"), TownCsv());
  struct Case {
    const char* what;
    std::string args;
    const char* says;
  } cases[] = {
      {"both levels into one shapefile",
       Q(dir.file("13000-22.0a.zip")) + " " + Q(dir.file("01000-17.0b.zip")) +
           " " + Q(dir.file("out.shp")),
       "13_2023.csv (街区レベル) と 01_2023.csv (大字・町丁目レベル) は一つの"
       "シェープファイルにまとめられません。GeoPackage (.gpkg) に出力するか"},
      {"plane coordinates of the town level",
       "--xy " + Q(dir.file("01_b.csv")) + " " + Q(dir.file("out.gpkg")),
       "01_b.csv は大字・町丁目レベルのファイルで、平面直角座標 (ＸＹ座標) "
       "を持ちません"},
      {"plane coordinates of an archive of both levels",
       "--xy " + Q(dir.file("13000-22.0a.zip")) + " " +
           Q(dir.file("01000-17.0b.zip")) + " " + Q(dir.file("out.gpkg")),
       "01_2023.csv は大字・町丁目レベル"},
  };
  for (const auto& c : cases) {
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(Has(r.err, Console(c.says))) << c.what << '\n' << r.err;
    for (const char* file : {"out.shp", "out.dbf", "out.gpkg", "out.err"}) {
      EXPECT_FALSE(Exists(dir.file(file))) << c.what << ' ' << file;
    }
  }
}

TEST(TownLevelTest, AFileOfAnotherKindIsToldWhichHeadersAreKnown) {
  TempDir dir;
  // Five columns, no known header: read as the original layout, its first
  // line fails on a number.
  WriteBytes(dir.file("other.csv"),
             CrLf({"id,name,lat,lon,note", "1,a,35.1,139.2,x"}));
  const auto r = Cli(Q(dir.file("other.csv")) + " " + Q(dir.file("out")));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      Has(r.err, Console("other.csv:2: '' は浮動小数点数ではありません。")))
      << r.err;
  EXPECT_TRUE(
      Has(r.err, Console("大字・町丁目レベルの列名 (「都道府県コード」")))
      << r.err;
  // A file of the original layout's 13 columns gets the message alone.
  WriteBytes(dir.file("old.csv"),
             CrLf({test::kOriginalHeader, "a,b,c,1,9,1,2,x,139.5,0,1,0,0"}));
  const auto old = Cli(Q(dir.file("old.csv")) + " " + Q(dir.file("out")));
  EXPECT_EQ(old.status, 1);
  EXPECT_TRUE(Has(old.err, Console("'x' は浮動小数点数ではありません")))
      << old.err;
  EXPECT_FALSE(Has(old.err, Console("見出し行"))) << old.err;
}

}  // namespace
}  // namespace varnolt
