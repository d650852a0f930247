// What the matcher says to a person, in one place (UTF-8): each text says
// what happened and what to do.
#pragma once

#include <string>
#include <string_view>

#include "file_names.h"

namespace varnolt::match::msg {

inline std::string ReferenceMissing(const std::string& file) {
  return "参照レイヤー " + DisplayFileName(file) +
         " が見つかりません。varnolt で変換したシェープファイル (.shp) か "
         "GeoPackage (.gpkg) を指定してください。";
}

inline std::string ReferenceUnreadable(const std::string& file) {
  return "参照レイヤー " + DisplayFileName(file) +
         " を読めません。壊れているか、varnolt "
         "で変換したレイヤーではありません。変換し直してください。";
}

inline std::string ReferenceHasNoLevel(const std::string& file) {
  return "参照レイヤー " + DisplayFileName(file) +
         " には街区レベルと大字・町丁目レベルのどちらのフィールドもありませ"
         "ん。varnolt で位置参照情報を変換したレイヤーを指定してください。";
}

inline std::string ReferenceKindUnknown(const std::string& file) {
  return "参照レイヤー " + DisplayFileName(file) +
         " の種類が分かりません。拡張子が .shp か .gpkg のレイヤーを指定し"
         "てください。";
}

inline std::string ReferencesDisagree(const std::string& file) {
  return "参照レイヤー " + DisplayFileName(file) +
         " の測地系が先の参照レイヤーと異なります。同じ測地系 (--datum) "
         "で変換したレイヤーを指定してください。";
}

inline std::string NoReference() {
  return "参照レイヤーがありません。--data で varnolt "
         "が変換したレイヤーを指定してください。";
}

inline std::string InputEmpty(const std::string& file) {
  return "入力ファイル " + DisplayFileName(file) +
         " は空です。見出し行のある CSV ファイルを指定してください。";
}

inline std::string InputNotCsv(const std::string& file) {
  return "入力ファイル " + DisplayFileName(file) +
         " は CSV ファイルではありません。Excel などで CSV "
         "形式に保存したファイルを指定してください。";
}

inline std::string AddressColumnMissing(const std::string& file,
                                        const std::string& columns) {
  return "入力ファイル " + DisplayFileName(file) +
         " に住所の列が見つかりません。--address で列名を指定してください。"
         "列: " +
         columns;
}

inline std::string AddressColumnNotFound(const std::string& file,
                                         const std::string& column,
                                         const std::string& columns) {
  return "入力ファイル " + DisplayFileName(file) + " に列「" + column +
         "」がありません。列: " + columns;
}

inline std::string OutputKindUnknown(const std::string& file) {
  return "出力ファイル " + DisplayFileName(file) +
         " の種類が分かりません。拡張子を .csv、.gpkg または .shp "
         "にしてください。";
}

// The error list's entry of a row a shapefile cannot hold (Shift_JIS is
// made of it where the list is written).
inline constexpr std::string_view kUnplacedEntry =
    "行の住所は位置が決まらず、シェープファイルに書けません。";

}  // namespace varnolt::match::msg
