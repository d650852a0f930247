// End to end through the real varnolt-cli, on fixtures in temporary folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace varnolt {
namespace {

using test::CommandResult;
using test::CrLf;
using test::Exists;
using test::ReadBytes;
using test::RunCommand;
using test::ShellQuote;
using test::Sjis;
using test::TempDir;
using test::WriteBytes;

const char* const kHeader = "ken,city,ooaza,gaiku,kei,x,y,ido,keido,takuf,daif,riref1,riref2";

CommandResult Cli(const std::string& args) {
  return RunCommand(ShellQuote(VARNOLT_CLI) + " " + args);
}

std::string Q(const std::string& s) { return ShellQuote(s); }

std::string OriginalInput() {
  return CrLf({kHeader,
               Sjis(R"("福島県","福島市","飯野町字東","12",9,190123.4,57012.3,37.712345,140.481234,0,1,0,0)"),
               Sjis(R"("福島県","福島市","飯野町字西","1",9,190001.0,56990.1,0,140.480001,0,1,0,0)"),
               Sjis(R"("福島県","伊達市","梁川町","3",9,205120.5,64002.9,37.853721,140.599210,1,1,0,0)")});
}

TEST(CliTest, ConvertsAndReportsWhatItWrote) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"), OriginalInput());
  // Options may also follow the names.
  for (const std::string& args : {Q(dir.file("in.csv")) + " " + Q(dir.file("out")),
                                  Q(dir.file("in.csv")) + " " + Q(dir.file("out")) + " --datum jgd2000"}) {
    const auto r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "2 件のレコードを書き込みました。除外した行: 1 (一覧: " +
                         dir.file("out.err") + ")\n");
  }
  for (const char* ext : {".shp", ".shx", ".dbf", ".cpg", ".prj", ".err"}) {
    EXPECT_TRUE(Exists(dir.file(std::string("out") + ext))) << ext;
  }

  const auto r = Cli("--xy " + Q(dir.file("in.csv")) + " " + Q(dir.file("xy.shp")));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3 件のレコードを書き込みました。除外した行: 0\n");
  EXPECT_FALSE(Exists(dir.file("xy.err")));
}

TEST(CliTest, FailuresExitWithOneAndSayWhereAndWhat) {
  TempDir dir;
  WriteBytes(dir.file("bad.csv"),
             CrLf({kHeader, Sjis(R"("福島県","福島市","東","1",9,1,2,37.5,140.5,0,1,0,0)"),
                   Sjis(R"("福島県","福島市","東","1",9,1,2,37.5,東経,0,1,0,0)")}));
  struct Case {
    std::string args;
    std::string err;
  } cases[] = {
      {Q(dir.file("bad.csv")) + " " + Q(dir.file("out")),
       "varnolt-cli: " + dir.file("bad.csv") + ":3: '東経' は浮動小数点数ではありません\n"},
      {Q(dir.file("missing.csv")) + " " + Q(dir.file("out")),
       "varnolt-cli: " + dir.file("missing.csv") + ": ファイルが見つかりません\n"},
      {"'' " + Q(dir.file("out")), "varnolt-cli: ファイルが見つかりません\n"},
      {Q(dir.file("bad.csv")) + " " + Q(dir.file("nofolder/out")),
       "varnolt-cli: " + dir.file("nofolder/out.shp") + ": ファイルが見つかりません\n"},
  };
  for (const auto& c : cases) {
    const auto r = Cli(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  EXPECT_FALSE(Exists(dir.file("out.shp")));
  EXPECT_FALSE(Exists(dir.file("out.err")));
}

TEST(CliTest, UsageErrorsExitWithTwo) {
  for (const std::string args : {"", "only-one.csv", "a b c", "--bogus a b", "--datum",
                                  "--datum tokyo a b", "--datum=wgs84 a b"}) {
    const auto r = Cli(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("varnolt-cli: "), std::string::npos) << args;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << args;
    EXPECT_EQ(r.out, "") << args;
  }
}

TEST(CliTest, HelpAndVersion) {
  const auto help = Cli("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("使い方: varnolt-cli [--xy]"), std::string::npos);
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

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(CliTest, GdalReadsBackTheOriginalLayout) {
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

  ASSERT_EQ(Cli("--xy " + Q(dir.file("in.csv")) + " " + Q(dir.file("xy"))).status, 0);
  const std::string xy = OgrInfo(dir.file("xy.shp"));
  EXPECT_TRUE(Has(xy, "Feature Count: 3")) << xy;
  EXPECT_TRUE(Has(xy, "ID[\"EPSG\",2451]")) << xy;
  EXPECT_TRUE(Has(xy, "POINT (57012.3 190123.4)")) << xy;
}

}  // namespace
}  // namespace varnolt
