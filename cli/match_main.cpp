// varnolt-match: places a list of addresses by the layers varnolt-cli
// wrote, offline, from the command line.
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "errors.h"
#include "file_names.h"
#include "match_messages.h"
#include "match_run.h"
#include "messages.h"
#include "run_control.h"
#include "text/text_encoding.h"

#ifndef VARNOLT_VERSION
#define VARNOLT_VERSION "unknown"
#endif

namespace {

using varnolt::cli::kExitFailure;
using varnolt::cli::kExitOk;
using varnolt::cli::kExitUsage;

const char* const kProgram = "varnolt-match";

void Out(const std::string& text) { varnolt::cli::Write(stdout, text); }
void Err(const std::string& text) { varnolt::cli::Write(stderr, text); }

std::string Usage() {
  return std::string("使い方: ") + kProgram +
         " --data 参照レイヤー [--data 参照レイヤー]... [--address 列名] "
         "[-q] [--progress=plain] 入力.csv 出力\n"
         "\n"
         "住所の一覧 (CSV) の各行に、varnolt-cli "
         "が変換した位置参照情報のレイヤーから位置を求めます。\n"
         "\n"
         "  --data 参照レイヤー  varnolt-cli が書いた街区レベルまたは"
         "大字・町丁目レベルの\n"
         "                       レイヤー (.gpkg か .shp)。何度でも指定で"
         "きます。\n"
         "  --address 列名       住所の列。省略すると、名前に「住所」か"
         "「所在地」を含む\n"
         "                       最初の列。\n"
         "  -q, --quiet          進み具合を表示しない。\n"
         "  --progress=plain     進み具合を「progress 1/1 割合 行数 入力」の行"
         "で標準エラーに\n"
         "                       書く (UTF-8)。\n"
         "  --stop-on-stdin      標準入力が閉じられるか 1 "
         "バイト届いたら中止する。\n"
         "  -h, --help           この説明を表示する。\n"
         "  --version            版を表示する。\n"
         "\n"
         "出力は拡張子で決まります: .csv (入力の列のあとに列を加えた CSV、"
         "入力と同じ文字コード)、\n"
         ".gpkg (ポイントの GeoPackage。位置の決まらない行はジオメトリなし"
         "で残る)、\n"
         ".shp (シェープファイル。位置の決まらない行は 出力.err "
         "に行番号を書く)。\n"
         "加わる列: lat, lon (位置), level (0 一致なし, 1 都道府県, 2 "
         "市区町村, 3 大字・町丁目,\n"
         "4 街区・地番, 5 住居番号・地番の枝番), pref, city, town, block "
         "(一致した名前),\n"
         "code (大字町丁目コード), cands "
         "(同じ程度の候補が複数あって止まったときの候補数)、\n"
         "参照レイヤーに住居があるときは house (住居番号。2-3 は住居番号 2 の "
         "住居番号2 が 3)。\n"
         "アドレス・ベース・レジストリを変換したレイヤー (町字・街区・住居・"
         "地番) も参照にできます。\n";
}

struct Options {
  std::vector<std::string> references;
  std::string address;
  std::string input;
  std::string output;
  bool quiet = false;
  bool plainProgress = false;
  bool stopOnStdin = false;
  bool help = false;
  bool version = false;
};

std::optional<Options> Parse(const std::vector<std::string>& args,
                             std::string& error) {
  Options o;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const std::string& option) -> std::optional<std::string> {
      bool missing = false;
      auto v = varnolt::cli::OptionValue(args, i, option, missing);
      if (missing) error = option + " のあとに値がありません。";
      return v;
    };
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "-q" || a == "--quiet") {
      o.quiet = true;
    } else if (a == "--progress=plain") {
      o.plainProgress = true;
    } else if (a == "--stop-on-stdin") {
      o.stopOnStdin = true;
    } else if (a == "--data" || a.rfind("--data=", 0) == 0) {
      const auto v = value("--data");
      if (!v) return std::nullopt;
      o.references.push_back(*v);
    } else if (a == "--address" || a.rfind("--address=", 0) == 0) {
      const auto v = value("--address");
      if (!v) return std::nullopt;
      // Column names are compared as UTF-8; a Windows command line comes
      // in its code page.
      o.address =
          varnolt::IsValidUtf8(*v)
              ? *v
              : varnolt::DecodeForDisplay(*v, varnolt::TextEncoding::ShiftJis);
    } else if (a == "--") {
      positional.insert(positional.end(), args.begin() + long(i) + 1,
                        args.end());
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "知らないオプションです: " + a;
      return std::nullopt;
    } else {
      positional.push_back(a);
    }
  }
  if (o.help || o.version) return o;
  if (positional.size() != 2) {
    error = "入力の CSV ファイルと出力を一つずつ指定してください。";
    return std::nullopt;
  }
  if (o.references.empty()) {
    error = "参照レイヤーを --data で指定してください。";
    return std::nullopt;
  }
  o.input = positional[0];
  o.output = positional[1];
  return o;
}

int Run(const Options& options) {
  return varnolt::cli::Guarded(kProgram, [&] {
    const varnolt::cli::RunEndedMark ended;
    varnolt::cli::InstallStopHandlers();
    if (options.stopOnStdin) varnolt::cli::StopOnStdin();
    varnolt::match::MatchOptions run;
    run.references = options.references;
    run.addressColumn = options.address;
    run.stopRequested = varnolt::cli::StopRequested;
    const bool terminal = !options.quiet && !options.plainProgress &&
                          varnolt::cli::IsTerminal(stderr);
    if (options.plainProgress || terminal) {
      // The converter's form: progress INPUT/INPUTS PERCENT ROWS NAME.
      const std::string name = varnolt::DisplayFileName(options.input);
      run.progress = [&options, name](double fraction, std::int64_t rows) {
        const long tenths = std::lround(fraction * 1000.0);
        const std::string figure =
            std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10);
        Err(options.plainProgress ? "progress 1/1 " + figure + ' ' +
                                        std::to_string(rows) + ' ' + name + '\n'
                                  : "\r" + figure + " %");
      };
    }
    const auto summary =
        varnolt::match::MatchAddresses(options.input, options.output, run);
    if (terminal) Err("\r        \r");
    for (const auto& warning : summary.warnings) {
      Err(std::string(kProgram) + ": " + std::string(varnolt::msg::kWarning) +
          warning + '\n');
    }
    const std::string text = varnolt::match::msg::Placed(summary);
    Out(text + '\n');
    return kExitOk;
  });
}

}  // namespace

int main(int argc, char** argv) {
  return varnolt::cli::CommandMain<Options>(argc, argv, kProgram,
                                            VARNOLT_VERSION, Parse, Usage, Run);
}
