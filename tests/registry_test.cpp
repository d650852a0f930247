// The Address Base Registry's position files end to end through
// varnolt-cli: towns, blocks, houses and parcels with the masters that name
// them, in both header generations and as they are packaged; GDAL reads
// the layers back.
//
// Where the headers come from:
// - English (since March 2024), every column as published: mt_town (38
//   columns) with two of its rows, kept in a comment of torum/MtTownAll;
//   mt_town's 51 columns of the later releases and the position files'
//   columns, as public loaders of the registry quote them "as
//   distributed".
// - Japanese (until March 2024): mt_town_pos, mt_rsdtdsp_blk_pos,
//   mt_rsdtdsp_rsdt and mt_rsdtdsp_rsdt_pos as t-sagara/jageocoder-converter
//   lists them. No public source keeps the Japanese headers of mt_town,
//   mt_rsdtdsp_blk, mt_parcel and mt_parcel_pos: they are built here from
//   the registry's Japanese names for the same columns (町字id, 大字・町名,
//   地番1, …), in the English files' order.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "archives.h"
#include "cli_run.h"
#include "test_support.h"

namespace varnolt {
namespace {

using test::Cli;
using test::Exists;
using test::Has;
using test::Member;
using test::Q;
using test::ReadBytes;
using test::RunCommand;
using test::TempDir;
using test::WriteArchive;
using test::WriteBytes;

// A column's Japanese name and its English one.
const std::map<std::string, std::string> kEnglishOf = {
    {"全国地方公共団体コード", "lg_code"},
    {"町字id", "machiaza_id"},
    {"街区id", "blk_id"},
    {"住居id", "rsdt_id"},
    {"住居2id", "rsdt2_id"},
    {"地番id", "prc_id"},
    {"住居表示フラグ", "rsdt_addr_flg"},
    {"代表点_経度", "rep_lon"},
    {"代表点_緯度", "rep_lat"},
    {"代表点_座標参照系", "rep_srid"},
    {"都道府県名", "pref"},
    {"郡名", "county"},
    {"市区町村名", "city"},
    {"政令市区名", "ward"},
    {"大字・町名", "oaza_cho"},
    {"丁目名", "chome"},
    {"小字名", "koaza"},
    {"街区符号", "blk_num"},
    {"住居番号", "rsdt_num"},
    {"住居番号2", "rsdt_num2"},
    {"地番1", "prc_num1"},
    {"地番2", "prc_num2"},
    {"地番3", "prc_num3"},
};

// One kind of file, with its columns in each generation.
struct Kind {
  std::string stem;  // "mt_town_pos", as the files are named
  std::string english;
  std::string japanese;
};

const Kind kTown{
    "mt_town",
    "lg_code,machiaza_id,machiaza_type,pref,pref_kana,pref_roma,county,county_"
    "kana,county_roma,city,city_kana,city_roma,ward,ward_kana,ward_roma,oaza_"
    "cho,oaza_cho_kana,oaza_cho_roma,chome,chome_kana,chome_number,koaza,"
    "koaza_kana,koaza_roma,machiaza_dist,rsdt_addr_flg,rsdt_addr_mtd_code,"
    "oaza_cho_aka_flg,koaza_aka_code,oaza_cho_gsi_uncmn,koaza_gsi_uncmn,"
    "status_flg,wake_num_flg,efct_date,ablt_date,src_code,post_code,remarks",
    "全国地方公共団体コード,町字id,町字区分コード,都道府県名,都道府県名_カナ,"
    "都道府県名_英字,郡名,郡名_カナ,郡名_英字,市区町村名,市区町村名_カナ,"
    "市区町村名_英字,政令市区名,政令市区名_カナ,政令市区名_英字,大字・町名,"
    "大字・町名_カナ,大字・町名_英字,丁目名,丁目名_カナ,丁目名_数字,小字名,"
    "小字名_カナ,小字名_英字,同一町字識別情報,住居表示フラグ,"
    "住居表示方式コード,"
    "大字・町名_通称フラグ,小字名_通称コード,大字・町名_電子国土基本図外字,"
    "小字名_電子国土基本図外字,状態フラグ,起番フラグ,効力発生日,廃止日,"
    "原典資料コード,郵便番号,備考"};
const Kind kTownPos{
    "mt_town_pos",
    "lg_code,machiaza_id,rsdt_addr_flg,rep_lon,rep_lat,rep_srid,rep_scale,rep_"
    "src_code,plygn_fname,plygn_kcode,plygn_fmt,plygn_srid,plygn_scale,plygn_"
    "src_code,pos_oaza_cho_chome_code,pos_data_mnt_year,cns_bnd_s_area_kcode,"
    "cns_bnd_year",
    "全国地方公共団体コード,町字id,住居表示フラグ,代表点_経度,代表点_緯度,"
    "代表点_座標参照系,代表点_地図情報レベル,ポリゴン_ファイル名,ポリゴン_"
    "キーコード,ポリゴン_データフォーマット,ポリゴン_座標参照系,ポリゴン_"
    "地図情報レベル,位置参照情報_大字町丁目コード,位置参照情報_データ整備年度,"
    "国勢調査_境界_小地域（町丁・字等別）,国勢調査_境界_データ整備年度"};
const Kind kBlock{
    "mt_rsdtdsp_blk",
    "lg_code,machiaza_id,blk_id,city,ward,oaza_cho,chome,koaza,machiaza_dist,"
    "blk_num,rsdt_addr_flg,rsdt_addr_mtd_code,status_flg,efct_date,ablt_date,"
    "src_code,remarks",
    "全国地方公共団体コード,町字id,街区id,市区町村名,政令市区名,大字・町名,"
    "丁目名,小字名,同一町字識別情報,街区符号,住居表示フラグ,住居表示方式コード,"
    "状態フラグ,効力発生日,廃止日,原典資料コード,備考"};
const Kind kBlockPos{
    "mt_rsdtdsp_blk_pos",
    "lg_code,machiaza_id,blk_id,rsdt_addr_flg,rsdt_addr_mtd_code,rep_lon,rep_"
    "lat,rep_srid,rep_scale,rep_src_code,plygn_fname,plygn_kcode,plygn_fmt,"
    "plygn_srid,plygn_scale,plygn_src_code,pos_pref,pos_city,pos_oaza_cho_"
    "chome,pos_koaza_aka,pos_blk_prc_num,pos_data_mnt_year,rsdt_addr_code_"
    "rdbl,rsdt_addr_data_mnt_date",
    "全国地方公共団体コード,町字id,街区id,住居表示フラグ,住居表示方式コード,"
    "代表点_経度,代表点_緯度,代表点_座標参照系,代表点_地図情報レベル,ポリゴン_"
    "ファイル名,ポリゴン_キーコード,ポリゴン_データ_フォーマット,ポリゴン_"
    "座標参照系,ポリゴン_地図情報レベル,位置参照情報_都道府県名,位置参照情報_"
    "市区町村名,位置参照情報_大字・町丁目名,位置参照情報_小字・通称名,"
    "位置参照情報_街区符号・地番,位置参照情報_データ整備年度,電子国土基本図("
    "地図情報)「住居表示住所」_住所コード(可読),電子国土基本図（地名情報）"
    "「住居表示住所」_データ整備日"};
const Kind kHouse{
    "mt_rsdtdsp_rsdt",
    "lg_code,machiaza_id,blk_id,rsdt_id,rsdt2_id,city,ward,oaza_cho,chome,"
    "koaza,machiaza_dist,blk_num,rsdt_num,rsdt_num2,basic_rsdt_div,rsdt_addr_"
    "flg,rsdt_addr_mtd_code,status_flg,efct_date,ablt_date,src_code,remarks",
    "全国地方公共団体コード,町字id,街区id,住居id,住居2id,市区町村名,政令市区名,"
    "大字・町名,丁目名,小字名,街区符号,住居番号,住居番号2,住居表示フラグ,"
    "住居表示方式コード,大字・町外字フラグ,小字外字フラグ,状態フラグ,"
    "効力発生日,"
    "廃止日,原典資料コード,備考"};
const Kind kHousePos{
    "mt_rsdtdsp_rsdt_pos",
    "lg_code,machiaza_id,blk_id,rsdt_id,rsdt2_id,rsdt_addr_flg,rsdt_addr_mtd_"
    "code,rep_lon,rep_lat,rep_srid,rep_scale,rep_src_code,rsdt_addr_code_rdbl,"
    "rsdt_addr_data_mnt_date,basic_rsdt_div",
    "全国地方公共団体コード,町字id,街区id,住居id,住居2id,住居表示フラグ,"
    "住居表示方式コード,代表点_経度,代表点_緯度,代表点_座標参照系,代表点_"
    "地図情報レベル,電子国土基本図(地図情報)「住居表示住所」_住所コード(可読),"
    "電子国土基本図（地名情報）「住居表示住所」_データ整備日"};
const Kind kParcel{
    "mt_parcel",
    "lg_code,machiaza_id,prc_id,city,ward,oaza_cho,chome,koaza,prc_num1,prc_"
    "num2,prc_num3,rsdt_addr_flg,prc_rec_flg,prc_area_code,efct_date,ablt_"
    "date,src_code,remarks,real_prop_num",
    "全国地方公共団体コード,町字id,地番id,市区町村名,政令市区名,大字・町名,"
    "丁目名,小字名,地番1,地番2,地番3,住居表示フラグ,地番レコード区分フラグ,"
    "地番区域コード,効力発生日,廃止日,原典資料コード,備考,不動産番号"};
const Kind kParcelPos{
    "mt_parcel_pos",
    "lg_code,machiaza_id,prc_id,rep_lon,rep_lat,rep_srid,rep_scale,rep_src_"
    "code,plygn_fname,plygn_kcode,plygn_fmt,plygn_srid,plygn_scale,plygn_src_"
    "code,moj_map_city_code,moj_map_oaza_code,moj_map_chome_code,moj_map_"
    "koaza_code,moj_map_spare_code,moj_map_brushid",
    "全国地方公共団体コード,町字id,地番id,代表点_経度,代表点_緯度,代表点_"
    "座標参照系,代表点_地図情報レベル,代表点_原典資料コード,ポリゴン_"
    "ファイル名,"
    "ポリゴン_キーコード,ポリゴン_データフォーマット,ポリゴン_座標参照系,"
    "ポリゴン_地図情報レベル,ポリゴン_原典資料コード"};

using Row = std::map<std::string, std::string>;  // by English name

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

enum class Generation { English, Japanese };

// A file of `kind` as the registry writes it: UTF-8 with a BOM, CR LF, the
// columns no row here fills holding what the real ones would ("1", a date).
std::string Csv(const Kind& kind, Generation generation,
                const std::vector<Row>& rows) {
  const std::string& header =
      generation == Generation::English ? kind.english : kind.japanese;
  std::string text = "\xEF\xBB\xBF" + header + "\r\n";
  const auto columns = Split(header, ',');
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const auto english = kEnglishOf.find(columns[c]);
      const std::string& name =
          english == kEnglishOf.end() ? columns[c] : english->second;
      const auto value = row.find(name);
      if (c > 0) text += ',';
      text += value != row.end()                       ? value->second
              : name.find("date") != std::string::npos ? "2023-01-01"
                                                       : "1";
    }
    text += "\r\n";
  }
  return text;
}

// 北海道札幌市中央区旭ケ丘１丁目 and 東京都多摩市聖ヶ丘１丁目 as the master
// publishes them (the two rows of torum/MtTownAll), 東京都千代田区霞が関
// 一丁目 with two rows (one for each value of the residence-indication
// flag, as 1,248 towns have), and a town of parcels in 多摩市.
std::vector<Row> TownRows() {
  return {
      {{"lg_code", "011011"},
       {"machiaza_id", "0001001"},
       {"pref", "北海道"},
       {"county", ""},
       {"city", "札幌市"},
       {"ward", "中央区"},
       {"oaza_cho", "旭ケ丘"},
       {"chome", "１丁目"},
       {"koaza", ""},
       {"rsdt_addr_flg", "1"}},
      {{"lg_code", "132241"},
       {"machiaza_id", "0013001"},
       {"pref", "東京都"},
       {"county", ""},
       {"city", "多摩市"},
       {"ward", ""},
       {"oaza_cho", "聖ヶ丘"},
       {"chome", "１丁目"},
       {"koaza", ""},
       {"rsdt_addr_flg", "0"}},
      {{"lg_code", "131016"},
       {"machiaza_id", "0001001"},
       {"pref", "東京都"},
       {"county", ""},
       {"city", "千代田区"},
       {"ward", ""},
       {"oaza_cho", "霞が関"},
       {"chome", "一丁目"},
       {"koaza", ""},
       {"rsdt_addr_flg", "0"}},
      {{"lg_code", "131016"},
       {"machiaza_id", "0001001"},
       {"pref", "東京都"},
       {"county", ""},
       {"city", "千代田区"},
       {"ward", ""},
       {"oaza_cho", "霞が関"},
       {"chome", "一丁目"},
       {"koaza", ""},
       {"rsdt_addr_flg", "1"}},
      {{"lg_code", "133051"},
       {"machiaza_id", "0001101"},
       {"pref", "東京都"},
       {"county", "西多摩郡"},
       {"city", "日の出町"},
       {"ward", ""},
       {"oaza_cho", "大字平井"},
       {"chome", ""},
       {"koaza", "坊主岳"},
       {"rsdt_addr_flg", "0"}},
  };
}

Row Point(std::string lg, std::string town, std::string lon, std::string lat,
          Row more = {}) {
  more["lg_code"] = std::move(lg);
  more["machiaza_id"] = std::move(town);
  more["rep_lon"] = std::move(lon);
  more["rep_lat"] = std::move(lat);
  if (!more.contains("rep_srid")) more["rep_srid"] = "EPSG:6668";
  return more;
}

// The towns' points. 霞が関一丁目's position says the flag is 1 where its
// first master row says 0: the join holds all the same.
std::vector<Row> TownPosRows() {
  return {
      Point("011011", "0001001", "141.319091", "43.043711",
            {{"rsdt_addr_flg", "1"}}),
      Point("131016", "0001001", "139.750000", "35.672000",
            {{"rsdt_addr_flg", "1"}}),
      Point("133051", "0001101", "139.271", "35.746", {{"rsdt_addr_flg", "0"}}),
  };
}

std::vector<Row> BlockRows() {
  return {{{"lg_code", "131016"},
           {"machiaza_id", "0001001"},
           {"blk_id", "001"},
           {"blk_num", "1"}}};
}
std::vector<Row> BlockPosRows() {
  return {Point("131016", "0001001", "139.7510", "35.6725",
                {{"blk_id", "001"}, {"rsdt_addr_flg", "1"}})};
}
std::vector<Row> HouseRows() {
  return {{{"lg_code", "131016"},
           {"machiaza_id", "0001001"},
           {"blk_id", "001"},
           {"rsdt_id", "001"},
           {"rsdt2_id", ""},
           {"blk_num", "1"},
           {"rsdt_num", "1"},
           {"rsdt_num2", ""}},
          {{"lg_code", "131016"},
           {"machiaza_id", "0001001"},
           {"blk_id", "001"},
           {"rsdt_id", "002"},
           {"rsdt2_id", "003"},
           {"blk_num", "1"},
           {"rsdt_num", "2"},
           {"rsdt_num2", "3"}}};
}
std::vector<Row> HousePosRows() {
  return {Point("131016", "0001001", "139.7511", "35.6726",
                {{"blk_id", "001"},
                 {"rsdt_id", "001"},
                 {"rsdt2_id", ""},
                 {"rsdt_addr_flg", "1"}}),
          Point("131016", "0001001", "139.7512", "35.6727",
                {{"blk_id", "001"},
                 {"rsdt_id", "002"},
                 {"rsdt2_id", "003"},
                 {"rsdt_addr_flg", "1"}})};
}
std::vector<Row> ParcelRows() {
  return {{{"lg_code", "133051"},
           {"machiaza_id", "0001101"},
           {"prc_id", "000123000000004"},
           {"prc_num1", "123"},
           {"prc_num2", "4"},
           {"prc_num3", ""},
           {"rsdt_addr_flg", "0"}}};
}
// One parcel as it should be, one placed 120 km away (as misplaced parcels
// near a plane zone's origin are), and one without coordinates.
std::vector<Row> ParcelPosRows() {
  return {Point("133051", "0001101", "139.2712", "35.7461",
                {{"prc_id", "000123000000004"}}),
          Point("133051", "0001101", "138.00", "35.746",
                {{"prc_id", "000123000000004"}}),
          Point("133051", "0001101", "", "", {{"prc_id", "000200000000000"}})};
}

// Each file of a prefecture's (or, for parcels, a municipality's) download,
// named as the registry names it.
struct File {
  std::string name;  // "mt_town_pos_pref13.csv"
  std::string bytes;
};

std::vector<File> Download(Generation g) {
  return {
      {"mt_town_all.csv", Csv(kTown, g, TownRows())},
      {"mt_town_pos_pref13.csv", Csv(kTownPos, g, TownPosRows())},
      {"mt_rsdtdsp_blk_pref13.csv", Csv(kBlock, g, BlockRows())},
      {"mt_rsdtdsp_blk_pos_pref13.csv", Csv(kBlockPos, g, BlockPosRows())},
      {"mt_rsdtdsp_rsdt_pref13.csv", Csv(kHouse, g, HouseRows())},
      {"mt_rsdtdsp_rsdt_pos_pref13.csv", Csv(kHousePos, g, HousePosRows())},
      {"mt_parcel_city133051.csv", Csv(kParcel, g, ParcelRows())},
      {"mt_parcel_pos_city133051.csv", Csv(kParcelPos, g, ParcelPosRows())},
  };
}

enum class Packaging {
  Csv,     // the CSV files themselves
  Zip,     // each in a ZIP of its own, "….csv.zip", since August 2025
  Nested,  // a national package of ZIPs of ZIPs, three levels deep
};

// Writes `files` into `dir` as `packaging` has them; returns the inputs
// to give.
std::vector<std::string> Lay(const TempDir& dir, const std::vector<File>& files,
                             Packaging packaging) {
  std::vector<std::string> inputs;
  if (packaging == Packaging::Csv) {
    for (const File& f : files) {
      WriteBytes(dir.file(f.name), f.bytes);
      inputs.push_back(dir.file(f.name));
    }
    return inputs;
  }
  std::vector<Member> inner;
  for (const File& f : files) {
    const std::string zip = dir.file(f.name + ".zip");
    WriteArchive(zip, {{f.name, f.bytes}});
    if (packaging == Packaging::Zip) {
      inputs.push_back(zip);
    } else {
      // Each file's ZIP inside a ZIP of all the prefectures' ("…_all"),
      // inside the package.
      const std::string all = dir.file(f.name + "_all.zip");
      WriteArchive(all, {{f.name + ".zip", ReadBytes(zip)}});
      inner.push_back({"data/" + f.name + "_all.csv.zip", ReadBytes(all),
                       f.name.size() % 2 == 0});
    }
  }
  if (packaging == Packaging::Nested) {
    inner.push_back({"data/README.txt", "registry"});
    WriteArchive(dir.file("package.zip"), inner);
    inputs.push_back(dir.file("package.zip"));
  }
  return inputs;
}

std::string Join(const std::vector<std::string>& inputs) {
  std::string args;
  for (const auto& input : inputs) args += Q(input) + " ";
  return args;
}

// What a run printed, on either stream.
std::string Said(const test::CommandResult& r) { return r.out + r.err; }

std::string OgrInfo(const std::string& file, const std::string& layer) {
  const auto r = RunCommand("ogrinfo -ro -al " + Q(file) + " " + Q(layer));
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// The fields of `layer` as GDAL lists them, in order, comma-separated.
std::string FieldsOf(const std::string& file, const std::string& layer) {
  const auto r = RunCommand("ogrinfo -ro -so " + Q(file) + " " + Q(layer));
  std::string fields;
  std::size_t at = 0;
  while ((at = r.out.find('\n', at)) != std::string::npos) {
    const std::size_t start = ++at;
    const std::size_t colon = r.out.find(": ", start);
    const std::size_t end = r.out.find('\n', start);
    if (colon == std::string::npos || colon > end) continue;
    const std::string type = r.out.substr(colon + 2, end - colon - 2);
    if (!type.starts_with("String") && !type.starts_with("Integer")) continue;
    if (!fields.empty()) fields += ',';
    fields += r.out.substr(start, colon - start);
  }
  return fields;
}

struct Case {
  Generation generation;
  Packaging packaging;
  std::string what;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class RegistryRunTest : public ::testing::TestWithParam<Case> {};

// Every kind at once into a GeoPackage: a table each, every field, the
// names joined, the whole address, the system, and each point's distance
// from its town's.
TEST_P(RegistryRunTest, EveryKindIntoItsOwnTable) {
  REQUIRE_GDAL();
  const Case& c = GetParam();
  TempDir dir;
  const auto inputs = Lay(dir, Download(c.generation), c.packaging);
  const auto r = Cli("-q " + Join(inputs) + Q(dir.file("abr.gpkg")));
  ASSERT_EQ(r.status, 0) << Said(r);
  // The misplaced parcel is told; the one without coordinates listed.
  EXPECT_TRUE(Has(Said(r), "5 km")) << Said(r);
  const std::string gpkg = dir.file("abr.gpkg");

  // Every field of each kind, in the tables' order.
  const std::string town = "pref,county,city,ward,oaza_cho,chome,koaza";
  EXPECT_EQ(FieldsOf(gpkg, "abr_machiaza"),
            "no,lg_code,machiaza,rsdt_flg,rep_lon,rep_lat,rep_srid," + town +
                ",address");
  EXPECT_EQ(FieldsOf(gpkg, "abr_rsdt_blk"),
            "no,lg_code,machiaza,blk_id,rsdt_flg,rep_lon,rep_lat,rep_srid," +
                town + ",blk_num,address,dist_m");
  EXPECT_EQ(FieldsOf(gpkg, "abr_rsdt"),
            "no,lg_code,machiaza,blk_id,rsdt_id,rsdt2_id,rsdt_flg,rep_lon,"
            "rep_lat,rep_srid," +
                town + ",blk_num,rsdt_num,rsdt_num2,address,dist_m");
  EXPECT_EQ(FieldsOf(gpkg, "abr_parcel"),
            "no,lg_code,machiaza,prc_id,rep_lon,rep_lat,rep_srid," + town +
                ",prc_num1,prc_num2,prc_num3,rsdt_flg,address,dist_m");

  const std::string towns = OgrInfo(gpkg, "abr_machiaza");
  EXPECT_TRUE(Has(towns, "Feature Count: 3")) << towns;
  EXPECT_TRUE(Has(towns, "address (String) = 北海道札幌市中央区旭ケ丘１丁目"));
  EXPECT_TRUE(Has(towns, "lg_code (String) = 011011"));
  EXPECT_TRUE(Has(towns, "machiaza (String) = 0001001"));
  EXPECT_TRUE(Has(towns, "ward (String) = 中央区"));
  EXPECT_TRUE(Has(towns, R"(ID["EPSG",6668])")) << towns;
  EXPECT_TRUE(Has(towns, "POINT (141.319091 43.043711)"));

  const std::string blocks = OgrInfo(gpkg, "abr_rsdt_blk");
  EXPECT_TRUE(Has(blocks, "address (String) = 東京都千代田区霞が関一丁目1番"))
      << blocks;
  EXPECT_TRUE(Has(blocks, "blk_id (String) = 001"));
  EXPECT_TRUE(Has(blocks, "dist_m (String) = 106.2")) << blocks;

  const std::string houses = OgrInfo(gpkg, "abr_rsdt");
  EXPECT_TRUE(
      Has(houses, "address (String) = 東京都千代田区霞が関一丁目1番1号"))
      << houses;
  EXPECT_TRUE(
      Has(houses, "address (String) = 東京都千代田区霞が関一丁目1番2-3号"));
  EXPECT_TRUE(Has(houses, "rsdt2_id (String) = 003"));
  EXPECT_TRUE(Has(houses, "rsdt_num2 (String) = 3"));

  const std::string parcels = OgrInfo(gpkg, "abr_parcel");
  EXPECT_TRUE(Has(parcels, "Feature Count: 2")) << parcels;
  EXPECT_TRUE(Has(parcels,
                  "address (String) = 東京都西多摩郡日の出町大字平井坊主岳"
                  "123番地4"))
      << parcels;
  EXPECT_TRUE(Has(parcels, "prc_id (String) = 000123000000004"));
  EXPECT_TRUE(Has(parcels, "county (String) = 西多摩郡"));

  // The schema names each field in Japanese.
  const auto schema = RunCommand(
      "sqlite3 " + Q(gpkg) +
      " \"SELECT name FROM gpkg_data_columns WHERE table_name = 'abr_rsdt' "
      "AND column_name IN ('machiaza', 'rsdt_num', 'address') ORDER BY "
      "column_name\"");
  if (schema.status == 0) {
    EXPECT_EQ(schema.out, "住所\n町字id\n住居番号\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    AsDownloaded, RegistryRunTest,
    ::testing::Values(
        Case{Generation::English, Packaging::Csv, "EnglishCsv"},
        Case{Generation::English, Packaging::Zip, "EnglishZip"},
        Case{Generation::English, Packaging::Nested, "EnglishNested"},
        Case{Generation::Japanese, Packaging::Csv, "JapaneseCsv"},
        Case{Generation::Japanese, Packaging::Zip, "JapaneseZip"},
        Case{Generation::Japanese, Packaging::Nested, "JapaneseNested"}),
    [](const auto& test) { return test.param.what; });

// The towns and their master, and nothing else.
std::vector<File> TownFiles() {
  return {{"mt_town_all.csv", Csv(kTown, Generation::English, TownRows())},
          {"mt_town_pos_pref13.csv",
           Csv(kTownPos, Generation::English, TownPosRows())}};
}

// A national package of ZIPs inside ZIPs is read as it is, on every
// platform: each inner archive from a file of the run's own beside the
// output, which is gone when the run ends.
TEST(RegistryTest, ANestedPackageIsReadAndLeavesNothingBehind) {
  TempDir dir;
  const auto inputs = Lay(dir, TownFiles(), Packaging::Nested);
  const std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  const auto r = Cli("-q " + Join(inputs) + Q(out + "/towns.gpkg"));
  ASSERT_EQ(r.status, 0) << Said(r);
  EXPECT_TRUE(Has(Said(r), test::Console("3 件"))) << Said(r);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"towns.gpkg"});
}

#ifndef _WIN32
// A nested archive's scratch file that a run could not remove (every
// unlink failed; a kill or a power cut leaves one the same way) is the
// next run's to remove, and blocks nothing.
TEST(RegistryTest, AScratchArchiveLeftBehindIsRemovedByTheNextRun) {
  if (RunCommand("strace -V").status != 0) GTEST_SKIP() << "no strace";
  TempDir dir;
  const auto inputs = Lay(dir, TownFiles(), Packaging::Nested);
  const std::string out = dir.file("out");
  std::filesystem::create_directory(out);
  auto left = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  };
  const auto failed = RunCommand(
      "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=unlink "
      "-e inject=unlink:error=EIO " +
      Q(test::ProgramPath(VARNOLT_CLI)) + " -q " + Join(inputs) +
      Q(out + "/towns.gpkg"));
  EXPECT_NE(failed.status, 0) << Said(failed);
  EXPECT_FALSE(left().empty());
  for (int run = 0; run < 2; ++run) {
    const auto r = Cli("-q " + Join(inputs) + Q(out + "/towns.gpkg"));
    ASSERT_EQ(r.status, 0) << Said(r);
    EXPECT_EQ(left(), std::vector<std::string>{"towns.gpkg"});
  }
}
#endif

// A shapefile holds one kind: each kind alone, in both generations, GDAL
// reading its UTF-8 table back.
TEST(RegistryTest, EachKindIntoAShapefile) {
  REQUIRE_GDAL();
  for (const Generation g : {Generation::English, Generation::Japanese}) {
    TempDir dir;
    const auto files = Download(g);
    Lay(dir, files, Packaging::Zip);
    const std::string town = Q(dir.file("mt_town_all.csv.zip")) + " ";
    const struct {
      std::string inputs;
      std::string address;
    } kinds[] = {
        {town + Q(dir.file("mt_town_pos_pref13.csv.zip")),
         "東京都千代田区霞が関一丁目"},
        {town + Q(dir.file("mt_rsdtdsp_blk_pos_pref13.csv.zip")) + " " +
             Q(dir.file("mt_rsdtdsp_blk_pref13.csv.zip")),
         "東京都千代田区霞が関一丁目1番"},
        {town + Q(dir.file("mt_rsdtdsp_rsdt_pos_pref13.csv.zip")) + " " +
             Q(dir.file("mt_rsdtdsp_rsdt_pref13.csv.zip")),
         "東京都千代田区霞が関一丁目1番2-3号"},
        {town + Q(dir.file("mt_parcel_pos_city133051.csv.zip")) + " " +
             Q(dir.file("mt_parcel_city133051.csv.zip")),
         "東京都西多摩郡日の出町大字平井坊主岳123番地4"},
    };
    for (const auto& kind : kinds) {
      SCOPED_TRACE(kind.address);
      const std::string out = dir.file("kind");
      const auto r = Cli("-q " + kind.inputs + " " + Q(out));
      ASSERT_EQ(r.status, 0) << Said(r);
      EXPECT_EQ(ReadBytes(dir.file("kind.cpg")), "UTF-8");
      const auto info = RunCommand("ogrinfo -ro -al " + Q(out + ".shp"));
      EXPECT_TRUE(Has(info.out, "address (String) = " + kind.address))
          << info.out;
      EXPECT_TRUE(Has(info.out, "GEOGCRS[\"JGD2011\"")) << info.out;
    }
  }
}

// Genuine master files of both generations (tests/data/registry, whose
// sources the Debian copyright file names): the 2022 release's town
// master of Tokyo as code4fukui/address-japan keeps it, Japanese headers
// and a 原典資料コード of "0 " with its space; and two rows of a release
// with English headers, as torum/MtTownAll quotes them. Their positions
// are built here from the headers the position files have.
TEST(RegistryTest, GenuineTownMastersOfBothGenerationsNameTheirTowns) {
#ifdef _WIN32
  GTEST_SKIP() << "the fixtures are read from the source tree on Linux";
#else
  const std::string data = VARNOLT_TEST_DATA "/registry/";
  const struct {
    std::string master;
    Generation generation;
    std::vector<Row> positions;
    std::vector<std::string> addresses;
  } cases[] = {
      {"mt_town_pref13_2022.csv",
       Generation::Japanese,
       {Point("131016", "0002001", "139.7500", "35.6730",
              {{"rsdt_addr_flg", "1"}}),
        Point("131016", "0000101", "139.7290", "35.6800",
              {{"rsdt_addr_flg", "0"}}),
        Point("131016", "0007000", "139.7400", "35.6900",
              {{"rsdt_addr_flg", "0"}})},
       {"東京都千代田区霞が関一丁目", "東京都千代田区四谷見付",
        "東京都千代田区三番町"}},
      {"mt_town_all_2024.csv",
       Generation::English,
       {Point("011011", "0001001", "141.319091", "43.043711",
              {{"rsdt_addr_flg", "1"}}),
        Point("132241", "0013001", "139.44", "35.62",
              {{"rsdt_addr_flg", "0"}})},
       {"北海道札幌市中央区旭ケ丘１丁目", "東京都多摩市聖ヶ丘１丁目"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.master);
    TempDir dir;
    WriteBytes(dir.file("mt_town_pos_pref13.csv"),
               Csv(kTownPos, c.generation, c.positions));
    const auto r = Cli("-q " + Q(data + c.master) + " " +
                       Q(dir.file("mt_town_pos_pref13.csv")) + " " +
                       Q(dir.file("towns.gpkg")));
    ASSERT_EQ(r.status, 0) << Said(r);
    EXPECT_FALSE(Has(Said(r), "警告")) << Said(r);
    const std::string info = OgrInfo(dir.file("towns.gpkg"), "towns");
    for (const std::string& address : c.addresses) {
      EXPECT_TRUE(Has(info, "address (String) = " + address + "\n")) << info;
    }
  }
#endif
}

// The join's cases: a key the master lacks, a mixed town, a master missing
// from the run, rows without coordinates, and two systems in one file.
TEST(RegistryTest, AKeyTheMasterLacksIsKeptWithEmptyNamesAndListed) {
  REQUIRE_GDAL();
  TempDir dir;
  auto positions = TownPosRows();
  positions.push_back(
      Point("131016", "0099001", "139.76", "35.68", {{"rsdt_addr_flg", "0"}}));
  WriteBytes(dir.file("mt_town_all.csv"),
             Csv(kTown, Generation::English, TownRows()));
  WriteBytes(dir.file("mt_town_pos_pref13.csv"),
             Csv(kTownPos, Generation::English, positions));
  const auto r =
      Cli("-q " + Q(dir.file("mt_town_all.csv")) + " " +
          Q(dir.file("mt_town_pos_pref13.csv")) + " " + Q(dir.file("t.gpkg")));
  ASSERT_EQ(r.status, 0) << Said(r);
  EXPECT_TRUE(Has(Said(r), test::Console("1 行はコードが町字マスター "
                                         "(mt_town)に見つからない")))
      << Said(r);
  const std::string info = OgrInfo(dir.file("t.gpkg"), "t");
  EXPECT_TRUE(Has(info, "Feature Count: 4")) << info;
  // Its line, and its key, in the error list (Shift_JIS).
  EXPECT_TRUE(Has(ReadBytes(dir.file("t.err")),
                  test::Sjis("5行でコードがマスターにありません。 "
                             "lg_code=131016 machiaza=0099001")))
      << ReadBytes(dir.file("t.err"));
}

// A house its own master lacks keeps its town's names, but no address: a
// point with its town's address would pass for the town's.
TEST(RegistryTest, AHouseItsMasterLacksHasNoAddress) {
  REQUIRE_GDAL();
  TempDir dir;
  auto houses = HousePosRows();
  houses.push_back(Point("131016", "0001001", "139.7513", "35.6728",
                         {{"blk_id", "001"},
                          {"rsdt_id", "099"},
                          {"rsdt2_id", ""},
                          {"rsdt_addr_flg", "1"}}));
  WriteBytes(dir.file("mt_town_all.csv"),
             Csv(kTown, Generation::English, TownRows()));
  WriteBytes(dir.file("mt_rsdtdsp_rsdt_pref13.csv"),
             Csv(kHouse, Generation::English, HouseRows()));
  WriteBytes(dir.file("mt_rsdtdsp_rsdt_pos_pref13.csv"),
             Csv(kHousePos, Generation::English, houses));
  const auto r = Cli("-q " + Q(dir.file("mt_town_all.csv")) + " " +
                     Q(dir.file("mt_rsdtdsp_rsdt_pref13.csv")) + " " +
                     Q(dir.file("mt_rsdtdsp_rsdt_pos_pref13.csv")) + " " +
                     Q(dir.file("t.gpkg")));
  ASSERT_EQ(r.status, 0) << Said(r);
  const auto sql = RunCommand("ogrinfo -ro -q " + Q(dir.file("t.gpkg")) +
                              " -sql \"SELECT rsdt_id, address, oaza_cho "
                              "FROM t WHERE rsdt_id = '099'\"");
  EXPECT_TRUE(Has(sql.out, "address (String) = (null)") ||
              Has(sql.out, "address (String) = \n"))
      << sql.out;
  EXPECT_TRUE(Has(sql.out, "oaza_cho (String) = 霞が関")) << sql.out;
}

TEST(RegistryTest, RowsWithoutCoordinatesAreListed) {
  REQUIRE_GDAL();
  TempDir dir;
  auto positions = TownPosRows();
  positions.push_back(
      Point("133051", "0001101", "", "", {{"rsdt_addr_flg", "0"}}));
  WriteBytes(dir.file("mt_town_all.csv"),
             Csv(kTown, Generation::Japanese, TownRows()));
  WriteBytes(dir.file("mt_town_pos_pref13.csv"),
             Csv(kTownPos, Generation::Japanese, positions));
  const auto r =
      Cli("-q " + Q(dir.file("mt_town_all.csv")) + " " +
          Q(dir.file("mt_town_pos_pref13.csv")) + " " + Q(dir.file("t")));
  ASSERT_EQ(r.status, 0) << Said(r);
  const std::string err = ReadBytes(dir.file("t.err"));
  EXPECT_TRUE(Has(err, test::Sjis("5行で座標がありません。 lg_code=133051 "
                                  "machiaza=0001101")))
      << err;
  const auto info = RunCommand("ogrinfo -ro -al -so " + Q(dir.file("t.shp")));
  EXPECT_TRUE(Has(info.out, "Feature Count: 3")) << info.out;
}

// Genuine town positions name JGD2011 on some rows and JGD2000 on others.
// Every row is written as it stands, with its own rep_srid, into a table
// declared in the system most of its rows name, whichever came first; a
// point's distance from its town's is measured across the two.
TEST(RegistryTest, RowsOfBothJgdSystemsAreAllWrittenInTheMajoritys) {
  REQUIRE_GDAL();
  TempDir dir;
  auto towns = TownPosRows();  // three in JGD2011, 霞が関一丁目 among them
  towns[1]["rep_srid"] = "EPSG:4612";
  for (const char* lon : {"139.41", "139.42", "139.43"}) {
    towns.push_back(Point("132241", "0013001", lon, "35.62",
                          {{"rsdt_addr_flg", "0"}, {"rep_srid", "EPSG:4612"}}));
  }
  WriteBytes(dir.file("mt_town_all.csv"),
             Csv(kTown, Generation::English, TownRows()));
  WriteBytes(dir.file("mt_town_pos_pref13.csv"),
             Csv(kTownPos, Generation::English, towns));
  WriteBytes(dir.file("mt_rsdtdsp_blk_pref13.csv"),
             Csv(kBlock, Generation::English, BlockRows()));
  WriteBytes(dir.file("mt_rsdtdsp_blk_pos_pref13.csv"),
             Csv(kBlockPos, Generation::English, BlockPosRows()));
  const std::string towns4 = "6 点のうち 2 点は EPSG:6668 (JGD2011)";

  // A GeoPackage: the towns in JGD2000, the block in JGD2011 with its
  // distance from its town's JGD2000 point.
  const std::string gpkg = dir.file("abr.gpkg");
  auto r = Cli("-q " + Q(dir.file("mt_town_all.csv")) + " " +
               Q(dir.file("mt_town_pos_pref13.csv")) + " " +
               Q(dir.file("mt_rsdtdsp_blk_pref13.csv")) + " " +
               Q(dir.file("mt_rsdtdsp_blk_pos_pref13.csv")) + " " + Q(gpkg));
  ASSERT_EQ(r.status, 0) << Said(r);
  EXPECT_TRUE(
      Has(Said(r), test::Console("テーブル 'abr_machiaza' の " + towns4)))
      << Said(r);
  const std::string townTable = OgrInfo(gpkg, "abr_machiaza");
  EXPECT_TRUE(Has(townTable, "Feature Count: 6")) << townTable;
  EXPECT_TRUE(Has(townTable, R"(ID["EPSG",4612]])")) << townTable;
  EXPECT_TRUE(Has(townTable, "rep_srid (String) = EPSG:6668")) << townTable;
  EXPECT_TRUE(Has(townTable, "POINT (141.319091 43.043711)")) << townTable;
  const std::string blocks = OgrInfo(gpkg, "abr_rsdt_blk");
  EXPECT_TRUE(Has(blocks, R"(ID["EPSG",6668]])")) << blocks;
  EXPECT_TRUE(Has(blocks, "dist_m (String) = 106.2")) << blocks;

  // A shapefile of the towns alone, declared the same way.
  r = Cli("-q " + Q(dir.file("mt_town_all.csv")) + " " +
          Q(dir.file("mt_town_pos_pref13.csv")) + " " + Q(dir.file("t")));
  ASSERT_EQ(r.status, 0) << Said(r);
  EXPECT_TRUE(Has(Said(r), test::Console("レイヤーの " + towns4))) << Said(r);
  EXPECT_TRUE(Has(ReadBytes(dir.file("t.prj")), "JGD_2000"))
      << ReadBytes(dir.file("t.prj"));
  EXPECT_FALSE(Exists(dir.file("t.err")));
  const auto info = RunCommand("ogrinfo -ro -al -so " + Q(dir.file("t.shp")));
  EXPECT_TRUE(Has(info.out, "Feature Count: 6")) << info.out;
}

// A system that is neither of the two cannot be declared beside them, nor
// written into a GeoPackage that does not define it: the run stops at the
// row, naming it, and the earlier layer stays.
TEST(RegistryTest, ARowInAnotherSystemStopsTheRun) {
  for (const std::string srid : {"EPSG:3857", "32654", "1", "EPSG:4301"}) {
    for (const std::string out : {"t.gpkg", "t"}) {
      SCOPED_TRACE(srid + " " + out);
      TempDir dir;
      auto towns = TownPosRows();
      towns.push_back(Point("132241", "0013001", "139.44", "35.62",
                            {{"rsdt_addr_flg", "0"}, {"rep_srid", srid}}));
      WriteBytes(dir.file("mt_town_all.csv"),
                 Csv(kTown, Generation::English, TownRows()));
      WriteBytes(dir.file("mt_town_pos_pref13.csv"),
                 Csv(kTownPos, Generation::English, towns));
      const auto r =
          Cli("-q " + Q(dir.file("mt_town_all.csv")) + " " +
              Q(dir.file("mt_town_pos_pref13.csv")) + " " + Q(dir.file(out)));
      EXPECT_NE(r.status, 0) << Said(r);
      EXPECT_TRUE(Has(Said(r), test::Console("mt_town_pos_pref13.csv 5 行目の "
                                             "rep_srid '" +
                                             srid + "'")))
          << Said(r);
      EXPECT_FALSE(Exists(dir.file("t.gpkg")));
      EXPECT_FALSE(Exists(dir.file("t.shp")));
    }
  }
}

// The block level beside the registry in one GeoPackage: each table is
// declared in its own system, the block level's in the run's datum
// (JGD2000 unless told) and the registry's as its rows name it.
TEST(RegistryTest, TheBlockLevelAndTheRegistryInOneGeoPackage) {
  REQUIRE_GDAL();
  TempDir dir;
  WriteBytes(
      dir.file("blocks.csv"),
      test::Sjis(test::CrLf(
          {R"("都道府県名","市区町村名","大字・丁目名","小字・通称名","街区符号・地番","座標系番号","Ｘ座標","Ｙ座標","緯度","経度","住居表示フラグ","代表フラグ","更新前履歴フラグ","更新後履歴フラグ")",
           R"("東京都","千代田区","霞が関一丁目","","1","9","-36000.0","-6000.0","35.6751","139.7501","1","1","0","0")"})));
  WriteBytes(dir.file("mt_town_all.csv"),
             Csv(kTown, Generation::English, TownRows()));
  WriteBytes(dir.file("mt_town_pos_pref13.csv"),
             Csv(kTownPos, Generation::English, TownPosRows()));
  const std::string inputs = Q(dir.file("blocks.csv")) + " " +
                             Q(dir.file("mt_town_all.csv")) + " " +
                             Q(dir.file("mt_town_pos_pref13.csv")) + " ";
  for (const std::string datum : {"jgd2000", "jgd2011"}) {
    SCOPED_TRACE(datum);
    const std::string out = dir.file(datum + ".gpkg");
    const auto r = Cli("-q --datum " + datum + " " + inputs + Q(out));
    ASSERT_EQ(r.status, 0) << Said(r);
    EXPECT_FALSE(Has(Said(r), "EPSG")) << Said(r);
    const std::string blocks = OgrInfo(out, datum + "_gaiku");
    EXPECT_TRUE(Has(blocks, datum == "jgd2000" ? R"(ID["EPSG",4612]])"
                                               : R"(ID["EPSG",6668]])"))
        << blocks;
    const std::string towns = OgrInfo(out, datum + "_machiaza");
    EXPECT_TRUE(Has(towns, R"(ID["EPSG",6668]])")) << towns;
    EXPECT_TRUE(Has(towns, "Feature Count: 3")) << towns;
  }
}

// A position file whose master is not in the run is refused before
// anything is written, naming the file to download.
TEST(RegistryTest, AMissingMasterIsRefusedNamingTheFileToDownload) {
  TempDir dir;
  const auto files = Download(Generation::English);
  Lay(dir, files, Packaging::Csv);
  const struct {
    std::string inputs;
    std::string download;
  } cases[] = {
      {"mt_rsdtdsp_rsdt_pos_pref13.csv mt_rsdtdsp_rsdt_pref13.csv",
       "mt_town_all.csv.zip (全国) か mt_town_pref13.csv.zip"},
      {"mt_town_all.csv mt_rsdtdsp_rsdt_pos_pref13.csv",
       "mt_rsdtdsp_rsdt_pref13.csv.zip"},
      {"mt_town_all.csv mt_parcel_pos_city133051.csv",
       "mt_parcel_city133051.csv.zip"},
      {"mt_town_all.csv", "位置参照拡張"},
      // A municipality's parcels alone: both their masters, by municipality,
      // in one message.
      {"mt_parcel_pos_city133051.csv",
       "mt_town_all.csv.zip (全国) か mt_town_city133051.csv.zip "
       "(市区町村ごと)"},
      {"mt_parcel_pos_city133051.csv", "mt_parcel_city133051.csv.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inputs);
    std::string args;
    for (const auto& name : Split(c.inputs, ' ')) {
      args += Q(dir.file(name)) + " ";
    }
    const auto r = Cli("-q " + args + Q(dir.file("out.gpkg")));
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(Has(Said(r), test::Console(c.download))) << Said(r);
    EXPECT_FALSE(Exists(dir.file("out.gpkg")));
  }
}

// One file twice in an archive, in a folder of each release or with each
// generation's header, is read once: the copy whose path sorts last.
TEST(RegistryTest, TheSameFileTwiceInAnArchiveIsReadOnce) {
  REQUIRE_GDAL();
  TempDir dir;
  WriteArchive(
      dir.file("abr.zip"),
      {{"2025/mt_town_all.csv", Csv(kTown, Generation::Japanese, TownRows())},
       {"2025/mt_town_pos_pref13.csv",
        Csv(kTownPos, Generation::Japanese, TownPosRows())},
       {"2026/mt_town_all.csv", Csv(kTown, Generation::English, TownRows())},
       {"2026/mt_town_pos_pref13.csv",
        Csv(kTownPos, Generation::English, TownPosRows())}});
  const auto r = Cli(Q(dir.file("abr.zip")) + " " + Q(dir.file("t.gpkg")));
  ASSERT_EQ(r.status, 0) << Said(r);
  EXPECT_TRUE(
      Has(Said(r), test::Console("'abr.zip/2026/mt_town_pos_pref13.csv' "
                                 "だけを読み")))
      << Said(r);
  const std::string towns = OgrInfo(dir.file("t.gpkg"), "t");
  EXPECT_TRUE(Has(towns, "Feature Count: 3")) << towns;
}

// A master of another prefecture holds none of the points' keys: refused,
// naming the one to download, where it gave a layer without names.
TEST(RegistryTest, AMasterOfAnotherPlaceIsRefused) {
  TempDir dir;
  auto houses = HouseRows();
  for (Row& house : houses) house["lg_code"] = "272272";  // 大阪府東大阪市
  WriteBytes(dir.file("mt_town_all.csv"),
             Csv(kTown, Generation::English, TownRows()));
  WriteBytes(dir.file("mt_rsdtdsp_rsdt_pref27.csv"),
             Csv(kHouse, Generation::English, houses));
  WriteBytes(dir.file("mt_rsdtdsp_rsdt_pos_pref13.csv"),
             Csv(kHousePos, Generation::English, HousePosRows()));
  const auto r = Cli("-q " + Q(dir.file("mt_town_all.csv")) + " " +
                     Q(dir.file("mt_rsdtdsp_rsdt_pref27.csv")) + " " +
                     Q(dir.file("mt_rsdtdsp_rsdt_pos_pref13.csv")) + " " +
                     Q(dir.file("out.gpkg")));
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(Has(Said(r), test::Console("mt_rsdtdsp_rsdt_pref27.csv")))
      << Said(r);
  EXPECT_TRUE(Has(Said(r), test::Console("mt_rsdtdsp_rsdt_pref13.csv.zip を"
                                         "ダウンロード")))
      << Said(r);
  EXPECT_FALSE(Exists(dir.file("out.gpkg")));
}

// Parcels are joined municipality by municipality: each position file
// with its own master, and one whose master is missing refused.
TEST(RegistryTest, ParcelsJoinTheirOwnMunicipalitysMaster) {
  REQUIRE_GDAL();
  TempDir dir;
  WriteBytes(dir.file("mt_town_all.csv"),
             Csv(kTown, Generation::English, TownRows()));
  // The same parcel code in two municipalities, numbered apart.
  for (const std::string city : {"133051", "132241"}) {
    const std::string town = city == "133051" ? "0001101" : "0013001";
    WriteBytes(dir.file("mt_parcel_city" + city + ".csv"),
               Csv(kParcel, Generation::English,
                   {{{"lg_code", city},
                     {"machiaza_id", town},
                     {"prc_id", "000001000000000"},
                     {"prc_num1", city == "133051" ? "10" : "20"},
                     {"prc_num2", ""},
                     {"prc_num3", ""}}}));
    WriteBytes(dir.file("mt_parcel_pos_city" + city + ".csv"),
               Csv(kParcelPos, Generation::English,
                   {Point(city, town, "139.3", "35.7",
                          {{"prc_id", "000001000000000"}})}));
  }
  const auto r =
      Cli("-q " + Q(dir.path().string()) + " " + Q(dir.file("parcels.gpkg")));
  ASSERT_EQ(r.status, 0) << Said(r);
  const std::string info = OgrInfo(dir.file("parcels.gpkg"), "parcels");
  EXPECT_TRUE(Has(info, "address (String) = 東京都多摩市聖ヶ丘１丁目20番地"))
      << info;
  EXPECT_TRUE(Has(
      info, "address (String) = 東京都西多摩郡日の出町大字平井坊主岳10番地"));
}

}  // namespace
}  // namespace varnolt
