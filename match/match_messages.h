// What the matcher says to a person, in one place (UTF-8): each text says
// what happened and what to do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "file_names.h"
#include "match_run.h"

namespace varnolt::match::msg {

// The texts that take a file name pass it through a display helper first and return one finished
// UTF-8 string. MatchAddresses throws some of them inside a ConvertError, which ends the run, and
// pushes others onto summary.warnings, after which the run goes on.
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

// Names the layer as well as the file, since one GeoPackage can hold several layers.
inline std::string ReferenceIsView(const std::string& file,
                                   const std::string& table) {
  return "参照レイヤー " + DisplayFileName(file) + " のレイヤー「" + table +
         "」は表ではなくビューのため、読みません。varnolt "
         "で変換したレイヤーを指定してください。";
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

// Thrown when a reference's nonzero geographic EPSG code differs from the one an earlier reference
// set; a load that reports 0 is not compared.
inline std::string ReferencesDisagree(const std::string& file) {
  return "参照レイヤー " + DisplayFileName(file) +
         " の測地系が先の参照レイヤーと異なります。同じ測地系 (--datum) "
         "で変換したレイヤーを指定してください。";
}

inline std::string NoReference() {
  return "参照レイヤーがありません。--data で varnolt "
         "が変換したレイヤーを指定してください。";
}

// Covers a file of no bytes and also a workbook or point layer that yields no header fields.
inline std::string InputEmpty(const std::string& file) {
  return "入力ファイル " + DisplayFileName(file) +
         " は空です。見出し行のある CSV ファイルを指定してください。";
}

// Chosen when a NUL byte occurs in the first 4096 bytes of a file not already taken for a workbook
// or point layer.
inline std::string InputNotCsv(const std::string& file) {
  return "入力ファイル " + DisplayFileName(file) +
         " は CSV ファイルではありません。Excel などで CSV "
         "形式に保存したファイルを指定してください。";
}

// For a run without a given column name, where no header contains 住所 or 所在地. `columns` is the
// header already joined with "、".
inline std::string AddressColumnMissing(const std::string& file,
                                        const std::string& columns) {
  return "入力ファイル " + DisplayFileName(file) +
         " に住所の列が見つかりません。--address で列名を指定してください。"
         "列: " +
         columns;
}

// A given name has to equal a header exactly, so the text lists the headers to copy from.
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

// `line` is where the open quote begins, not where the file ends.
inline std::string QuoteNotClosed(const std::string& file, std::int64_t line) {
  return "入力ファイル " + DisplayFileName(file) + " の " +
         std::to_string(line) +
         " 行目で始まる \" が閉じていません。このままでは、そこからファイルの"
         "終わりまでが一つの欄になります。その行を直すか、Excel で開いて保存し"
         "直してください。";
}

// A warning only: `line` is the first bad line and `lines` the count of them.
inline std::string EncodingBroken(const std::string& file,
                                  std::string_view encoding, std::int64_t line,
                                  std::int64_t lines) {
  return "入力ファイル " + DisplayFileName(file) + " の " +
         std::to_string(line) + " 行目など " + std::to_string(lines) +
         " 行に、" + std::string(encoding) +
         " として読めないバイトがありました。その文字は � として読んで"
         "います。ファイルが途中で切れていないか、保存したときの文字コードを"
         "確かめてください。";
}

// Tested before the two missing-column errors, because a header with replaced characters could not
// match a name and its column list would be unreadable.
inline std::string HeaderUndecodable(const std::string& file,
                                     std::string_view encoding) {
  return "入力ファイル " + DisplayFileName(file) + " の見出し行を " +
         std::string(encoding) +
         " として読めないため、住所の列を探せません。Excel で「CSV UTF-8 "
         "(コンマ区切り)」か「CSV (コンマ区切り)」の形式で保存し直して"
         "ください。";
}

// An empty line counts here too, as a record of one empty field, when the header has two or more.
inline std::string RowsShort(std::int64_t rows, std::int64_t firstLine) {
  return std::to_string(rows) +
         " 行は見出し行より欄が少ないため、足りない欄を"
         "空にしました (最初は " +
         std::to_string(firstLine) + " 行目)。";
}

// `kept` is true for .csv and .xlsx output, which write surplus fields after the added columns,
// and false for layers, whose fields are fixed.
inline std::string RowsLong(std::int64_t rows, std::int64_t firstLine,
                            bool kept) {
  return std::to_string(rows) + " 行は見出し行より欄が多く (最初は " +
         std::to_string(firstLine) + " 行目)、" +
         (kept ? std::string("余った欄は追加の列の後ろに書きました。")
               : std::string("余った欄はこの形式には書けません。残すには "
                             ".csv に出力してください。"));
}

// `renamed` lists old and new names together, such as "lat (→ lat_1)", joined with "、".
inline std::string ColumnsRenamed(const std::string& renamed) {
  return "入力の列 " + renamed +
         " は追加する列と同じ名前のため、後ろに _1 などを付けました。";
}

// `most` limits the sum of both counts: if it were 255, 243 input columns with 12 added would pass
// and 244 would not.
inline std::string TooManyColumns(std::string_view format, std::size_t columns,
                                  std::size_t added, std::size_t most) {
  return std::string(format) + " に書ける列は " + std::to_string(most) +
         " 列までです (入力の " + std::to_string(columns) + " 列と追加の " +
         std::to_string(added) +
         " 列)。出力を .csv にするか、要らない列を消してからもう一度実行して"
         "ください。";
}

// What a run placed, by level, and where the rows a shapefile could not
// hold were listed.
inline std::string Placed(const MatchSummary& summary) {
  // Each row is counted once, at the level where its match ended, so the figures add up to `rows`.
  // The index into `byLevel` is the Level value, 5 for House down to 0 for None. The house figure
  // depends on whether the references loaded any houses, not on whether a row reached one, so it
  // can read 0.
  std::string text =
      "住所 " + std::to_string(summary.rows) + " 行 (列「" +
      summary.addressColumn + "」): " +
      (summary.houses > 0
           ? "住居番号まで " + std::to_string(summary.byLevel[5]) + "、"
           : std::string()) +
      "街区まで " + std::to_string(summary.byLevel[4]) + "、大字・町丁目まで " +
      std::to_string(summary.byLevel[3]) + "、市区町村まで " +
      std::to_string(summary.byLevel[2]) + "、都道府県まで " +
      std::to_string(summary.byLevel[1]) + "、一致なし " +
      std::to_string(summary.byLevel[0]) + "。";
  // Only a layer format that cannot hold rows without a point raises `unplaced`. The list's name
  // is filled in when the writer closes, so this text has to be made after the run has finished.
  if (summary.unplaced > 0) {
    text += "位置の決まらない " + std::to_string(summary.unplaced) + " 行は " +
            FileNameForDisplay(summary.errorList) + " に書きました。";
  }
  return text;
}

// The error list's entry of a row a shapefile cannot hold (Shift_JIS is
// made of it where the list is written).
inline constexpr std::string_view kUnplacedEntry =
    "行の住所は位置が決まらず、シェープファイルに書けません。";

}  // namespace varnolt::match::msg
