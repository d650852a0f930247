/*
 * Builds the command line's own Japanese texts and returns each as a new string, printing nothing.
 * Usage splices the program's name and two ready-made lists into one long text; the shorter
 * functions return a fixed sentence or set an argument into one through Cat. Only the text of
 * Usage ends in a line feed, so whoever prints one of the others adds its own. Nothing is kept
 * between calls, so they may come in any order.
 */
#include "cli_messages.h"

namespace varnolt::cli::msg {

namespace {

// Concatenation that GCC 12 does not warn about falsely ("literal" + string
// trips -Wrestrict there).
template <typename... Parts>
std::string Cat(const Parts&... parts) {
  // The fold appends the parts from left to right, so Cat("a", "b", "c") gives "abc". A part must
  // convert to std::string_view, which rules out numbers and single characters.
  std::string text;
  (text.append(std::string_view(parts)), ...);
  return text;
}

}  // namespace

// Adjacent literals are joined before any + applies, so a break between source lines adds nothing
// to the output and each line feed has to be written as \n. Figures such as 64 KB and 5 km are
// plain text here and do not follow the code that applies them.
std::string Usage(std::string_view program, std::string_view kinds,
                  std::string_view tables) {
  // The chain starts from a std::string because `program` is a string_view, which append takes but
  // + may not; `kinds` and `tables` are converted for the same reason.
  return std::string("使い方: ").append(program) +
         " [--xy] [--datum jgd2000|jgd2011|none] [--format shp|gpkg]\n"
         "       INPUT... OUTPUT\n"
         "\n"
         "位置参照情報の CSV ファイル INPUT (いくつでも、順に) を、"
         "一つのポイントの\n"
         "レイヤー OUTPUT に変換します: シェープファイル (.shp .shx .dbf .cpg "
         ".prj)、または\n"
         "GeoPackage (OUTPUT が .gpkg で終わるとき、または --format "
         "gpkg)。\n" +
         std::string(kinds) +
         " を見出し行で"
         "見分けて読みます。\n"
         "いくつものレベルを一度に変換するときは GeoPackage に出力します: "
         "レベルごとに一つの\n"
         "テーブル (" +
         std::string(tables) +
         ") になります。\n"
         "緯度・経度が 0.000001 未満の行は変換せず、その行番号を OUTPUT の "
         ".err に追記します。\n"
         "INPUT にはダウンロードした ZIP ファイルもそのまま指定できます: "
         "中の .csv ファイルを\n"
         "すべて順に読みます (展開は不要です)。フォルダーを指定すると、"
         "その中の .csv と .zip を\n"
         "名前の順に読みます (サブフォルダーは読みません)。"
         "同じファイルは一度だけ読みます。\n"
         "パイプや装置からは読めません。64 KB を超える行はファイルの"
         "誤りとして止まります。\n"
         "\n"
         "アドレス・ベース・レジストリの位置参照拡張も読みます。点のファイルと"
         "、"
         "その名前の\n"
         "あるマスターを一緒に指定してください "
         "(見出しは英語・日本語のどちらでも):\n"
         "  町字 (OUTPUT_machiaza)       mt_town_pos_prefNN.csv.zip と "
         "mt_town_all.csv.zip\n"
         "                               (または mt_town_prefNN.csv.zip)\n"
         "  住居表示-街区 (OUTPUT_rsdt_blk) mt_rsdtdsp_blk_pos_prefNN.csv.zip、"
         "mt_town_…、\n"
         "                               mt_rsdtdsp_blk_prefNN.csv.zip\n"
         "  住居表示-住居 (OUTPUT_rsdt)   mt_rsdtdsp_rsdt_pos_prefNN.csv.zip、"
         "mt_town_…、\n"
         "                               mt_rsdtdsp_rsdt_prefNN.csv.zip\n"
         "  地番 (OUTPUT_parcel)         mt_parcel_pos_cityNNNNNN.csv.zip、"
         "mt_town_…、\n"
         "                               mt_parcel_cityNNNNNN.csv.zip "
         "(市区町村ごと)\n"
         "全国パッケージの ZIP の中の ZIP もそのまま読みます。座標のない行は"
         "変換せず .err に\n"
         "書きます。町字の位置参照拡張も一緒に指定すると、各点に町字の代表点か"
         "らの"
         "距離\n"
         "(dist_m) が付き、5 km を超えて離れた点の数を知らせます。\n"
         "\n"
         "  --xy           平面直角座標 (Ｙ座標を x、Ｘ座標を y) "
         "でポイントを置く\n"
         "                 (街区レベルのみ。大字・町丁目レベルにはありません)\n"
         "  --datum D      座標系の測地系: jgd2000 (既定)、jgd2011、none "
         "(宣言しない)\n"
         "                 宣言が変わるだけで、座標値は変換しません。配布元の"
         "形式説明が\n"
         "                 「世界測地系(日本測地系2000)」としているため "
         "JGD2000 "
         "が既定です。\n"
         "                 データが JGD2011 で作られていると分かっているときに"
         " jgd2011 を\n"
         "                 選んでください\n"
         "  --format F     出力形式: shp (既定) か gpkg (GeoPackage: "
         "全国を一つに、UTF-8)\n"
         "  -q, --quiet    進み具合を表示しない\n"
         "  --progress=plain\n"
         "                 呼び出すプログラム向けに、進み具合を標準エラーへ"
         "一行ずつ書く:\n"
         "                 progress 入力番号/入力数 全体の% 書いたレコード数 "
         "入力名\n"
         "                 (このときの出力はどの環境でも UTF-8)\n"
         "  --stop-on-stdin 標準入力が閉じられるか何か書かれたら中止する "
         "(呼び出すプログラム向け)\n"
         "  -h, --help     この説明を表示する\n"
         "      --version  バージョンを表示する\n"
         "  --             これより後はすべてファイル名として扱う\n"
         "\n"
         "例:\n"
         "  varnolt-cli 13000-22.0a.zip 13000-17.0b.zip tokyo.gpkg\n"
         "                 (ダウンロードした二つのレベルを一つの GeoPackage "
         "に)\n"
         "  varnolt-cli --xy --datum jgd2011 07_2013.csv fukushima.shp\n"
         "                 (平面直角座標で、JGD2011 と宣言したシェープ"
         "ファイルに)\n"
         "  varnolt-cli mt_town_pref13.csv.zip mt_town_pos_pref13.csv.zip\n"
         "              mt_rsdtdsp_rsdt_pref13.csv.zip "
         "mt_rsdtdsp_rsdt_pos_pref13.csv.zip tokyo.gpkg\n"
         "                 (東京都の住居と町字の点を、名前を付けて一つの "
         "GeoPackage に)\n"
         "\n"
         "終了コード: 0 成功、1 変換の失敗、2 使い方の誤り\n";
}

std::string UsageHint(std::string_view program) {
  return Cat("詳しくは '", program, " --help' を参照してください");
}

std::string FormatMissing() {
  return "--format には shp か gpkg を指定してください";
}

std::string FormatInvalid(std::string_view value) {
  // The quotes keep an empty value visible: "" gives --format の値 '' は使えません. The accepted names
  // also stand in FormatMissing and Usage, so a new format means changing all three.
  return Cat("--format の値 '", value, "' は使えません (shp か gpkg)");
}

std::string DatumMissing() {
  return "--datum には jgd2000、jgd2011、none のいずれかを指定してください";
}

std::string DatumInvalid(std::string_view value) {
  // The three names are repeated in DatumMissing and Usage and have to stay in step with them.
  return Cat("--datum の値 '", value,
             "' は使えません (jgd2000、jgd2011、none のいずれか)");
}

std::string UnknownOption(std::string_view option) {
  return Cat("不明なオプションです: ", option);
}

std::string NamesMissing() {
  // Names both the input and the output, since too few names do not tell which was left out.
  return "入力ファイル名と出力ファイル名を指定してください";
}

}  // namespace varnolt::cli::msg
