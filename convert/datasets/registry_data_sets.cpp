// The Address Base Registry's (アドレス・ベース・レジストリ) files: the
// positions of its towns, residence-indication blocks and houses, and
// parcels (位置参照拡張), and the masters that hold their names.
//
// Every file is UTF-8, with or without a BOM, and has far more columns
// than a layer needs: each data set names the columns it reads and passes
// over the rest. Files until March 2024 name their columns in Japanese
// (全国地方公共団体コード, 町字id, …), later ones in English (lg_code,
// machiaza_id, …); both name the same fields.
#include <array>
#include <string>
#include <string_view>

#include "messages.h"
#include "schema/data_set.h"
#include "schema/row.h"

namespace varnolt::data_sets {

namespace {

using Names = std::array<std::string_view, 1>;

constexpr Names kLgCode{"lg_code"};
constexpr Names kMachiazaId{"machiaza_id"};
constexpr Names kBlkId{"blk_id"};
constexpr Names kRsdtId{"rsdt_id"};
constexpr Names kRsdt2Id{"rsdt2_id"};
constexpr Names kPrcId{"prc_id"};
constexpr Names kRsdtAddrFlg{"rsdt_addr_flg"};
constexpr Names kRepLon{"rep_lon"};
constexpr Names kRepLat{"rep_lat"};
constexpr Names kRepSrid{"rep_srid"};
constexpr Names kPref{"pref"};
constexpr Names kCounty{"county"};
constexpr Names kCity{"city"};
constexpr Names kWard{"ward"};
constexpr Names kOazaCho{"oaza_cho"};
constexpr Names kChome{"chome"};
constexpr Names kKoaza{"koaza"};
constexpr Names kBlkNum{"blk_num"};
constexpr Names kRsdtNum{"rsdt_num"};
constexpr Names kRsdtNum2{"rsdt_num2"};
constexpr Names kPrcNum1{"prc_num1"};
constexpr Names kPrcNum2{"prc_num2"};
constexpr Names kPrcNum3{"prc_num3"};

constexpr std::string_view kFlagMeaning = "1: 住居表示実施, 0: 住居表示非実施";

// The fields, each as the layers name it (ASCII, at most 10 characters),
// its width in a shapefile's table (bytes of UTF-8), its Japanese column
// name, which the layer's schema shows, and its English one.
constexpr FieldSpec kLgCodeField{"lg_code", 6,  "全国地方公共団体コード",
                                 kLgCode,   {}, FieldType::Code};
constexpr FieldSpec kMachiazaField{"machiaza",  7,        "町字id",
                                   kMachiazaId, "町字ID", FieldType::Code};
constexpr FieldSpec kBlkIdField{"blk_id", 6,        "街区id",
                                kBlkId,   "街区ID", FieldType::Code};
constexpr FieldSpec kRsdtIdField{"rsdt_id", 6,        "住居id",
                                 kRsdtId,   "住居ID", FieldType::Code};
constexpr FieldSpec kRsdt2IdField{"rsdt2_id", 6,         "住居2id",
                                  kRsdt2Id,   "住居2ID", FieldType::Code};
constexpr FieldSpec kPrcIdField{"prc_id", 24,       "地番id",
                                kPrcId,   "地番ID", FieldType::Code};
constexpr FieldSpec kFlagField{"rsdt_flg",       1,
                               "住居表示フラグ", kRsdtAddrFlg,
                               kFlagMeaning,     FieldType::Code};
constexpr FieldSpec kLonField{"rep_lon", 16, "代表点_経度",
                              kRepLon,   {}, FieldType::Decimal};
constexpr FieldSpec kLatField{"rep_lat", 16, "代表点_緯度",
                              kRepLat,   {}, FieldType::Decimal};
constexpr FieldSpec kSridField{"rep_srid",          10,
                               "代表点_座標参照系", kRepSrid,
                               "EPSG コード",       FieldType::Code};
constexpr FieldSpec kPrefField{"pref", 30, "都道府県名", kPref};
constexpr FieldSpec kCountyField{"county", 36, "郡名", kCounty};
constexpr FieldSpec kCityField{"city", 36, "市区町村名", kCity};
constexpr FieldSpec kWardField{"ward", 36, "政令市区名", kWard};
constexpr FieldSpec kOazaChoField{"oaza_cho", 90, "大字・町名", kOazaCho};
constexpr FieldSpec kChomeField{"chome", 30, "丁目名", kChome};
constexpr FieldSpec kKoazaField{"koaza", 90, "小字名", kKoaza};
constexpr FieldSpec kBlkNumField{"blk_num", 10, "街区符号", kBlkNum};
constexpr FieldSpec kRsdtNumField{"rsdt_num", 10, "住居番号", kRsdtNum};
constexpr FieldSpec kRsdtNum2Field{"rsdt_num2", 10, "住居番号2", kRsdtNum2};
constexpr FieldSpec kPrcNum1Field{"prc_num1", 10, "地番1", kPrcNum1};
constexpr FieldSpec kPrcNum2Field{"prc_num2", 10, "地番2", kPrcNum2};
constexpr FieldSpec kPrcNum3Field{"prc_num3", 10, "地番3", kPrcNum3};
// Made by the run.
constexpr FieldSpec kAddressField{
    "address", 200, "住所", {}, "都道府県から番地・号までの住所の表記"};
constexpr FieldSpec kDistanceField{
    "dist_m",
    12,
    "町字代表点からの距離",
    {},
    "同じ町字の代表点からの距離 "
    "(m)。町字の位置参照拡張を一緒に変換したときだけ",
    FieldType::Decimal};
// A town's point, which a join puts into scratch fields to measure from.
constexpr std::array<FieldSpec, 3> kTownPointScratch{{
    {"town_lon", 0, "代表点_経度"},
    {"town_lat", 0, "代表点_緯度"},
    {"town_srid", 0, "代表点_座標参照系"},
}};

// --- Masters -----------------------------------------------------------------

constexpr std::array<FieldSpec, 2> kPrefMasterFields{
    {kLgCodeField, kPrefField}};
constexpr std::array<FieldSpec, 5> kCityMasterFields{
    {kLgCodeField, kPrefField, kCountyField, kCityField, kWardField}};
constexpr std::array<FieldSpec, 4> kPlacePointFields{
    {kLgCodeField, kLonField, kLatField, kSridField}};
constexpr std::array<FieldSpec, 9> kTownMasterFields{
    {kLgCodeField, kMachiazaField, kPrefField, kCountyField, kCityField,
     kWardField, kOazaChoField, kChomeField, kKoazaField}};
constexpr std::array<FieldSpec, 4> kBlockMasterFields{
    {kLgCodeField, kMachiazaField, kBlkIdField, kBlkNumField}};
constexpr std::array<FieldSpec, 8> kHouseMasterFields{
    {kLgCodeField, kMachiazaField, kBlkIdField, kRsdtIdField, kRsdt2IdField,
     kBlkNumField, kRsdtNumField, kRsdtNum2Field}};
constexpr std::array<FieldSpec, 7> kParcelMasterFields{
    {kLgCodeField, kMachiazaField, kPrcIdField, kPrcNum1Field, kPrcNum2Field,
     kPrcNum3Field, kFlagField}};

constexpr DataSet RegistryMaster(std::string_view name,
                                 std::string_view download,
                                 std::span<const FieldSpec> fields) {
  return {
      .name = name,
      .download = download,
      .role = Role::Master,
      .encoding = EncodingRule::Utf8,
      .fields = fields,
      .passesOverOtherColumns = true,
      .namedByContent = true,
  };
}

// --- The address as people write it ------------------------------------------

// The town's seven names, from the prefecture's field `pref` on. An
// address is empty when they are (the town's key was not in the master),
// and when the row's own numbers are (its key was not in its own master):
// a point of a block, a house or a parcel is never given its town's
// address as if it were the whole.
void PutTown(RowFields& row, std::size_t pref, std::string& address) {
  for (std::size_t f = pref; f < pref + 7; ++f) address.append(row[f]);
}

// 東京都千代田区霞が関一丁目
template <std::size_t kPref, std::size_t kAddress>
void TownAddress(RowFields& row) {
  std::string& address = row.made(0);
  if (!row[kPref].empty()) PutTown(row, kPref, address);
  row.put(kAddress, address);
}

// …霞が関一丁目1番
template <std::size_t kPref, std::size_t kBlkNum, std::size_t kAddress>
void BlockAddress(RowFields& row) {
  std::string& address = row.made(0);
  if (!row[kPref].empty() && !row[kBlkNum].empty()) {
    PutTown(row, kPref, address);
    address.append(row[kBlkNum]).append("番");
  }
  row.put(kAddress, address);
}

// …霞が関一丁目1番1号, 1番1-2号 with a second house number.
template <std::size_t kPref, std::size_t kBlkNum, std::size_t kAddress>
void HouseAddress(RowFields& row) {
  std::string& address = row.made(0);
  const std::string_view number = row[kBlkNum + 1];
  if (!row[kPref].empty() && !number.empty()) {
    PutTown(row, kPref, address);
    if (!row[kBlkNum].empty()) address.append(row[kBlkNum]).append("番");
    const std::string_view second = row[kBlkNum + 2];
    address.append(number);
    if (!second.empty()) address.append("-").append(second);
    address.append("号");
  }
  row.put(kAddress, address);
}

// …大字平井123番地4, 123番地4-5 with a third number.
template <std::size_t kPref, std::size_t kPrcNum1, std::size_t kAddress>
void ParcelAddress(RowFields& row) {
  std::string& address = row.made(0);
  const std::string_view first = row[kPrcNum1];
  if (!row[kPref].empty() && !first.empty()) {
    PutTown(row, kPref, address);
    address.append(first).append("番地").append(row[kPrcNum1 + 1]);
    if (!row[kPrcNum1 + 2].empty()) {
      address.append("-").append(row[kPrcNum1 + 2]);
    }
  }
  row.put(kAddress, address);
}

// --- Positions ---------------------------------------------------------------

// The join of a position file's first two columns (lg_code, machiaza_id)
// with a town master row: its seven names into the fields from `pref`.
// The residence-indication flag is no part of the key: the master and the
// positions disagree on it for thousands of towns.
constexpr std::array<std::size_t, 2> kTownKey = {{0, 1}};
template <std::size_t kPref>
constexpr std::array<JoinedField, 7> kTakesTownNames{{{2, kPref},
                                                      {3, kPref + 1},
                                                      {4, kPref + 2},
                                                      {5, kPref + 3},
                                                      {6, kPref + 4},
                                                      {7, kPref + 5},
                                                      {8, kPref + 6}}};
// A town position's point and system (its columns 3, 4 and 5) into the
// three scratch fields from `scratch`.
template <std::size_t kScratch>
constexpr std::array<JoinedField, 3> kTakesTownPoint{
    {{3, kScratch}, {4, kScratch + 1}, {5, kScratch + 2}}};

// 町字: lg_code, machiaza_id, rsdt_addr_flg, rep_lon, rep_lat, rep_srid.
constexpr std::array<FieldSpec, 6> kTownPositionFields{
    {kLgCodeField, kMachiazaField, kFlagField, kLonField, kLatField,
     kSridField}};
constexpr std::array<FieldSpec, 8> kTownPositionJoined{
    {kPrefField, kCountyField, kCityField, kWardField, kOazaChoField,
     kChomeField, kKoazaField, kAddressField}};

// 住居表示-街区: lg_code, machiaza_id, blk_id, rsdt_addr_flg, rep_lon,
// rep_lat, rep_srid.
constexpr std::array<FieldSpec, 7> kBlockPositionFields{
    {kLgCodeField, kMachiazaField, kBlkIdField, kFlagField, kLonField,
     kLatField, kSridField}};
constexpr std::array<FieldSpec, 10> kBlockPositionJoined{
    {kPrefField, kCountyField, kCityField, kWardField, kOazaChoField,
     kChomeField, kKoazaField, kBlkNumField, kAddressField, kDistanceField}};

// 住居表示-住居: lg_code, machiaza_id, blk_id, rsdt_id, rsdt2_id,
// rsdt_addr_flg, rep_lon, rep_lat, rep_srid.
constexpr std::array<FieldSpec, 9> kHousePositionFields{
    {kLgCodeField, kMachiazaField, kBlkIdField, kRsdtIdField, kRsdt2IdField,
     kFlagField, kLonField, kLatField, kSridField}};
constexpr std::array<FieldSpec, 12> kHousePositionJoined{
    {kPrefField, kCountyField, kCityField, kWardField, kOazaChoField,
     kChomeField, kKoazaField, kBlkNumField, kRsdtNumField, kRsdtNum2Field,
     kAddressField, kDistanceField}};

// 地番: lg_code, machiaza_id, prc_id, rep_lon, rep_lat, rep_srid.
constexpr std::array<FieldSpec, 6> kParcelPositionFields{
    {kLgCodeField, kMachiazaField, kPrcIdField, kLonField, kLatField,
     kSridField}};
constexpr std::array<FieldSpec, 13> kParcelPositionJoined{
    {kPrefField, kCountyField, kCityField, kWardField, kOazaChoField,
     kChomeField, kKoazaField, kPrcNum1Field, kPrcNum2Field, kPrcNum3Field,
     kFlagField, kAddressField, kDistanceField}};

constexpr std::array<std::size_t, 3> kBlockKey = {{0, 1, 2}};
constexpr std::array<std::size_t, 5> kHouseKey = {{0, 1, 2, 3, 4}};
constexpr std::array<std::size_t, 3> kParcelKey = {{0, 1, 2}};

constexpr std::array<JoinedField, 1> kTakesBlkNum = {{{3, 14}}};
constexpr std::array<JoinedField, 3> kTakesHouseNumbers = {
    {{5, 16}, {6, 17}, {7, 18}}};
constexpr std::array<JoinedField, 4> kTakesParcelNumbers = {
    {{3, 13}, {4, 14}, {5, 15}, {6, 16}}};

}  // namespace

const Level kRegistryTownLevel{
    "町字 (アドレス・ベース・レジストリ)", "machiaza",
    "町字マスター位置参照拡張（デジタル庁 アドレス・ベース・レジストリ）"};
const Level kRegistryBlockLevel{
    "住居表示-街区 (アドレス・ベース・レジストリ)", "rsdt_blk",
    "住居表示-街区マスター位置参照拡張（デジタル庁 アドレス・ベース・"
    "レジストリ）"};
const Level kRegistryHouseLevel{
    "住居表示-住居 (アドレス・ベース・レジストリ)", "rsdt",
    "住居表示-住居マスター位置参照拡張（デジタル庁 アドレス・ベース・"
    "レジストリ）"};
const Level kRegistryParcelLevel{
    "地番 (アドレス・ベース・レジストリ)", "parcel",
    "地番マスター位置参照拡張（デジタル庁 アドレス・ベース・レジストリ）"};

constinit const DataSet kRegistryPrefs = RegistryMaster(
    "都道府県マスター (mt_pref)", "mt_pref_all.csv.zip", kPrefMasterFields);
constinit const DataSet kRegistryCities = RegistryMaster(
    "市区町村マスター (mt_city)", "mt_city_all.csv.zip", kCityMasterFields);
constinit const DataSet kRegistryPlacePoints = RegistryMaster(
    "都道府県・市区町村マスター位置参照拡張 (mt_pref_pos, mt_city_pos)",
    "mt_city_pos_all.csv.zip", kPlacePointFields);
constinit const DataSet kRegistryTowns = RegistryMaster(
    "町字マスター (mt_town)",
    "mt_town_all.csv.zip (全国) か mt_town_prefNN.csv.zip (都道府県ごと)",
    kTownMasterFields);
constinit const DataSet kRegistryBlocks =
    RegistryMaster("住居表示-街区マスター (mt_rsdtdsp_blk)",
                   "mt_rsdtdsp_blk_prefNN.csv.zip", kBlockMasterFields);
constinit const DataSet kRegistryHouses =
    RegistryMaster("住居表示-住居マスター (mt_rsdtdsp_rsdt)",
                   "mt_rsdtdsp_rsdt_prefNN.csv.zip", kHouseMasterFields);
constinit const DataSet kRegistryParcels =
    RegistryMaster("地番マスター (mt_parcel)", "mt_parcel_cityNNNNNN.csv.zip",
                   kParcelMasterFields);

namespace {

constexpr std::array<std::size_t, 2> kTownListedKey = {{0, 1}};

constexpr auto kTownTakes = kTakesTownNames<6>;
constexpr std::array<Join, 1> kTownPositionJoins = {{
    {&kRegistryTowns, kTownKey, kTownKey, kTownTakes, MissingKey::KeepListed,
     msg::kKeyMissingEntry},
}};

}  // namespace

constinit const DataSet kRegistryTownPositions{
    .name = "町字マスター位置参照拡張 (mt_town_pos)",
    .download = "mt_town_pos_prefNN.csv.zip",
    .level = &kRegistryTownLevel,
    .encoding = EncodingRule::Utf8,
    .fields = kTownPositionFields,
    .joined = kTownPositionJoined,
    .geographic = {.x = 3, .y = 4},
    .system = {.rule = SystemRule::Majority, .column = 5},
    .reject = {.nearZero = false,
               .empty = true,
               .entry = msg::kNoCoordinatesEntry,
               .listedKey = kTownListedKey},
    .joins = kTownPositionJoins,
    .passesOverOtherColumns = true,
    .namedByContent = true,
    .compose = TownAddress<6, 13>,
};

namespace {

// The blocks, houses and parcels: the town's names, their own numbers, and
// the town's point when its positions are in the run.
constexpr auto kBlockTownTakes = kTakesTownNames<7>;
constexpr auto kBlockPointTakes = kTakesTownPoint<17>;
constexpr std::array<Join, 3> kBlockPositionJoins = {{
    {&kRegistryTowns, kTownKey, kTownKey, kBlockTownTakes,
     MissingKey::KeepListed, msg::kKeyMissingEntry},
    {&kRegistryBlocks, kBlockKey, kBlockKey, kTakesBlkNum,
     MissingKey::KeepListed, msg::kKeyMissingEntry},
    {&kRegistryTownPositions,
     kTownKey,
     kTownKey,
     kBlockPointTakes,
     MissingKey::KeepEmpty,
     {},
     true},
}};
constexpr std::array<std::size_t, 3> kBlockListedKey = {{0, 1, 2}};

constexpr auto kHouseTownTakes = kTakesTownNames<9>;
constexpr auto kHousePointTakes = kTakesTownPoint<21>;
constexpr std::array<Join, 3> kHousePositionJoins = {{
    {&kRegistryTowns, kTownKey, kTownKey, kHouseTownTakes,
     MissingKey::KeepListed, msg::kKeyMissingEntry},
    {&kRegistryHouses, kHouseKey, kHouseKey, kTakesHouseNumbers,
     MissingKey::KeepListed, msg::kKeyMissingEntry},
    {&kRegistryTownPositions,
     kTownKey,
     kTownKey,
     kHousePointTakes,
     MissingKey::KeepEmpty,
     {},
     true},
}};
constexpr std::array<std::size_t, 5> kHouseListedKey = {{0, 1, 2, 3, 4}};

constexpr auto kParcelTownTakes = kTakesTownNames<6>;
constexpr auto kParcelPointTakes = kTakesTownPoint<19>;
constexpr std::array<Join, 3> kParcelPositionJoins = {{
    {&kRegistryTowns, kTownKey, kTownKey, kParcelTownTakes,
     MissingKey::KeepListed, msg::kKeyMissingEntry},
    {&kRegistryParcels, kParcelKey, kParcelKey, kTakesParcelNumbers,
     MissingKey::KeepListed, msg::kKeyMissingEntry, false,
     MasterScope::Municipality},
    {&kRegistryTownPositions,
     kTownKey,
     kTownKey,
     kParcelPointTakes,
     MissingKey::KeepEmpty,
     {},
     true},
}};
constexpr std::array<std::size_t, 3> kParcelListedKey = {{0, 1, 2}};

constexpr DataSet RegistryPoints(
    std::string_view name, std::string_view download, const Level& level,
    std::span<const FieldSpec> fields, std::span<const FieldSpec> joined,
    std::size_t lon, std::span<const std::size_t> listedKey,
    std::span<const Join> joins, void (*compose)(RowFields&)) {
  const std::size_t distance = fields.size() + joined.size() - 1;
  const std::size_t scratch = fields.size() + joined.size();
  return {
      .name = name,
      .download = download,
      .level = &level,
      .encoding = EncodingRule::Utf8,
      .fields = fields,
      .joined = joined,
      .geographic = {.x = lon, .y = lon + 1},
      .system = {.rule = SystemRule::Majority, .column = lon + 2},
      .reject = {.nearZero = false,
                 .empty = true,
                 .entry = msg::kNoCoordinatesEntry,
                 .listedKey = listedKey},
      .joins = joins,
      .passesOverOtherColumns = true,
      .namedByContent = true,
      .scratch = kTownPointScratch,
      .compose = compose,
      .distance = {.field = distance,
                   .to = {.x = scratch, .y = scratch + 1},
                   .toSystem = scratch + 2},
  };
}

}  // namespace

constinit const DataSet kRegistryBlockPositions = RegistryPoints(
    "住居表示-街区マスター位置参照拡張 (mt_rsdtdsp_blk_pos)",
    "mt_rsdtdsp_blk_pos_prefNN.csv.zip", kRegistryBlockLevel,
    kBlockPositionFields, kBlockPositionJoined, 4, kBlockListedKey,
    kBlockPositionJoins, BlockAddress<7, 14, 15>);
constinit const DataSet kRegistryHousePositions = RegistryPoints(
    "住居表示-住居マスター位置参照拡張 (mt_rsdtdsp_rsdt_pos)",
    "mt_rsdtdsp_rsdt_pos_prefNN.csv.zip", kRegistryHouseLevel,
    kHousePositionFields, kHousePositionJoined, 6, kHouseListedKey,
    kHousePositionJoins, HouseAddress<9, 16, 19>);
constinit const DataSet kRegistryParcelPositions = RegistryPoints(
    "地番マスター位置参照拡張 (mt_parcel_pos)",
    "mt_parcel_pos_cityNNNNNN.csv.zip", kRegistryParcelLevel,
    kParcelPositionFields, kParcelPositionJoined, 3, kParcelListedKey,
    kParcelPositionJoins, ParcelAddress<6, 13, 17>);

}  // namespace varnolt::data_sets
