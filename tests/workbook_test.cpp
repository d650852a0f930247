// Lists kept in Excel: workbooks as Excel lays them out and as LibreOffice
// writes them (tests/data/workbooks/make.sh), read with their cells'
// types, the files that are no workbook refused with what to do, and the
// workbooks varnolt-match writes read back by openpyxl, a reader we did
// not write.
#include "workbook.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "address_csv.h"
#include "cli_run.h"
#include "errors.h"
#include "match_reference.h"
#include "test_support.h"

namespace varnolt::test {
namespace {

using match::CellKind;
using match::CsvFile;

const std::string kWorkbooks = std::string(VARNOLT_TEST_DATA) + "/workbooks/";

CommandResult Match(const std::string& args) {
  return RunCommand(ShellQuote(ProgramPath(VARNOLT_MATCH)) + " " + args);
}

// Each field of a row as KIND:TEXT, for one comparison a row.
std::string Row(const match::CsvRecord& record) {
  std::string row;
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (i > 0) row += '|';
    if (i < record.cells.size()) {
      switch (record.cells[i].kind) {
        case CellKind::Number:
          row += "n:";
          break;
        case CellKind::Date:
          row += "d:";
          break;
        case CellKind::Boolean:
          row += "b:";
          break;
        case CellKind::Text:
          break;
      }
    }
    row += record.fields[i];
  }
  return row;
}

TEST(WorkbookReadTest, AsExcelLaysItOut) {
  const CsvFile sheet =
      match::ReadWorkbook(kWorkbooks + "excel-style.xlsx", "");
  // The first sheet that is not hidden; the readings (rPh) of the shared
  // texts are no part of them; _x000D_ is the CR it stands for; a merged
  // range's cells read as its first; a formula as the value it had.
  EXPECT_EQ(sheet.sheet, "名簿");
  EXPECT_EQ(Row(sheet.header), "住所|メモ|コード|受付日|和暦|比率|合計|区分");
  ASSERT_EQ(sheet.records.size(), 2u);
  EXPECT_EQ(Row(sheet.records[0]),
            "東京都千代田区霞が関１－１－１|一行目\r\n二行目|011010001001|"
            "d:2024-04-01|d:2024-04-01|n:0.3333333333333333|n:1|本庁");
  EXPECT_EQ(Row(sheet.records[1]),
            "東京都千代田区四番町9|||d:2024-04-01 12:00:00|||"
            "東京都千代田区四番町9|本庁");
  EXPECT_EQ(sheet.records[0].line, 2);
  EXPECT_EQ(sheet.records[0].cells[3].serial, "45383");
  // The Japanese era format is the workbook's own code, kept.
  const auto& era = sheet.numberFormats[sheet.records[0].cells[4].format];
  EXPECT_EQ(era.code, "[$-411]ggge\"年\"m\"月\"d\"日\";@");
  EXPECT_EQ(sheet.numberFormats[sheet.records[0].cells[3].format].id, 14);

  // Another sheet by its name; its header need not start at A1.
  const CsvFile other =
      match::ReadWorkbook(kWorkbooks + "excel-style.xlsx", "沖縄の店");
  EXPECT_EQ(Row(other.header), "|所在地");
  ASSERT_EQ(other.records.size(), 1u);
  EXPECT_EQ(other.records[0].line, 3);
  EXPECT_EQ(match::SheetNames(kWorkbooks + "excel-style.xlsx"),
            (std::vector<std::string>{"作業", "名簿", "沖縄の店"}));
}

TEST(WorkbookReadTest, AsLibreOfficeWritesIt) {
  const CsvFile sheet =
      match::ReadWorkbook(kWorkbooks + "libreoffice.xlsx", "");
  EXPECT_EQ(sheet.sheet, "施設一覧");
  EXPECT_EQ(
      Row(sheet.header),
      "No|施設名|郵便番号|都道府県|市区町村|番地|開設日|定員|単価|宛名|更新");
  // An empty row stays a record, so that rows keep their places; the
  // merged 都道府県 reads in both of its rows.
  ASSERT_EQ(sheet.records.size(), 4u);
  EXPECT_EQ(Row(sheet.records[0]),
            "n:1|霞が関保育園|0100001|東京都|千代田区|霞が関１－１－１|"
            "d:2024-04-01|n:60|n:1234.5|霞が関保育園様|d:2024-04-01 09:30:00");
  EXPECT_EQ(Row(sheet.records[1]),
            "n:2|四番町の家||東京都|千代田区|四番町9|d:1999-12-31|n:0.1|||");
  EXPECT_EQ(Row(sheet.records[2]), "||||||||||");
  EXPECT_EQ(sheet.records[3].line, 5);
}

// Files a user may give for a workbook, each refused with what to do.
TEST(WorkbookReadTest, WhatIsNoWorkbookIsToldWhatToDo) {
  TempDir dir;
  // A workbook protected by a password is a compound file holding its
  // package in a stream named EncryptedPackage.
  std::string protectedBook("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  protectedBook.resize(512, '\0');
  protectedBook +=
      std::string("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
  protectedBook.resize(2048, '\0');
  WriteBytes(dir.file("protected.xlsx"), protectedBook);
  const std::string zipOfCsv =
      std::string(VARNOLT_TEST_DATA) + "/../../examples/fukushima-sample.zip";
  const struct {
    std::string file;
    std::string sheet;
    std::string told;
  } cases[] = {
      {kWorkbooks + "old-format.xls", "", "古い形式 (.xls)"},
      {dir.file("protected.xlsx"), "", "パスワードで保護"},
      {kWorkbooks + "opendocument.ods", "", "OpenDocument"},
      {zipOfCsv, "", "Excel ブック (.xlsx) ではありません"},
      {kWorkbooks + "excel-style.xlsx", "無い",
       "シート「無い」がありません。--sheet でシートの名前を指定してください。"
       "シート: 作業、名簿、沖縄の店"},
  };
  for (const auto& c : cases) {
    try {
      match::ReadWorkbook(c.file, c.sheet);
      ADD_FAILURE() << c.file << " was read";
    } catch (const ConvertError& e) {
      EXPECT_NE(std::string(e.what()).find(c.told), std::string::npos)
          << c.file << ": " << e.what();
    }
  }
}

// openpyxl, from Debian's python3-openpyxl: the Linux build's tests need
// it (tools/install-deps.sh installs it); elsewhere the test is skipped.
bool HaveOpenpyxl() {
  return RunCommand("/usr/bin/python3 -c \"import openpyxl\"").status == 0;
}

std::string ReadBack(const std::string& workbook) {
  const auto r = RunCommand("/usr/bin/python3 " +
                            Q(kWorkbooks + "read_back.py") + " " + Q(workbook));
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

class WorkbookMatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    if (!HaveOpenpyxl()) GTEST_SKIP() << "no openpyxl here";
#else
    ASSERT_TRUE(HaveOpenpyxl())
        << "openpyxl reads the workbooks back: apt-get install "
           "python3-openpyxl";
#endif
    WriteTwoLevelReference(dir, reference);
  }

  TempDir dir;
  const std::string reference = dir.file("ref.gpkg");
};

// The address in three columns, as a list kept in Excel often has it; the
// workbook written keeps every cell's type and format and adds the
// columns typed: codes as texts, degrees and levels as numbers.
TEST_F(WorkbookMatchTest, AWorkbookComesBackAsAWorkbookWithItsTypes) {
  const std::string output = dir.file("out.xlsx");
  const auto r =
      Match("--data " + Q(reference) +
            " --address 都道府県 --address 市区町村 --address 番地 " +
            Q(kWorkbooks + "libreoffice.xlsx") + " " + Q(output));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("列「都道府県+市区町村+番地」"), std::string::npos)
      << r.out;
  std::istringstream lines(ReadBack(output));
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], "施設一覧\tA2");
  EXPECT_EQ(
      rows[2],
      "i:1\ts:霞が関保育園\ts:0100001\ts:東京都\ts:千代田区\t"
      "s:霞が関１－１－１\td:2024-04-01T00:00:00\ti:60\tf:1234.5\t"
      "s:霞が関保育園様\td:2024-04-01T09:30:00\tf:35.6751\tf:139.7501\t"
      "i:4\ts:東京都\ts:千代田区\ts:霞が関一丁目\ts:1\ts:131010001001\t-\t"
      "s:東京都千代田区霞が関一丁目1番\ts:－１\t-");
  EXPECT_EQ(rows[3].substr(0, rows[3].find("\tf:35.689")),
            "i:2\ts:四番町の家\t-\ts:東京都\ts:千代田区\ts:四番町9\t"
            "d:1999-12-31T00:00:00\tf:0.1\t-\t-\t-");
  EXPECT_EQ(rows[4].substr(rows[4].find("\ti:0")),
            "\ti:0\t-\t-\t-\t-\t-\t-\t-\t-\t-");
  EXPECT_NE(rows[5].find("\ts:472010001001"), std::string::npos) << rows[5];
}

// A CSV list's cells are texts: a code keeps its leading zero, as a CSV
// file opened in Excel would not. A workbook written as CSV is UTF-8 with
// the BOM by which Excel reads it, its dates as yyyy-mm-dd.
TEST_F(WorkbookMatchTest, ListsCrossBetweenCsvAndWorkbook) {
  const std::string csv = dir.file("list.csv");
  WriteBytes(csv, Sjis("code,住所\r\n011010001001,那覇市安里1-7\r\n"));
  const auto r = Match("--data " + Q(reference) + " " + Q(csv) + " " +
                       Q(dir.file("list.xlsx")));
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(ReadBack(dir.file("list.xlsx")));
  std::string title;
  std::string header;
  std::string row;
  std::getline(lines, title);
  std::getline(lines, header);
  std::getline(lines, row);
  EXPECT_EQ(title, "list\tA2");
  EXPECT_EQ(header.substr(0, header.find("\ts:lat")), "s:code_1\ts:住所");
  EXPECT_EQ(row.substr(0, row.find("\tf:")), "s:011010001001\ts:那覇市安里1-7");

  const auto back =
      Match("--data " + Q(reference) + " --sheet 名簿 " +
            Q(kWorkbooks + "excel-style.xlsx") + " " + Q(dir.file("back.csv")));
  ASSERT_EQ(back.status, 0) << back.err;
  const std::string bytes = ReadBytes(dir.file("back.csv"));
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(
      bytes.find("\r\n東京都千代田区霞が関１－１－１,\"一行目\r\n二行目\","
                 "011010001001,2024-04-01,2024-04-01,0.3333333333333333,"
                 "1,本庁,35.675100,"),
      std::string::npos)
      << bytes;
}

// A workbook that cannot be read leaves an earlier output as it was.
TEST_F(WorkbookMatchTest, ARefusedWorkbookLeavesTheOutputAsItWas) {
  const std::string output = dir.file("out.xlsx");
  WriteBytes(output, "earlier");
  const auto r = Match("--data " + Q(reference) + " " +
                       Q(kWorkbooks + "old-format.xls") + " " + Q(output));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("「Excel ブック (*.xlsx)」"), std::string::npos)
      << r.err;
  EXPECT_EQ(ReadBytes(output), "earlier");
}

}  // namespace
}  // namespace varnolt::test
