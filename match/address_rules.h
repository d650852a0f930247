// The rules by which an address is read, each a row of data or one small
// function, in the order the matcher reads an address: a new rule is a row
// here and a case in tests/match_rules_test.cpp, not a branch in the
// matcher. Every text is in the comparable form (address_text.h).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt::match::rules {

// Before the prefecture: 〒 and a postal code of seven digits, with or
// without its hyphen ("〒100-8977", "1008977"). What follows it.
std::string_view AfterPostalCode(std::string_view address);

// Before the address, a label and its colon (本社：, 住所:, 所在地：): what
// follows it. A colon after a digit is a time's or a number's, no label's.
inline constexpr std::size_t kLongestLabel = 8;  // in characters
std::string_view AfterLabel(std::string_view address);

// A prefecture's own suffix, which an address may leave out where a city
// of the prefecture follows (岩手花巻市).
inline constexpr std::array<std::string_view, 3> kPrefectureSuffixes = {
    "都", "府", "県"};

// A city's name as an address may write it: whole, without its 郡 (a town
// or village of a county: 茅部郡森町 as 森町), a designated city's ward
// alone (中央区, within its prefecture), or the designated city without
// its ward (札幌市, which means every ward of it).
enum class CityForm : unsigned char { Whole, WithoutCounty, Ward, Parent };
struct NamePart {
  std::string_view text;
  CityForm form;
};
inline constexpr std::string_view kCounty = "郡";
inline constexpr std::array<std::string_view, 2> kCountyMunicipalities = {"町",
                                                                          "村"};
inline constexpr std::string_view kDesignatedCity = "市";
inline constexpr std::string_view kWard = "区";
std::vector<NamePart> CityForms(std::string_view name);

// Before a town's name: 大字 or 字, read with it and without (大字大瀬1丁目
// is 大瀬一丁目); the reading that takes more of the address counts.
inline constexpr std::array<std::string_view, 2> kLeadingAza = {"大字", "字"};
std::string_view StripLeadingAza(std::string_view name);

// Kyoto's streets and the way from them before the town (河原町通四条上ル
// 米屋町): the town follows the last of these ways (上がる and 上ガル in
// their comparable form 上ケる, 上ケル), their okurigana, and what may
// stand between the way and the town: a 丁目 of the street (下る二丁目), the
// side of the street (東側), the lane counted from the corner (二筋目).
inline constexpr std::array<std::string_view, 10> kStreetWays = {
    "上ル",   "下ル",   "上る",   "下る", "上ケル",
    "下ケル", "上ケる", "下ケる", "東入", "西入"};
inline constexpr std::array<std::string_view, 2> kWayOkurigana = {"ル", "る"};
inline constexpr std::array<std::string_view, 4> kStreetSides = {
    "東側", "西側", "南側", "北側"};
inline constexpr std::string_view kStreetChome = "丁目";
inline constexpr std::string_view kStreetLane = "筋目";
// A street's name ends so: a town's name followed by it is the street's
// (河原町通), not the town.
inline constexpr std::string_view kStreet = "通";
struct StreetWay {
  std::size_t wayAt;       // where the last way starts in the text given
  std::string_view after;  // what follows it and its okurigana
};
std::optional<StreetWay> AfterStreetDirections(std::string_view text);

// 大字 and 字 inside an address mark a name's start wherever they stand
// (安心院町大字古川 is 安心院町古川, not the town 安心院町大 and a 字).
inline constexpr std::string_view kOoaza = "大字";
inline constexpr std::string_view kAza = "字";
inline constexpr std::string_view kOo = "大";

// A town's name with its final 町 left out (西小松川12 for 西小松川町12):
// only before a number, never where a name goes on (山川町宗田 is not
// 山川町町).
inline constexpr std::string_view kTownSuffix = "町";
// 和歌山市's towns of 番丁 (七番丁), which lists write 番町.
inline constexpr std::string_view kBanCho = "番丁";
inline constexpr std::string_view kBanMachi = "番町";

// 丁目 written as a number and a hyphen (安里1-7-3): the counters a town's
// number may take, 丁目, or 丁 where a city counts its towns so (堺市:
// 新金岡町四丁).
inline constexpr std::array<std::string_view, 2> kTownCounters = {"丁目", "丁"};
// 札幌's 条 and 丁目 written as bare numbers (北16西2 for 北十六条西二丁目,
// 月寒東3-18 for 月寒東三条十八丁目, the second only where no town has the
// name alone), and a 丁目 left out inside a name (本通14北 for
// 本通十四丁目北): after a name `prefix` and the text from its number on,
// the comparable names they may mean, the most particular first, and the
// bytes of `numbered` each reads.
inline constexpr std::array<std::string_view, 4> kStreetSidesOfGrid = {
    "東", "西", "南", "北"};
inline constexpr std::string_view kJo = "条";
struct Shorthand {
  std::string name;
  std::size_t consumed;
};
std::vector<Shorthand> NumberedTownShorthand(std::string_view prefix,
                                             std::string_view numbered,
                                             bool prefixIsTown);

// A number after a town's name with one of these is another town, one the
// reference does not hold (野川本町1丁目 is not in 野川).
inline constexpr std::array<std::string_view, 2> kAnotherTown = {"丁目", "条"};

// Between a block's number and its house's: 番地, 番, a hyphen or の (ノ
// once comparable), then perhaps の again (5番地の3); between a house's
// number and its second.
inline constexpr std::array<std::string_view, 4> kBeforeHouse = {"番地", "番",
                                                                 "-", "ノ"};
inline constexpr std::string_view kNo = "ノ";
inline constexpr std::array<std::string_view, 2> kBeforeSecond = {"-", "ノ"};

// In a town of both residence indication and parcels: 番地 after the first
// number means a parcel, 番 (or a 号 later) a block or house; a hyphen the
// house where there is one of those numbers, else the parcel.
inline constexpr std::string_view kParcelMark = "番地";
inline constexpr std::string_view kBlockMark = "番";
inline constexpr std::string_view kHouseMark = "号";

}  // namespace varnolt::match::rules
