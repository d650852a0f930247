#include "datasets/field_names.h"
#include "messages.h"
#include "schema/data_set.h"

namespace varnolt::data_sets {

namespace names = field_names;

namespace {

// The block code comes first; the other columns keep their order in the
// original layout. The published layout's sub-district name follows as
// `koaza`.
constexpr std::string_view kHistory =
    "0: 変更なし, 1: 新規作成, 2: 名称変更, 3: 削除";

constexpr std::array<std::string_view, 1> kOoazaOld = {"大字・町丁目名"};

constexpr std::array<FieldSpec, 14> kBlockFields{{
    {names::kGaiku, 30, "街区符号・地番"},
    {names::kKen, 40, "都道府県名"},
    {names::kCity, 50, "市区町村名"},
    // Renamed with the 2017 releases.
    {names::kOoaza, 50, "大字・丁目名", kOoazaOld},
    {"kei", 2, "座標系番号", {}, {}, FieldType::Code},
    {"x", 11, "Ｘ座標", {}, {}, FieldType::Decimal},
    {"y", 11, "Ｙ座標", {}, {}, FieldType::Decimal},
    {names::kIdo, 11, "緯度", {}, {}, FieldType::Decimal},
    {names::kKeido, 11, "経度", {}, {}, FieldType::Decimal},
    {"takuf",
     2,
     "住居表示フラグ",
     {},
     "1: 住居表示実施, 0: 未実施",
     FieldType::Code},
    {"daif",
     2,
     "代表フラグ",
     {},
     "1: 代表する, 0: 代表しない",
     FieldType::Code},
    {"riref1", 2, "更新前履歴フラグ", {}, kHistory, FieldType::Code},
    {"riref2", 2, "更新後履歴フラグ", {}, kHistory, FieldType::Code},
    {names::kKoaza, 50, "小字・通称名"},
}};
constexpr std::size_t kBlockColumns = 13;

// Where the original layout has each of the first 13 fields.
constexpr std::array<std::uint8_t, kBlockColumns> kOriginalPositions = {
    3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// The town level keeps its columns' order. Codes are texts at their fixed
// lengths; names and coordinates have the widths of the block level's
// fields of the same kind.
constexpr std::array<FieldSpec, 10> kTownFields{{
    {"ken_cd", 2, "都道府県コード", {}, {}, FieldType::Code},
    {names::kKen, 40, "都道府県名"},
    {"city_cd", 5, "市区町村コード", {}, {}, FieldType::Code},
    {names::kCity, 50, "市区町村名"},
    {names::kOoazaCode, 12, "大字町丁目コード", {}, {}, FieldType::Code},
    {names::kOoaza, 50, "大字町丁目名"},
    {names::kIdo, 11, "緯度", {}, {}, FieldType::Decimal},
    {names::kKeido, 11, "経度", {}, {}, FieldType::Decimal},
    {"genten",
     2,
     "原典資料コード",
     {},
     "1: 自治体資料, 2: 街区レベル位置参照情報, 3: 1/25000 地形図, 0: "
     "その他資料",
     FieldType::Code},
    {"kubun",
     2,
     "大字・字・丁目区分コード",
     {},
     "1: 大字, 2: 字, 3: 丁目, 0: 不明 (通称)",
     FieldType::Code},
}};

}  // namespace

const Level kBlockLevel{"街区レベル", "gaiku",
                        "街区レベル位置参照情報（国土交通省）"};
const Level kTownLevel{"大字・町丁目レベル", "ooaza",
                       "大字・町丁目レベル位置参照情報（国土交通省）"};

// The block level's layouts differ only in their fields and where they
// stand. The plane coordinates: the column the files call Ｙ is the easting.
constexpr DataSet BlockLayout(std::span<const FieldSpec> fields,
                              std::span<const std::uint8_t> positions) {
  return {
      .name = "街区レベル",
      .download = "…a.zip",
      .level = &kBlockLevel,
      .fields = fields,
      .positions = positions,
      .geographic = {.x = 8, .y = 7},
      .plane = {.x = 6, .y = 5},
      .zone = 4,
      .reject = {.entry = msg::kZeroCoordinatesEntry},
  };
}

// Made when compiling: other files' objects may refer to them as they start.
constinit const DataSet kBlocksOriginal = BlockLayout(
    std::span(kBlockFields).first(kBlockColumns), kOriginalPositions);
constinit const DataSet kBlocksPublished13 =
    BlockLayout(std::span(kBlockFields).first(kBlockColumns), {});
constinit const DataSet kBlocksPublished14 = BlockLayout(kBlockFields, {});

constinit const DataSet kTowns{
    .name = "大字・町丁目レベル",
    .download = "…b.zip",
    .level = &kTownLevel,
    .fields = kTownFields,
    .geographic = {.x = 7, .y = 6},
    .reject = {.entry = msg::kZeroCoordinatesEntry},
};

const DataSetRegistry& Builtin() {
  static constexpr std::array<const DataSet*, 14> kNamed = {
      &kBlocksPublished13,
      &kBlocksPublished14,
      &kTowns,
      &kRegistryTownPositions,
      &kRegistryBlockPositions,
      &kRegistryHousePositions,
      &kRegistryParcelPositions,
      &kRegistryTowns,
      &kRegistryBlocks,
      &kRegistryHouses,
      &kRegistryParcels,
      &kRegistryPrefs,
      &kRegistryCities,
      &kRegistryPlacePoints};
  static const DataSetRegistry kRegistry{kNamed, &kBlocksOriginal};
  return kRegistry;
}

std::string KnownHeadersText(const DataSetRegistry& registry) {
  // The data sets of one level are told as one, with their column counts;
  // a master by its own name.
  auto sameGroup = [](const DataSet* a, const DataSet* b) {
    return a->level != nullptr ? a->level == b->level : a == b;
  };
  std::string headers;
  const auto named = registry.named;
  bool registryTold = false;
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (i > 0 && sameGroup(named[i - 1], named[i])) continue;
    // The files that name some of their many columns, as one.
    if (named[i]->passesOverOtherColumns) {
      if (registryTold) continue;
      registryTold = true;
      if (!headers.empty()) headers += msg::kListSeparator;
      headers += msg::RegistryHeaders();
      continue;
    }
    if (!headers.empty()) headers += msg::kListSeparator;
    std::string columns;
    for (std::size_t f = 0; f < 3 && f < named[i]->fields.size(); ++f) {
      columns += msg::QuotedColumn(named[i]->fields[f].header);
    }
    std::string counts;
    for (std::size_t j = i; j < named.size() && sameGroup(named[i], named[j]);
         ++j) {
      if (j > i) counts += msg::kOr;
      counts += std::to_string(named[j]->fields.size()) + " ";
    }
    const std::string_view name =
        named[i]->level != nullptr ? named[i]->level->name : named[i]->name;
    headers += msg::KnownHeader(name, columns, counts);
  }
  return msg::KnownHeadersHint(headers, registry.fallback != nullptr);
}

}  // namespace varnolt::data_sets
