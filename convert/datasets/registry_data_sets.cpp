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
#include <utility>

#include "datasets/field_names.h"
#include "messages.h"
#include "schema/data_set.h"
#include "schema/row.h"

namespace varnolt::data_sets {

namespace names = field_names;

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
constexpr FieldSpec kLgCodeField{names::kLgCode, 6,  "全国地方公共団体コード",
                                 kLgCode,        {}, FieldType::Code};
constexpr FieldSpec kMachiazaField{names::kMachiaza, 7,        "町字id",
                                   kMachiazaId,      "町字ID", FieldType::Code};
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
constexpr FieldSpec kLonField{names::kRepLon, 16, "代表点_経度",
                              kRepLon,        {}, FieldType::Decimal};
constexpr FieldSpec kLatField{names::kRepLat, 16, "代表点_緯度",
                              kRepLat,        {}, FieldType::Decimal};
constexpr FieldSpec kSridField{"rep_srid",          10,
                               "代表点_座標参照系", kRepSrid,
                               "EPSG コード",       FieldType::Code};
constexpr FieldSpec kPrefField{names::kPref, 30, "都道府県名", kPref};
constexpr FieldSpec kCountyField{names::kCounty, 36, "郡名", kCounty};
constexpr FieldSpec kCityField{names::kCity, 36, "市区町村名", kCity};
constexpr FieldSpec kWardField{names::kWard, 36, "政令市区名", kWard};
constexpr FieldSpec kOazaChoField{names::kOazaCho, 90, "大字・町名", kOazaCho};
constexpr FieldSpec kChomeField{names::kChome, 30, "丁目名", kChome};
constexpr FieldSpec kKoazaField{names::kKoaza, 90, "小字名", kKoaza};
constexpr FieldSpec kBlkNumField{names::kBlkNum, 10, "街区符号", kBlkNum};
constexpr FieldSpec kRsdtNumField{names::kRsdtNum, 10, "住居番号", kRsdtNum};
constexpr FieldSpec kRsdtNum2Field{names::kRsdtNum2, 10, "住居番号2",
                                   kRsdtNum2};
constexpr FieldSpec kPrcNum1Field{names::kPrcNum1, 10, "地番1", kPrcNum1};
constexpr FieldSpec kPrcNum2Field{names::kPrcNum2, 10, "地番2", kPrcNum2};
constexpr FieldSpec kPrcNum3Field{names::kPrcNum3, 10, "地番3", kPrcNum3};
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

// Fields by their names, as each data set's rows address them.
consteval std::size_t TownPos(std::string_view name) {
  return FieldNamed(kTownPositionFields, kTownPositionJoined, {}, name);
}
consteval std::size_t BlockPos(std::string_view name) {
  return FieldNamed(kBlockPositionFields, kBlockPositionJoined,
                    kTownPointScratch, name);
}
consteval std::size_t HousePos(std::string_view name) {
  return FieldNamed(kHousePositionFields, kHousePositionJoined,
                    kTownPointScratch, name);
}
consteval std::size_t ParcelPos(std::string_view name) {
  return FieldNamed(kParcelPositionFields, kParcelPositionJoined,
                    kTownPointScratch, name);
}
consteval std::size_t Of(std::span<const FieldSpec> master,
                         std::string_view name) {
  return FieldNamed(master, {}, {}, name);
}

// Each key is the same fields, in the same places, in the positions and in
// their master: the town's (lg_code, machiaza_id), then a block's, a
// house's or a parcel's own ids. The residence-indication flag is no part
// of the key: the master and the positions disagree on it for thousands of
// towns.
constexpr std::array<std::size_t, 2> kTownKey = {
    {Of(kTownMasterFields, "lg_code"), Of(kTownMasterFields, "machiaza")}};
constexpr std::array<std::size_t, 3> kBlockKey = {
    {Of(kBlockMasterFields, "lg_code"), Of(kBlockMasterFields, "machiaza"),
     Of(kBlockMasterFields, "blk_id")}};
constexpr std::array<std::size_t, 5> kHouseKey = {
    {Of(kHouseMasterFields, "lg_code"), Of(kHouseMasterFields, "machiaza"),
     Of(kHouseMasterFields, "blk_id"), Of(kHouseMasterFields, "rsdt_id"),
     Of(kHouseMasterFields, "rsdt2_id")}};
constexpr std::array<std::size_t, 3> kParcelKey = {
    {Of(kParcelMasterFields, "lg_code"), Of(kParcelMasterFields, "machiaza"),
     Of(kParcelMasterFields, "prc_id")}};
static_assert(TownPos("lg_code") == kTownKey[0] &&
              TownPos("machiaza") == kTownKey[1] &&
              Of(kTownPositionFields, "machiaza") == kTownKey[1]);
static_assert(BlockPos("lg_code") == kBlockKey[0] &&
              BlockPos("machiaza") == kBlockKey[1] &&
              BlockPos("blk_id") == kBlockKey[2]);
static_assert(HousePos("rsdt_id") == kHouseKey[3] &&
              HousePos("rsdt2_id") == kHouseKey[4]);
static_assert(ParcelPos("prc_id") == kParcelKey[2]);

// What a join takes: each field of the master named first into the field
// of the data set named second, of the data set whose fields `into` finds.
template <std::size_t N>
using Pairs = std::array<std::pair<std::string_view, std::string_view>, N>;
template <std::size_t N, typename Into>
consteval std::array<JoinedField, N> Takes(std::span<const FieldSpec> master,
                                           const Pairs<N>& names, Into into) {
  std::array<JoinedField, N> takes{};
  for (std::size_t i = 0; i < N; ++i) {
    takes[i] = {Of(master, names[i].first), into(names[i].second)};
  }
  return takes;
}
// The town's seven names, from its master row into the fields of the
// same names.
constexpr Pairs<7> kTownNames = {{{"pref", "pref"},
                                  {"county", "county"},
                                  {"city", "city"},
                                  {"ward", "ward"},
                                  {"oaza_cho", "oaza_cho"},
                                  {"chome", "chome"},
                                  {"koaza", "koaza"}}};
// The town's point and system, from its position row into the scratch
// fields that its blocks, houses and parcels are measured from.
constexpr Pairs<3> kTownPoint = {{{"rep_lon", "town_lon"},
                                  {"rep_lat", "town_lat"},
                                  {"rep_srid", "town_srid"}}};

constexpr auto kTakesBlkNum = Takes(
    kBlockMasterFields, Pairs<1>{{{"blk_num", "blk_num"}}},
    [](std::string_view n) consteval { return BlockPos(n); });
constexpr auto kTakesHouseNumbers = Takes(
    kHouseMasterFields,
    Pairs<3>{{{"blk_num", "blk_num"},
              {"rsdt_num", "rsdt_num"},
              {"rsdt_num2", "rsdt_num2"}}},
    [](std::string_view n) consteval { return HousePos(n); });
constexpr auto kTakesParcelNumbers = Takes(
    kParcelMasterFields,
    Pairs<4>{{{"prc_num1", "prc_num1"},
              {"prc_num2", "prc_num2"},
              {"prc_num3", "prc_num3"},
              {"rsdt_flg", "rsdt_flg"}}},
    [](std::string_view n) consteval { return ParcelPos(n); });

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

constexpr std::array<std::size_t, 2> kTownListedKey = {
    {TownPos("lg_code"), TownPos("machiaza")}};

constexpr auto kTownTakes = Takes(
    kTownMasterFields, kTownNames,
    [](std::string_view n) consteval { return TownPos(n); });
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
    .geographic = {.x = TownPos("rep_lon"), .y = TownPos("rep_lat")},
    .system = {.rule = SystemRule::Majority, .column = TownPos("rep_srid")},
    .reject = {.nearZero = false,
               .empty = true,
               .entry = msg::kNoCoordinatesEntry,
               .listedKey = kTownListedKey},
    .joins = kTownPositionJoins,
    .passesOverOtherColumns = true,
    .namedByContent = true,
    .compose = TownAddress<TownPos("pref"), TownPos("address")>,
};

namespace {

// The blocks, houses and parcels: the town's names, their own numbers, and
// the town's point when its positions are in the run.
constexpr auto kBlockTownTakes = Takes(
    kTownMasterFields, kTownNames,
    [](std::string_view n) consteval { return BlockPos(n); });
constexpr auto kBlockPointTakes = Takes(
    kTownPositionFields, kTownPoint,
    [](std::string_view n) consteval { return BlockPos(n); });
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
constexpr auto kBlockListedKey = kBlockKey;

constexpr auto kHouseTownTakes = Takes(
    kTownMasterFields, kTownNames,
    [](std::string_view n) consteval { return HousePos(n); });
constexpr auto kHousePointTakes = Takes(
    kTownPositionFields, kTownPoint,
    [](std::string_view n) consteval { return HousePos(n); });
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
constexpr auto kHouseListedKey = kHouseKey;

constexpr auto kParcelTownTakes = Takes(
    kTownMasterFields, kTownNames,
    [](std::string_view n) consteval { return ParcelPos(n); });
constexpr auto kParcelPointTakes = Takes(
    kTownPositionFields, kTownPoint,
    [](std::string_view n) consteval { return ParcelPos(n); });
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
constexpr auto kParcelListedKey = kParcelKey;

// A position file of the blocks, houses or parcels, whose fields `at`
// finds by name.
template <typename At>
consteval DataSet RegistryPoints(std::string_view name,
                                 std::string_view download, const Level& level,
                                 std::span<const FieldSpec> fields,
                                 std::span<const FieldSpec> joined, At at,
                                 std::span<const std::size_t> listedKey,
                                 std::span<const Join> joins,
                                 void (*compose)(RowFields&)) {
  return {
      .name = name,
      .download = download,
      .level = &level,
      .encoding = EncodingRule::Utf8,
      .fields = fields,
      .joined = joined,
      .geographic = {.x = at("rep_lon"), .y = at("rep_lat")},
      .system = {.rule = SystemRule::Majority, .column = at("rep_srid")},
      .reject = {.nearZero = false,
                 .empty = true,
                 .entry = msg::kNoCoordinatesEntry,
                 .listedKey = listedKey},
      .joins = joins,
      .passesOverOtherColumns = true,
      .namedByContent = true,
      .scratch = kTownPointScratch,
      .compose = compose,
      .distance = {.field = at("dist_m"),
                   .to = {.x = at("town_lon"), .y = at("town_lat")},
                   .toSystem = at("town_srid")},
  };
}

}  // namespace

constinit const DataSet kRegistryBlockPositions = RegistryPoints(
    "住居表示-街区マスター位置参照拡張 (mt_rsdtdsp_blk_pos)",
    "mt_rsdtdsp_blk_pos_prefNN.csv.zip", kRegistryBlockLevel,
    kBlockPositionFields, kBlockPositionJoined,
    [](std::string_view n) consteval { return BlockPos(n); }, kBlockListedKey,
    kBlockPositionJoins,
    BlockAddress<BlockPos("pref"), BlockPos("blk_num"), BlockPos("address")>);
constinit const DataSet kRegistryHousePositions = RegistryPoints(
    "住居表示-住居マスター位置参照拡張 (mt_rsdtdsp_rsdt_pos)",
    "mt_rsdtdsp_rsdt_pos_prefNN.csv.zip", kRegistryHouseLevel,
    kHousePositionFields, kHousePositionJoined,
    [](std::string_view n) consteval { return HousePos(n); }, kHouseListedKey,
    kHousePositionJoins,
    HouseAddress<HousePos("pref"), HousePos("blk_num"), HousePos("address")>);
constinit const DataSet kRegistryParcelPositions = RegistryPoints(
    "地番マスター位置参照拡張 (mt_parcel_pos)",
    "mt_parcel_pos_cityNNNNNN.csv.zip", kRegistryParcelLevel,
    kParcelPositionFields, kParcelPositionJoined,
    [](std::string_view n) consteval { return ParcelPos(n); }, kParcelListedKey,
    kParcelPositionJoins,
    ParcelAddress<ParcelPos("pref"), ParcelPos("prc_num1"),
                  ParcelPos("address")>);

}  // namespace varnolt::data_sets
