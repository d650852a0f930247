// The command line's own texts: its usage and what it says of options it
// cannot take. The library's catalogue (messages.h) holds every text about
// a run; these are the program's.
#pragma once

#include <string>
#include <string_view>

namespace varnolt::cli::msg {

// The text of --help. `kinds`: the files it reads, as a person names them
// ("街区レベル (…a.zip) と大字・町丁目レベル (…b.zip)"); `tables`: a
// GeoPackage's tables of them ("OUTPUT_gaiku と OUTPUT_ooaza").
std::string Usage(std::string_view program, std::string_view kinds,
                  std::string_view tables);
std::string UsageHint(std::string_view program);
std::string FormatMissing();
std::string FormatInvalid(std::string_view value);
std::string DatumMissing();
std::string DatumInvalid(std::string_view value);
std::string UnknownOption(std::string_view option);
std::string NamesMissing();

}  // namespace varnolt::cli::msg
