#include "cli_options.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "file_names.h"

namespace varnolt::cli {

namespace {

// Windows users ask a command for help with "/?".
bool IsWindowsHelp(const std::string& arg) {
#ifdef _WIN32
  return arg == "/?";
#else
  (void)arg;
  return false;
#endif
}

}  // namespace

std::optional<Options> ParseArguments(const std::vector<std::string>& args,
                                      std::string& error) {
  Options options;
  std::optional<OutputFormat> format;
  std::vector<std::string> names;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded ||
        (!IsWindowsHelp(arg) && (arg.empty() || arg[0] != '-' || arg == "-"))) {
      names.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--xy") {
      options.xy = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--progress=plain") {
      options.plainProgress = true;
    } else if (arg == "--stop-on-stdin") {
      options.stopOnStdin = true;
    } else if (arg == "--format" || arg.rfind("--format=", 0) == 0) {
      std::string value;
      if (arg == "--format") {
        if (i + 1 == args.size()) {
          error = "--format には shp か gpkg を指定してください";
          return std::nullopt;
        }
        value = args[++i];
      } else {
        value = arg.substr(9);
      }
      if (value == "shp") {
        format = OutputFormat::Shapefile;
      } else if (value == "gpkg") {
        format = OutputFormat::GeoPackage;
      } else {
        error = "--format の値 '" + value + "' は使えません (shp か gpkg)";
        return std::nullopt;
      }
    } else if (arg == "-h" || arg == "--help" || IsWindowsHelp(arg)) {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--datum" || arg.rfind("--datum=", 0) == 0) {
      std::string value;
      if (arg == "--datum") {
        if (i + 1 == args.size()) {
          error =
              "--datum には jgd2000、jgd2011、none "
              "のいずれかを指定してください";
          return std::nullopt;
        }
        value = args[++i];
      } else {
        value = arg.substr(8);
      }
      if (value == "jgd2000") {
        options.datum = Datum::Jgd2000;
      } else if (value == "jgd2011") {
        options.datum = Datum::Jgd2011;
      } else if (value == "none") {
        options.datum = Datum::None;
      } else {
        error = "--datum の値 '" + value +
                "' は使えません (jgd2000、jgd2011、none のいずれか)";
        return std::nullopt;
      }
    } else {
      error = "不明なオプションです: " + arg;
      return std::nullopt;
    }
  }
  if (options.help || options.version) return options;
  if (names.size() < 2) {
    error = "入力ファイル名と出力ファイル名を指定してください";
    return std::nullopt;
  }
  options.output = names.back();
  names.pop_back();
  options.inputs = std::move(names);
  if (const auto problem = OutputNameProblem(options.output)) {
    error = *problem;
    return std::nullopt;
  }
  for (const auto& input : options.inputs) {
    if (input.empty()) {
      error = EmptyInputNameMessage();
      return std::nullopt;
    }
  }
  if (format) {
    options.format = *format;
  } else {
    options.format = varnolt::OutputFormatOf(options.output);
  }
  return options;
}

std::string PlainProgressLine(const RunProgress& p) {
  const double inInput =
      p.bytesTotal > 0 ? std::min(1.0, static_cast<double>(p.bytesRead) /
                                           static_cast<double>(p.bytesTotal))
                       : 1.0;
  const double percent =
      p.inputs > 0 ? 100.0 * (static_cast<double>(p.input) + inInput) /
                         static_cast<double>(p.inputs)
                   : 100.0;
  // Tenths, written out: the same in every locale.
  const long tenths = std::lround(percent * 10.0);
  std::string line = "progress ";
  line += std::to_string(p.input + 1);
  line += '/';
  line += std::to_string(p.inputs);
  line += ' ';
  line += std::to_string(tenths / 10);
  line += '.';
  line += std::to_string(tenths % 10);
  line += ' ';
  line += std::to_string(p.records);
  line += ' ';
  line += FileNameForDisplay(FileNamePart(p.name));
  line += '\n';
  return line;
}

std::string UsageText(const std::string& program) {
  return "使い方: " + program +
         " [--xy] [--datum jgd2000|jgd2011|none] [--format shp|gpkg]\n"
         "       INPUT... OUTPUT\n"
         "\n"
         "位置参照情報の CSV ファイル INPUT (いくつでも、順に) を、"
         "一つのポイントの\n"
         "レイヤー OUTPUT に変換します: シェープファイル (.shp .shx .dbf .cpg "
         ".prj)、または\n"
         "GeoPackage (OUTPUT が .gpkg で終わるとき、または --format gpkg)。\n"
         "街区レベル (…a.zip) と大字・町丁目レベル (…b.zip) を見出し行で"
         "見分けて読みます。\n"
         "両方のレベルを一度に変換するときは GeoPackage に出力します: "
         "レベルごとに一つの\n"
         "テーブル (OUTPUT_gaiku と OUTPUT_ooaza) になります。\n"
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
         "\n"
         "終了コード: 0 成功、1 変換の失敗、2 使い方の誤り\n";
}

}  // namespace varnolt::cli
