// Several inputs into one layer, and the GeoPackage output, end to end
// through varnolt-cli; GDAL (ogrinfo and its GeoPackage validator) reads
// the results back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
using test::Q;
using test::ReadBytes;
using test::RunCommand;
using test::ShellQuote;
using test::Sjis;
using test::TempDir;
using test::WriteBytes;

const char* const k14Header =
    R"("都道府県名","市区町村名","大字・丁目名","小字・通称名","街区符号・地番","座標系番号","Ｘ座標","Ｙ座標","緯度","経度","住居表示フラグ","代表フラグ","更新前履歴フラグ","更新後履歴フラグ")";
const char* const k13Header =
    R"("都道府県名","市区町村名","大字・町丁目名","街区符号・地番","座標系番号","Ｘ座標","Ｙ座標","緯度","経度","住居表示フラグ","代表フラグ","更新前履歴フラグ","更新後履歴フラグ")";

// Three inputs of the three layouts, each with one rejected line.
void WriteThreeInputs(const TempDir& dir) {
  WriteBytes(
      dir.file("07_2013.csv"),
      Sjis(CrLf(
          {k13Header,
           R"("福島県","福島市","飯野町","12","9","190123.4","57012.3","37.712345","140.481234","0","1","0","0")",
           R"("福島県","福島市","飯野町","13","9","1","2","0","140.4","0","1","0","0")"})));
  WriteBytes(
      dir.file("13_2025.csv"),
      Sjis(CrLf(
          {k14Header,
           R"("東京都","杉並区","西荻北四丁目","字中通","27","9","-32255.1","-21901.3","35.709027","139.591289","1","1","0","0")",
           R"("東京都","杉並区","善福寺一丁目","","24,29","9","-31580.2","-22790.4","35.715127","139.581999","1","1","0","0")",
           R"("東京都","杉並区","西荻北四丁目","","28","9","1","2","0","139.59","1","1","0","0")"})));
  WriteBytes(dir.file("old.csv"),
             CrLf({test::kOriginalHeader,
                   Sjis("\"大阪府\",\"大阪市\",\"北区\",5,6,1,2,34.70,135.50,0,"
                        "1,0,0"),
                   "a,b,c,1,6,1,2,0,135.5,0,1,0,0"}));
}

std::string ThreeInputs(const TempDir& dir) {
  return Q(dir.file("07_2013.csv")) + " " + Q(dir.file("13_2025.csv")) + " " +
         Q(dir.file("old.csv"));
}

// What an input held that the user should know of, though the run
// succeeds: a file with no data lines, the same bytes under two names,
// rows cut short. Blank lines of a file whose header names its columns
// are no records: passed over and counted.
TEST(ManyInputsTest, WhatTheInputsHeldIsToldAndTheRunGoesOn) {
  TempDir dir;
  WriteThreeInputs(dir);
  const std::string row =
      R"("東京都","杉並区","西荻北四丁目","字中通","27","9","-32255.1","-21901.3","35.709027","139.591289","1","1","0","0")";
  const std::string cut = row.substr(0, row.find(R"(,"1","1","0","0")"));
  WriteBytes(dir.file("empty.csv"), "");
  WriteBytes(dir.file("crlf.csv"), "\r\n");
  WriteBytes(dir.file("ctrlz.csv"), "\x1a");
  WriteBytes(dir.file("header.csv"), Sjis(CrLf({k14Header})));
  WriteBytes(dir.file("blank.csv"), Sjis(CrLf({k14Header, row, "", row, ""})));
  WriteBytes(dir.file("cut.csv"), Sjis(CrLf({k14Header, row, cut, row, cut})));
  WriteBytes(dir.file("copy.csv"), ReadBytes(dir.file("13_2025.csv")));
  for (const char* zip : {"13000-22.0a.zip", "13000-22.0a (1).zip"}) {
    test::WriteArchive(dir.file(zip), {{"13000-22.0a/", ""},
                                       {"13000-22.0a/13_2023.csv",
                                        ReadBytes(dir.file("13_2025.csv"))}});
  }
  const struct {
    const char* what;
    std::vector<std::string> inputs;
    const char* said;  // in a warning, or in the summary
    int records;
  } cases[] = {
      {"a 0-byte file",
       {"empty.csv"},
       "'empty.csv' にはデータの行がありません",
       0},
      {"a lone CR LF",
       {"crlf.csv"},
       "'crlf.csv' にはデータの行がありません",
       0},
      {"a lone Ctrl-Z",
       {"ctrlz.csv"},
       "'ctrlz.csv' にはデータの行がありません",
       0},
      {"a header alone",
       {"header.csv"},
       "'header.csv' にはデータの行がありません",
       0},
      {"blank lines", {"blank.csv"}, "除外した行: 0。空行: 2", 2},
      {"short rows",
       {"cut.csv"},
       "cut.csv 3 行目など 2 行は見出し行より列が少ない",
       4},
      {"a copy under another name",
       {"13_2025.csv", "copy.csv"},
       "13_2025.csv' とまったく同じ内容",
       4},
      {"an archive downloaded twice",
       {"13000-22.0a.zip", "13000-22.0a (1).zip"},
       "13000-22.0a.zip' とまったく同じ内容",
       4},
  };
  for (const auto& c : cases) {
    for (const char* out : {"out.shp", "out.gpkg"}) {
      std::string args;
      for (const auto& name : c.inputs) args += Q(dir.file(name)) + " ";
      const auto r = Cli(args + Q(dir.file(out)));
      ASSERT_EQ(r.status, 0) << c.what << r.err;
      EXPECT_TRUE(Has(r.out + r.err, Console(c.said)))
          << c.what << r.out << r.err;
      EXPECT_TRUE(Has(r.out, Console(std::to_string(c.records) + " 件")))
          << c.what << r.out;
    }
  }
  // The original layout reads a blank line as a record, as it always has.
  WriteBytes(
      dir.file("old-blank.csv"),
      CrLf({test::kOriginalHeader, "a,b,c,1,6,1,2,34.7,135.5,0,1,0,0", ""}));
  const auto r = Cli(Q(dir.file("old-blank.csv")) + " " + Q(dir.file("o")));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, Console("'' は浮動小数点数ではありません"))) << r.err;
}

TEST(ManyInputsTest, OneLayerNumberedWithoutGapsAndOneErrorList) {
  REQUIRE_GDAL();
  TempDir dir;
  WriteThreeInputs(dir);
  for (const char* out : {"all.shp", "all.gpkg"}) {
    const auto r = Cli(ThreeInputs(dir) + " " + Q(dir.file(out)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto info = RunCommand("ogrinfo -ro -al " + Q(dir.file(out)));
    EXPECT_TRUE(Has(info.out, "Feature Count: 4")) << info.out;
    for (const char* no : {"no (Integer) = 1", "no (Integer) = 2",
                           "no (Integer) = 3", "no (Integer) = 4"}) {
      EXPECT_TRUE(Has(info.out, no)) << out << ' ' << no;
    }
    EXPECT_FALSE(Has(info.out, "no (Integer) = 5")) << info.out;
    // koaza from the 14-column input; the others leave it empty.
    EXPECT_TRUE(Has(info.out, "koaza (String) = 字中通")) << info.out;
    EXPECT_TRUE(Has(info.out, "gaiku (String) = 24,29")) << info.out;
    EXPECT_TRUE(Has(info.out, "city (String) = \"大阪市\"")) << info.out;
  }
  // Both runs appended to the one list, each entry naming its input.
  const std::string entries =
      "07_2013.csv:3" + Sjis("行で経緯度が０です。") + "\r\n" +
      "13_2025.csv:4" + Sjis("行で経緯度が０です。") + "\r\n" + "old.csv:3" +
      Sjis("行で経緯度が０です。") + "\r\n";
  EXPECT_EQ(ReadBytes(dir.file("all.err")), entries + entries);
}

#ifndef _WIN32
// More inputs than the limit of open files lets a process hold (a
// package of a thousand municipalities' files): each is opened when it is
// read, and the run takes what the hard limit allows besides.
TEST(ManyInputsTest, MoreInputsThanTheLimitOfOpenFiles) {
  TempDir dir;
  std::string args;
  for (int i = 0; i < 80; ++i) {
    const std::string name = dir.file(std::to_string(i) + ".csv");
    WriteBytes(name, std::string(test::kOriginalHeader) +
                         "\r\na,b,c,1,9,1.5,2.5,35.5,139.5,0,1,0,0\r\n");
    args += Q(name) + " ";
  }
  for (const char* limit : {"ulimit -Sn 40", "ulimit -n 40"}) {
    SCOPED_TRACE(limit);
    const auto r = RunCommand(std::string(limit) + " && " +
                              ShellQuote(test::ProgramPath(VARNOLT_CLI)) +
                              " -q " + args + Q(dir.file("all.gpkg")));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.out, Console("80 件"))) << r.out;
  }
}
#endif

TEST(ManyInputsTest, GdalReadsTheGeoPackageAndItsIndexAndValidatesIt) {
  REQUIRE_GDAL();
  TempDir dir;
  WriteThreeInputs(dir);
  ASSERT_EQ(
      Cli(Q(dir.file("13_2025.csv")) + " " + Q(dir.file("tokyo.GPKG"))).status,
      0);
  ASSERT_EQ(
      Cli(ThreeInputs(dir) + " --format gpkg " + Q(dir.file("all"))).status, 0);
  // The file is the output's sibling with .gpkg, as .shp is for a shapefile.
  for (const char* file : {"tokyo.gpkg", "all.gpkg"}) {
    const auto valid = RunCommand(
        "python3 /usr/lib/python3/dist-packages/osgeo_utils/samples/"
        "validate_gpkg.py " +
        Q(dir.file(file)));
    EXPECT_EQ(valid.status, 0) << file << valid.out << valid.err;
  }
  const auto info = RunCommand("ogrinfo -ro -al " + Q(dir.file("all.gpkg")));
  EXPECT_TRUE(Has(info.out, "Layer name: all")) << info.out;
  EXPECT_TRUE(Has(info.out, "ID[\"EPSG\",4612]")) << info.out;
  EXPECT_TRUE(Has(info.out,
                  "Extent: (135.500000, 34.700000) - "
                  "(140.481234, 37.712345)"))
      << info.out;
  EXPECT_TRUE(Has(info.out, "no: Integer")) << info.out;
  EXPECT_TRUE(Has(info.out, "ken (String) = 東京都")) << info.out;
  EXPECT_TRUE(Has(info.out, "ooaza (String) = 西荻北四丁目")) << info.out;
  EXPECT_TRUE(Has(info.out, "x (String) = -32255.1")) << info.out;
  EXPECT_TRUE(Has(info.out, "POINT (139.591289 35.709027)")) << info.out;
  // The spatial index finds exactly the points in a box.
  const auto box = RunCommand("ogrinfo -ro -al -spat 139.5 35.6 139.6 35.8 " +
                              Q(dir.file("all.gpkg")));
  EXPECT_TRUE(Has(box.out, "Feature Count: 2")) << box.out;
  EXPECT_TRUE(Has(box.out, "no (Integer) = 2")) << box.out;
  EXPECT_TRUE(Has(box.out, "no (Integer) = 3")) << box.out;
  const auto sql = RunCommand(
      "ogrinfo -ro -q -sql \"SELECT COUNT(*) AS n FROM rtree_all_geom\" " +
      Q(dir.file("all.gpkg")));
  EXPECT_TRUE(Has(sql.out, "n (Integer) = 4")) << sql.out;

  // XY mode: the zone of the inputs, as in the .prj.
  ASSERT_EQ(
      Cli("--xy " + Q(dir.file("13_2025.csv")) + " " + Q(dir.file("xy.gpkg")))
          .status,
      0);
  const auto xy = RunCommand("ogrinfo -ro -al " + Q(dir.file("xy.gpkg")));
  EXPECT_TRUE(Has(xy.out, "ID[\"EPSG\",2451]")) << xy.out;
  EXPECT_TRUE(Has(xy.out, "POINT (-21901.3 -32255.1)")) << xy.out;
}

TEST(ManyInputsTest, AFailureInTheLastInputKeepsTheEarlierLayer) {
  TempDir dir;
  WriteThreeInputs(dir);
  for (const char* out : {"all.shp", "all.gpkg"}) {
    ASSERT_EQ(Cli(Q(dir.file("07_2013.csv")) + " " + Q(dir.file(out))).status,
              0);
  }
  const std::string shp = ReadBytes(dir.file("all.shp"));
  const std::string gpkg = ReadBytes(dir.file("all.gpkg"));
  WriteBytes(dir.file("bad.csv"),
             CrLf({test::kOriginalHeader, "a,b,c,1,9,1,2,35.5,abc,0,1,0,0"}));
  for (const char* out : {"all.shp", "all.gpkg"}) {
    const auto r = Cli(ThreeInputs(dir) + " " + Q(dir.file("bad.csv")) + " " +
                       Q(dir.file(out)));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Console("varnolt-cli: " + dir.file("bad.csv") +
                             ":2: 'abc' は浮動小数点数ではありません\n"));
  }
  EXPECT_TRUE(ReadBytes(dir.file("all.shp")) == shp);
  EXPECT_TRUE(ReadBytes(dir.file("all.gpkg")) == gpkg);
}

// At least one release of the published files holds a byte that is no
// character of code page 932 (a lead byte just before a closing quote). A
// GeoPackage holds only valid UTF-8: each such byte becomes U+FFFD, the
// rest of the text stays, and the run goes on, with a warning. A shapefile
// keeps the bytes.
TEST(ManyInputsTest, TextThatDoesNotDecodeIsReplacedInAGeoPackageOnly) {
  TempDir dir;
  WriteThreeInputs(dir);
  // 0x82 0x22 is no character: the 0x82 alone is replaced, the quote stays.
  const std::string bad = Sjis("\"東京都\",\"杉並区\",\"西荻") +
                          "\x82\",1,9,1,2,35.5,139.5,0,1,0,0";
  WriteBytes(dir.file("broken.csv"),
             CrLf({test::kOriginalHeader, bad, bad,
                   "a,b,c,1,9,1,2,35.5,139.5,0,1,0,0"}));
  const std::string inputs =
      Q(dir.file("13_2025.csv")) + " " + Q(dir.file("broken.csv"));
  const auto r = Cli(inputs + " " + Q(dir.file("both.gpkg")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.err, Console("broken.csv 2 行目のフィールド ooaza の "
                                 "'\"西荻\\x82\"' など 2 件の文字列")))
      << r.err;
  // The original layout keeps its quotes; the published one has none.
  test::Database db(dir.file("both.gpkg"));
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(db.run("SELECT count(*) FROM \"both\" WHERE ooaza = "
                   "'\"西荻\xEF\xBF\xBD\"'"),
            "2");
  EXPECT_EQ(db.run("SELECT count(*) FROM \"both\" WHERE ooaza = "
                   "'西荻北四丁目'"),
            "1");
  // The shapefile keeps the bytes, and says nothing.
  const auto shp = Cli(Q(dir.file("broken.csv")) + " " + Q(dir.file("b.shp")));
  ASSERT_EQ(shp.status, 0) << shp.err;
  EXPECT_EQ(shp.err, "");
  EXPECT_TRUE(Has(ReadBytes(dir.file("b.dbf")), Sjis("\"西荻") + "\x82\""));
}

TEST(ManyInputsTest, RefusesWhatTheOutputCannotHold) {
  TempDir dir;
  WriteThreeInputs(dir);
  // A shapefile has one code page: Shift_JIS and UTF-8 inputs do not mix.
  WriteBytes(
      dir.file("utf8.csv"),
      "\xEF\xBB\xBF" +
          CrLf(
              {k13Header,
               R"("京都府","京都市","中京区","1","6","1","2","35.0","135.7","0","1","0","0")"}));
  const auto mixed = Cli(Q(dir.file("07_2013.csv")) + " " +
                         Q(dir.file("utf8.csv")) + " " + Q(dir.file("mixed")));
  EXPECT_EQ(mixed.status, 1);
  EXPECT_TRUE(Has(mixed.err, Console("07_2013.csv と utf8.csv は文字コードが"
                                     "異なるため")))
      << mixed.err;
  EXPECT_FALSE(Exists(dir.file("mixed.shp")));
  // A GeoPackage holds both.
  EXPECT_EQ(Cli(Q(dir.file("07_2013.csv")) + " " + Q(dir.file("utf8.csv")) +
                " " + Q(dir.file("mixed.gpkg")))
                .status,
            0);
}

#ifndef _WIN32
// On a terminal a long run shows one updating line, gone at the end; in a
// pipe nothing but the usual line appears. `script` gives the terminal.
TEST(ProgressTest, ALineOnATerminalAndNothingInAPipe) {
  if (RunCommand("script --version").status != 0) {
    GTEST_SKIP() << "no script(1) to make a terminal";
  }
  TempDir dir;
  std::string input = CrLf({test::kOriginalHeader});
  const std::string line = "a,b,c,1,9,1.5,2.5,35.5,139.5,0,1,0,0\r\n";
  // Long enough to last over a second, the progress line's wait, on a
  // fast machine too.
  for (int i = 0; i < 4'000'000; ++i) input += line;
  WriteBytes(dir.file("in.csv"), input);
  const std::string run = ShellQuote(test::ProgramPath(VARNOLT_CLI)) + " " +
                          Q(dir.file("in.csv")) + " " + Q(dir.file("out.gpkg"));
  const auto terminal = RunCommand("script -qec " + Q(run) + " /dev/null");
  ASSERT_EQ(terminal.status, 0) << terminal.out;
  EXPECT_TRUE(Has(terminal.out, "in.csv ")) << terminal.out;
  EXPECT_TRUE(Has(terminal.out, "% ")) << terminal.out;
  // The last thing before the summary clears the line.
  EXPECT_TRUE(Has(terminal.out, "\r4000000 件のレコードを書き込みました"))
      << terminal.out;

  const auto quiet = RunCommand("script -qec " + Q(run + " -q") + " /dev/null");
  EXPECT_FALSE(Has(quiet.out, "%")) << quiet.out;
  const auto pipe = Cli(Q(dir.file("in.csv")) + " " + Q(dir.file("out.gpkg")));
  EXPECT_EQ(pipe.err, "");
  EXPECT_EQ(pipe.out, "4000000 件のレコードを書き込みました。除外した行: 0\n");
}
#endif

}  // namespace
}  // namespace varnolt
