// varnolt-cli: converts one block-level location file from the command line.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "cli_options.h"
#include "console.h"
#include "csv_to_shape.h"
#include "errors.h"
#include "file_names.h"

#ifndef VARNOLT_VERSION
#define VARNOLT_VERSION "unknown"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kProgram = "varnolt-cli";

void Out(const std::string& text) { varnolt::cli::Write(stdout, text); }
void Err(const std::string& text) { varnolt::cli::Write(stderr, text); }

// "varnolt-cli: FILE:LINE: message", the file and line where known.
void ReportFailure(const varnolt::ConvertError& e) {
  std::string text = std::string(kProgram) + ": ";
  if (!e.file().empty()) {
    text += varnolt::FileNameForDisplay(e.file());
    if (e.line() > 0) text += ':' + std::to_string(e.line());
    text += ": ";
  }
  Err(text + e.message() + '\n');
}

int Run(const varnolt::cli::Options& options) {
  try {
    varnolt::RunOptions runOptions;
    runOptions.datum = options.datum;
    const auto summary = varnolt::CsvToShape(options.input, options.output,
                                             options.xy, runOptions);
    if (summary.zonesMixed && options.datum != varnolt::Datum::None) {
      Err(std::string(kProgram) +
          ": 警告: 座標系番号が 1〜19 の一つにそろっていないため、"
          ".prj を書き込みませんでした "
          "(レイヤーに複数の座標系が混在しています)\n");
    }
    std::string line = std::to_string(summary.records) +
                       " 件のレコードを書き込みました。除外した行: " +
                       std::to_string(summary.rejected);
    if (!summary.errorListName.empty()) {
      line +=
          " (一覧: " + varnolt::FileNameForDisplay(summary.errorListName) + ")";
    }
    Out(line + '\n');
    return kExitOk;
  } catch (const varnolt::ConvertError& e) {
    ReportFailure(e);
  } catch (const std::bad_alloc&) {
    Err(std::string(kProgram) + ": メモリが不足しています\n");
  } catch (const std::exception& e) {
    // Whatever else the system refused (a resource, a lock): still a failed
    // run that unwinds and removes its temporaries, never an abort.
    Err(std::string(kProgram) + ": " + e.what() + '\n');
  }
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  std::string refused;
  const auto args = varnolt::cli::Arguments(argc, argv, refused);
  if (!args) {
    Err(std::string(kProgram) + ": '" + refused +
        "' はこのシステムのファイル名の文字コードで表せません。"
        "表せる文字だけの名前にしてください\n");
    return kExitUsage;
  }
  std::string error;
  const auto options = varnolt::cli::ParseArguments(*args, error);
  if (!options) {
    Err(std::string(kProgram) + ": " + error + "\n詳しくは '" + kProgram +
        " --help' を参照してください\n");
    return kExitUsage;
  }
  if (options->help) {
    Out(varnolt::cli::UsageText(kProgram));
    return kExitOk;
  }
  if (options->version) {
    Out(std::string(kProgram) + ' ' + VARNOLT_VERSION + '\n');
    return kExitOk;
  }
  return Run(*options);
}
