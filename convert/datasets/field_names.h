// The names the layers give the fields that address matching reads back:
// written by the data sets' descriptions and read by the matcher's
// reference reader from these same constants.
#pragma once

#include <string_view>

namespace varnolt::field_names {

// The block and town levels.
inline constexpr std::string_view kKen = "ken";
inline constexpr std::string_view kCity = "city";
inline constexpr std::string_view kOoaza = "ooaza";
inline constexpr std::string_view kKoaza = "koaza";
inline constexpr std::string_view kGaiku = "gaiku";
inline constexpr std::string_view kOoazaCode = "ooaza_cd";
inline constexpr std::string_view kIdo = "ido";
inline constexpr std::string_view kKeido = "keido";

// The Address Base Registry's (its city is the levels' kCity, its 小字
// their kKoaza).
inline constexpr std::string_view kPref = "pref";
inline constexpr std::string_view kCounty = "county";
inline constexpr std::string_view kWard = "ward";
inline constexpr std::string_view kOazaCho = "oaza_cho";
inline constexpr std::string_view kChome = "chome";
inline constexpr std::string_view kLgCode = "lg_code";
inline constexpr std::string_view kMachiaza = "machiaza";
inline constexpr std::string_view kBlkNum = "blk_num";
inline constexpr std::string_view kRsdtNum = "rsdt_num";
inline constexpr std::string_view kRsdtNum2 = "rsdt_num2";
inline constexpr std::string_view kPrcNum1 = "prc_num1";
inline constexpr std::string_view kPrcNum2 = "prc_num2";
inline constexpr std::string_view kPrcNum3 = "prc_num3";
inline constexpr std::string_view kRepLat = "rep_lat";
inline constexpr std::string_view kRepLon = "rep_lon";

}  // namespace varnolt::field_names
