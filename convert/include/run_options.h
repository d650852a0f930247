// What a conversion is asked to do and what it tells of itself: its
// options, its progress and its summary. The library's parts include this,
// never the entry's own header (csv_to_shape.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "projection.h"

namespace varnolt {

enum class OutputFormat {
  Shapefile,   // .shp, .shx, .dbf, .cpg, .prj
  GeoPackage,  // one .gpkg: texts whole in UTF-8, a spatial index
};

// How far a run has come, reported now and then while it reads.
struct RunProgress {
  // The input being read: a file, or "archive.zip/folder/member.csv".
  std::string name;
  std::size_t input = 0;  // 0-based, of `inputs` (an archive's members count)
  std::size_t inputs = 1;
  // Over all inputs (an archive's members by their inflated size), so that
  // each input takes its own share of the whole.
  std::uint64_t bytesRead = 0;
  std::uint64_t bytesTotal = 0;
  std::int64_t records = 0;  // written so far, over all inputs

  // The share of the run that is done, from 0 to 1: the bytes read of all
  // the inputs' bytes; by inputs when they hold none.
  double fraction() const noexcept {
    if (bytesTotal > 0) {
      return std::min(1.0, static_cast<double>(bytesRead) /
                               static_cast<double>(bytesTotal));
    }
    return inputs > 0 ? std::min(1.0, static_cast<double>(input + 1) /
                                          static_cast<double>(inputs))
                      : 1.0;
  }
};

struct RunOptions {
  Datum datum = Datum::Jgd2000;
  OutputFormat format = OutputFormat::Shapefile;
  // Called on the run's thread about every 64K lines; may be empty.
  std::function<void(const RunProgress&)> progress;
  // Asked as often, on the run's thread, and last just before the commit's
  // record is written: when it answers true, the run stops with
  // RunStoppedError and every file, the error list included, is as it was
  // before the run. Once the record is written the run no longer asks: it
  // completes. May be empty.
  std::function<bool()> stopRequested;
};

// One table of a run's output and what went into it.
struct TableSummary {
  std::string name;   // a GeoPackage's table (UTF-8)
  std::string level;  // what its points stand for: "街区レベル", ...
  std::int64_t records = 0;
};

struct RunSummary {
  std::int64_t records = 0;   // points written
  std::int64_t rejected = 0;  // lines listed in the error list
  // Blank lines passed over in files whose header names their columns.
  std::int64_t blankLines = 0;
  std::string errorListName;  // the error list, when lines were rejected
  int prjEpsg = 0;            // the coordinate system written, 0 if none
  // Rows written with empty names, their key missing from a master file.
  std::int64_t unjoined = 0;
  // Points more than 5 km from their town's point, where the run had both.
  std::int64_t farPoints = 0;
  // A GeoPackage's feature table (UTF-8) when it is not named as the
  // output is, because SQLite or the standard keeps that name; else empty.
  std::string tableName;
  // Every table written, in order: one for each level among the inputs
  // (a shapefile holds one).
  std::vector<TableSummary> tables;
  // What the user should know although the run succeeded (UTF-8), one
  // text each, such as an input given twice and read once, or the
  // coordinate system left undeclared because the rows named more than one.
  std::vector<std::string> warnings;
};

}  // namespace varnolt
