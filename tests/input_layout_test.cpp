#include "read/input_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace varnolt {
namespace {

using test::Sjis;
using Fields = std::vector<std::string>;

TEST(SplitCsvLineTest, FollowsTheUsualQuoting) {
  struct Case {
    std::string line;
    Fields fields;
  } cases[] = {
      {R"("a","b","c")", {"a", "b", "c"}},
      {R"("","x")", {"", "x"}},
      {R"("24,29","9")", {"24,29", "9"}},
      {R"("say ""hi""",z)", {"say \"hi\"", "z"}},
      {R"("""")", {"\""}},
      {R"(a,"b",c)", {"a", "b", "c"}},
      {R"(a"b,c)", {"a\"b", "c"}},  // quote inside bare text
      {R"("unclosed,still one)", {"unclosed,still one"}},
      {R"("ab"cd,e)", {"abcd", "e"}},  // text after the closing quote
      {R"("a""b","c""d""","""e")",
       {"a\"b", "c\"d\"", "\"e"}},  // several undone
      {"", {""}},
      {",", {"", ""}},
      {Sjis(R"("東京都","杉並区")"), {Sjis("東京都"), Sjis("杉並区")}},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> fields{"stale", "stale"};
    std::string storage = "stale";
    SplitCsvLine(c.line, fields, storage, 100);
    EXPECT_EQ(Fields(fields.begin(), fields.end()), c.fields) << c.line;
  }
}

// The rules of SplitCsvLine, a byte at a time.
Fields SplitByTheRules(std::string_view line, std::size_t maxFields) {
  Fields fields;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    std::string field;
    if (i < n && line[i] == '"') {
      for (++i; i < n; ++i) {
        if (line[i] != '"') {
          field += line[i];
        } else if (i + 1 < n && line[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          ++i;
          break;
        }
      }
    }
    while (i < n && line[i] != ',') field += line[i++];
    fields.push_back(field);
    if (i >= n || fields.size() == maxFields) return fields;
    ++i;
  }
}

TEST(SplitCsvLineTest, FollowsTheRulesOnLinesOfEveryShape) {
  // Mostly lines as published (every field quoted), of 16 to 300 bytes,
  // some with a quote or comma put anywhere.
  std::mt19937 random(8);
  auto pick = [&](std::size_t n) { return random() % n; };
  const std::string alphabet[] = {"a", "9", ",", "\"", Sjis("東")};
  std::vector<std::string_view> fields;
  std::string storage;
  for (int round = 0; round < 20000; ++round) {
    std::string line;
    const std::size_t count = 1 + pick(20);
    for (std::size_t f = 0; f < count; ++f) {
      if (f > 0) line += ',';
      std::string text;
      for (std::size_t length = pick(12); length > 0; --length) {
        const std::string& piece = alphabet[pick(5)];
        text += piece == "\"" ? (pick(2) == 0 ? "\"\"" : "a") : piece;
      }
      line += pick(10) == 0 ? text : '"' + text + '"';
    }
    if (pick(4) == 0 && !line.empty()) {
      line[pick(line.size())] = pick(2) == 0 ? '"' : ',';
    }
    const std::size_t maxFields = 1 + pick(20);
    SplitCsvLine(line, fields, storage, maxFields);
    ASSERT_EQ(Fields(fields.begin(), fields.end()),
              SplitByTheRules(line, maxFields))
        << line << " (" << maxFields << " fields at most)";
  }
}

const char* const kHeader13 =
    R"("都道府県名","市区町村名","大字・町丁目名","街区符号・地番","座標系番号","Ｘ座標","Ｙ座標","緯度","経度","住居表示フラグ","代表フラグ","更新前履歴フラグ","更新後履歴フラグ")";
const char* const kHeader14 =
    R"("都道府県名","市区町村名","大字・丁目名","小字・通称名","街区符号・地番","座標系番号","Ｘ座標","Ｙ座標","緯度","経度","住居表示フラグ","代表フラグ","更新前履歴フラグ","更新後履歴フラグ")";
const char* const kTownHeader =
    R"("都道府県コード","都道府県名","市区町村コード","市区町村名","大字町丁目コード","大字町丁目名","緯度","経度","原典資料コード","大字・字・丁目区分コード")";

TEST(SplitCsvLineTest, TakesNoMoreFieldsThanAsked) {
  std::vector<std::string_view> fields;
  std::string storage;
  const std::string commas(1'000'000, ',');
  SplitCsvLine(commas, fields, storage, 14);
  EXPECT_EQ(fields.size(), 14u);
  SplitCsvLine(R"("a","b""c",d)", fields, storage, 2);
  EXPECT_EQ(Fields(fields.begin(), fields.end()), (Fields{"a", "b\"c"}));
}

TEST(InputLayoutTest, RecognisesThePublishedHeaders) {
  const DataSet* kOriginal = &data_sets::kBlocksOriginal;
  const DataSet* k13 = &data_sets::kBlocksPublished13;
  const DataSet* k14 = &data_sets::kBlocksPublished14;
  const DataSet* kTown = &data_sets::kTowns;
  std::string town = kTownHeader;
  std::string h13 = kHeader13;
  std::string h14 = kHeader14;
  auto replace = [](std::string s, const std::string& from,
                    const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  auto unquoted = [](std::string s) {
    std::erase(s, '"');
    return s;
  };
  // A header that names no data set is the original layout's; one that
  // nearly names one (`nearly`) is told how it differs: "written>meant"
  // for a misspelt column, "-name" for a missing one, "+name" for one
  // too many, "=name" for one of its columns named twice.
  struct Case {
    const char* what;
    std::string header;
    const DataSet* set;
    TextEncoding encoding;
    const DataSet* nearly = nullptr;
    std::string differs = {};
  } cases[] = {
      {"13, Shift_JIS", Sjis(h13), k13, TextEncoding::ShiftJis},
      {"14, Shift_JIS", Sjis(h14), k14, TextEncoding::ShiftJis},
      {"13, UTF-8", h13, k13, TextEncoding::Utf8},
      {"14, UTF-8 with BOM", "\xEF\xBB\xBF" + h14, k14, TextEncoding::Utf8},
      {"13 with the newer spelling",
       Sjis(replace(h13, "大字・町丁目名", "大字・丁目名")), k13,
       TextEncoding::ShiftJis},
      {"14 with the older spelling",
       Sjis(replace(h14, "大字・丁目名", "大字・町丁目名")), k14,
       TextEncoding::ShiftJis},
      {"unquoted names", Sjis(unquoted(h13)), k13, TextEncoding::ShiftJis},
      {"a name with a space", Sjis(replace(h13, "緯度", "緯度 ")), kOriginal,
       TextEncoding::ShiftJis, k13, "緯度 >緯度"},
      {"half-width X", Sjis(replace(h13, "Ｘ座標", "X座標")), kOriginal,
       TextEncoding::ShiftJis, k13, "-Ｘ座標 +X座標"},
      {"a name twice", Sjis(replace(h13, "経度", "緯度")), kOriginal,
       TextEncoding::ShiftJis, k13, "-経度 =緯度"},
      {"13 names and another", Sjis(h13 + R"(,"備考")"), kOriginal,
       TextEncoding::ShiftJis, k13, "+備考"},
      {"14 names without one", Sjis(replace(h14, R"("座標系番号",)", "")),
       kOriginal, TextEncoding::ShiftJis, k14, "-座標系番号"},
      {"an English header", "ken,city,ooaza,gaiku,kei,x,y,ido,keido,a,b,c,d",
       kOriginal, TextEncoding::ShiftJis},
      {"no header", "", kOriginal, TextEncoding::ShiftJis},
      {"a few names of a data set", Sjis("緯度,経度,名前,住所,備考"), kOriginal,
       TextEncoding::ShiftJis},
      {"town level, Shift_JIS", Sjis(town), kTown, TextEncoding::ShiftJis},
      {"town level, UTF-8 with BOM", "\xEF\xBB\xBF" + town, kTown,
       TextEncoding::Utf8},
      {"town level, unquoted", Sjis(unquoted(town)), kTown,
       TextEncoding::ShiftJis},
      {"town level without its last column",
       Sjis(replace(town, R"(,"大字・字・丁目区分コード")", "")), kOriginal,
       TextEncoding::ShiftJis, kTown, "-大字・字・丁目区分コード"},
      {"town level, unquoted, with a column more",
       Sjis(unquoted(town) + ",メモ"), kOriginal, TextEncoding::ShiftJis, kTown,
       "+メモ"},
      {"a block name in a town header",
       Sjis(replace(town, "大字町丁目名", "大字・町丁目名")), kOriginal,
       TextEncoding::ShiftJis, kTown, "大字・町丁目名>大字町丁目名"},
  };
  for (const auto& c : cases) {
    const auto layout = InputLayout::FromHeader(c.header);
    EXPECT_EQ(&layout.dataSet(), c.set) << c.what;
    EXPECT_EQ(layout.encoding(), c.encoding) << c.what;
    const auto& miss = layout.nearMiss();
    ASSERT_EQ(miss.has_value(), c.nearly != nullptr) << c.what;
    if (!miss) continue;
    EXPECT_EQ(miss->dataSet, c.nearly) << c.what;
    std::string differs;
    auto add = [&](const std::string& part) {
      differs += (differs.empty() ? "" : " ") + part;
    };
    for (const auto& [written, meant] : miss->misspelt)
      add(written + ">" + meant);
    for (const auto& name : miss->missing) add("-" + name);
    for (const auto& name : miss->extra) add("+" + name);
    for (const auto& name : miss->repeated) add("=" + name);
    EXPECT_EQ(differs, c.differs) << c.what;
  }
}

// Every data set the tool knows is recognised by its own header, in its
// current spelling and in each earlier one, quoted or not, in Shift_JIS and
// in UTF-8, with its columns in any order; and the hint names each level.
TEST(InputLayoutTest, EveryDataSetOfTheRegistryIsRecognisedByItsHeader) {
  const DataSetRegistry& registry = data_sets::Builtin();
  ASSERT_NE(registry.fallback, nullptr);
  const std::string hint = data_sets::KnownHeadersText();
  for (const DataSet* set : registry.named) {
    SCOPED_TRACE(std::string(set->name) + " of " +
                 std::to_string(set->fields.size()) + " columns");
    EXPECT_TRUE(set->namedByHeader());
    EXPECT_LE(set->fieldCount(), kMaxFields);
    // The registry's files are told as one; the others by their level.
    EXPECT_NE(
        hint.find(set->passesOverOtherColumns ? "lg_code" : set->level->name),
        std::string::npos);
    // The spellings: each field's current one, then each field's oldest.
    for (const bool old : {false, true}) {
      for (const bool reversed : {false, true}) {
        std::vector<std::string> names;
        for (const FieldSpec& field : set->fields) {
          names.emplace_back(old && !field.oldHeaders.empty()
                                 ? field.oldHeaders.back()
                                 : field.header);
        }
        if (reversed) std::reverse(names.begin(), names.end());
        std::string quoted;
        std::string plain;
        for (const std::string& name : names) {
          quoted += (quoted.empty() ? "\"" : ",\"") + name + "\"";
          plain += (plain.empty() ? "" : ",") + name;
        }
        for (const std::string& header : {Sjis(quoted), plain}) {
          const auto layout = InputLayout::FromHeader(header);
          EXPECT_EQ(&layout.dataSet(), set) << header;
          EXPECT_FALSE(layout.nearMiss().has_value()) << header;
        }
      }
    }
  }
}

// The row of a block table with every field: gaiku first, then the other
// columns in the original layout's order, then koaza.
Fields CutWith(InputLayout& layout, const std::string& line) {
  layout.placeFields(data_sets::kBlocksPublished14.fields);
  BlockRow row;
  layout.cut(line, row);
  return {row.columns.begin(), row.columns.begin() + 14};
}

// Columns 1 to 13 of the original layout and koaza, in the table's order.
Fields InTableOrder(Fields columns) {
  std::rotate(columns.begin(), columns.begin() + 3, columns.begin() + 4);
  return columns;
}

TEST(InputLayoutTest, TakesEachColumnByItsName) {
  auto l14 = InputLayout::FromHeader(kHeader14);
  EXPECT_EQ(
      CutWith(
          l14,
          R"("東京都","杉並区","西荻北四丁目","小字","24,29","9","-32255.1","-21901.3","35.709027","139.591289","1","1","0","0")"),
      InTableOrder({"東京都", "杉並区", "西荻北四丁目", "24,29", "9",
                    "-32255.1", "-21901.3", "35.709027", "139.591289", "1", "1",
                    "0", "0", "小字"}));

  // A release with its columns in another order.
  auto reordered = InputLayout::FromHeader(
      R"("緯度","経度","都道府県名","市区町村名","大字・町丁目名","街区符号・地番","座標系番号","Ｙ座標","Ｘ座標","更新後履歴フラグ","更新前履歴フラグ","代表フラグ","住居表示フラグ")");
  ASSERT_EQ(&reordered.dataSet(), &data_sets::kBlocksPublished13);
  EXPECT_EQ(
      CutWith(
          reordered,
          R"("37.7","140.4","福島県","福島市","東","12","9","57012.3","190123.4","d","c","b","a")"),
      InTableOrder({"福島県", "福島市", "東", "12", "9", "190123.4", "57012.3",
                    "37.7", "140.4", "a", "b", "c", "d", ""}));
  // The same where a doubled quote sends the line the long way.
  EXPECT_EQ(
      CutWith(
          reordered,
          R"("37.7","140.4","福島県","福島市","東""","12","9","57012.3","190123.4","d","c","b","a")"),
      InTableOrder({"福島県", "福島市", "東\"", "12", "9", "190123.4",
                    "57012.3", "37.7", "140.4", "a", "b", "c", "d", ""}));

  // Missing columns are empty; extra ones are ignored.
  auto l13 = InputLayout::FromHeader(kHeader13);
  EXPECT_EQ(
      CutWith(l13, R"("a","b")"),
      InTableOrder({"a", "b", "", "", "", "", "", "", "", "", "", "", "", ""}));
  // The same on lines long enough to be cut at once, into a row that held
  // a whole line before.
  BlockRow row;
  l14.cut(R"("1","2","3","4","5","6","7","8","9","10","11","12","13","14")",
          row);
  l14.cut(R"("aaaaaaaa","bbbbbbbb")", row);
  EXPECT_EQ(Fields(row.columns.begin(), row.columns.begin() + 14),
            InTableOrder({"aaaaaaaa", "bbbbbbbb", "", "", "", "", "", "", "",
                          "", "", "", "", ""}));
  EXPECT_EQ(
      CutWith(
          l13,
          R"("1","2","3","4","5","6","7","8","9","10","11","12","13","x","y")"),
      InTableOrder({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11",
                    "12", "13", ""}));

  // The original layout keeps quotes and cuts at every comma.
  auto original = InputLayout::FromHeader("header");
  EXPECT_EQ(CutWith(original, R"("24,29",9)"),
            InTableOrder({"\"24", "29\"", "9", "", "", "", "", "", "", "", "",
                          "", "", ""}));

  // The town level keeps its columns' order, whatever the header's.
  auto towns = InputLayout::FromHeader(
      R"("経度","緯度","都道府県コード","都道府県名","市区町村コード","市区町村名","大字町丁目コード","大字町丁目名","原典資料コード","大字・字・丁目区分コード")");
  ASSERT_EQ(&towns.dataSet(), &data_sets::kTowns);
  towns.cut(
      R"("139.766100","35.681200","01","北海道","01101","札幌市中央区","011010001001","旭ケ丘一丁目","1","3")",
      row);
  EXPECT_EQ(Fields(row.columns.begin(), row.columns.begin() + 10),
            (Fields{"01", "北海道", "01101", "札幌市中央区", "011010001001",
                    "旭ケ丘一丁目", "35.681200", "139.766100", "1", "3"}));
  EXPECT_EQ(towns.slotOf(towns.dataSet().geographic.x), 7U);
}

}  // namespace
}  // namespace varnolt
