// Faults of the file system, as a user meets them through varnolt-cli: each
// ends in an input/output error naming the file, with no crash, no partial
// layer under the output's name, an earlier layer intact and error-list
// entries already written kept.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "messages.h"
#include "platform/file_io.h"
#include "test_support.h"

namespace varnolt {
namespace {

using test::CrLf;
using test::Exists;
using test::ReadBytes;
using test::RunCommand;
using test::ShellQuote;
using test::Sjis;
using test::TempDir;
using test::WriteBytes;

constexpr const char* kHeader = test::kOriginalHeader;

// Line 2 is rejected, then `lines` good lines follow.
std::string Input(int lines) {
  std::string s = CrLf(
      {kHeader,
       Sjis("\"東京都\",\"杉並区\",\"西荻\",\"1\",9,1,2,0,139.5,1,1,0,0")});
  const std::string good =
      Sjis(
          "\"東京都\",\"杉並区\",\"西荻北四丁目\",\"27\",9,-32255.1,-21901.3,"
          "35.709027,139.591289,1,1,0,0") +
      "\r\n";
  for (int i = 0; i < lines; ++i) s += good;
  return s;
}

// A small tmpfs of our own, for faults only a real file system shows.
// Mounting needs root (CI runs as root); elsewhere these cases are skipped.
class Mount {
 public:
  Mount(const std::string& path, const std::string& options) : path_(path) {
    std::filesystem::create_directories(path);
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~Mount() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool remountReadOnly() {
    return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                   nullptr) == 0;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// What a case prepares: the names to run on, a file system it mounted, or
// the reason it cannot run here.
struct Setting {
  std::string in;
  std::string out;
  std::unique_ptr<Mount> mount;
  std::string skip;
};

struct Fault {
  const char* what;
  std::function<void(const TempDir&, Setting&)> setUp;
  std::string (*command)(const std::string& cli);  // how the CLI is started
  std::string file;     // the file the message names, relative to the
                        // folder; "out.*" when any file of the layer may be
  std::string message;  // the system's message
  bool earlierLayer;    // an earlier layer of that name exists
  // The run reaches line 2, which it rejects: its entry must not stay in
  // the error list, which goes with the layer.
  bool rejectsLine2;
};

std::string Plain(const std::string& cli) { return ShellQuote(cli); }

// Writes fail with EFBIG past 64 KB, as on a full disk.
std::string SmallFileLimit(const std::string& cli) {
  return "trap '' XFSZ; ulimit -f 64; exec " + ShellQuote(cli);
}

// Test names and failure reports show the case by what it is.
void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.what; }

class FaultTest : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultTest, EndsInAnIoErrorAndLosesNothing) {
  const Fault& f = GetParam();
  TempDir dir;
  Setting setting{dir.file("in.csv"), dir.file("out"), nullptr, {}};
  WriteBytes(setting.in, Input(5000));
  f.setUp(dir, setting);
  if (!setting.skip.empty()) GTEST_SKIP() << setting.skip;
  const std::string& in = setting.in;
  const std::string& out = setting.out;

  std::string earlierShp;
  std::string earlierDbf;
  if (f.earlierLayer) {
    WriteBytes(dir.file("small.csv"),
               CrLf({kHeader, "a,b,c,1,9,1,2,35.5,139.5,0,1,0,0"}));
    const auto r =
        RunCommand(Plain(VARNOLT_CLI) + " " +
                   ShellQuote(dir.file("small.csv")) + " " + ShellQuote(out));
    ASSERT_EQ(r.status, 0) << r.err;
    earlierShp = ReadBytes(out + ".shp");
    earlierDbf = ReadBytes(out + ".dbf");
  }
  const std::string folder = std::filesystem::path(out).parent_path().string();
  auto count = [&folder] {
    if (!std::filesystem::is_directory(folder)) return std::ptrdiff_t{0};
    return std::distance(std::filesystem::directory_iterator(folder),
                         std::filesystem::directory_iterator());
  };
  const auto before = count();

  const auto r = RunCommand(f.command(VARNOLT_CLI) + " " + ShellQuote(in) +
                            " " + ShellQuote(out));
  EXPECT_EQ(r.status, 1) << r.err;
  if (f.file == "out.*") {
    const std::string prefix = "varnolt-cli: " + out + ".";
    const std::string suffix = ": " + f.message + "\n";
    EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
    EXPECT_TRUE(
        r.err.size() > suffix.size() &&
        r.err.compare(r.err.size() - suffix.size(), suffix.size(), suffix) == 0)
        << r.err;
  } else {
    // "%DIR%" in a message stands for the test's folder.
    std::string message = f.message;
    if (const auto at = message.find("%DIR%"); at != std::string::npos) {
      message.replace(at, 5, dir.path().string());
    }
    EXPECT_EQ(r.err,
              "varnolt-cli: " + dir.file(f.file) + ": " + message + "\n");
  }
  EXPECT_EQ(r.out, "");

  if (f.earlierLayer) {
    EXPECT_TRUE(ReadBytes(out + ".shp") == earlierShp)
        << "the earlier .shp changed";
    EXPECT_TRUE(ReadBytes(out + ".dbf") == earlierDbf)
        << "the earlier .dbf changed";
  } else {
    EXPECT_FALSE(Exists(out + ".shp"));
    EXPECT_FALSE(Exists(out + ".dbf"));
  }
  if (f.rejectsLine2) {
    EXPECT_FALSE(Exists(out + ".err"));
  }
  // No temporary file is left behind.
  EXPECT_EQ(count(), before);
}

void Nothing(const TempDir&, Setting&) {}

INSTANTIATE_TEST_SUITE_P(
    FileSystem, FaultTest,
    ::testing::Values(
        // EFBIG, as on FAT32 past 4 GB: not a full disk.
        Fault{"file too large for its file system (file size limit)", Nothing,
              SmallFileLimit, "out.*",
              "ファイルが、そのディスクのファイルシステムで扱える大きさ "
              "(FAT32 では 4 GB) を超えます。NTFS か exFAT のディスクに出力"
              "するか、入力を分けて変換してください",
              true, true},
        Fault{"disk full (small file system)",
              [](const TempDir& dir, Setting& s) {
                s.mount =
                    std::make_unique<Mount>(dir.file("small"), "size=400k");
                if (!s.mount->mounted()) s.skip = "mounting a tmpfs needs root";
                s.out = dir.file("small/out");
              },
              Plain, "out.*",
              "ディスクがいっぱいです。ディスクの空きを増やすか、別の出力先を"
              "指定してください",
              true, true},
        Fault{"output folder missing",
              [](const TempDir& dir, Setting& s) {
                s.out = dir.file("missing/out");
              },
              Plain, "missing/out",
              "出力先のフォルダー '%DIR%/missing' がありません。"
              "フォルダーを作るか、別の出力先を指定してください",
              false, false},
        Fault{"output folder read-only",
              [](const TempDir& dir, Setting& s) {
                s.out = dir.file("ro/out");
                if (::geteuid() != 0) {  // root writes into any folder
                  std::filesystem::create_directory(dir.file("ro"));
                  std::filesystem::permissions(
                      dir.file("ro"), std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_exec);
                  return;
                }
                s.mount = std::make_unique<Mount>(dir.file("ro"), "size=64k");
                if (!s.mount->mounted() || !s.mount->remountReadOnly())
                  s.skip = "cannot mount read-only";
              },
              // Named as the folder it is.
              Plain, "ro/out.shp",
              "出力先のフォルダー '%DIR%/ro' に書き込めません (読み取り専用か、"
              "書き込む権限がありません)。別の出力先を指定してください",
              false, false},
        Fault{
            "error list is a folder",
            [](const TempDir& dir, Setting&) {
              std::filesystem::create_directory(dir.file("out.err"));
            },
            // Refused before anything is written.
            Plain, "out.err",
            "'out.err' はフォルダーです。別の出力ファイル名を指定してください",
            false, false},
        Fault{"error list is read-only",
              [](const TempDir& dir, Setting& s) {
                const std::string list = dir.file("lists/out.err");
                if (::geteuid() != 0) {  // root writes into any file
                  std::filesystem::create_directory(dir.file("lists"));
                  WriteBytes(list, "");
                  std::filesystem::permissions(
                      list, std::filesystem::perms::owner_read);
                } else {
                  s.mount =
                      std::make_unique<Mount>(dir.file("lists"), "size=64k");
                  if (!s.mount->mounted()) {
                    s.skip = "cannot mount";
                    return;
                  }
                  WriteBytes(list, "");
                  if (!s.mount->remountReadOnly())
                    s.skip = "cannot remount read-only";
                }
                std::filesystem::create_symlink(list, s.out + ".err");
              },
              Plain, "out.err",
              ::geteuid() != 0
                  ? "ファイルへのアクセスが拒否されました。そのファイルとフォル"
                    "ダーに読み書きする権利があるかを確かめてください"
                  : "ディスクが読み取り専用になっていて書き込めません。ディスク"
                    "を確かめるか、別の出力先を指定してください",
              true, false},
        Fault{"input is a folder with nothing to read",
              [](const TempDir& dir, Setting& s) {
                s.in = dir.file("folder.csv");
                std::filesystem::create_directory(s.in);
              },
              Plain, "folder.csv",
              "フォルダー '%DIR%/folder.csv' には CSV ファイルも ZIP "
              "ファイルもありません。ダウンロードした .zip か .csv のある"
              "フォルダーを指定してください",
              true, false},
        Fault{"input fails after it was opened",
              // Reading this file at offset 0 fails with EIO.
              [](const TempDir& dir, Setting& s) {
                s.in = dir.file("mem.csv");
                std::filesystem::create_symlink("/proc/self/mem", s.in);
              },
              // The number, then the system's own words for it.
              Plain, "mem.csv",
              "I/O エラー (5) [" + varnolt::SystemErrorText(EIO) +
                  "]。ディスクやネットワークの接続を確かめてから、もう一度実行"
                  "してください",
              true, false}),
    [](const ::testing::TestParamInfo<Fault>& param) {
      std::string name;
      for (const char* p = param.param.what; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

// A GeoPackage whose disk fills while its rows go in: the rows are
// inserted on a thread of their own, and SQLite's refusal there still ends
// the run with the message, the earlier file unchanged and nothing left.
TEST(GeoPackageFaultTest, AFullDiskWhileTheRowsGoInLosesNothing) {
  struct Case {
    const char* what;
    bool smallFileSystem;  // else a file size limit
    const char* message;   // or, when empty, any message on the file
  };
  for (const Case& c :
       {Case{"file size limit", false, ""},
        Case{"small file system", true,
             "ディスクがいっぱいです。ディスクの空きを増やすか、別の出力先を"
             "指定してください"}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string folder = dir.file("layers");
    std::unique_ptr<Mount> mount;
    if (c.smallFileSystem) {
      mount = std::make_unique<Mount>(folder, "size=600k");
      if (!mount->mounted()) {
        std::cout << "skipped: mounting a tmpfs needs root\n";
        continue;
      }
    } else {
      std::filesystem::create_directory(folder);
    }
    const std::string out = folder + "/out.gpkg";
    WriteBytes(dir.file("small.csv"),
               CrLf({kHeader, "a,b,c,1,9,1,2,35.5,139.5,0,1,0,0"}));
    ASSERT_EQ(
        RunCommand(ShellQuote(VARNOLT_CLI) + " " +
                   ShellQuote(dir.file("small.csv")) + " " + ShellQuote(out))
            .status,
        0);
    const std::string earlier = ReadBytes(out);
    WriteBytes(dir.file("in.csv"), Input(20000));

    const std::string cli =
        c.smallFileSystem ? Plain(VARNOLT_CLI) : SmallFileLimit(VARNOLT_CLI);
    const auto r = RunCommand(cli + " " + ShellQuote(dir.file("in.csv")) + " " +
                              ShellQuote(out));
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string prefix = "varnolt-cli: " + out + ": ";
    if (*c.message != '\0') {
      EXPECT_EQ(r.err, prefix + c.message + "\n");
    } else {
      EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
    }
    EXPECT_TRUE(ReadBytes(out) == earlier) << "the earlier .gpkg changed";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // The error list goes with the layer: a failed run adds no entry.
    EXPECT_EQ(names, (std::vector<std::string>{"out.gpkg"}));
  }
}

// An earlier layer file that the user may not write to is not replaced:
// the original program could not open such a file for writing. As root,
// who may write to any file, the run is made as nobody.
TEST(ProtectedLayerTest, AFileTheUserMayNotWriteIsKept) {
  TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  WriteBytes(dir.file("in.csv"),
             CrLf({kHeader, "a,b,c,1,9,1,2,35.5,139.5,0,1,0,0"}));
  std::string runAs;
  if (::geteuid() == 0) {
    if (RunCommand("setpriv --reuid=65534 --regid=65534 --clear-groups true")
            .status != 0) {
      GTEST_SKIP() << "cannot run as another user here";
    }
    runAs = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  for (const std::string first : {"out.shp", "out.gpkg"}) {
    const std::string out = dir.file(first);
    const std::string command = ShellQuote(VARNOLT_CLI) + " " +
                                ShellQuote(dir.file("in.csv")) + " " +
                                ShellQuote(out);
    ASSERT_EQ(RunCommand(command).status, 0);
    std::vector<std::pair<std::string, std::string>> earlier;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().string();
      if (name.find("/out.") == std::string::npos) continue;
      earlier.emplace_back(name, ReadBytes(name));
      // Root's files are read-only to nobody as they are.
      if (runAs.empty()) {
        std::filesystem::permissions(name, std::filesystem::perms::owner_read);
      }
    }
    const auto r = RunCommand(runAs + command);
    EXPECT_EQ(r.status, 1) << first;
    EXPECT_EQ(r.err, "varnolt-cli: " + out +
                         ": ファイルへのアクセスが拒否されました。そのファイル"
                         "とフォルダーに読み書きする権利があるかを確かめて"
                         "ください\n");
    for (const auto& [name, bytes] : earlier) {
      EXPECT_TRUE(ReadBytes(name) == bytes) << name << " changed";
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().string().find("~tmp"), std::string::npos)
          << entry.path();
    }
  }
}

TEST(ProtectedLayerTest, AGeoPackageInAReadOnlyFolderIsRefusedByItsFolder) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"),
             CrLf({kHeader, "a,b,c,1,9,1,2,35.5,139.5,0,1,0,0"}));
  std::unique_ptr<Mount> mount;
  if (::geteuid() != 0) {  // root writes into any folder
    std::filesystem::create_directory(dir.file("ro"));
    std::filesystem::permissions(dir.file("ro"),
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::owner_exec);
  } else {
    mount = std::make_unique<Mount>(dir.file("ro"), "size=64k");
    if (!mount->mounted() || !mount->remountReadOnly()) {
      GTEST_SKIP() << "cannot mount read-only";
    }
  }
  const auto r = RunCommand(ShellQuote(VARNOLT_CLI) + " " +
                            ShellQuote(dir.file("in.csv")) + " " +
                            ShellQuote(dir.file("ro/out.gpkg")));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "varnolt-cli: " + dir.file("ro/out.gpkg") +
                       ": 出力先のフォルダー '" + dir.file("ro") +
                       "' に書き込めません (読み取り専用か、書き込む権限が"
                       "ありません)。別の出力先を指定してください\n");
}

// Under a limit of address space a run once aborted (a thread could not
// start), leaving its temporaries. From the tightest limit at which the
// program loads at all up to a comfortable one, every run must either
// succeed whole or fail with a message and leave nothing behind.
TEST(MemoryLimitTest, EveryRunSucceedsOrFailsCleanly) {
#ifdef VARNOLT_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit";
#else
  TempDir dir;
  const std::string in = dir.file("in.csv");
  const std::string out = dir.file("out");
  std::string input = CrLf({kHeader});
  const std::string line = "a,b,c,1,9,1.5,2.5,35.5,139.5,0,1,0,0\r\n";
  for (int i = 0; i < 200'000; ++i) input += line;
  WriteBytes(in, input);
  int failed = 0;
  int succeeded = 0;
  for (int kb = 4000; kb <= 40'000; kb += 2000) {
    std::filesystem::remove(out + ".shp");
    const auto r = RunCommand("ulimit -v " + std::to_string(kb) + "; exec " +
                              Plain(VARNOLT_CLI) + " " + ShellQuote(in) + " " +
                              ShellQuote(out));
    if (r.status == 127) continue;  // the loader itself found too little
    EXPECT_TRUE(r.status == 0 || r.status == 1) << kb << " KB: " << r.err;
    if (r.status == 0) {
      ++succeeded;
      EXPECT_EQ(std::filesystem::file_size(out + ".shp"), 100u + 28 * 200'000);
    } else {
      ++failed;
      EXPECT_EQ(r.err.rfind("varnolt-cli: ", 0), 0u) << r.err;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename().string().find("~tmp"),
                std::string::npos)
          << kb << " KB left " << entry.path();
    }
  }
  EXPECT_GT(succeeded, 0);
  RecordProperty("failed", failed);
#endif
}

// A flush that fails, at each flush of a commit in turn: the message names
// the layer's file or the folder whose entries were being flushed, never
// the run's own record nor a file that does not exist.
TEST(FlushTest, AFailedFlushNamesTheFileOrTheFolder) {
  if (RunCommand("strace -V").status != 0) GTEST_SKIP() << "no strace";
  TempDir dir;
  WriteBytes(dir.file("in.csv"), Input(3));
  const std::string folder = dir.path().string();
  int folders = 0;
  for (int n = 1; n < 30; ++n) {
    const auto r = RunCommand(
        "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null "
        "-e trace=fsync -e "
        "inject=fsync:error=EIO:when=" +
        std::to_string(n) + " " + Plain(VARNOLT_CLI) + " " +
        ShellQuote(dir.file("in.csv")) + " " + ShellQuote(dir.file("out")));
    if (r.status == 0) break;
    ASSERT_EQ(r.status, 1) << n << r.err;
    const std::string prefix = "varnolt-cli: ";
    const std::string named = r.err.substr(
        prefix.size(), r.err.find(": ", prefix.size()) - prefix.size());
    if (named == folder) {
      ++folders;
    } else {
      EXPECT_EQ(named.rfind(dir.file("out."), 0), 0u) << n << r.err;
      EXPECT_EQ(named.find('~'), std::string::npos) << n << r.err;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename().string().find('~'), std::string::npos)
          << n << " left " << entry.path();
    }
  }
  EXPECT_GE(folders, 1);
}

// One failed removal, of each file a run removes in turn (its record, its
// lock, an earlier file set aside): tried again, as the commit's own steps
// are, so that a run that ends well leaves nothing of its own behind.
TEST(FlushTest, AFailedRemovalIsTriedAgain) {
  if (RunCommand("strace -V").status != 0) GTEST_SKIP() << "no strace";
  TempDir dir;
  WriteBytes(dir.file("in.csv"), Input(3));
  for (const char* output : {"out", "out.gpkg"}) {
    ASSERT_EQ(
        RunCommand(Plain(VARNOLT_CLI) + " " + ShellQuote(dir.file("in.csv")) +
                   " " + ShellQuote(dir.file(output)))
            .status,
        0);
    int ended = 0;
    for (int n = 1; n <= 12; ++n) {
      const auto r = RunCommand(
          "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null "
          "-e trace=unlink -e inject=unlink:error=EIO:when=" +
          std::to_string(n) + " " + Plain(VARNOLT_CLI) + " " +
          ShellQuote(dir.file("in.csv")) + " " + ShellQuote(dir.file(output)));
      EXPECT_EQ(r.status, 0) << output << " unlink " << n << r.err;
      ++ended;
      for (const auto& entry :
           std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find('~'), std::string::npos)
            << output << " unlink " << n << " left " << entry.path();
      }
    }
    EXPECT_EQ(ended, 12);
  }
}

// Every file a run makes is readable as the umask allows, as other tools
// make them, so that a colleague or a GIS server running as another user
// can open the layer; a file that replaces an earlier one takes its mode.
// (On Windows a new file takes its folder's rights, and a read-only mark
// refuses the replacement before anything is written.)
TEST(FileModeTest, FilesAreMadeAsTheUmaskAllowsAndReplacedOnesKeepTheirMode) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"), Input(3));  // line 2 goes to the error list
  namespace fs = std::filesystem;
  auto mode = [](const std::string& name) {
    return fs::status(name).permissions() & fs::perms::mask;
  };
  for (const char* output : {"out", "out.gpkg"}) {
    for (const auto& [umask, made] : {std::pair("022", fs::perms(0644)),
                                      std::pair("002", fs::perms(0664))}) {
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with("out")) {
          fs::remove(entry.path());
        }
      }
      const auto r = RunCommand(
          "umask " + std::string(umask) + "; exec " + Plain(VARNOLT_CLI) + " " +
          ShellQuote(dir.file("in.csv")) + " " + ShellQuote(dir.file(output)));
      ASSERT_EQ(r.status, 0) << r.err;
      int files = 0;
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("out")) continue;
        ++files;
        EXPECT_EQ(mode(entry.path().string()), made)
            << output << " umask " << umask << " " << name;
      }
      EXPECT_GE(files, 2) << output;  // the layer and its error list
    }
    // Replaced: each file keeps the mode it had.
    const std::string main =
        dir.file(std::string(output) == "out" ? "out.shp" : "out.gpkg");
    fs::permissions(main, fs::perms(0640));
    fs::permissions(dir.file("out.err"), fs::perms(0600));
    const auto r = RunCommand("umask 022; exec " + Plain(VARNOLT_CLI) + " " +
                              ShellQuote(dir.file("in.csv")) + " " +
                              ShellQuote(dir.file(output)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mode(main), fs::perms(0640)) << output;
    EXPECT_EQ(mode(dir.file("out.err")), fs::perms(0600)) << output;
  }
}

// No thread can be made (a per-user process limit): the threads that only
// save time are done without, and the run succeeds; the one it cannot do
// without, --stop-on-stdin's, fails the run with words that say why.
TEST(NoThreadTest, TheRunGoesOnWithoutItsHelpers) {
  if (RunCommand("strace -V").status != 0) GTEST_SKIP() << "no strace";
  TempDir dir;
  const std::string in = dir.file("in.csv");
  WriteBytes(
      in,
      Input(70'000));  // past a GeoPackage's hand-off and a read-ahead block
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.path().string()) +
                       " && zip -q in.zip in.csv")
                .status,
            0);
  const std::string noThreads =
      "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null "
      "-e trace=clone,clone3 "
      "-e inject=clone,clone3:error=EAGAIN ";
  for (const char* input : {"in.csv", "in.zip"}) {
    for (const char* output : {"out", "out.gpkg"}) {
      const auto r = RunCommand(noThreads + Plain(VARNOLT_CLI) + " " +
                                ShellQuote(dir.file(input)) + " " +
                                ShellQuote(dir.file(output)));
      EXPECT_EQ(r.status, 0) << input << " " << output << r.err;
      EXPECT_NE(r.out.find(test::Console("70000 件")), std::string::npos)
          << r.out;
    }
  }
  const auto r = RunCommand(noThreads + Plain(VARNOLT_CLI) +
                            " --stop-on-stdin " + ShellQuote(in) + " " +
                            ShellQuote(dir.file("stop.shp")) + " </dev/null");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(test::Console("スレッドを作れず")), std::string::npos)
      << r.err;
  EXPECT_FALSE(Exists(dir.file("stop.shp")));
}

// Each new file is on the disk before its name is published, and the folder
// after: strace shows every fsync and rename of a run, with the files
// behind the descriptors (-y).
TEST(FlushTest, EachFileIsFlushedBeforeItMovesAndTheFolderAfter) {
  if (RunCommand("strace -V").status != 0) GTEST_SKIP() << "no strace";
  TempDir dir;
  const std::string in = dir.file("in.csv");
  WriteBytes(in, Input(10));
  for (const char* output : {"out", "out.gpkg"}) {
    const std::string log = dir.file("strace.log");
    const auto r = RunCommand(
        // LeakSanitizer cannot work under ptrace.
        "ASAN_OPTIONS=detect_leaks=0 "
        "strace -f -y -qq -e trace=fsync,fdatasync,rename,renameat,renameat2 "
        "-o " +
        ShellQuote(log) + " " + ShellQuote(VARNOLT_CLI) + " " + ShellQuote(in) +
        " " + ShellQuote(dir.file(output)));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> flushed;  // files and folders, in order
    std::vector<std::string> published;
    bool folderAfterLastMove = false;
    bool recordBeforeFirstMove = false;
    // The staged files' names are on the disk before the record says
    // they are there: the folder is flushed between them.
    bool folderBeforeRecord = false;
    std::istringstream lines(ReadBytes(log));
    for (std::string line; std::getline(lines, line);) {
      const auto open = line.find('<');
      if (line.find("sync(") != std::string::npos &&
          open != std::string::npos) {
        const std::string what =
            line.substr(open + 1, line.find(">)") - open - 1);
        flushed.push_back(what);
        if (what == dir.path().string()) {
          folderAfterLastMove = true;
          if (!recordBeforeFirstMove) folderBeforeRecord = true;
        } else if (what.find(".~tmp") != std::string::npos) {
          folderBeforeRecord = false;  // a staged file after the folder
        }
        if (what == dir.file("out.~commit")) {
          recordBeforeFirstMove = true;
          EXPECT_TRUE(folderBeforeRecord) << output;
        }
      } else if (line.find("rename") != std::string::npos) {
        const auto q1 = line.find('"');
        const auto q2 = line.find('"', q1 + 1);
        const auto q3 = line.find('"', q2 + 1);
        const auto q4 = line.find('"', q3 + 1);
        const std::string from = line.substr(q1 + 1, q2 - q1 - 1);
        const std::string to = line.substr(q3 + 1, q4 - q3 - 1);
        EXPECT_TRUE(recordBeforeFirstMove) << line;
        if (to.find(".~tmp") != std::string::npos) continue;  // aside
        // The new file was flushed before it moves in.
        EXPECT_NE(std::find(flushed.begin(), flushed.end(), from),
                  flushed.end())
            << output << ": " << from << " was not flushed";
        published.push_back(to);
        folderAfterLastMove = false;
      }
    }
    // The layer's files and the error list.
    EXPECT_EQ(published.size(), std::string(output) == "out" ? 6u : 2u);
    EXPECT_TRUE(folderAfterLastMove) << output << ": folder not flushed";
  }
}

}  // namespace
}  // namespace varnolt
