// Inputs as users have them, end to end through varnolt-cli: downloads
// that are no archive, archives from every tool, pipes, folders, the same
// file twice, names the error list cannot hold. Each run either converts
// every record it should, or fails with a message that says what is wrong
// and leaves the earlier layer as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archives.h"
#include "cli_run.h"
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

// Three data lines, the second with no latitude: two records, one entry.
std::string Csv() {
  return CrLf({test::kOriginalHeader, "a,b,c,1,9,1,2,35.5,139.5,0,1,0,0",
               "a,b,c,2,9,1,2,0,139.5,0,1,0,0",
               "a,b,c,3,9,1,2,35.6,139.6,0,1,0,0"});
}

std::string Archive(const TempDir& dir, const std::vector<Member>& members) {
  const std::string path = dir.file("made.zip");
  WriteArchive(path, members);
  std::string bytes = ReadBytes(path);
  std::filesystem::remove(path);
  return bytes;
}

// What macOS's Finder stores beside each file it packs.
std::string AppleDouble() {
  return std::string("\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        ", 24) +
         std::string(60, '\0');
}

class InputKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(dir_.file("earlier.csv"),
               CrLf({test::kOriginalHeader, "e,e,e,1,9,1,2,35,139,0,1,0,0"}));
    ASSERT_EQ(Cli(Q(dir_.file("earlier.csv")) + " " + Q(out())).status, 0);
    earlier_ = ReadBytes(out() + ".dbf");
    WriteBytes(dir_.file("in.csv"), Csv());
  }
  std::string out() const { return dir_.file("out"); }
  bool earlierKept() const { return ReadBytes(out() + ".dbf") == earlier_; }
  // The records of the layer, as its table's header counts them.
  int records() const {
    const std::string dbf = ReadBytes(out() + ".dbf");
    if (dbf.size() < 8) return -1;
    int n = 0;
    for (int i = 7; i >= 4; --i)
      n = n * 256 + static_cast<unsigned char>(dbf[i]);
    return n;
  }

  TempDir dir_;
  std::string earlier_;
};

TEST_F(InputKindsTest,
       DownloadsThatAreNoArchiveAreRefusedAndArchivesWithDataBeforeThemRead) {
  const std::string good =
      Archive(dir_, {{"13101/", ""}, {"13101/13101.csv", Csv()}});
  const std::string notArchive =
      "'13101-21.0a.zip' は ZIP ファイルではないか、壊れています";
  const struct Case {
    const char* what;
    std::string bytes;
    int status;
    const char* says;  // in the message, or records written when status 0
  } cases[] = {
      {"an empty file", "", 1, notArchive.c_str()},
      {"an error page", "<html><body>503 Service Unavailable</body></html>\r\n",
       1, notArchive.c_str()},
      {"a download cut short", good.substr(0, good.size() - 30), 1,
       notArchive.c_str()},
      {"an archive of no member",
       std::string("PK\x05\x06", 4) + std::string(18, '\0'), 1,
       "に CSV ファイルがありません"},
      {"a self-extracting program before it", std::string(3000, 'M') + good, 0,
       nullptr},
      {"WinZip's PK00 before it", "PK00" + good, 0, nullptr},
  };
  for (const auto& c : cases) {
    WriteBytes(dir_.file("13101-21.0a.zip"), c.bytes);
    const auto r = Cli(Q(dir_.file("13101-21.0a.zip")) + " " + Q(out()));
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    if (c.status == 0) {
      EXPECT_EQ(records(), 2) << c.what;
    } else {
      EXPECT_TRUE(Has(r.err, Console(c.says))) << c.what << "\n" << r.err;
      EXPECT_TRUE(earlierKept()) << c.what;
    }
  }
}

TEST_F(InputKindsTest, AMacArchiveReadsAsItsDataAndItsNamesAsTheyAre) {
  // Finder's resource files, names in UTF-8 without the flag that says so
  // (as macOS and Linux tools write them), one of them decomposed, and two
  // members of one name in two folders.
  const std::string ga = "\xE3\x81\x8B\xE3\x82\x99";  // か + combining ゛
  WriteBytes(dir_.file("mac.zip"),
             Archive(dir_, {{"千代田区/表示.csv", Csv()},
                            {"__MACOSX/千代田区/._表示.csv", AppleDouble()},
                            {"中央区/表示.csv", Csv()},
                            {"._" + ga + ".csv", AppleDouble()},
                            {ga + ".csv", Csv()}}));
  const auto r = Cli(Q(dir_.file("mac.zip")) + " " + Q(out()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(records(), 6);
  EXPECT_EQ(ReadBytes(out() + ".err"),
            Sjis(CrLf({"千代田区/表示.csv:3行で経緯度が０です。",
                       "中央区/表示.csv:3行で経緯度が０です。",
                       "が.csv:3行で経緯度が０です。"})));
  // A failure names the member as the user sees it.
  WriteBytes(dir_.file("bad.zip"),
             Archive(dir_, {{ga + "/" + ga + ".csv",
                             CrLf({test::kOriginalHeader,
                                   "a,b,c,1,9,1,2,x,139.5,0,1,0,0"})}}));
  const auto bad = Cli(Q(dir_.file("bad.zip")) + " " + Q(out()));
  EXPECT_EQ(bad.status, 1);
#ifdef _WIN32
  EXPECT_TRUE(Has(bad.err, Console("bad.zip/が/が.csv:2:"))) << bad.err;
#else
  EXPECT_TRUE(Has(bad.err, "bad.zip/が/が.csv:2:")) << bad.err;
#endif
}

// A member whose one line is 32 MB of the same byte: 32 KB compressed,
// and refused at 64 KB of it, whatever the rest holds.
TEST_F(InputKindsTest, ALongLineIsRefusedWithItsFileAndLine) {
  WriteBytes(
      dir_.file("long.zip"),
      Archive(dir_, {{"13101.csv", std::string(test::kOriginalHeader) + "\r\n" +
                                       std::string(32 << 20, '9') + "\r\n"}}));
  for (const char* output : {"out", "out.gpkg"}) {
    const auto r = Cli(Q(dir_.file("long.zip")) + " " + Q(dir_.file(output)));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              Console("varnolt-cli: " + dir_.file("long.zip") +
                      "/13101.csv:2: 行が長すぎます (64 KB 超)。"
                      "位置参照情報のファイルではないか、壊れています。"
                      "ダウンロードした CSV か ZIP ファイルを指定してください"
                      "\n"));
  }
  EXPECT_TRUE(earlierKept());
  EXPECT_FALSE(Exists(dir_.file("out.gpkg")));
}

TEST_F(InputKindsTest, AFolderStandsForItsFilesInNameOrder) {
  const std::string folder = dir_.file("13101-21.0a");
  std::filesystem::create_directories(folder + "/sub");
  WriteBytes(folder + "/b.csv", Csv());
  WriteBytes(folder + "/a.ZIP", Archive(dir_, {{"a/a.csv", Csv()}}));
  WriteBytes(folder + "/readme.txt", "not an input");
  WriteBytes(folder + "/._b.csv", AppleDouble());
  WriteBytes(folder + "/sub/c.csv", Csv());  // not read: not recursive
  const auto r = Cli(Q(folder) + " " + Q(out()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(records(), 4);
  EXPECT_EQ(ReadBytes(out() + ".err"),
            Sjis(CrLf({"a.csv:3行で経緯度が０です。",
                       "b.csv:3行で経緯度が０です。"})));

  std::filesystem::create_directory(dir_.file("empty"));
  const auto empty = Cli(Q(dir_.file("empty")) + " " + Q(out()));
  EXPECT_EQ(empty.status, 1);
  EXPECT_TRUE(
      Has(empty.err, Console("には CSV ファイルも ZIP ファイルもありません")))
      << empty.err;
}

TEST_F(InputKindsTest, AnInputGivenTwiceIsReadOnceWithAWarning) {
  std::filesystem::create_directory(dir_.file("d"));
  WriteBytes(dir_.file("d/13101-21.0a.zip"), Archive(dir_, {{"x.csv", Csv()}}));
  std::filesystem::copy_file(dir_.file("d/13101-21.0a.zip"),
                             dir_.file("d/13101-21.0a (1).zip"));
  const struct {
    const char* what;
    std::string args;
    int records;
    std::string named;  // the end of the name the warning gives
  } cases[] = {
      {"the same name twice",
       Q(dir_.file("in.csv")) + " " + Q(dir_.file("in.csv")), 2,
       dir_.file("in.csv")},
      {"another name for it",
       Q(dir_.file("in.csv")) + " " + Q(dir_.file("d/../in.csv")), 2,
       dir_.file("d/../in.csv")},
      // Named as the folder's listing names it.
      {"an archive and the folder it is in",
       Q(dir_.file("d/13101-21.0a.zip")) + " " + Q(dir_.file("d")), 4,
       "13101-21.0a.zip"},
  };
  for (const auto& c : cases) {
    const auto r = Cli(c.args + " " + Q(out()));
    ASSERT_EQ(r.status, 0) << c.what << r.err;
    EXPECT_EQ(records(), c.records) << c.what;
    EXPECT_TRUE(Has(r.err, Console("varnolt-cli: 警告: '"))) << r.err;
    EXPECT_TRUE(Has(
        r.err, Console(c.named + "' は既に入力にあるため、一度だけ読みます")))
        << c.what << "\n"
        << r.err;
  }
}

#ifndef _WIN32

TEST_F(InputKindsTest, PipesAndDevicesAreRefusedBeforeTheyAreRead) {
  const std::string refused =
      "パイプや装置からは読めません。いったんファイルに保存してから、"
      "そのファイルを指定してください";
  ASSERT_EQ(RunCommand("mkfifo " + Q(dir_.file("fifo.csv"))).status, 0);
  const std::string cli = Q(test::ProgramPath(VARNOLT_CLI));
  const struct {
    const char* what;
    std::string command;
  } cases[] = {
      {"a pipe on standard input", "cat " + Q(dir_.file("in.csv")) + " | " +
                                       cli + " /dev/stdin " + Q(out())},
      {"a process substitution's pipe",
       "bash -c " +
           Q(cli + " <(cat " + Q(dir_.file("in.csv")) + ") " + Q(out()))},
      // No writer ever comes: opening it would wait for ever.
      {"a FIFO",
       "timeout 20 " + cli + " " + Q(dir_.file("fifo.csv")) + " " + Q(out())},
      {"a device", cli + " /dev/zero " + Q(out())},
  };
  for (const auto& c : cases) {
    const auto r = RunCommand(c.command);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.err;
    EXPECT_TRUE(Has(r.err, refused)) << c.what << "\n" << r.err;
    EXPECT_TRUE(earlierKept()) << c.what;
  }
}

// A name that code page 932 cannot hold goes into the Shift_JIS error list
// with "?" for what it cannot hold, never as raw UTF-8.
TEST_F(InputKindsTest, TheErrorListStaysShiftJisWhateverTheNames) {
  WriteBytes(dir_.file("𠮷野家.csv"), Csv());
  WriteBytes(dir_.file("\xFF.csv"), Csv());  // no UTF-8 at all
  const auto r =
      Cli(Q(dir_.file("𠮷野家.csv")) + " " + Q(dir_.file("\xFF.csv")) + " " +
          Q(dir_.file("in.csv")) + " " + Q(out()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(out() + ".err"),
            Sjis(CrLf({"?野家.csv:3行で経緯度が０です。",
                       "?.csv:3行で経緯度が０です。",
                       "in.csv:3行で経緯度が０です。"})));
}

// Ctrl+C, a program that stops this one, the terminal closed or an ssh
// session dropped: the run stops, the layer and its error list are as they
// were, and nothing of the run is left behind.
TEST_F(InputKindsTest, ASignalStopsTheRunAndLeavesNothing) {
  std::string big = std::string(test::kOriginalHeader) + "\r\n";
  for (int i = 0; i < 1'500'000; ++i) {
    big += i % 1000 == 0 ? "a,b,c,1,9,1,2,0,139.5,0,1,0,0\r\n"
                         : "a,b,c,1,9,1,2,35.5,139.5,0,1,0,0\r\n";
  }
  WriteBytes(dir_.file("big.csv"), big);
  ASSERT_EQ(Cli(Q(dir_.file("in.csv")) + " " + Q(out())).status, 0);
  const std::string layer = ReadBytes(out() + ".dbf");
  const std::string list = ReadBytes(out() + ".err");
  for (const char* signal : {"INT", "TERM", "HUP"}) {
    // Sent once the first progress line shows the run is reading.
    const std::string log = dir_.file("log");
    const auto r =
        RunCommand(Q(test::ProgramPath(VARNOLT_CLI)) + " --progress=plain " +
                   Q(dir_.file("big.csv")) + " " + Q(out()) + " 2>" + Q(log) +
                   " & pid=$!; while ! [ -s " + Q(log) +
                   " ]; do sleep 0.01; done; kill -" + signal +
                   " $pid; wait $pid; echo $?");
    EXPECT_EQ(r.out, "1\n") << signal << ReadBytes(log);
    EXPECT_TRUE(Has(ReadBytes(log), "変換を中止しました")) << signal;
    std::filesystem::remove(log);
    EXPECT_TRUE(ReadBytes(out() + ".dbf") == layer) << signal;
    EXPECT_EQ(ReadBytes(out() + ".err"), list) << signal;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find('~'), std::string::npos) << signal << name;
    }
  }
}

#endif

}  // namespace
}  // namespace varnolt
