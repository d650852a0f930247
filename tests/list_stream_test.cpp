// A list read a stretch at a time gives what the whole file read at once
// gives, wherever the stretches end: inside a quoted line break, between
// a CR and its LF, between the two quotes of a doubled one, in a record
// longer than a stretch; and a matched list longer than a stretch keeps
// its order, every row once, in each output kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "address_csv.h"
#include "cli_run.h"
#include "errors.h"
#include "match_reference.h"
#include "match_run.h"
#include "test_support.h"

namespace varnolt::test {
namespace {

using match::CsvFile;
using match::CsvRecord;

struct Read {
  std::string raw;
  std::vector<std::string> fields;
  std::int64_t line = 0;
  bool operator==(const Read&) const = default;
};

Read Of(const CsvRecord& record) {
  return {std::string(record.raw), record.fields, record.line};
}

TEST(ListStreamTest, AnyStretchReadsWhatTheWholeFileDoes) {
  const std::string longField(300, 'x');
  const std::vector<std::pair<const char*, std::string>> files = {
      {"CR LF, a quoted line break, a doubled quote",
       "住所,メモ\r\n1,\"a\r\nb\"\r\n2,\"x\"\"y\"\r\n3,\"\"\"\"\r\n"},
      {"a BOM before UTF-8, LF, no last line break",
       "\xEF\xBB\xBF住所\n東京都千代田区霞が関1\n那覇市安里1-7"},
      {"blank lines between and at the end", "a,b\n1,2\n\n\n3,4\n\n\n\n"},
      {"CR alone ends each line", "a\r1\r2\r"},
      {"a record longer than a stretch", "a,b\n1," + longField + "\n2,\"" +
                                             longField + "\r\n" + longField +
                                             "\"\n"},
      {"a quote never closed", "a\n1\n\"open\nmore\nand more\n"},
      {"Shift_JIS with a byte it lacks",
       Sjis("住所\n東京都\n") + "\xFF\n" + Sjis("那覇市\n")},
      {"UTF-8 cut inside a character", "住所\n那覇市\n\xE9\x82"},
      {"a header alone", "住所"},
      {"a line break first", "\na\n"},
      {"quotes inside a field and after one", "\"\"x,a\"b\",\"c\"d\n1,2\n"},
  };
  TempDir dir;
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    const std::string name = dir.file("list.csv");
    WriteBytes(name, bytes);
    const CsvFile whole = match::ParseCsv(bytes);
    std::vector<Read> expected;
    for (const auto& record : whole.records) expected.push_back(Of(record));
    for (const std::size_t stretch : {16, 17, 19, 23, 31, 64, 4096}) {
      SCOPED_TRACE(stretch);
      std::vector<Read> got;
      std::string headerRaw;
      const CsvFile scanned = match::ScanCsv(
          name, headerRaw,
          [&got](const CsvRecord&, const CsvRecord& record) {
            got.push_back(Of(record));
          },
          stretch);
      EXPECT_EQ(got, expected);
      EXPECT_EQ(Of(scanned.header), Of(whole.header));
      EXPECT_EQ(scanned.encoding, whole.encoding);
      EXPECT_EQ(scanned.bom, whole.bom);
      EXPECT_EQ(scanned.lineBreak, whole.lineBreak);
      EXPECT_EQ(scanned.badLines, whole.badLines);
      EXPECT_EQ(scanned.firstBadLine, whole.firstBadLine);
      EXPECT_EQ(scanned.unclosedQuoteLine, whole.unclosedQuoteLine);
      // The reader alone: the header, then every record, blank ones at
      // the end included, each viewing bytes of its own call.
      match::CsvReader reader(name, stretch);
      std::vector<Read> records;
      for (auto batch = reader.next(); !batch.empty(); batch = reader.next()) {
        for (const CsvRecord& record : batch) records.push_back(Of(record));
      }
      ASSERT_FALSE(records.empty());
      EXPECT_EQ(records.front(), Of(whole.header));
      records.erase(records.begin());
      while (records.size() > expected.size() && records.back().raw.empty()) {
        records.pop_back();
      }
      EXPECT_EQ(records, expected);
    }
  }
}

// Rows written in turn in a few forms, and what each form's row gains.
using Forms = std::vector<std::pair<std::string, std::string>>;

// A list of `rows` rows after `header`: each its number, then its form.
std::string ListOf(const std::string& header, const Forms& forms, int rows,
                   const std::string& lineBreak) {
  std::string list = header + lineBreak;
  for (int i = 0; i < rows; ++i) {
    list += std::to_string(i) + "," + forms[i % forms.size()].first + lineBreak;
  }
  return list;
}

// Each of the `rows` lines after the header of `csv`, in order: its number
// and form, and what its form gains (in Shift_JIS where `sjis`).
void ExpectRowsInOrder(const std::string& csv, const Forms& forms, int rows,
                       const std::string& lineBreak, bool sjis) {
  std::size_t at = csv.find(lineBreak) + lineBreak.size();
  for (int i = 0; i < rows; ++i) {
    const std::size_t end = csv.find(lineBreak, at);
    ASSERT_NE(end, std::string::npos) << "row " << i;
    const std::string line = csv.substr(at, end - at);
    const auto& [form, answer] = forms[i % forms.size()];
    ASSERT_TRUE(line.starts_with(std::to_string(i) + "," + form + ","))
        << "row " << i << ": " << line;
    ASSERT_TRUE(Has(line, sjis ? Sjis(answer) : answer))
        << "row " << i << ": " << line;
    at = end + lineBreak.size();
  }
  EXPECT_EQ(at, csv.size());
}

class ListStreamRunTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteTwoLevelReference(dir, reference); }
  TempDir dir;
  const std::string reference = dir.file("ref.gpkg");
};

// 40,000 rows, many stretches and batches: each row is in the output once,
// where it was, with its own answer; the layers hold them in order too.
TEST_F(ListStreamRunTest, AListLongerThanAStretchKeepsItsOrder) {
  const Forms forms = {
      {"那覇市安里1-7-3", ",4,沖縄県,那覇市,安里一丁目,7,"},
      {"東京都千代田区霞が関1-1", ",4,東京都,千代田区,霞が関一丁目,1,"},
      {"どこか", ",,0,,,,,"},
      {"東京都千代田区四番町9", ",3,東京都,千代田区,四番町,,"},
  };
  constexpr int kRows = 40000;
  const std::string input = dir.file("list.csv");
  WriteBytes(input, ListOf("id,住所", forms, kRows, "\r\n"));
  match::MatchOptions options;
  options.references = {reference};
  const std::string output = dir.file("out.csv");
  const auto summary = match::MatchAddresses(input, output, options);
  EXPECT_EQ(summary.rows, kRows);
  ExpectRowsInOrder(ReadBytes(output), forms, kRows, "\r\n", false);

  REQUIRE_GDAL();
  for (const char* name : {"out.gpkg", "out.shp"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(match::MatchAddresses(input, dir.file(name), options).rows,
              kRows);
    const auto read = RunCommand("ogrinfo -al -q -geom=NO " +
                                 Q(dir.file(name)) + " | grep ' id ('");
    std::string ids;
    for (int i = 0; i < kRows; ++i) {
      // A shapefile holds the placed rows alone.
      if (std::string(name) == "out.shp" && i % forms.size() == 2) continue;
      ids += "  id (String) = " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(read.out, ids);
  }
}

// Points a batch at a time on several threads: each row's answer in its
// place, and each kind of problem counted once, with its first line.
TEST_F(ListStreamRunTest, PointsOfALongListAreNamedInOrder) {
  const Forms forms = {
      {"26.2177,127.6977", ",安里一丁目,7,"},
      {",", ",,,,,,0,"},
      {"abc,127.6977", ",,,,,,0,"},
      {"127.6977,26.2177", ",,,,,,0,"},
      {"0,0", ",,,,,,0,"},
  };
  constexpr int kRows = 20000;
  const std::string input = dir.file("points.csv");
  WriteBytes(input, ListOf("id,lat,lon", forms, kRows, "\n"));
  match::MatchOptions options;
  options.references = {reference};
  options.reverse = true;
  const std::string output = dir.file("named.csv");
  const auto summary = match::MatchAddresses(input, output, options);
  EXPECT_EQ(summary.rows, kRows);
  EXPECT_EQ(summary.byLevel[4], kRows / 5);
  EXPECT_EQ(summary.byLevel[0], kRows / 5 * 4);
  // Rows 1, 2, 3 and 4 of the list are on lines 3, 4, 5 and 6.
  for (const char* warning :
       {"4000 行は緯度か経度が空です (最初は 3 行目)",
        "4000 行は緯度か経度が数ではありません (最初は 4 行目)",
        "4000 行は緯度が 90 を超えています。緯度と経度が入れ替わっているよう"
        "です (最初は 5 行目)",
        "4000 行は位置が日本の外 (または 0, 0) です (最初は 6 行目)"}) {
    EXPECT_EQ(
        std::count_if(summary.warnings.begin(), summary.warnings.end(),
                      [&](const std::string& w) { return Has(w, warning); }),
        1)
        << warning;
  }
  // A list of ASCII alone is Shift_JIS, and so is its output.
  ExpectRowsInOrder(ReadBytes(output), forms, kRows, "\n", true);
}

// The window's map holds an even share of a long list's points: every
// eighth of 5,000 where it holds at most 1,000.
TEST_F(ListStreamRunTest, TheMapOfALongListKeepsAnEvenShare) {
  std::string list = "lat,lon\n";
  for (int i = 0; i < 5000; ++i) {
    list += std::to_string(26.2 + i * 1e-5) + ",127.6977\n";
  }
  const std::string input = dir.file("points.csv");
  WriteBytes(input, list);
  match::MatchOptions options;
  options.references = {reference};
  options.reverse = true;
  options.noteRows = true;
  options.mostMapPoints = 1000;
  options.maxMetres = 50000;
  const auto summary =
      match::MatchAddresses(input, dir.file("named.csv"), options);
  ASSERT_EQ(summary.byLevel[4], 5000);
  // Thinned at 1,000, 2,000 and 4,000 points seen: every eighth.
  ASSERT_EQ(summary.placed.size(), 625U);
  for (std::size_t k = 0; k < summary.placed.size(); ++k) {
    EXPECT_NEAR(summary.placed[k].lat, 26.2 + 8e-5 * static_cast<double>(k),
                3e-6)
        << k;
  }
}

// A run stopped after several batches were written leaves the earlier
// output as it was, and nothing of its own beside it.
TEST_F(ListStreamRunTest, AStopAfterSomeBatchesLeavesTheEarlierOutput) {
  std::string list = "住所\n";
  for (int i = 0; i < 50000; ++i) list += "那覇市安里1-7-3\n";
  const std::filesystem::path run = dir.path() / "run";
  std::filesystem::create_directory(run);
  const std::string input = (run / "list.csv").string();
  WriteBytes(input, list);
  for (const char* name : {"out.csv", "out.gpkg", "out.shp", "out.xlsx"}) {
    SCOPED_TRACE(name);
    const std::string output = (run / name).string();
    WriteBytes(output, "earlier");
    bool stop = false;
    std::int64_t rowsSeen = 0;
    match::MatchOptions options;
    options.references = {reference};
    options.progress = [&](double, std::int64_t rows) {
      rowsSeen = rows;
      stop = rows > 20000;
    };
    options.stopRequested = [&stop] { return stop; };
    EXPECT_THROW(match::MatchAddresses(input, output, options),
                 RunStoppedError);
    EXPECT_GT(rowsSeen, 20000);
    EXPECT_EQ(ReadBytes(output), "earlier");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(run)) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"list.csv", name}));
    std::filesystem::remove(output);
  }
}

// A list cut by another program between its two readings (here while
// the references load) fails the run, leaving the earlier output; it is
// never written short.
TEST_F(ListStreamRunTest, AListCutWhileItIsReadIsNoShorterOutput) {
#ifdef _WIN32
  // Under Wine the test cannot cut the file in the middle of the run
  // (Permission denied); the rule is the same code on every platform.
  GTEST_SKIP() << "the list is cut by a Linux truncate";
#endif
  const std::string input = dir.file("list.csv");
  std::string list = "住所\n";
  for (int i = 0; i < 30000; ++i) list += "那覇市安里1-7-3\n";
  WriteBytes(input, list);
  const std::string output = dir.file("out.csv");
  WriteBytes(output, "earlier");
  bool cut = false;
  match::MatchOptions options;
  options.references = {reference};
  options.stopRequested = [&] {
    if (!cut) {
      std::filesystem::resize_file(input, list.size() / 2);
      cut = true;
    }
    return false;
  };
  try {
    match::MatchAddresses(input, output, options);
    ADD_FAILURE() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_TRUE(Has(e.what(), "短くなりました")) << e.what();
  }
  EXPECT_TRUE(cut);
  EXPECT_EQ(ReadBytes(output), "earlier");
}

// A sheet holds Excel's 1,048,576 rows: a longer list is refused before
// any reference is read, with the way out.
TEST_F(ListStreamRunTest, AListLongerThanASheetIsRefusedForAWorkbook) {
  std::string list = "住所\n";
  list.reserve(3 * 1048576);
  for (int i = 0; i < 1048575; ++i) list += "a\n";
  const std::string input = dir.file("list.csv");
  WriteBytes(input, list);
  match::MatchOptions options;
  options.references = {dir.file("none.gpkg")};  // never read
  const std::string output = dir.file("out.xlsx");
  try {
    match::MatchAddresses(input, output, options);
    ADD_FAILURE() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_TRUE(Has(e.what(), "none.gpkg")) << e.what();
  }
  WriteBytes(input, list + "a\n");
  try {
    match::MatchAddresses(input, output, options);
    ADD_FAILURE() << "no error";
  } catch (const ConvertError& e) {
    EXPECT_TRUE(Has(e.what(), "1048575 行まで")) << e.what();
    EXPECT_TRUE(Has(e.what(), ".csv")) << e.what();
  }
  EXPECT_FALSE(Exists(output));
}

}  // namespace
}  // namespace varnolt::test
