// What both windows share, apart from any window library: the input field
// read as names, the format an output name asks for, and a run on a thread
// of its own that reports progress and stops on 中止.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "WindowRun.h"
#include "fixtures.h"
#include "test_support.h"

namespace {

using varnolt::test::ReadBytes;
using varnolt::test::Sjis;
using varnolt::test::TempDir;
using varnolt::test::WriteBytes;
using Names = std::vector<std::string>;

TEST(InputNamesTest, ReadsTheFieldAsWindowsWritesSeveralFiles) {
  const std::string table = Sjis("表");  // its second byte is '\\'
  const struct {
    std::string field;
    Names names;
  } cases[] = {
      {"", {}},
      {R"(C:\data\13_2025.csv)", {R"(C:\data\13_2025.csv)"}},
      // One name needs no quotes, spaces and all.
      {R"(C:\my data\a b.csv)", {R"(C:\my data\a b.csv)"}},
      {R"("C:\dl\13101-21.0a.zip" "C:\dl\a b.csv")",
       {R"(C:\dl\13101-21.0a.zip)", R"(C:\dl\a b.csv)"}},
      {R"("a.csv")", {"a.csv"}},
      // Empty parts and extra spaces are nothing.
      {R"(  "a.csv"  ""   "b.zip"  )", {"a.csv", "b.zip"}},
      // Names between quoted ones; a quote, which no Windows name holds,
      // always ends a name.
      {R"("a.csv" b.csv c.zip)", {"a.csv", "b.csv", "c.zip"}},
      {R"("a"b.csv")", {"a", "b.csv"}},
      // An unclosed quote runs to the end.
      {R"("a.csv" "b c.csv)", {"a.csv", "b c.csv"}},
      {"\"" + table + "\\x.csv\" \"y" + table + ".zip\"",
       {table + "\\x.csv", "y" + table + ".zip"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InputNames(c.field), c.names) << c.field;
  }
}

TEST(InputNamesTest, TheFieldWrittenForNamesReadsBackAsThem) {
  for (const Names& names :
       {Names{"/dl/a b.csv"}, Names{"/dl/a.csv", "/dl/b c.zip"},
        Names{"x.csv", "y.csv", "z.csv"}}) {
    EXPECT_EQ(InputNames(InputFieldText(names)), names);
  }
  EXPECT_EQ(InputFieldText({"/dl/a b.csv"}), "/dl/a b.csv");
  EXPECT_EQ(InputFieldText({"a.csv", "b.zip"}), R"("a.csv" "b.zip")");
}

TEST(OutputFormatTest, AGpkgNameMakesAGeoPackage) {
  using varnolt::OutputFormat;
  const struct {
    const char* name;
    OutputFormat format;
  } cases[] = {
      {"tokyo.gpkg", OutputFormat::GeoPackage},
      {R"(C:\out\TOKYO.GPKG)", OutputFormat::GeoPackage},
      {"tokyo.Gpkg", OutputFormat::GeoPackage},
      {"tokyo", OutputFormat::Shapefile},
      {"tokyo.shp", OutputFormat::Shapefile},
      {"gpkg", OutputFormat::Shapefile},
      {"tokyo.gpkg.shp", OutputFormat::Shapefile},
      {"tokyo_gpkg", OutputFormat::Shapefile},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(varnolt::OutputFormatOf(c.name), c.format) << c.name;
  }
}

TEST(ProgressViewTest, TellsTheInputTheShareDoneAndTheRecords) {
  varnolt::RunProgress p;
  p.name = "dl/13101-21.0a.zip/13101-21.0a/13101_2022.csv";
  p.input = 1;
  p.inputs = 2;
  p.bytesRead = 50;
  p.bytesTotal = 100;
  p.records = 1234567;
  const ProgressView view = ViewOf(p);
  EXPECT_EQ(view.input, "13101_2022.csv");
  EXPECT_EQ(view.records, "1,234,567 件");
  EXPECT_EQ(view.permille, 750);
  p.records = 999;
  EXPECT_EQ(ViewOf(p).records, "999 件");
}

std::map<std::string, std::string> Folder(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    files[e.path().filename().string()] = ReadBytes(e.path().string());
  }
  return files;
}

TEST(BackgroundRunTest, AShortRunFinishesWithItsOutcome) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"),
             std::string(varnolt::test::kOriginalHeader) +
                 "\r\na,b,c,1,9,1.5,2.5,35.5,139.5,0,1,0,0\r\n");
  BackgroundRun run({dir.file("in.csv")}, dir.file("out.gpkg"), false);
  while (!run.waitFor(std::chrono::milliseconds(100))) {
  }
  EXPECT_TRUE(run.outcome().succeeded) << run.outcome().text;
  EXPECT_TRUE(std::filesystem::exists(dir.file("out.gpkg")));
  // An empty field is refused as the command line refuses an empty name.
  BackgroundRun empty({}, dir.file("out2"), false);
  while (!empty.waitFor(std::chrono::milliseconds(100))) {
  }
  EXPECT_FALSE(empty.outcome().succeeded);
  EXPECT_FALSE(empty.outcome().text.empty());
}

TEST(BackgroundRunTest, StopLeavesEveryFileAsItWas) {
  TempDir dir;
  const std::string line = "a,b,c,1,9,1.5,2.5,35.5,139.5,0,1,0,0\r\n";
  // Rejected: the error list, which goes with the layer, stays too.
  const std::string rejected = "a,b,c,1,9,1.5,2.5,0,139.5,0,1,0,0\r\n";
  std::string big = std::string(varnolt::test::kOriginalHeader) + "\r\n";
  for (int i = 0; i < 300'000; ++i) big += i % 1000 == 0 ? rejected : line;
  WriteBytes(dir.file("big.csv"), big);
  WriteBytes(
      dir.file("small.csv"),
      std::string(varnolt::test::kOriginalHeader) + "\r\n" + line + rejected);
  for (const char* output : {"out", "out.gpkg"}) {
    {
      BackgroundRun first({dir.file("small.csv")}, dir.file(output), false);
      while (!first.waitFor(std::chrono::milliseconds(100))) {
      }
      ASSERT_TRUE(first.outcome().succeeded);
    }
    const auto before = Folder(dir);
    BackgroundRun run({dir.file("big.csv"), dir.file("big.csv")},
                      dir.file(output), false);
    run.stop();
    while (!run.waitFor(std::chrono::milliseconds(100))) {
    }
    EXPECT_TRUE(run.outcome().stopped) << output;
    EXPECT_FALSE(run.outcome().succeeded);
    EXPECT_EQ(Folder(dir), before) << output;
  }
}

}  // namespace
