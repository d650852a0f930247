// Faults that only Windows shows, met through varnolt-cli.exe as a user
// meets them: files held by other programs, names the ANSI code page cannot
// hold, hard links, replacing a layer. Runs under Wine with code page 932.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>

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
              1, "%D\\out.dbf: ファイルへのアクセスが拒否されました", true},
        Fault{"an input another program is writing",
              [](const TempDir& dir) {
                static std::unique_ptr<Held> held;
                held =
                    std::make_unique<Held>(dir.file("in.csv"), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE);
                return W(dir.file("in.csv")) + L" " + W(dir.file("out"));
              },
              1, "%D\\in.csv: ファイルへのアクセスが拒否されました", true},
        Fault{"the table is the input under another name (hard link)",
              [](const TempDir& dir) {
                std::filesystem::remove(dir.file("out.dbf"));
                std::filesystem::create_hard_link(
                    std::filesystem::path(dir.file("in.csv")),
                    std::filesystem::path(dir.file("out.dbf")));
                return W(dir.file("in.csv")) + L" " + W(dir.file("out"));
              },
              1, "は入力ファイルそのものです", false},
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
              1, "表示なし\\出力.shp: 不正なファイル名です", true}),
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

}  // namespace
}  // namespace varnolt
