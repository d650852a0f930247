// ZIP archives as the download service hands them out, read in place
// through varnolt-cli: the same layer as from the unpacked CSV, members of
// several archives in one layer, and every kind of damage refused with
// nothing written. The archives are made here with libzip's writer, then
// patched where a case needs a fault.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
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
using test::Member;
using test::Q;
using test::ReadBytes;
using test::RunCommand;
using test::Sjis;
using test::TempDir;
using test::WriteArchive;
using test::WriteBytes;

// The published sample, as the service lays it out: a folder with the
// CSV, a metadata XML and an HTML note.
std::string SampleCsv() {
  return Sjis(CrLf(
      {R"("都道府県名","市区町村名","大字・丁目名","小字・通称名","街区符号・地番","座標系番号","Ｘ座標","Ｙ座標","緯度","経度","住居表示フラグ","代表フラグ","更新前履歴フラグ","更新後履歴フラグ")",
       R"("東京都","杉並区","西荻北四丁目","","27","9","-32255.1","-21901.3","35.709027","139.591289","1","1","0","0")",
       R"("東京都","杉並区","西荻北四丁目","","28","9","1","2","0","139.59","1","1","0","0")",
       R"("東京都","杉並区","善福寺一丁目","","24,29","9","-31580.2","-22790.4","35.715127","139.581999","1","1","0","0")"}));
}

std::vector<Member> Published(const std::string& folder,
                              const std::string& csv) {
  return {{folder + "/", ""},
          {folder + "/" + csv, SampleCsv()},
          {folder + "/" + folder + ".xml", "<metadata/>"},
          {folder + "/readme.html", "<html/>"}};
}

// Offsets in the archive's records, found by their signatures.
std::size_t Find(const std::string& bytes, const char* signature,
                 std::size_t from = 0) {
  return bytes.find(std::string(signature, 4), from);
}
void Put16(std::string& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<char>(v & 0xFF);
  bytes[at + 1] = static_cast<char>(v >> 8);
}

// Little-endian fields, appended.
void Add16(std::string& out, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}
void Add32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}
void Add64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
}

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0 - (crc & 1)));
  }
  return ~crc;
}

// An archive of one stored member in the ZIP64 form that archivers write
// for a member or an archive over 4 GB, here forced on a small one: 32-bit
// sizes and offsets all 0xFFFFFFFF, the real ones in ZIP64 extra fields, and
// a ZIP64 end of central directory with its locator. libzip's writer only
// takes this form when it must, so the records are written out here.
std::string Zip64Archive(const std::string& name, const std::string& bytes) {
  constexpr std::uint32_t kFar = 0xFFFFFFFFu;
  const std::uint32_t crc = Crc32(bytes);
  auto common = [&](std::string& out) {
    Add16(out, 45);      // version needed: ZIP64
    Add16(out, 0);       // flags
    Add16(out, 0);       // stored
    Add16(out, 0);       // time
    Add16(out, 0x5421);  // date
    Add32(out, crc);
    Add32(out, kFar);
    Add32(out, kFar);
    Add16(out, static_cast<std::uint16_t>(name.size()));
  };
  std::string zip = "PK\x03\x04";
  common(zip);
  Add16(zip, 20);  // extra: the ZIP64 field with both sizes
  zip += name;
  Add16(zip, 1);
  Add16(zip, 16);
  Add64(zip, bytes.size());
  Add64(zip, bytes.size());
  zip += bytes;

  const std::uint64_t central = zip.size();
  zip += "PK\x01\x02";
  Add16(zip, 45);  // made by
  common(zip);
  Add16(zip, 28);  // extra: sizes and the local header's offset
  Add16(zip, 0);   // comment
  Add16(zip, 0);   // disk
  Add16(zip, 0);   // internal attributes
  Add32(zip, 0);   // external attributes
  Add32(zip, kFar);
  zip += name;
  Add16(zip, 1);
  Add16(zip, 24);
  Add64(zip, bytes.size());
  Add64(zip, bytes.size());
  Add64(zip, 0);
  const std::uint64_t centralSize = zip.size() - central;

  const std::uint64_t end64 = zip.size();
  zip += "PK\x06\x06";
  Add64(zip, 44);
  Add16(zip, 45);
  Add16(zip, 45);
  Add32(zip, 0);
  Add32(zip, 0);
  Add64(zip, 1);
  Add64(zip, 1);
  Add64(zip, centralSize);
  Add64(zip, central);
  zip += "PK\x06\x07";
  Add32(zip, 0);
  Add64(zip, end64);
  Add32(zip, 1);
  zip += "PK\x05\x06";
  Add16(zip, 0);
  Add16(zip, 0);
  Add16(zip, 0xFFFF);
  Add16(zip, 0xFFFF);
  Add32(zip, kFar);
  Add32(zip, kFar);
  Add16(zip, 0);
  return zip;
}

TEST(ArchiveTest, TheSameLayerByteForByteAsFromTheUnpackedCsv) {
  TempDir dir;
  WriteBytes(dir.file("13101_2022.csv"), SampleCsv());
  for (const bool deflate : {true, false}) {
    auto members = Published("13101-21.0a", "13101_2022.csv");
    for (auto& m : members) m.deflate = deflate;
    // Known by its content, whatever its name says.
    WriteArchive(dir.file("download.bin"), members);
    for (const char* out : {"zip", "csv"}) {
      const std::string in = std::string(out) == "zip"
                                 ? dir.file("download.bin")
                                 : dir.file("13101_2022.csv");
      const auto r = Cli(Q(in) + " " + Q(dir.file(out)));
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, Console("2 件のレコードを書き込みました。除外した行: 1 "
                               "(一覧: " +
                               dir.file(std::string(out) + ".err") + ")\n"));
    }
    for (const char* ext : {".shp", ".shx", ".dbf", ".cpg", ".prj", ".err"}) {
      EXPECT_TRUE(ReadBytes(dir.file(std::string("zip") + ext)) ==
                  ReadBytes(dir.file(std::string("csv") + ext)))
          << ext << " deflate " << deflate;
    }
    for (const char* ext : {".shp", ".shx", ".dbf", ".cpg", ".prj", ".err"}) {
      std::filesystem::remove(dir.file(std::string("zip") + ext));
      std::filesystem::remove(dir.file(std::string("csv") + ext));
    }
  }
}

TEST(ArchiveTest, ReadsTheZip64Form) {
  TempDir dir;
  WriteBytes(dir.file("13101_2022"), SampleCsv());
  WriteBytes(dir.file("zip64"),
             Zip64Archive("13101-21.0a/13101_2022.csv", SampleCsv()));
  for (const char* in : {"zip64", "13101_2022"}) {
    const auto r =
        Cli(Q(dir.file(in)) + " " + Q(dir.file(in + std::string("-out"))));
    ASSERT_EQ(r.status, 0) << in << "\n" << r.err;
  }
  for (const char* ext : {".shp", ".shx", ".dbf", ".err"}) {
    EXPECT_TRUE(ReadBytes(dir.file(std::string("zip64-out") + ext)) ==
                ReadBytes(dir.file(std::string("13101_2022-out") + ext)))
        << ext;
  }
}

// --progress=plain, for programs that run varnolt-cli (the QGIS plugin):
// a line per report in a fixed form, each member of an archive counted as
// an input. On a terminal, the line people see names members too.
TEST(ArchiveTest, PlainProgressCountsMembersAsInputs) {
  TempDir dir;
  std::string big = SampleCsv();
  const std::string line = big.substr(big.find('\n') + 1);
  for (int i = 0; i < 40'000; ++i) big += line;
  WriteArchive(dir.file("two.zip"),
               {{"d/", ""}, {"d/first.csv", big}, {"d/second.csv", big}});
  WriteBytes(dir.file("plain.csv"), SampleCsv());
  const std::string args = Q(dir.file("two.zip")) + " " +
                           Q(dir.file("plain.csv")) + " " +
                           Q(dir.file("out.gpkg"));
  const auto r = Cli("--progress=plain " + args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < r.err.size();) {
    const std::size_t end = r.err.find('\n', at);
    std::string one = r.err.substr(at, end - at);
    if (!one.empty() && one.back() == '\r') one.pop_back();
    lines.push_back(one);
    at = end == std::string::npos ? r.err.size() : end + 1;
  }
  ASSERT_GE(lines.size(), 4u) << r.err;
  double last = 0;
  for (const auto& l : lines) {
    int input = 0;
    int inputs = 0;
    double percent = 0;
    long long records = 0;
    char name[64] = {};
    ASSERT_EQ(std::sscanf(l.c_str(), "progress %d/%d %lf %lld %63s", &input,
                          &inputs, &percent, &records, name),
              5)
        << l;
    EXPECT_EQ(inputs, 3) << l;
    EXPECT_GE(percent, last) << l;
    last = percent;
    const std::string expected = input == 1   ? "first.csv"
                                 : input == 2 ? "second.csv"
                                              : "plain.csv";
    EXPECT_EQ(name, expected) << l;
  }
  EXPECT_EQ(lines.back(), "progress 3/3 100.0 160006 plain.csv");
  const std::string terminalArgs = args;
  // Inputs of different sizes, files and archives: the figure rises by the
  // share of bytes read, and each input's last report stands where its
  // bytes end among all of them.
  std::string small = SampleCsv();
  for (int i = 0; i < 2'000; ++i) small += line;
  WriteBytes(dir.file("small.csv"), small);
  WriteArchive(dir.file("one.zip"), {{"big.csv", big}});
  const struct {
    const char* name;
    std::size_t bytes;
  } inputs[] = {{"small.csv", small.size()},
                {"big.csv", big.size()},
                {"plain.csv", SampleCsv().size()}};
  const auto mixed =
      Cli("--progress=plain " + Q(dir.file("small.csv")) + " " +
          Q(dir.file("one.zip")) + " " + Q(dir.file("plain.csv")) + " " +
          Q(dir.file("mixed.shp")));
  ASSERT_EQ(mixed.status, 0) << mixed.err;
  std::vector<double> lastOf(3, -1);
  double before = 0;
  std::istringstream reports(mixed.err);
  for (std::string l; std::getline(reports, l);) {
    int input = 0;
    int inputs3 = 0;
    double percent = 0;
    long long records = 0;
    ASSERT_EQ(std::sscanf(l.c_str(), "progress %d/%d %lf %lld", &input,
                          &inputs3, &percent, &records),
              4)
        << l;
    EXPECT_GE(percent, before) << l;
    before = percent;
    lastOf[static_cast<std::size_t>(input - 1)] = percent;
  }
  const double total =
      static_cast<double>(small.size() + big.size() + SampleCsv().size());
  double done = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    done += static_cast<double>(inputs[i].bytes);
    EXPECT_NEAR(lastOf[i], 100.0 * done / total, 0.06) << inputs[i].name;
  }
#ifndef _WIN32
  if (RunCommand("script --version").status == 0) {
    const std::string run =
        test::ShellQuote(test::ProgramPath(VARNOLT_CLI)) + " " + terminalArgs;
    const auto terminal = RunCommand("script -qec " + Q(run) + " /dev/null");
    EXPECT_EQ(terminal.status, 0) << terminal.out;
  }
#endif
}

TEST(ArchiveTest, ArchivesAndFilesMixIntoOneLayer) {
  TempDir dir;
  WriteArchive(dir.file("13101-21.0a.zip"),
               Published("13101-21.0a", "13101_2022.csv"));
  // Upper-case extension, a name in code page 932 (no flag) and one marked
  // UTF-8, and a Ctrl-Z that ends its member.
  WriteArchive(dir.file("two.zip"),
               {{"07_2013.CSV", SampleCsv()},
                {Sjis("福島.csv"), SampleCsv() + "\x1A" + "garbage\r\n"},
                {"東京.csv", SampleCsv(), true, true}});
  WriteBytes(dir.file("plain.csv"), SampleCsv());
  const auto r =
      Cli(Q(dir.file("13101-21.0a.zip")) + " " + Q(dir.file("two.zip")) + " " +
          Q(dir.file("plain.csv")) + " " + Q(dir.file("all.gpkg")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(Console("10 件のレコードを")), std::string::npos)
      << r.out;
  // Each entry names its member by its own file name.
  const std::string entry = ":3" + Sjis("行で経緯度が０です。") + "\r\n";
  std::string list;
  for (const std::string& name :
       {std::string("13101_2022.csv"), std::string("07_2013.CSV"),
        Sjis("福島.csv"), Sjis("東京.csv"), std::string("plain.csv")}) {
    list += name;
    list += entry;
  }
  EXPECT_EQ(ReadBytes(dir.file("all.err")), list);
}

TEST(ArchiveTest, AFailureNamesTheArchiveAndTheMember) {
  TempDir dir;
  std::string bad = SampleCsv() + Sjis(
                                      "\"東京都\",\"杉並区\",\"x\",\"\",\"1\","
                                      "\"9\",\"1\",\"2\",\"abc\",\"139\","
                                      "\"1\",\"1\",\"0\",\"0\"\r\n");
  WriteArchive(dir.file("13101-21.0a.zip"),
               {{"13101-21.0a/", ""}, {"13101-21.0a/13101_2022.csv", bad}});
  const auto r = Cli(Q(dir.file("13101-21.0a.zip")) + " " + Q(dir.file("out")));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, Console("varnolt-cli: " + dir.file("13101-21.0a.zip") +
                           "/13101-21.0a/13101_2022.csv:5: 'abc' "
                           "は浮動小数点数ではありません。列「緯度」の値です。"
                           "その行を直してから、もう一度変換してください\n"));
}

TEST(ArchiveTest, RefusesWhatItCannotReadAndWritesNothing) {
  TempDir dir;
  WriteBytes(dir.file("old.csv"), SampleCsv());
  ASSERT_EQ(Cli(Q(dir.file("old.csv")) + " " + Q(dir.file("out"))).status, 0);
  const std::string earlier = ReadBytes(dir.file("out.dbf"));

  WriteArchive(dir.file("good.zip"), Published("d", "d.csv"));
  WriteArchive(dir.file("stored.zip"),
               {{"d.csv", SampleCsv() + std::string(3000, ' '), false}});
  const std::string good = ReadBytes(dir.file("good.zip"));
  const std::string stored = ReadBytes(dir.file("stored.zip"));
  const std::size_t local = Find(stored, "PK\x03\x04");
  const std::size_t central = Find(stored, "PK\x01\x02");

  struct Case {
    const char* what;
    std::string bytes;
    std::string says;
  };
  std::vector<Case> cases;
  cases.push_back({"no CSV member", "", "に CSV ファイルがありません"});
  {
    std::string b = stored;  // the general-purpose flag's bit 0
    b[local + 6] = 1;
    b[central + 8] = 1;
    cases.push_back(
        {"an encrypted member", b, "暗号化されたファイルは読めません"});
  }
  {
    std::string b = stored;  // method 12 (bzip2) in both headers
    Put16(b, local + 8, 12);
    Put16(b, central + 10, 12);
    cases.push_back({"an unsupported method", b, "この圧縮方式 (bzip2)"});
  }
  {
    std::string b = stored;  // a byte of the data changed
    b[central - 100] ^= 1;   // in the trailing spaces
    cases.push_back({"a CRC that does not match", b, "CRC が一致しません"});
  }
  cases.push_back({"truncated data", good.substr(0, good.size() / 2),
                   "'case.zip' は ZIP ファイルではないか、壊れています"});
  {
    std::string b = stored;  // the local header names another size
    b[local + 22] ^= 0x10;
    cases.push_back({"headers that disagree", b, "ZIP ファイルが壊れています"});
  }
  {
    std::string b = good;  // a byte in the middle of the deflated CSV
    const std::size_t data = Find(b, "PK\x03\x04", Find(b, "d/d.csv") - 30);
    const std::size_t next = Find(b, "PK\x03\x04", data + 4);
    b[(data + next) / 2 + 10] ^= 0x55;
    cases.push_back({"damaged deflated data", b, "ZIP ファイルが壊れています"});
  }
  WriteArchive(dir.file("nocsv.zip"), {{"d/", ""}, {"d/d.xml", "<metadata/>"}});
  cases[0].bytes = ReadBytes(dir.file("nocsv.zip"));

  for (const auto& c : cases) {
    WriteBytes(dir.file("case.zip"), c.bytes);
    for (const char* out : {"out", "out.gpkg"}) {
      const auto r = Cli(Q(dir.file("case.zip")) + " " + Q(dir.file(out)));
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_NE(r.err.find(Console(c.says)), std::string::npos)
          << c.what << "\n"
          << r.err;
      EXPECT_EQ(r.err.find(Console(dir.file("case.zip"))), 13u) << r.err;
    }
    EXPECT_TRUE(ReadBytes(dir.file("out.dbf")) == earlier) << c.what;
    EXPECT_FALSE(Exists(dir.file("out.gpkg"))) << c.what;
  }
}

}  // namespace
}  // namespace varnolt
