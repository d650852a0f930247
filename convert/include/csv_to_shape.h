// Converting one block-level location file into one point layer.
#pragma once

#include <cstdint>
#include <string>

#include "projection.h"

namespace varnolt {

// The largest files a layer may have. A .shp or .shx counts its length in
// 16-bit words in a signed 32-bit field; many programs read no .dbf past
// 2 GB. Tests make them small.
struct LayerLimits {
  std::uint64_t shapeFileBytes = 2ULL * 0x7FFFFFFFULL;
  std::uint64_t tableFileBytes = 0x7FFFFFFFULL;
};

struct RunOptions {
  Datum datum = Datum::Jgd2000;
  LayerLimits limits;
};

struct RunSummary {
  std::int64_t records = 0;   // points written
  std::int64_t rejected = 0;  // lines listed in the error list
  std::string errorListName;  // the error list, when lines were rejected
  int prjEpsg = 0;            // the coordinate system written, 0 if none
  bool zonesMixed = false;    // XY mode: no single plane zone to declare
};

// Converts `inputName` into the layer named by `outputName` (the .shp, .shx,
// .dbf, .cpg and .prj beside it). With `XYflg` points are placed by the
// plane coordinates (x from column 7, y from column 6); otherwise by
// longitude (column 9) and latitude (column 8), and a line with either below
// 0.000001 is dropped and listed in the error list (".err" beside the
// output), which keeps the entries of earlier runs.
//
// Names are bytes in the platform's file-name encoding. Throws IoError,
// NumberFormatError, LayerLimitError or SameFileError; after a failure the
// layer files are as they were before the run.
RunSummary CsvToShape(const std::string& inputName,
                      const std::string& outputName, bool XYflg,
                      const RunOptions& options = {});

}  // namespace varnolt
