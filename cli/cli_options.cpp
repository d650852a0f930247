#include "cli_options.h"

namespace varnolt::cli {

std::optional<Options> ParseArguments(const std::vector<std::string>& args,
                                      std::string& error) {
  Options options;
  std::vector<std::string> names;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      names.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--xy") {
      options.xy = true;
    } else if (arg == "-h" || arg == "--help") {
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
  if (names.size() != 2) {
    error = names.size() < 2
                ? "入力ファイル名と出力ファイル名を指定してください"
                : "ファイル名が多すぎます";
    return std::nullopt;
  }
  options.input = names[0];
  options.output = names[1];
  return options;
}

std::string UsageText(const std::string& program) {
  return "使い方: " + program +
         " [--xy] [--datum jgd2000|jgd2011|none] INPUT OUTPUT\n"
         "\n"
         "街区レベル位置参照情報の CSV ファイル INPUT をポイントの shape "
         "ファイル\n"
         "OUTPUT (.shp .shx .dbf .cpg .prj) に変換します。\n"
         "緯度・経度が 0.000001 未満の行は変換せず、その行番号を OUTPUT の "
         ".err に追記します。\n"
         "\n"
         "  --xy           平面直角座標 (Ｙ座標を x、Ｘ座標を y) "
         "でポイントを置く\n"
         "  --datum D      .prj に書く測地系: jgd2000 (既定)、jgd2011、none "
         "(書かない)\n"
         "  -h, --help     この説明を表示する\n"
         "      --version  バージョンを表示する\n"
         "  --             これより後はすべてファイル名として扱う\n"
         "\n"
         "終了コード: 0 成功、1 変換の失敗、2 使い方の誤り\n";
}

}  // namespace varnolt::cli
