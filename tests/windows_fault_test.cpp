// Faults that only Windows shows, met through varnolt-cli.exe as a user
// meets them: files held by other programs, names the ANSI code page cannot
// hold, hard links, replacing a layer. Runs under Wine with code page 932.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "test_support.h"

namespace varnolt {
namespace {

using test::Console;
using test::CrLf;
using test::Exists;
using test::ReadBytes;
using test::Sjis;
using test::TempDir;
using test::WriteBytes;

// An ANSI (code page 932) name as UTF-16.
std::wstring Widen(const std::string& ansi) {
  const int n = ::MultiByteToWideChar(
      CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                        w.data(), n);
  return w;
}

// The same, in double quotes, as an argument.
std::wstring W(const std::string& ansi) { return L"\"" + Widen(ansi) + L"\""; }

// Runs varnolt-cli with `args` given as UTF-16, as Explorer and the
// console pass them; cmd's redirections collect its output.
test::CommandResult Cli(const std::wstring& args) {
  TempDir dir;
  const std::string out = dir.file("stdout");
  const std::string err = dir.file("stderr");
  const std::string program = test::ProgramPath(VARNOLT_CLI);
  const std::wstring command = L"\"\"" + Widen(program) + L"\" " + args +
                               L" >\"" + Widen(out) + L"\" 2>\"" + Widen(err) +
                               L"\" <NUL\"";
  test::CommandResult r;
  r.status = _wsystem(command.c_str());
  try {
    r.out = ReadBytes(out);
    r.err = ReadBytes(err);
  } catch (const std::exception&) {
  }
  return r;
}

// Another program's handle on a file: no sharing of what `share` leaves
// out, as QGIS (reading a shown layer) or an editor (writing) hold files.
class Held {
 public:
  Held(const std::string& name, DWORD access, DWORD share)
      : handle_(::CreateFileA(name.c_str(), access, share, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Held() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

const std::string kLine = "a,b,c,1,9,1.5,2.5,35.5,139.5,0,1,0,0";

struct Fault {
  const char* what;
  // Prepares the folder; returns the arguments (wide, quoted).
  std::function<std::wstring(const TempDir&)> setUp;
  int status;
  std::string err;  // what stderr holds (UTF-8, %D the folder), or empty
  bool earlierLayerKept;
};

void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.what; }

class WindowsFaultTest : public ::testing::TestWithParam<Fault> {};

TEST_P(WindowsFaultTest, RefusesAndLosesNothing) {
  const Fault& f = GetParam();
  TempDir dir;
  WriteBytes(dir.file("old.csv"), CrLf({test::kOriginalHeader, kLine}));
  ASSERT_EQ(Cli(W(dir.file("old.csv")) + L" " + W(dir.file("out"))).status, 0);
  const std::string earlierShp = ReadBytes(dir.file("out.shp"));
  const std::string earlierShx = ReadBytes(dir.file("out.shx"));
  const std::string earlierDbf = ReadBytes(dir.file("out.dbf"));
  WriteBytes(dir.file("in.csv"),
             CrLf({test::kOriginalHeader, kLine, kLine, kLine}));

  std::wstring args = f.setUp(dir);
  const auto r = Cli(args);
  EXPECT_EQ(r.status, f.status) << r.err;
  if (!f.err.empty()) {
    std::string expected = f.err;
    const auto at = expected.find("%D");
    if (at != std::string::npos) expected.replace(at, 2, dir.path().string());
    EXPECT_NE(r.err.find(Console(expected)), std::string::npos)
        << r.err << "\n-- expected --\n"
        << Console(expected);
  }
  if (f.earlierLayerKept) {
    EXPECT_TRUE(ReadBytes(dir.file("out.shp")) == earlierShp);
    EXPECT_TRUE(ReadBytes(dir.file("out.shx")) == earlierShx);
    EXPECT_TRUE(ReadBytes(dir.file("out.dbf")) == earlierDbf);
  } else if (f.status == 0) {
    // Three records now, in every file.
    EXPECT_EQ(ReadBytes(dir.file("out.shp")).size(), 100u + 3 * 28);
    EXPECT_EQ(ReadBytes(dir.file("out.shx")).size(), 100u + 3 * 8);
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find("~tmp"), std::string::npos)
        << entry.path().filename().string();
    ::SetFileAttributesW(entry.path().wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowsFaultTest,
    ::testing::Values(
        Fault{"a second run replaces every file of the layer",
              [](const TempDir& dir) {
                return W(dir.file("in.csv")) + L" " + W(dir.file("out"));
              },
              0, "", false},
        Fault{"a layer file another program holds open",
              [](const TempDir& dir) {
                // Held for the run: the handle lives in a static.
                static std::unique_ptr<Held> held;
                held =
                    std::make_unique<Held>(dir.file("out.dbf"), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE);
                return W(dir.file("in.csv")) + L" " + W(dir.file("out"));
              },
              // Found before anything moves.
              1, "%D\\out.dbf: 'out.dbf' は別のプログラムが開いています", true},
        Fault{"an input another program is writing",
              [](const TempDir& dir) {
                static std::unique_ptr<Held> held;
                held =
                    std::make_unique<Held>(dir.file("in.csv"), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE);
                return W(dir.file("in.csv")) + L" " + W(dir.file("out"));
              },
              1,
              "%D\\in.csv: QGIS・ArcGIS・Excel などのプログラムがこのファイルを"
              "開いているため、読み書きできません。そのプログラムで閉じてから、"
              "もう一度実行してください",
              true},
        Fault{"the table is the input under another name (hard link)",
              [](const TempDir& dir) {
                std::filesystem::remove(dir.file("out.dbf"));
                std::filesystem::create_hard_link(
                    std::filesystem::path(dir.file("in.csv")),
                    std::filesystem::path(dir.file("out.dbf")));
                return W(dir.file("in.csv")) + L" " + W(dir.file("out"));
              },
              1, "は入力ファイルそのものです", false},
        Fault{"an earlier layer file marked read-only",
              [](const TempDir& dir) {
                ::SetFileAttributesW(Widen(dir.file("out.dbf")).c_str(),
                                     FILE_ATTRIBUTE_READONLY);
                return W(dir.file("in.csv")) + L" " + W(dir.file("out"));
              },
              // Found before anything moves.
              1, "%D\\out.dbf: ファイルへのアクセスが拒否されました", true},
        Fault{"an output named as a device",
              [](const TempDir& dir) {
                return W(dir.file("in.csv")) + L" " + W(dir.file("con"));
              },
              1, "%D\\con.shp: Windows が装置のために予約している名前", true},
        Fault{"an input named as a device",
              [](const TempDir& dir) { return L"NUL " + W(dir.file("out")); },
              1, "NUL: Windows が装置のために予約している名前", true},
        Fault{"a name the code page cannot hold is refused, not bent",
              [](const TempDir& dir) {
                return W(dir.file("in.csv")) + L" \"" +
                       std::wstring(L"\u00D8") + L"\"";
              },
              2, "", true},
        Fault{"a Japanese name in a folder that does not exist",
              [](const TempDir& dir) {
                return W(dir.file("in.csv")) + L" " +
                       W(dir.file(Sjis("表示なし")) + "\\" + Sjis("出力"));
              },
              1, "表示なし' がありません。フォルダーを作るか", true}),
    [](const ::testing::TestParamInfo<Fault>& param) {
      std::string name;
      for (const char* p = param.param.what; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

TEST(WindowsNamesTest, ACodePageNameIsRefusedBeforeAnythingIsOpened) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"), CrLf({test::kOriginalHeader, kLine}));
  const auto r = Cli(W(dir.file("in.csv")) + L" \"" + dir.path().wstring() +
                     L"\\\u00D8\"");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(
      r.err.find(Console("はこのシステムのファイル名の文字コードで表せません")),
      std::string::npos)
      << r.err;
  // Best fit would have written O.shp.
  EXPECT_FALSE(Exists(dir.file("O.shp")));
  EXPECT_FALSE(Exists(dir.file("O.err")));
}

TEST(WindowsNamesTest, SlashQuestionMarkShowsTheHelp) {
  const auto r = Cli(L"/?");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(Console("使い方: varnolt-cli")), std::string::npos)
      << r.out;
}

// A folder and its files by their \\?\ names, past what the plain form
// of a name reaches.
std::wstring Long(const std::string& ansi) { return L"\\\\?\\" + Widen(ansi); }

bool ExistsLong(const std::string& ansi) {
  return ::GetFileAttributesW(Long(ansi).c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(WindowsNamesTest, EveryNameThatHoldsAShapefileHoldsAGeoPackage) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"), CrLf({test::kOriginalHeader, kLine}));
  // Japanese names, and 表 and ソ, whose second byte is 0x5C ("\\").
  std::filesystem::create_directory(Widen(dir.file(Sjis("出力"))));
  std::filesystem::create_directory(Widen(dir.file(Sjis("ソ表"))));
  // A folder whose files' full names pass 260 characters, with the
  // temporary suffix and without.
  std::string deep = dir.file(std::string(120, 'd'));
  ASSERT_NE(::CreateDirectoryW(Long(deep).c_str(), nullptr), 0);
  deep += "\\" + std::string(120, 'e');
  ASSERT_NE(::CreateDirectoryW(Long(deep).c_str(), nullptr), 0);
  for (const std::string& name :
       {dir.file(Sjis("日本")), dir.file(Sjis("出力") + "\\tokyo"),
        dir.file(Sjis("ソ表") + "\\" + Sjis("表ソ")),
        deep + "\\" + Sjis("東京")}) {
    for (const char* ext : {".shp", ".gpkg"}) {
      const auto r = Cli(W(dir.file("in.csv")) + L" " + W(name + ext));
      EXPECT_EQ(r.status, 0) << name << ext << "\n" << r.err;
      EXPECT_TRUE(ExistsLong(name + ext)) << name << ext;
      // Replaced in a second run, as any output is.
      EXPECT_EQ(Cli(W(dir.file("in.csv")) + L" " + W(name + ext)).status, 0)
          << name << ext;
    }
  }
  // A failed run leaves nothing behind, wherever it was to write.
  const auto failed = Cli(W(dir.file("missing.csv")) + L" " +
                          W(deep + "\\" + Sjis("無") + ".gpkg"));
  EXPECT_EQ(failed.status, 1);
  WIN32_FIND_DATAW found{};
  HANDLE find = ::FindFirstFileW(Long(deep + "\\*").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  std::vector<std::wstring> files;
  do {
    const std::wstring n = found.cFileName;
    if (n == L"." || n == L"..") continue;
    files.push_back(n);
    EXPECT_EQ(n.find(L"~tmp"), std::wstring::npos);
  } while (::FindNextFileW(find, &found) != 0);
  ::FindClose(find);
  EXPECT_EQ(files.size(), 6u);  // 東京: .shp .shx .dbf .cpg .prj, and .gpkg
  // TempDir's clean-up takes the plain form of names: the deep folders
  // go first.
  for (const auto& n : files) {
    ::DeleteFileW((Long(deep) + L"\\" + n).c_str());
  }
  ::RemoveDirectoryW(Long(deep).c_str());
  ::RemoveDirectoryW(Long(dir.file(std::string(120, 'd'))).c_str());
}

TEST(WindowsNamesTest, AReadOnlyGeoPackageIsNotReplaced) {
  TempDir dir;
  WriteBytes(dir.file("in.csv"), CrLf({test::kOriginalHeader, kLine}));
  ASSERT_EQ(Cli(W(dir.file("in.csv")) + L" " + W(dir.file("out.gpkg"))).status,
            0);
  const std::string earlier = ReadBytes(dir.file("out.gpkg"));
  ::SetFileAttributesW(Widen(dir.file("out.gpkg")).c_str(),
                       FILE_ATTRIBUTE_READONLY);
  const auto r = Cli(W(dir.file("in.csv")) + L" " + W(dir.file("out.gpkg")));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find(Console("out.gpkg: ファイルへのアクセスが拒否されました")),
      std::string::npos)
      << r.err;
  EXPECT_TRUE(ReadBytes(dir.file("out.gpkg")) == earlier);
  ::SetFileAttributesW(Widen(dir.file("out.gpkg")).c_str(),
                       FILE_ATTRIBUTE_NORMAL);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find("~tmp"), std::string::npos);
  }
}

}  // namespace
}  // namespace varnolt
