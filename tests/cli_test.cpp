// End to end through the real varnolt-cli, on fixtures in temporary folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "failure_cases.h"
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
using test::Sjis;
using test::TempDir;
using test::WriteBytes;

constexpr const char* kHeader = test::kOriginalHeader;

// GDAL's ogrinfo, which the read-back tests need. A Windows build's layers
// are compared byte for byte with the Linux build's instead.
bool HaveOgrInfo() {
#ifdef _WIN32
  return RunCommand("ogrinfo --version").status == 0;
#else
  return true;
#endif
}

#define REQUIRE_OGRINFO()                                     \
  if (!HaveOgrInfo()) {                                       \
    GTEST_SKIP() << "no ogrinfo here (GDAL reads the layers " \
                    "back in the Linux build's tests)";       \
  }

std::string OriginalInput() {
  return CrLf(
      {kHeader,
       Sjis(
           R"("福島県","福島市","飯野町字東","12",9,190123.4,57012.3,37.712345,140.481234,0,1,0,0)"),
       Sjis(
           R"("福島県","福島市","飯野町字西","1",9,190001.0,56990.1,0,140.480001,0,1,0,0)"),
       Sjis(
           R"("福島県","伊達市","梁川町","3",9,205120.5,64002.9,37.853721,140.599210,1,1,0,0)")});
}

TEST(CliTest, ConvertsAndReportsWhatItWrote) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"), OriginalInput());
  // Options may also follow the names.
  for (const std::string& args :
       {Q(dir.file("in.csv")) + " " + Q(dir.file("out")),
        Q(dir.file("in.csv")) + " " + Q(dir.file("out")) +
            " --datum jgd2000"}) {
    const auto r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              Console("2 件のレコードを書き込みました。除外した行: 1 (一覧: " +
                      dir.file("out.err") + ")\n"));
  }
  for (const char* ext : {".shp", ".shx", ".dbf", ".cpg", ".prj", ".err"}) {
    EXPECT_TRUE(Exists(dir.file(std::string("out") + ext))) << ext;
  }

  const auto r =
      Cli("--xy " + Q(dir.file("in.csv")) + " " + Q(dir.file("xy.shp")));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Console("3 件のレコードを書き込みました。除外した行: 0\n"));
  EXPECT_FALSE(Exists(dir.file("xy.err")));
}

TEST(CliTest, FailuresExitWithOneAndSayWhereAndWhat) {
  TempDir dir;
  WriteBytes(
      dir.file("bad.csv"),
      CrLf({kHeader,
            Sjis(R"("福島県","福島市","東","1",9,1,2,37.5,140.5,0,1,0,0)"),
            Sjis(R"("福島県","福島市","東","1",9,1,2,37.5,東経,0,1,0,0)")}));
  using namespace std::string_literals;
  WriteBytes(dir.file("nulbyte.csv"),
             CrLf({kHeader, "a,b,c,1,9,1,2,37.5,1\0zz,0,1,0,0"s}));
  struct Case {
    std::string args;
    std::string err;
  } cases[] = {
      {Q(dir.file("bad.csv")) + " " + Q(dir.file("out")),
       "varnolt-cli: " + dir.file("bad.csv") +
           ":3: '東経' は浮動小数点数ではありません\n"},
      {Q(dir.file("missing.csv")) + " " + Q(dir.file("out")),
       "varnolt-cli: " + dir.file("missing.csv") +
           ": ファイルが見つかりません。名前とフォルダーを確かめてください\n"},
      // The whole column, its NUL shown, not a message cut at the NUL.
      {Q(dir.file("nulbyte.csv")) + " " + Q(dir.file("out")),
       "varnolt-cli: " + dir.file("nulbyte.csv") +
           ":2: '1\\x00zz' は浮動小数点数ではありません\n"},
      // Named as the folder it is, not as a layer file that is missing.
      {Q(dir.file("bad.csv")) + " " + Q(dir.file("nofolder/out")),
       "varnolt-cli: " + dir.file("nofolder/out") + ": 出力先のフォルダー '" +
           dir.file("nofolder") +
           "' "
           "がありません。フォルダーを作るか、別の出力先を指定してください\n"},
  };
  for (const auto& c : cases) {
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, Console(c.err)) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  EXPECT_FALSE(Exists(dir.file("out.shp")));
  EXPECT_FALSE(Exists(dir.file("out.err")));
}

// Whatever the failure, its message starts with the file it is about, and
// its line where there is one.
TEST(CliTest, EveryFailureNamesItsFileAndLine) {
  for (const auto& c : test::FailureCases()) {
    TempDir dir;
    c.setUp(dir.path());
    std::string args = c.xy ? "--xy" : "";
    for (const auto& input : c.inputs)
      args.append(" ").append(Q(dir.file(input)));
    args.append(" ").append(Q(dir.file(c.output)));
    const auto r = Cli(args);
    EXPECT_EQ(r.status, 1) << c.what << ": " << r.err;
    std::string where = "varnolt-cli: ";
    where.append(dir.file(c.named));
    if (c.line > 0) where.append(":").append(std::to_string(c.line));
    where.append(": ");
    EXPECT_EQ(r.err.substr(0, where.size()), Console(where))
        << c.what << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1)
        << c.what << ": " << r.err;
  }
}

TEST(CliTest, UsageErrorsExitWithTwo) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"), OriginalInput());
  const std::string in = Q(dir.file("in.csv")) + " ";
  const std::string noName = "にはファイルの名前がありません";
  const struct {
    std::string args;
    std::string says;  // a part of the message, or empty
  } cases[] = {
      {"", ""},
      {"only-one.csv", ""},
      {"--format kml a b", ""},
      {"--bogus a b", ""},
      {"--datum", ""},
      {"--datum tokyo a b", ""},
      {"--datum=wgs84 a b", ""},
      // Output names that name no file: a folder, ".", "..", nothing.
      {in + Q(dir.file("sub") + "/"), noName},
      {in + Q(dir.file(".")), noName},
      {in + Q(dir.file("..")), noName},
      {in + Q(""), "出力ファイル名が空です"},
      {"--format gpkg " + in + Q(dir.file("sub") + "/"), noName},
      {Q("") + " " + Q(dir.file("out")), "入力ファイル名が空です"},
  };
  for (const auto& c : cases) {
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find("varnolt-cli: "), std::string::npos) << c.args;
    EXPECT_NE(r.err.find(Console(c.says)), std::string::npos) << c.args << "\n"
                                                              << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  // Nothing was written anywhere near.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string(), "in.csv");
  }
}

TEST(CliTest, HelpAndVersion) {
  const auto help = Cli("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find(Console("使い方: varnolt-cli [--xy]")),
            std::string::npos);
  EXPECT_EQ(help.err, "");
  const auto version = Cli("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("varnolt-cli ", 0), 0u);
}

// GDAL, which we did not write, reads the layer back.
std::string OgrInfo(const std::string& shp) {
  const auto r = RunCommand("ogrinfo -ro -al " + Q(shp));
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(CliTest, GdalReadsBackTheOriginalLayout) {
  REQUIRE_OGRINFO();
  TempDir dir;
  WriteBytes(dir.file("in.csv"), OriginalInput());
  ASSERT_EQ(Cli(Q(dir.file("in.csv")) + " " + Q(dir.file("out"))).status, 0);
  const std::string info = OgrInfo(dir.file("out.shp"));
  EXPECT_TRUE(Has(info, "Feature Count: 2")) << info;
  EXPECT_TRUE(Has(info, "ID[\"EPSG\",4612]")) << info;
  EXPECT_TRUE(Has(info, "no: Integer (6.0)")) << info;
  EXPECT_TRUE(Has(info, "gaiku: String (30.0)")) << info;
  EXPECT_TRUE(Has(info, "riref2: String (2.0)")) << info;
  EXPECT_TRUE(Has(info, "  no (Integer) = 2")) << info;
  EXPECT_TRUE(Has(info, "  ken (String) = \"福島県\"")) << info;
  EXPECT_TRUE(Has(info, "  city (String) = \"伊達市\"")) << info;
  EXPECT_TRUE(Has(info, "  ooaza (String) = \"梁川町\"")) << info;
  EXPECT_TRUE(Has(info, "  gaiku (String) = \"12\"")) << info;  // quotes kept
  EXPECT_TRUE(Has(info, "  ido (String) = 37.853721")) << info;
  EXPECT_TRUE(Has(info, "POINT (140.481234 37.712345)")) << info;
  EXPECT_TRUE(Has(info, "POINT (140.59921 37.853721)")) << info;

  ASSERT_EQ(
      Cli("--xy " + Q(dir.file("in.csv")) + " " + Q(dir.file("xy"))).status, 0);
  const std::string xy = OgrInfo(dir.file("xy.shp"));
  EXPECT_TRUE(Has(xy, "Feature Count: 3")) << xy;
  EXPECT_TRUE(Has(xy, "ID[\"EPSG\",2451]")) << xy;
  EXPECT_TRUE(Has(xy, "POINT (57012.3 190123.4)")) << xy;
}

const char* const kPublished14Header =
    R"("都道府県名","市区町村名","大字・丁目名","小字・通称名","街区符号・地番","座標系番号","Ｘ座標","Ｙ座標","緯度","経度","住居表示フラグ","代表フラグ","更新前履歴フラグ","更新後履歴フラグ")";
const char* const kPublished13Header =
    R"("都道府県名","市区町村名","大字・町丁目名","街区符号・地番","座標系番号","Ｘ座標","Ｙ座標","緯度","経度","住居表示フラグ","代表フラグ","更新前履歴フラグ","更新後履歴フラグ")";

std::string Published14(bool utf8 = false) {
  const std::string text =
      std::string(kPublished14Header) + "\r\n" +
      R"("東京都","杉並区","西荻北四丁目","","27","9","-32255.1","-21901.3","35.709027","139.591289","1","1","0","0")"
      "\r\n"
      R"("東京都","杉並区","善福寺一丁目","字""中""通","24,29","9","-31580.2","-22790.4","35.715127","139.581999","1","1","0","0")"
      "\r\n"
      R"("東京都","杉並区","西荻北四丁目","","28","9","-32201.7","-21850.9","0","139.591850","1","1","0","0")"
      "\r\n";
  return utf8 ? "\xEF\xBB\xBF" + text : Sjis(text);
}

TEST(CliTest, GdalReadsBackThePublishedLayouts) {
  REQUIRE_OGRINFO();
  TempDir dir;
  WriteBytes(dir.file("13_2025.csv"), Published14());
  const auto r = Cli(Q(dir.file("13_2025.csv")) + " " + Q(dir.file("tokyo")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            Console("2 件のレコードを書き込みました。除外した行: 1 (一覧: " +
                    dir.file("tokyo.err") + ")\n"));
  EXPECT_EQ(ReadBytes(dir.file("tokyo.cpg")), "932");
  EXPECT_EQ(ReadBytes(dir.file("tokyo.err")),
            "4" + Sjis("行で経緯度が０です。") + "\r\n");
  // GDAL decodes the texts from the .cpg alone: no encoding option is given.
  const std::string info = OgrInfo(dir.file("tokyo.shp"));
  EXPECT_TRUE(Has(info, "Feature Count: 2")) << info;
  EXPECT_TRUE(Has(info, "ID[\"EPSG\",4612]")) << info;
  EXPECT_TRUE(Has(info, "koaza: String (50.0)")) << info;
  EXPECT_TRUE(Has(info, "  ken (String) = 東京都")) << info;
  EXPECT_TRUE(Has(info, "  ooaza (String) = 善福寺一丁目")) << info;
  EXPECT_TRUE(Has(info, "  koaza (String) = 字\"中\"通")) << info;
  EXPECT_TRUE(Has(info, "  gaiku (String) = 24,29")) << info;
  EXPECT_TRUE(Has(info, "  x (String) = -32255.1")) << info;
  EXPECT_TRUE(Has(info, "  keido (String) = 139.591289")) << info;
  EXPECT_TRUE(Has(info, "POINT (139.591289 35.709027)")) << info;

  // The 13-column layout, with its columns in another order.
  WriteBytes(
      dir.file("07_2013.CSV"),
      Sjis(
          std::string(
              R"("緯度","経度","都道府県名","市区町村名","大字・町丁目名","街区符号・地番","座標系番号","Ｘ座標","Ｙ座標","住居表示フラグ","代表フラグ","更新前履歴フラグ","更新後履歴フラグ")") +
          "\r\n" +
          R"("37.712345","140.481234","福島県","福島市","飯野町字東","12","9","190123.4","57012.3","0","1","0","0")"
          "\r\n"));
  ASSERT_EQ(Cli(Q(dir.file("07_2013.CSV")) + " " + Q(dir.file("fukushima.SHP")))
                .status,
            0);
  const std::string info13 = OgrInfo(dir.file("fukushima.shp"));
  EXPECT_TRUE(Has(info13, "  ooaza (String) = 飯野町字東")) << info13;
  EXPECT_TRUE(Has(info13, "POINT (140.481234 37.712345)")) << info13;
  EXPECT_FALSE(Has(info13, "koaza")) << info13;
}

TEST(CliTest, UnicodeInputDeclaresUtf8) {
  REQUIRE_OGRINFO();
  TempDir dir;
  WriteBytes(dir.file("in.csv"), Published14(true));
  ASSERT_EQ(Cli(Q(dir.file("in.csv")) + " " + Q(dir.file("out"))).status, 0);
  EXPECT_EQ(ReadBytes(dir.file("out.cpg")), "UTF-8");
  EXPECT_EQ(static_cast<unsigned char>(ReadBytes(dir.file("out.dbf")).at(29)),
            0);
  const std::string info = OgrInfo(dir.file("out.shp"));
  EXPECT_TRUE(Has(info, "  city (String) = 杉並区")) << info;

  WriteBytes(
      dir.file("bad.csv"),
      std::string(kPublished13Header) + "\r\n" +
          R"("東京都","杉並区","西荻","1","9","1","2","35.7","東経","1","1","0","0")"
          "\r\n");
  const auto r = Cli(Q(dir.file("bad.csv")) + " " + Q(dir.file("bad")));
  EXPECT_EQ(r.status, 1);
  // A header that names its columns: the message names the column too.
  EXPECT_EQ(r.err, Console("varnolt-cli: " + dir.file("bad.csv") +
                           ":2: '東経' は浮動小数点数ではありません。"
                           "列「経度」の値です。その行を直してから、もう一度"
                           "変換してください\n"));
}

TEST(CliTest, DeclaresTheCoordinateSystemOfTheRun) {
  REQUIRE_OGRINFO();
  TempDir dir;
  WriteBytes(dir.file("in.csv"), Published14());
  std::string mixed = Published14();
  mixed +=
      Sjis(
          R"("東京都","小笠原村","父島","","1","19","1.0","2.0","27.0","142.2","1","1","0","0")") +
      "\r\n";
  WriteBytes(dir.file("mixed.csv"), mixed);
  struct Case {
    std::string args;
    const char* epsg;  // nullptr: no .prj
    bool warns;
  } cases[] = {
      {"--xy", "ID[\"EPSG\",2451]", false},
      {"--datum jgd2011", "ID[\"EPSG\",6668]", false},
      {"--xy --datum=jgd2011", "ID[\"EPSG\",6677]", false},
      {"--datum none", nullptr, false},
      {"--xy --datum none", nullptr, false},
  };
  for (const auto& c : cases) {
    // Each run replaces the layer of the one before, .prj included.
    const auto r =
        Cli(c.args + " " + Q(dir.file("in.csv")) + " " + Q(dir.file("out")));
    ASSERT_EQ(r.status, 0) << c.args << r.err;
    EXPECT_EQ(r.err, "") << c.args;
    EXPECT_EQ(Exists(dir.file("out.prj")), c.epsg != nullptr) << c.args;
    if (c.epsg != nullptr) {
      EXPECT_TRUE(Has(OgrInfo(dir.file("out.shp")), c.epsg)) << c.args;
    }
  }

  const auto r =
      Cli("--xy " + Q(dir.file("mixed.csv")) + " " + Q(dir.file("mixed")));
  EXPECT_EQ(r.status, 0) << r.err;
  // Every character has its place in code page 932: no "?" on Windows.
  EXPECT_EQ(r.err, Console("varnolt-cli: 警告: 座標系番号が 9 と 19 にわたる "
                           "(mixed.csv 5 行目から 19) ため、.prj を書き込みま"
                           "せんでした。平面直角座標系の系ごとに入力を分けて"
                           "変換すると、それぞれに座標系が付きます\n"));
  EXPECT_FALSE(Has(r.err, "?")) << r.err;
  EXPECT_FALSE(Exists(dir.file("mixed.prj")));
  EXPECT_TRUE(Has(OgrInfo(dir.file("mixed.shp")), "Feature Count: 4"));
  // A GeoPackage has no .prj: the warning says what was done instead.
  const auto gpkg =
      Cli("--xy " + Q(dir.file("mixed.csv")) + " " + Q(dir.file("mixed.gpkg")));
  EXPECT_EQ(gpkg.status, 0) << gpkg.err;
  EXPECT_TRUE(Has(gpkg.err, Console("レイヤーの座標系を未定義 (srs_id -1) "
                                    "としました")))
      << gpkg.err;

  // A zone that is none, or none at all, is told apart from two zones: the
  // line and what it holds, and what to do.
  const struct {
    const char* zone;
    const char* told;
  } odd[] = {
      {"25", "odd.csv 5 行目の座標系番号 '25' が 1～19 のいずれでもないため"},
      {"", "odd.csv 5 行目の座標系番号が空のため"},
  };
  for (const auto& c : odd) {
    WriteBytes(
        dir.file("odd.csv"),
        Published14() +
            Sjis(std::string(R"("東京都","小笠原村","父島","","1",")") +
                 c.zone + R"(","1.0","2.0","27.0","142.2","1","1","0","0")") +
            "\r\n");
    const auto o =
        Cli("--xy " + Q(dir.file("odd.csv")) + " " + Q(dir.file("odd")));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(Has(o.err, Console(std::string(c.told) +
                                   "、.prj を書き込みませんでした。その行を直"
                                   "して変換し直すか、GIS でレイヤーの座標系"
                                   "を指定してください")))
        << o.err;
    EXPECT_FALSE(Has(o.err, Console("にわたる"))) << o.err;
  }
}

// Only files of the layer are ever moved or removed: a folder at one of
// its names is refused before anything changes, and is left as it was,
// whatever it holds; so is a folder or a file of the user's that only
// looks like a temporary.
TEST(CliTest, AFolderAtALayerFileNameIsRefusedAndLeftAlone) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"), OriginalInput());
  // The folders are made through std::filesystem, which on Windows takes
  // no code page 932: ASCII names there.
#ifdef _WIN32
  const std::string base = "out";
#else
  const std::string base = "出力";
#endif
  const struct {
    std::string output;
    std::vector<std::string> exts;
  } formats[] = {
      {base, {".shp", ".shx", ".dbf", ".cpg", ".prj", ".err"}},
      {base + ".gpkg", {".gpkg", ".err"}},
  };
  for (const auto& f : formats) {
    for (const auto& ext : f.exts) {
      const std::string name = base + ext;
      const std::string folder = dir.file(name);
      std::filesystem::create_directory(folder);
      WriteBytes(folder + "/memo.txt", "the user's note");
      const auto r = Cli(Q(dir.file("in.csv")) + " " + Q(dir.file(f.output)));
      EXPECT_EQ(r.status, 1) << name;
      EXPECT_EQ(r.err, Console("varnolt-cli: " + dir.file(name) + ": '" + name +
                               "' はフォルダーです。別の出力ファイル名を"
                               "指定してください\n"))
          << name;
      EXPECT_EQ(ReadBytes(folder + "/memo.txt"), "the user's note") << name;
      std::filesystem::remove_all(folder);
      // Nothing else was written.
      std::size_t files = 0;
      for ([[maybe_unused]] const auto& e :
           std::filesystem::directory_iterator(dir.path())) {
        ++files;
      }
      EXPECT_EQ(files, 1u) << name;
    }
  }
  // What only looks like a run's temporary is no leftover of one.
  std::filesystem::create_directory(dir.file("out.~tmp0123456789abcdef.shp"));
  WriteBytes(dir.file("out.~tmp notes.txt"), "mine");
  ASSERT_EQ(Cli(Q(dir.file("in.csv")) + " " + Q(dir.file("out"))).status, 0);
  EXPECT_TRUE(
      std::filesystem::is_directory(dir.file("out.~tmp0123456789abcdef.shp")));
  EXPECT_EQ(ReadBytes(dir.file("out.~tmp notes.txt")), "mine");
}

// The last "extension" of an output name is replaced, as always; when it
// is none of the tool's, the run says so. Dots and spaces at the end go,
// as Windows drops them.
TEST(CliTest, ADroppedPartOfTheOutputNameIsToldAndTheFilesAreAsBefore) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"), OriginalInput());
  const struct {
    const char* output;
    const char* layer;   // the file that is written
    const char* warned;  // in the warning, or nullptr for none
  } cases[] = {
      {"13101-21.0a", "13101-21.shp",
       "出力ファイル名の '.0a' を拡張子とみなして取り除き、'13101-21.shp' "
       "に書き込みます"},
      {"tokyo.2022", "tokyo.shp",
       "出力ファイル名の '.2022' を拡張子とみなして取り除き、'tokyo.shp' "
       "に書き込みます"},
      {"tgp.gpkg.", "tgp.gpkg",
       "出力ファイル名の末尾の '.' を取り除き、'tgp.gpkg' に書き込みます"},
      {"sp.shp ", "sp.shp",
       "出力ファイル名の末尾の ' ' を取り除き、'sp.shp' に書き込みます"},
      {"plain", "plain.shp", nullptr},
      {"known.SHP", "known.shp", nullptr},
      {"named.csv", "named.shp", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = Cli(Q(dir.file("in.csv")) + " " + Q(dir.file(c.output)));
    ASSERT_EQ(r.status, 0) << c.output << r.err;
    EXPECT_TRUE(Exists(dir.file(c.layer))) << c.output;
    if (c.warned != nullptr) {
      EXPECT_EQ(r.err,
                Console(std::string("varnolt-cli: 警告: ") + c.warned + "\n"))
          << c.output;
    } else {
      EXPECT_EQ(r.err, "") << c.output;
    }
  }
}

}  // namespace
}  // namespace varnolt
