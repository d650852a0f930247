// varnolt-match end to end: the lists users have (Shift_JIS or UTF-8,
// quoted line breaks, empty addresses), the files it refuses, and each
// output kind read back, against a reference the converter writes from
// the two levels as published.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "address_csv.h"
#include "address_text.h"
#include "cli_run.h"
#include "csv_to_shape.h"
#include "fixtures.h"
#include "formats/layer_writer.h"
#include "match_reference.h"
#include "test_support.h"

namespace varnolt::test {
namespace {

CommandResult Match(const std::string& args) {
  return RunCommand(ShellQuote(ProgramPath(VARNOLT_MATCH)) + " " + args);
}

class MatchFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTwoLevelReference(dir, reference); }

  TempDir dir;
  const std::string reference = dir.file("ref.gpkg");
};

TEST_F(MatchFilesTest, AShiftJisListKeepsItsColumnsAndGainsThePlaces) {
  const std::string input = dir.file("list.csv");
  WriteBytes(input,
             Sjis("番号,住所,メモ\r\n"
                  "1,東京都千代田区霞が関１－１－１,\"二行の\r\nメモ\"\r\n"
                  "2,\"那覇市安里1-7-3 ○○ビル2F\",\r\n"
                  "3,,空\r\n"
                  "4,東京都千代田区四番町9,\r\n"));
  const std::string output = dir.file("out.csv");
  const auto r =
      Match("--data " + Q(reference) + " " + Q(input) + " " + Q(output));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(output),
            Sjis("番号,住所,メモ,lat,lon,level,pref,city,town,block,code,cands,"
                 "address,rest,old_city\r\n"
                 "1,東京都千代田区霞が関１－１－１,\"二行の\r\nメモ\","
                 "35.675100,139.750100,4,東京都,千代田区,霞が関一丁目,1,"
                 "131010001001,,東京都千代田区霞が関一丁目1番,－１,\r\n"
                 "2,\"那覇市安里1-7-3 ○○ビル2F\",,26.217700,127.697700,4,"
                 "沖縄県,那覇市,安里一丁目,7,472010001001,,"
                 "沖縄県那覇市安里一丁目7番,-3 ○○ビル2F,\r\n"
                 "3,,空,,,0,,,,,,,,,\r\n"
                 "4,東京都千代田区四番町9,,35.689000,139.737000,3,東京都,"
                 "千代田区,四番町,,131010002000,,東京都千代田区四番町,9,\r\n"));
}

// The summary tells a row that stopped between equally good places from
// one that found nothing; -q says nothing but warnings and errors.
TEST_F(MatchFilesTest, TheSummaryTellsTheCausesApartAndQuietSaysNothing) {
  const std::string input = dir.file("list.csv");
  WriteBytes(input,
             "住所\n那覇市安里1-7\n東京都千代田区不明\n府中市宮町1\n不明\n");
  const std::string output = dir.file("out.csv");
  const auto r =
      Match("--data " + Q(reference) + " " + Q(input) + " " + Q(output));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            Console("住所 4 行 (列「住所」): 街区まで 1、大字・町丁目まで "
                    "0、市区町村まで 1、都道府県まで 0、候補が複数で"
                    "決まらない 1、一致なし 1。\n"));
  const auto quiet =
      Match("-q --data " + Q(reference) + " " + Q(input) + " " + Q(output));
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  // The row that stopped at the city has the city's point (the mean of its
  // towns'), and every row what was left of its address.
  const std::string csv = ReadBytes(output);
  EXPECT_TRUE(Has(csv,
                  "東京都千代田区不明,35.682000,139.743500,2,東京都,"
                  "千代田区,,,,,東京都千代田区,不明,\n"))
      << csv;
  EXPECT_TRUE(Has(csv, "府中市宮町1,,,0,,,,,,2,,府中市宮町1,\n")) << csv;
}

// A name in the system's file-name encoding: Shift_JIS on Windows.
std::string Native(std::string_view utf8) {
#ifdef _WIN32
  return Sjis(utf8);
#else
  return std::string(utf8);
#endif
}

TEST_F(MatchFilesTest, JapaneseNamesOfTheListTheReferenceAndTheOutput) {
  const std::string reference2 = dir.file(Native("参照レイヤー.gpkg"));
  WriteBytes(reference2, ReadBytes(reference));
  const std::string input = dir.file(Native("住所一覧.csv"));
  WriteBytes(input, Sjis("住所\r\n那覇市安里１－７－３\r\n"));
  const std::string output = dir.file(Native("結果.csv"));
  const auto r =
      Match("--data " + Q(reference2) + " " + Q(input) + " " + Q(output));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(output),
            Sjis("住所,lat,lon,level,pref,city,town,block,code,cands,address,"
                 "rest,old_city\r\n"
                 "那覇市安里１－７－３,26.217700,127.697700,4,沖縄県,那覇市,"
                 "安里一丁目,7,472010001001,,沖縄県那覇市安里一丁目7番,－３,"
                 "\r\n"));
}

TEST_F(MatchFilesTest, AUtf8ListWithABomStaysUtf8WithItsBom) {
  const std::string input = dir.file("list.csv");
  WriteBytes(input, "\xEF\xBB\xBF所在地\n東京都千代田区霞が関一丁目1番\n");
  const std::string output = dir.file("out.csv");
  const auto r =
      Match("--data " + Q(reference) + " " + Q(input) + " " + Q(output));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(output),
            "\xEF\xBB\xBF所在地,lat,lon,level,pref,city,town,block,code,cands,"
            "address,rest,old_city\n"
            "東京都千代田区霞が関一丁目1番,35.675100,139.750100,4,東京都,"
            "千代田区,霞が関一丁目,1,131010001001,,"
            "東京都千代田区霞が関一丁目1番,,\n");
}

// The Address Base Registry's layers as references: a house is a level
// finer than a block, by its number and its second number; a parcel's
// branch number likewise. Its towns' two rows (one for each value of the
// residence-indication flag) are one town. The files carry only the
// columns the converter needs; it passes over the others.
TEST(MatchRegistryTest, HousesAndParcelsAreFinerThanBlocks) {
  TempDir dir;
  WriteBytes(
      dir.file("mt_town_pref13.csv"),
      "lg_code,machiaza_id,pref,county,city,ward,oaza_cho,chome,koaza\r\n"
      "131016,0001001,東京都,,千代田区,,霞が関,一丁目,\r\n"
      "131016,0001001,東京都,,千代田区,,霞が関,一丁目,\r\n"
      "133051,0001000,東京都,西多摩郡,日の出町,,大字平井,,\r\n");
  WriteBytes(dir.file("mt_town_pos_pref13.csv"),
             "lg_code,machiaza_id,rsdt_addr_flg,rep_lon,rep_lat,rep_srid\r\n"
             "131016,0001001,0,139.750000,35.672000,EPSG:6668\r\n"
             "131016,0001001,1,139.750000,35.672000,EPSG:6668\r\n"
             "133051,0001000,0,139.260000,35.740000,EPSG:6668\r\n");
  WriteBytes(dir.file("mt_rsdtdsp_rsdt_pref13.csv"),
             "lg_code,machiaza_id,blk_id,rsdt_id,rsdt2_id,blk_num,rsdt_num,"
             "rsdt_num2\r\n"
             "131016,0001001,001,001,,1,1,\r\n"
             "131016,0001001,001,002,003,1,2,3\r\n");
  WriteBytes(dir.file("mt_rsdtdsp_rsdt_pos_pref13.csv"),
             "lg_code,machiaza_id,blk_id,rsdt_id,rsdt2_id,rsdt_addr_flg,"
             "rep_lon,rep_lat,rep_srid\r\n"
             "131016,0001001,001,001,,1,139.751100,35.672600,EPSG:6668\r\n"
             "131016,0001001,001,002,003,1,139.751200,35.672700,EPSG:6668\r\n");
  WriteBytes(dir.file("mt_parcel_city133051.csv"),
             "lg_code,machiaza_id,prc_id,prc_num1,prc_num2,prc_num3,"
             "rsdt_addr_flg\r\n"
             "133051,0001000,000123000000000,123,,,0\r\n"
             "133051,0001000,000123000004000,123,4,,0\r\n");
  WriteBytes(dir.file("mt_parcel_pos_city133051.csv"),
             "lg_code,machiaza_id,prc_id,rep_lon,rep_lat,rep_srid\r\n"
             "133051,0001000,000123000000000,139.261000,35.741000,6668\r\n"
             "133051,0001000,000123000004000,139.262000,35.742000,6668\r\n");
  for (const std::string out : {"abr.gpkg", "houses.shp"}) {
    SCOPED_TRACE(out);
    const bool shapefile = out == "houses.shp";
    std::string inputs = Q(dir.file("mt_town_pref13.csv")) + " " +
                         Q(dir.file("mt_rsdtdsp_rsdt_pref13.csv")) + " " +
                         Q(dir.file("mt_rsdtdsp_rsdt_pos_pref13.csv"));
    if (!shapefile) {
      inputs += " " + Q(dir.file("mt_town_pos_pref13.csv")) + " " +
                Q(dir.file("mt_parcel_city133051.csv")) + " " +
                Q(dir.file("mt_parcel_pos_city133051.csv"));
    }
    const std::string reference = dir.file(out);
    const auto made = Cli("-q " + inputs + " " + Q(reference));
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string input = dir.file("list.csv");
    WriteBytes(input,
               "住所\n東京都千代田区霞が関1丁目1番1号\n"
               "千代田区霞が関一丁目1-2-3\n"
               "千代田区霞が関1-1-9\n"
               "東京都西多摩郡日の出町大字平井123番地4\n"
               "日の出町平井123\n");
    const std::string output = dir.file("out.csv");
    const auto r =
        Match("--data " + Q(reference) + " " + Q(input) + " " + Q(output));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string csv = ReadBytes(output);
    // The town's code where its town is in the reference.
    const std::string code = shapefile ? "" : "1310160001001";
    const std::string town = "東京都,千代田区,霞が関一丁目";
    EXPECT_TRUE(
        Has(csv,
            "lat,lon,level,pref,city,town,block,code,cands,house,address,"
            "rest,old_city\n"))
        << csv;
    EXPECT_TRUE(Has(csv, "1番1号,35.672600,139.751100,5," + town + ",1," +
                             code + ",,1,東京都千代田区霞が関一丁目1番1号,,\n"))
        << csv;
    EXPECT_TRUE(Has(csv, "1-2-3,35.672700,139.751200,5," + town + ",1," + code +
                             ",,2-3,東京都千代田区霞が関一丁目1番2-3号,,\n"))
        << csv;
    if (!shapefile) {
      // 1丁目 1番 9号: a house that is not there leaves the block.
      EXPECT_TRUE(Has(
          csv, "1-1-9,35.672600,139.751100,4," + town +
                   ",1,1310160001001,,,東京都千代田区霞が関一丁目1番,-9,\n"))
          << csv;
      EXPECT_TRUE(Has(csv,
                      "123番地4,35.742000,139.262000,5,東京都,"
                      "西多摩郡日の出町,大字平井,123,1330510001000,,4,"
                      "東京都西多摩郡日の出町大字平井123番地4,,\n"))
          << csv;
      EXPECT_TRUE(Has(csv,
                      "平井123,35.741000,139.261000,4,東京都,"
                      "西多摩郡日の出町,大字平井,123,1330510001000,,,"
                      "東京都西多摩郡日の出町大字平井123番地,,\n"))
          << csv;
    }
  }
}

// The files as downloaded, given to the matcher as they are, place every
// address where the layers converted from them do, byte for byte: the
// block and town levels' archives, the registry's folder with its
// masters, a CSV file of the original layout.
TEST(MatchDownloadsTest, DownloadsGiveTheAnswersOfTheirLayers) {
  TempDir dir;
  const std::string examples =
      std::string(VARNOLT_TEST_DATA) + "/../../examples/";
  const std::string input = dir.file("list.csv");
  WriteBytes(input, Sjis("住所\r\n福島県福島市飯野町字東12\r\n福島市大町7-3\r\n"
                         "郡山市駅前二丁目\r\n伊達市梁川町3\r\n郡山市髙野18\r\n"
                         "東京都千代田区霞が関1-1-2\r\n千代田区霞が関二丁目\r\n"
                         "杉並区西荻北4-27\r\n八王子市上恩方町2104\r\n"
                         "大阪市北区梅田1\r\n"));
  const struct {
    std::string name;
    std::vector<std::string> downloads;
  } cases[] = {
      {"both levels' archives",
       {examples + "fukushima-sample.zip",
        examples + "fukushima-town-sample.zip"}},
      {"the registry's folder", {examples + "registry"}},
      {"a file of the original layout", {examples + "13_sample.csv"}},
      {"all of them",
       {examples + "fukushima-sample.zip",
        examples + "fukushima-town-sample.zip", examples + "registry",
        examples + "13_sample.csv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string downloads;
    std::string data;
    for (const auto& d : c.downloads) {
      downloads.append(" ").append(Q(d));
      data.append(" --data ").append(Q(d));
    }
    const std::string layer = dir.file("converted.gpkg");
    const auto made = Cli("-q" + downloads + " " + Q(layer));
    ASSERT_EQ(made.status, 0) << made.err;
    const auto fromLayer = Match("--data " + Q(layer) + " " + Q(input) + " " +
                                 Q(dir.file("layer.csv")));
    ASSERT_EQ(fromLayer.status, 0) << fromLayer.err;
    const auto fromDownloads =
        Match(data + " " + Q(input) + " " + Q(dir.file("downloads.csv")));
    ASSERT_EQ(fromDownloads.status, 0) << fromDownloads.err;
    EXPECT_EQ(ReadBytes(dir.file("downloads.csv")),
              ReadBytes(dir.file("layer.csv")));
    EXPECT_EQ(fromDownloads.out, fromLayer.out);
  }
}

// A town both the town level and the registry's towns hold is one town,
// the registry's (whose code its houses carry), in whichever order they
// come: never two equally good towns that stop the match at the city.
TEST(MatchDownloadsTest, ATownOfTwoReferencesIsTheRegistrysOne) {
  TempDir dir;
  const std::string examples =
      std::string(VARNOLT_TEST_DATA) + "/../../examples/";
  WriteBytes(
      dir.file("town.csv"),
      Sjis(CrLf(
          {R"("都道府県コード","都道府県名","市区町村コード","市区町村名","大字町丁目コード","大字町丁目名","緯度","経度","原典資料コード","大字・字・丁目区分コード")",
           R"("13","東京都","13101","千代田区","131010002001","霞が関一丁目","35.675000","139.750000","3","2")"})));
  const std::string input = dir.file("list.csv");
  WriteBytes(input, "住所\n千代田区霞が関一丁目\n千代田区霞が関1-1-2\n");
  for (const std::string order : {"town level first", "registry first"}) {
    SCOPED_TRACE(order);
    const std::string town = " --data " + Q(dir.file("town.csv"));
    const std::string registry = " --data " + Q(examples + "registry");
    const auto r = Match(
        (order == "town level first" ? town + registry : registry + town) +
        " " + Q(input) + " " + Q(dir.file("out.csv")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir.file("out.csv")),
              "住所,lat,lon,level,pref,city,town,block,code,cands,house,"
              "address,rest,old_city\n"
              "千代田区霞が関一丁目,35.673300,139.752800,3,東京都,千代田区,"
              "霞が関一丁目,,1310160002001,,,東京都千代田区霞が関一丁目,,\n"
              "千代田区霞が関1-1-2,35.673700,139.753800,5,東京都,千代田区,"
              "霞が関一丁目,1,1310160002001,,2,"
              "東京都千代田区霞が関一丁目1番2号,,\n");
  }
}

// A download is refused as a conversion refuses it, before any output.
TEST(MatchDownloadsTest, ADownloadIsRefusedAsAConversionRefusesIt) {
  TempDir dir;
  const std::string examples =
      std::string(VARNOLT_TEST_DATA) + "/../../examples/";
  const std::string input = dir.file("list.csv");
  WriteBytes(input, "住所\n千代田区霞が関1-1-2\n");
  // The registry's positions without their master of names.
  const auto noMaster =
      Match("--data " + Q(examples + "registry/mt_town_pos_pref13.csv") + " " +
            Q(input) + " " + Q(dir.file("out.csv")));
  EXPECT_EQ(noMaster.status, 1);
  EXPECT_TRUE(Has(noMaster.err, "mt_town_pref13")) << noMaster.err;
  // The list itself given as a reference: no location file.
  const auto list = Match("--data " + Q(input) + " " + Q(input) + " " +
                          Q(dir.file("out.csv")));
  EXPECT_EQ(list.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.csv")));
}

// From points to addresses: every row kept with the place nearest its
// point, as the forward match writes the names, its whole address and
// its distance; a point with nothing near names the nearest town; what
// is wrong with a point is told with its line, and the row kept.
TEST_F(MatchFilesTest, PointsAreNamedByTheNearestPlace) {
  const std::string input = dir.file("points.csv");
  WriteBytes(input, Sjis("地点,緯度,経度\r\n"
                         "本庁,35.675100,139.750100\r\n"
                         "近く,35.6752,139.7502\r\n"
                         "海,35.50,139.90\r\n"
                         "入れ替え,139.75,35.67\r\n"
                         "空,,\r\n"));
  const std::string output = dir.file("named.csv");
  const auto r = Match("--reverse --data " + Q(reference) + " " + Q(input) +
                       " " + Q(output));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, Console("位置 5 行 (列「緯度+経度」)"))) << r.out;
  EXPECT_TRUE(Has(
      r.err, Console("緯度と経度が入れ替わっているようです (最初は 5 行目)")))
      << r.err;
  EXPECT_TRUE(Has(r.err, Console("緯度か経度が空です (最初は 6 行目)")))
      << r.err;
  EXPECT_EQ(ReadBytes(output),
            Sjis("地点,緯度,経度,pref,city,town,block,house,code,level,address,"
                 "dist_m,near_town\r\n"
                 "本庁,35.675100,139.750100,東京都,千代田区,霞が関一丁目,1,,"
                 "131010001001,4,東京都千代田区霞が関一丁目1番,0.0,\r\n"
                 "近く,35.6752,139.7502,東京都,千代田区,霞が関一丁目,1,,"
                 "131010001001,4,東京都千代田区霞が関一丁目1番,14.3,\r\n"
                 "海,35.50,139.90,,,,,,,0,,,東京都千代田区霞が関一丁目\r\n"
                 "入れ替え,139.75,35.67,,,,,,,0,,,\r\n"
                 "空,,,,,,,,,0,,,\r\n"));
  // Columns named, a limit of its own, and a layer that keeps the input's
  // points.
  const std::string layer = dir.file("named.gpkg");
  const auto named = Match(
      "--reverse --lat 緯度 --lon 経度 --max-distance 5 "
      "--data " +
      Q(reference) + " " + Q(input) + " " + Q(layer));
  ASSERT_EQ(named.status, 0) << named.err;
  if (RunCommand("ogrinfo --version").status == 0) {  // GDAL reads it back
    const auto read = RunCommand("ogrinfo -ro -al -q " + Q(layer));
    EXPECT_TRUE(Has(read.out, "POINT (139.7502 35.6752)")) << read.out;
    EXPECT_TRUE(
        Has(read.out, "near_town (String) = 東京都千代田区霞が関一丁目"))
        << read.out;
  }
  // No column of a point: refused with the columns there are.
  const std::string list = dir.file("list.csv");
  WriteBytes(list, "住所\n千代田区\n");
  const auto none = Match("--reverse --data " + Q(reference) + " " + Q(list) +
                          " " + Q(dir.file("out.csv")));
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(Has(none.err, Console("緯度と経度の列が見つかりません")))
      << none.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.csv")));
  const auto alone = Match("--lat 緯度 --data " + Q(reference) + " " + Q(list) +
                           " " + Q(dir.file("out.csv")));
  EXPECT_EQ(alone.status, 2);
}

// Points in a plane rectangular zone (--input-crs): X north, Y east, as
// GDAL's gdaltransform puts 35.6751, 139.7501 in zone 9 (EPSG:2451).
TEST_F(MatchFilesTest,
       PointsOfAPlaneZoneAreNamedLikeTheirLatitudeAndLongitude) {
  const std::string input = dir.file("plane.csv");
  WriteBytes(input, "名前,X,Y\n本庁,-36042.81,-7534.53\n遠く,9000000,0\n");
  const std::string output = dir.file("named.csv");
  const auto r = Match(
      "--reverse --input-crs EPSG:2451 --lat X --lon Y "
      "--data " +
      Q(reference) + " " + Q(input) + " " + Q(output));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string csv = ReadBytes(output);
  EXPECT_TRUE(Has(csv,
                  "本庁,-36042.81,-7534.53,東京都,千代田区,霞が関一丁目,1,,"
                  "131010001001,4,東京都千代田区霞が関一丁目1番,0.0,\n"))
      << csv;
  EXPECT_TRUE(Has(csv, "遠く,9000000,0,,,,,,,0,,,\n")) << csv;
  // A system it does not read, or one without --reverse: the command line
  // is wrong.
  for (const std::string options :
       {"--reverse --input-crs 3857",
        "--reverse --input-crs EPSG:", "--input-crs 6668"}) {
    const auto wrong = Match(options + " --data " + Q(reference) + " " +
                             Q(input) + " " + Q(dir.file("o2.csv")));
    EXPECT_EQ(wrong.status, 2) << options;
    EXPECT_FALSE(std::filesystem::exists(dir.file("o2.csv"))) << options;
  }
}

// A GeoPackage's layer of points and a shapefile (its table in code page
// 932), as GDAL writes them in zone 9: their fields kept, their points
// named; a layer in a system it does not read is refused, saying what to
// do, and nothing is written.
TEST_F(MatchFilesTest, APointLayerIsNamedInItsOwnSystem) {
  REQUIRE_GDAL();
  const std::string csv = dir.file("p.csv");
  WriteBytes(csv, "名前,E,N\n本庁,-7534.53,-36042.81\n");
  struct Layer {
    const char* system;
    const char* file;
  };
  for (const Layer& l :
       {Layer{"EPSG:2451", "p9.gpkg"}, Layer{"EPSG:3857", "pm.gpkg"}}) {
    ASSERT_EQ(
        RunCommand("ogr2ogr -f GPKG " + Q(dir.file(l.file)) + " " + Q(csv) +
                   " -oo X_POSSIBLE_NAMES=E -oo Y_POSSIBLE_NAMES=N "
                   "-oo KEEP_GEOM_COLUMNS=NO -a_srs " +
                   l.system + " -nln 地点")
            .status,
        0)
        << l.system;
  }
  // The place each layer's point is named by, after the layer's fields.
  const std::string output = dir.file("named.csv");
  auto expectNamed = [&](const std::string& layer, const std::string& row) {
    SCOPED_TRACE(layer);
    const auto r = Match("--reverse --data " + Q(reference) + " " +
                         Q(dir.file(layer)) + " " + Q(output));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(ReadBytes(output),
                    row + "東京都,千代田区,霞が関一丁目,1,,131010001001,4,"
                          "東京都千代田区霞が関一丁目1番,0.0,\r\n"))
        << ReadBytes(output);
  };
  expectNamed("p9.gpkg", "1,本庁,");
  ASSERT_EQ(
      RunCommand("ogr2ogr -f \"ESRI Shapefile\" " + Q(dir.file("s9.shp")) +
                 " " + Q(dir.file("p9.gpkg")) + " -lco ENCODING=CP932")
          .status,
      0);
  expectNamed("s9.shp", "本庁,");
  const auto refused =
      Match("--reverse --data " + Q(reference) + " " + Q(dir.file("pm.gpkg")) +
            " " + Q(dir.file("o.csv")));
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Has(refused.err, Console("EPSG:3857"))) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("o.csv")));
}

TEST_F(MatchFilesTest, FilesItCannotReadAreRefusedAndChangeNothing) {
  const std::string output = dir.file("out.csv");
  WriteBytes(output, "earlier");
  struct Case {
    const char* what;
    std::string bytes;
    std::string options;
    std::string says;
  };
  const Case cases[] = {
      {"no address column", Sjis("名前,電話\r\nA,03\r\n"), "",
       "住所の列が見つかりません"},
      {"a column that is not there", Sjis("住所\r\nA\r\n"), "--address 場所 ",
       "列「場所」がありません"},
      {"an empty file", "", "", "は空です"},
      {"not a CSV file", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "",
       "CSV ファイルではありません"},
  };
  for (const auto& c : cases) {
    const std::string input = dir.file("bad.csv");
    WriteBytes(input, c.bytes);
    const auto r = Match(c.options + "--data " + Q(reference) + " " + Q(input) +
                         " " + Q(output));
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_TRUE(Has(r.err, Console(c.says))) << c.what << ": " << r.err;
    EXPECT_EQ(ReadBytes(output), "earlier") << c.what;
  }
  const std::string input = dir.file("good.csv");
  WriteBytes(input, "住所\n那覇市安里1-7\n");
  const auto noReference = Match("--data " + Q(dir.file("none.gpkg")) + " " +
                                 Q(input) + " " + Q(output));
  EXPECT_EQ(noReference.status, 1);
  EXPECT_TRUE(Has(noReference.err, Console("参照レイヤー"))) << noReference.err;
  EXPECT_EQ(ReadBytes(output), "earlier");
  EXPECT_EQ(Match(Q(input) + " " + Q(output)).status, 2);
}

TEST_F(MatchFilesTest, AStoppedRunLeavesAnEarlierOutputAsItWas) {
  const std::string input = dir.file("list.csv");
  std::string list = "住所\n";
  for (int i = 0; i < 20000; ++i) list += "那覇市安里1-7-3\n";
  WriteBytes(input, list);
  const std::string output = dir.file("out.csv");
  WriteBytes(output, "earlier");
#ifdef _WIN32
  const char* noInput = " <NUL";
#else
  const char* noInput = " </dev/null";
#endif
  const auto r = Match("--stop-on-stdin --data " + Q(reference) + " " +
                       Q(input) + " " + Q(output) + noInput);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(ReadBytes(output), "earlier");
}

TEST_F(MatchFilesTest, AnEarlierGeoPackagesJournalDoesNotStayBesideTheNew) {
  const std::string input = dir.file("list.csv");
  WriteBytes(input, "住所\n那覇市安里1-7\n");
  const std::string output = dir.file("out.gpkg");
  const std::string args =
      "--data " + Q(reference) + " " + Q(input) + " " + Q(output);
  ASSERT_EQ(Match(args).status, 0);
  // What a program that died while writing the earlier file left: SQLite
  // would apply it to whatever file then has the name.
  WriteBytes(output + "-journal", std::string(4096, 'j'));
  const auto r = Match(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Exists(output + "-journal"));
}

TEST_F(MatchFilesTest, AGeoPackageKeepsEveryRowAShapefileListsTheUnplaced) {
  REQUIRE_GDAL();
  const std::string input = dir.file("list.csv");
  WriteBytes(input, "id,住所\n1,那覇市安里1-7\n2,どこか\n");
  const auto gpkg = Match("--data " + Q(reference) + " " + Q(input) + " " +
                          Q(dir.file("out.gpkg")));
  ASSERT_EQ(gpkg.status, 0) << gpkg.err;
  const auto read = RunCommand("ogrinfo -al -q " + Q(dir.file("out.gpkg")));
  EXPECT_TRUE(Has(read.out, "POINT (127.6977 26.2177)")) << read.out;
  EXPECT_TRUE(Has(read.out, "OGRFeature(out):2")) << read.out;
  EXPECT_TRUE(Has(read.out, "住所 (String) = どこか")) << read.out;
  EXPECT_TRUE(Has(read.out, "town (String) = 安里一丁目")) << read.out;
  // Written through the converter's GeoPackage: its packed spatial index
  // holds the placed row alone, and GDAL's validator finds it sound.
  const auto found = RunCommand("ogrinfo -ro -q " + Q(dir.file("out.gpkg")) +
                                " out -spat 127 26 128 27");
  EXPECT_TRUE(Has(found.out, "OGRFeature(out):1")) << found.out;
  EXPECT_FALSE(Has(found.out, "OGRFeature(out):2")) << found.out;
  for (const char* validator :
       {"/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py",
        "/usr/share/doc/python3-gdal/examples/validate_gpkg.py"}) {
    if (!std::filesystem::exists(validator)) continue;
    const auto valid =
        RunCommand("python3 " + Q(validator) + " " + Q(dir.file("out.gpkg")));
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    break;
  }

  const auto shp = Match("--data " + Q(reference) + " " + Q(input) + " " +
                         Q(dir.file("out.shp")));
  ASSERT_EQ(shp.status, 0) << shp.err;
  const auto table = RunCommand("ogrinfo -al -q " + Q(dir.file("out.shp")));
  EXPECT_TRUE(Has(table.out, "POINT (127.6977 26.2177)")) << table.out;
  EXPECT_TRUE(Has(table.out, "住所 (String) = 那覇市安里1-7")) << table.out;
  EXPECT_FALSE(Has(table.out, "どこか")) << table.out;
  EXPECT_EQ(
      ReadBytes(dir.file("out.err")),
      Sjis("3行の住所は位置が決まらず、シェープファイルに書けません。\r\n"));
  // The list goes with the layer it is of: the same list again gives the
  // same entries, and a list placed whole leaves none.
  ASSERT_EQ(Match("--data " + Q(reference) + " " + Q(input) + " " +
                  Q(dir.file("out.shp")))
                .status,
            0);
  EXPECT_EQ(
      ReadBytes(dir.file("out.err")),
      Sjis("3行の住所は位置が決まらず、シェープファイルに書けません。\r\n"));
  WriteBytes(input, "id,住所\n1,那覇市安里1-7\n");
  ASSERT_EQ(Match("--data " + Q(reference) + " " + Q(input) + " " +
                  Q(dir.file("out.shp")))
                .status,
            0);
  EXPECT_FALSE(Exists(dir.file("out.err")));
}

// The one rule by which an output's name picks its format, read from the
// table the QGIS plugin's test reads too: the converter writes a
// GeoPackage where it says so and a shapefile otherwise; the matcher
// writes what it says, and refuses a name of no format.
TEST(OutputNamesTest, EveryProgramReadsANameAsTheTableSays) {
  std::ifstream table(std::string(VARNOLT_TEST_DATA) + "/output_names.tsv");
  ASSERT_TRUE(table) << "no table of output names";
  const std::map<std::string, NamedFormat> formats = {
      {"GeoPackage", NamedFormat::GeoPackage},
      {"Shapefile", NamedFormat::Shapefile},
      {"Csv", NamedFormat::Csv},
      {"Workbook", NamedFormat::Workbook},
      {"None", NamedFormat::None}};
  int names = 0;
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line.front() == '#') continue;
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string name = line.substr(0, tab);
    const NamedFormat format = formats.at(line.substr(tab + 1));
    EXPECT_EQ(FormatNamedBy(name), format) << name;
    EXPECT_EQ(OutputFormatOf(name), format == NamedFormat::GeoPackage
                                        ? OutputFormat::GeoPackage
                                        : OutputFormat::Shapefile)
        << name;
    ++names;
  }
  EXPECT_GT(names, 10);
}

// Rows narrower or wider than the header, and a column named like one the
// matcher adds: the added columns stay under their own names, at the
// header's width, in every format.
TEST_F(MatchFilesTest, RowsOfAnyWidthKeepTheAddedColumnsInPlace) {
  const std::string input = dir.file("list.csv");
  WriteBytes(input,
             "住所,lat,メモ\n"
             "那覇市安里1-7,26.0,a\n"
             "那覇市安里1-7\n"
             "那覇市安里1-7,26.0,b,余り,\"x,y\"\n");
  const std::string output = dir.file("out.csv");
  const auto r =
      Match("--data " + Q(reference) + " " + Q(input) + " " + Q(output));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string added =
      "26.217700,127.697700,4,沖縄県,那覇市,安里一丁目,7,472010001001,,"
      "沖縄県那覇市安里一丁目7番,,";
  EXPECT_EQ(ReadBytes(output),
            "住所,lat_1,メモ,lat,lon,level,pref,city,town,block,code,cands,"
            "address,rest,old_city\n"
            "那覇市安里1-7,26.0,a," +
                added +
                "\n"
                "那覇市安里1-7,,," +
                added +
                "\n"
                "那覇市安里1-7,26.0,b," +
                added + ",余り,\"x,y\"\n");
  EXPECT_TRUE(Has(r.err, Console("1 行は見出し行より欄が少ない"))) << r.err;
  EXPECT_TRUE(Has(r.err, Console("(最初は 4 行目)、余った欄は追加の列の後ろ")))
      << r.err;
  EXPECT_TRUE(Has(r.err, Console("lat (→ lat_1)"))) << r.err;

  REQUIRE_GDAL();
  for (const std::string out : {"out.gpkg", "out.shp"}) {
    const auto g = Match("--data " + Q(reference) + " " + Q(input) + " " +
                         Q(dir.file(out)));
    ASSERT_EQ(g.status, 0) << g.err;
    const auto read = RunCommand("ogrinfo -al -q " + Q(dir.file(out)));
    EXPECT_TRUE(Has(read.out, "lat_1 (String) = 26.0")) << read.out;
    EXPECT_TRUE(Has(read.out, "lat (String) = 26.217700")) << read.out;
    EXPECT_TRUE(Has(g.err, Console("この形式には書けません"))) << g.err;
  }
}

// Headers as Excel writes them: empty column names, a name twice, a column
// titled like an added one. A GeoPackage takes them all; a list too wide
// for one is refused, saying what to do.
TEST_F(MatchFilesTest, ExcelsHeadersGoIntoAGeoPackage) {
  REQUIRE_GDAL();
  const std::string input = dir.file("list.csv");
  WriteBytes(input, "住所,,,メモ,メモ,緯度\n那覇市安里1-7,,,a,b,26\n");
  const auto r = Match("--data " + Q(reference) + " " + Q(input) + " " +
                       Q(dir.file("out.gpkg")));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto read = RunCommand("ogrinfo -al -q " + Q(dir.file("out.gpkg")));
  EXPECT_TRUE(Has(read.out, "メモ (String) = a")) << read.out;
  EXPECT_TRUE(Has(read.out, "メモ_1 (String) = b")) << read.out;
  EXPECT_TRUE(Has(read.out, "緯度 (String) = 26")) << read.out;
  EXPECT_TRUE(Has(read.out, "town (String) = 安里一丁目")) << read.out;

  std::string wide = "住所";
  for (int i = 0; i < 2100; ++i) wide += ",c" + std::to_string(i);
  WriteBytes(input, wide + "\n那覇市安里1-7\n");
  const auto refused = Match("--data " + Q(reference) + " " + Q(input) + " " +
                             Q(dir.file("wide.gpkg")));
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Has(refused.err, Console("出力を .csv にするか"))) << refused.err;
  EXPECT_FALSE(Exists(dir.file("wide.gpkg")));
  EXPECT_EQ(Match("--data " + Q(reference) + " " + Q(input) + " " +
                  Q(dir.file("wide.csv")))
                .status,
            0);
}

// A quote that is never closed would fold the rest of the list into one
// field: refused, naming the line where it opened.
TEST_F(MatchFilesTest, AnUnclosedQuoteIsRefusedAtItsLine) {
  const std::string input = dir.file("list.csv");
  std::string list =
      "住所,メモ\n那覇市安里1-7,\"ok\"\n那覇市安里1-7,\"開いたまま\n";
  for (int i = 0; i < 100; ++i) list += "那覇市安里1-7,\n";
  WriteBytes(input, list);
  const auto r = Match("--data " + Q(reference) + " " + Q(input) + " " +
                       Q(dir.file("out.csv")));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, Console("3 行目で始まる \" が閉じていません")))
      << r.err;
  EXPECT_FALSE(Exists(dir.file("out.csv")));
}

// The list's encoding is the whole file's: one broken byte (a file cut
// inside a character) leaves UTF-8 UTF-8, a BOM before Shift_JIS leaves
// Shift_JIS Shift_JIS; each is told with the line of the byte that does
// not fit, and a header that cannot be read is told as such.
TEST_F(MatchFilesTest, TheEncodingIsTheWholeFilesAndABrokenByteIsTold) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string says;  // empty: no warning
  };
  const std::string rows = "那覇市安里1-7\n那覇市安里1-7\n那覇市安里1-7\n";
  const Case cases[] = {
      {"UTF-8 cut inside its last character", "住所\n" + rows + "\xE9\x82",
       "5 行目など 1 行に、UTF-8 として読めない"},
      {"a BOM before Shift_JIS", "\xEF\xBB\xBF" + Sjis("住所\n" + rows), ""},
      {"Shift_JIS with a broken byte", Sjis("住所\n" + rows) + "\xFF\n",
       "5 行目など 1 行に、Shift_JIS として読めない"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = dir.file("list.csv");
    WriteBytes(input, c.bytes);
    const auto r = Match("--data " + Q(reference) + " " + Q(input) + " " +
                         Q(dir.file("out.gpkg")));
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.says.empty()) {
      EXPECT_FALSE(Has(r.err, Console("読めない"))) << r.err;
    } else {
      EXPECT_TRUE(Has(r.err, Console(c.says))) << r.err;
    }
    EXPECT_TRUE(Has(r.out, Console("街区まで 3"))) << r.out;
  }
  const std::string input = dir.file("list.csv");
  WriteBytes(input,
             "\xEF\xBB\xBF"
             "\xFF\xFE,b\nx,y\n");
  const auto r = Match("--data " + Q(reference) + " " + Q(input) + " " +
                       Q(dir.file("out.csv")));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, Console("見出し行を UTF-8 として読めない"))) << r.err;
  EXPECT_FALSE(Has(r.err, Console("住所の列が見つかりません"))) << r.err;
}

#ifndef _WIN32
// A read of the reference that fails, from each read in turn on (a disk
// that has begun to fail): the run fails with the disk's words, or places
// every address as a clean run does; never fewer with exit 0.
TEST_F(MatchFilesTest, AFailedReadOfTheReferenceIsNeverASmallerMatch) {
  if (RunCommand("strace -V").status != 0) GTEST_SKIP() << "no strace";
  const std::string input = dir.file("list.csv");
  WriteBytes(input, "住所\n那覇市安里1-7\n東京都千代田区霞が関1-1\n");
  const std::string args = Q(ProgramPath(VARNOLT_MATCH)) + " --data " +
                           Q(reference) + " " + Q(input) + " " +
                           Q(dir.file("out.csv"));
  ASSERT_EQ(RunCommand(args).status, 0);
  const std::string clean = ReadBytes(dir.file("out.csv"));
  int failed = 0;
  for (int n = 1; n <= 60; ++n) {
    SCOPED_TRACE("read " + std::to_string(n) + " fails");
    std::filesystem::remove(dir.file("out.csv"));
    const auto r = RunCommand(
        "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -P " +
        Q(reference) +
        " -e trace=read,pread64 -e inject=pread64:error=EIO "
        "-e inject=read:error=EIO:when=" +
        std::to_string(n) + "+ " + args);
    if (r.status == 0) {
      EXPECT_EQ(ReadBytes(dir.file("out.csv")), clean);
      continue;
    }
    ++failed;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_FALSE(Has(r.err, Console("壊れて"))) << r.err;
  }
  EXPECT_GT(failed, 0);
}
#endif

#ifndef _WIN32
// A GeoPackage past the file size limit (ulimit -f, as FAT32 past 4 GB)
// is told by its cause, at whatever size the limit falls, and the limit's
// signal does not end the run first: the converter's and the matcher's.
TEST_F(MatchFilesTest, AGeoPackagePastTheFileSizeLimitIsToldAsSuch) {
  std::string list = "住所\n";
  for (int i = 0; i < 20000; ++i) list += "那覇市安里1-7-3\n";
  WriteBytes(dir.file("list.csv"), list);
  std::string blocks = std::string(kOriginalHeader) + "\r\n";
  for (int i = 0; i < 20000; ++i) {
    blocks +=
        "a,b,c," + std::to_string(i) + ",9,1.5,2.5,35.5,139.5,0,1,0,0\r\n";
  }
  WriteBytes(dir.file("blocks.csv"), blocks);
  const std::string match = Q(ProgramPath(VARNOLT_MATCH)) + " --data " +
                            Q(reference) + " " + Q(dir.file("list.csv"));
  const std::string convert =
      Q(ProgramPath(VARNOLT_CLI)) + " " + Q(dir.file("blocks.csv"));
  for (const std::string& program : {match, convert}) {
    for (const int limit : {64, 400, 1200}) {
      SCOPED_TRACE(program + " under ulimit -f " + std::to_string(limit));
      const auto r = RunCommand("ulimit -f " + std::to_string(limit) + " && " +
                                program + " " + Q(dir.file("big.gpkg")));
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_TRUE(Has(r.err, Console("扱える大きさ"))) << r.err;
      EXPECT_FALSE(Exists(dir.file("big.gpkg")));
    }
  }
}
#endif

// A reference whose layer is a view is refused: it is none the converter
// writes, and a view may run any query, one that never ends among them.
TEST_F(MatchFilesTest, AReferenceLayerThatIsAViewIsRefused) {
  const std::string viewed = dir.file("view.gpkg");
  WriteBytes(viewed, ReadBytes(reference));
  const auto made = RunCommand(
      "sqlite3 " + Q(viewed) +
      " \"CREATE VIEW v AS SELECT * FROM ref_gaiku; "
      "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) "
      "VALUES ('v', 'features', 'v', 4612); INSERT INTO gpkg_geometry_columns "
      "VALUES ('v', 'geom', 'POINT', 4612, 0, 0);\"");
  if (made.status != 0) GTEST_SKIP() << "no sqlite3 here";
  const std::string input = dir.file("list.csv");
  WriteBytes(input, "住所\n那覇市安里1-7\n");
  const auto r = Match("--data " + Q(viewed) + " " + Q(input) + " " +
                       Q(dir.file("out.csv")));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, Console("ビューのため"))) << r.err;
}

// A run into an output that a dead run left its record and lock beside
// settles them, also when it fails before it writes.
TEST_F(MatchFilesTest, AFailedRunSettlesWhatADeadRunLeft) {
  const std::string input = dir.file("list.csv");
  WriteBytes(input, Sjis("名前\r\nA\r\n"));
  WriteBytes(dir.file("out.~commit"), "varnolt commit 1\nsuffix 0123");
  WriteBytes(dir.file("out.~lock"), "");
  const auto r = Match("--data " + Q(reference) + " " + Q(input) + " " +
                       Q(dir.file("out.csv")));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Exists(dir.file("out.~commit")));
  EXPECT_FALSE(Exists(dir.file("out.~lock")));
}

// Real addresses with the town each lies in, 80 of the normaliser test set
// of Geolonia's normalize-japanese-addresses (test/addresses/
// addresses.csv), in 16 municipalities, and those municipalities' towns
// with their points from Geolonia 住所データ (api/ja, CC BY 4.0), written
// as the town level is published: the matcher must find the right town
// for each, and never name another.
TEST(MatchRealAddressesTest, EachFindsItsTownAndNoneAnother) {
#ifdef _WIN32
  GTEST_SKIP() << "the fixtures are read from the source tree on Linux";
#else
  TempDir dir;
  const std::string data = VARNOLT_TEST_DATA "/match/";
  const auto made = Cli(Q(data + "towns.csv") + " " + Q(dir.file("ref.gpkg")));
  ASSERT_EQ(made.status, 0) << made.err;
  // The same addresses as lists write them too (written-forms.csv): the
  // prefecture left out, a designated city's ward alone, the city under
  // its name before a merger (浦和市, 田無市, 保谷市); where the written
  // form cannot tell (緑区 and 南区 alone, whose names other cities' wards
  // share, with those cities' towns not loaded) the expected town is
  // empty and the match must stop short of any town.
  struct Fixture {
    const char* file;
    std::size_t rows;
    int leastRight;
  };
  for (const Fixture& fixture : {Fixture{"addresses.csv", 80, 78},
                                 Fixture{"written-forms.csv", 96, 80}}) {
    SCOPED_TRACE(fixture.file);
    const auto r = Match("-q --data " + Q(dir.file("ref.gpkg")) + " " +
                         Q(data + fixture.file) + " " + Q(dir.file("o.csv")));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto csv = match::ParseCsv(ReadBytes(dir.file("o.csv")));
    ASSERT_EQ(csv.records.size(), fixture.rows);
    const std::size_t columns = csv.header.fields.size();
    auto column = [&](std::string_view name) {
      for (std::size_t i = 0; i < columns; ++i) {
        if (csv.header.fields[i] == name) return i;
      }
      ADD_FAILURE() << "no column " << name;
      return std::size_t{0};
    };
    const std::size_t level = column("level");
    const std::size_t town = column("town");
    int right = 0;
    for (const auto& record : csv.records) {
      const auto& f = record.fields;
      ASSERT_EQ(f.size(), columns);
      const std::string& expected = f[3];
      const bool placed = f[level] == "3" || f[level] == "4";
      if (expected.empty()) {
        EXPECT_FALSE(placed) << f[0] << " named " << f[town];
      } else if (placed) {
        // The same town, however either writes it.
        EXPECT_EQ(match::ComparableText(f[town]),
                  match::ComparableText(expected))
            << f[0];
        if (match::ComparableText(f[town]) == match::ComparableText(expected)) {
          ++right;
        }
      }
    }
    EXPECT_GE(right, fixture.leastRight) << "of " << fixture.rows;
  }
#endif
}

}  // namespace
}  // namespace varnolt::test
