// varnolt-cli: converts one block-level location file from the command line.
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli_options.h"
#include "csv_to_shape.h"
#include "errors.h"

#ifndef VARNOLT_VERSION
#define VARNOLT_VERSION "unknown"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kProgram = "varnolt-cli";

// "varnolt-cli: FILE:LINE: message", the file and line where known.
void ReportFailure(const varnolt::ConvertError& e) {
  std::cerr << kProgram << ": ";
  if (!e.file().empty()) {
    std::cerr << e.file();
    if (e.line() > 0) std::cerr << ':' << e.line();
    std::cerr << ": ";
  }
  std::cerr << e.message() << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto options = varnolt::cli::ParseArguments(args, error);
  if (!options) {
    std::cerr << kProgram << ": " << error << '\n'
              << "詳しくは '" << kProgram << " --help' を参照してください\n";
    return kExitUsage;
  }
  if (options->help) {
    std::cout << varnolt::cli::UsageText(kProgram);
    return kExitOk;
  }
  if (options->version) {
    std::cout << kProgram << ' ' << VARNOLT_VERSION << '\n';
    return kExitOk;
  }

  try {
    varnolt::RunOptions runOptions;
    runOptions.datum = options->datum;
    const auto summary = varnolt::CsvToShape(options->input, options->output,
                                             options->xy, runOptions);
    if (summary.zonesMixed && options->datum != varnolt::Datum::None) {
      std::cerr << kProgram
                << ": 警告: 座標系番号が 1〜19 の一つにそろっていないため、"
                   ".prj を書き込みませんでした "
                   "(レイヤーに複数の座標系が混在しています)\n";
    }
    std::cout << summary.records
              << " 件のレコードを書き込みました。除外した行: "
              << summary.rejected;
    if (!summary.errorListName.empty()) {
      std::cout << " (一覧: " << summary.errorListName << ")";
    }
    std::cout << '\n';
    return kExitOk;
  } catch (const varnolt::ConvertError& e) {
    ReportFailure(e);
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    std::cerr << kProgram << ": メモリが不足しています\n";
    return kExitFailure;
  } catch (const std::exception& e) {
    // Whatever else the system refused (a resource, a lock): still a failed
    // run that unwinds and removes its temporaries, never an abort.
    std::cerr << kProgram << ": " << e.what() << '\n';
    return kExitFailure;
  }
}
