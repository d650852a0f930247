// Converting location files into one point layer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "projection.h"

namespace varnolt {

enum class OutputFormat {
  Shapefile,   // .shp, .shx, .dbf, .cpg, .prj
  GeoPackage,  // one .gpkg: texts whole in UTF-8, a spatial index
};

// The format an output name asks for when none is chosen: a GeoPackage
// for a name ending in ".gpkg" (any case), else a shapefile.
OutputFormat OutputFormatOf(std::string_view outputName);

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

// A kind of file the tool reads, as a person names it: one for each level
// (街区レベル, 大字・町丁目レベル), in the order its headers are tried.
struct ReadableKind {
  std::string name;         // "街区レベル"
  std::string download;     // how its file is downloaded: "…a.zip"
  std::string tableSuffix;  // its GeoPackage table's suffix: "gaiku"
  // The Address Base Registry's: its names are in master files that the
  // run must be given too.
  bool registry = false;
};
std::vector<ReadableKind> ReadableKinds();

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

// Converts `inputNames`, in order, into one layer named by `outputName`: a
// shapefile as CsvToShape writes it, or with OutputFormat::GeoPackage the
// file `outputName` with ".gpkg", whose feature table is named after the
// output's base name (with "layer_" before a name SQLite or the standard
// keeps). An earlier GeoPackage open in another program throws
// FileInUseError, and one that holds a table no run into the output
// writes throws ForeignTableError, both before anything changes; what a
// dead program left beside it goes aside with it.
// An output name whose last part names no file, and an empty input name,
// throw ConvertError. Each input's header is read on its own and names its
// data set (a layout of the block level, or the town level); a header that
// nearly names one throws HeaderMismatchError before anything is written. The
// inputs of one level go into one table, which has the fields of every data set
// in it
// (`koaza` when any input of the block level has it); `no` runs on over them.
// Inputs of both levels give a GeoPackage a table each, named after the
// output and the level ("out_gaiku", "out_ooaza"), and a shapefile throws
// MixedLevelsError before anything is written; `XYflg` with a town-level
// input throws NoPlaneCoordinatesError. With
// several inputs each error-list entry starts with its input's file name
// and a colon. Inputs of different encodings into one shapefile throw
// MixedEncodingError before anything is written. A failure in any input
// fails the whole run: nothing is moved into place. An input may be a CSV
// file, a ZIP archive (its CSV members) or a folder (its CSV files and
// archives, by name); each is opened once, and one given twice is read
// once, with a warning. A pipe or a device is refused (IoError), as is a
// line longer than LineTooLongError::kMaxLineBytes. The summary warns of
// an input with no data lines, inputs of the same bytes, rows shorter
// than their header and, in a GeoPackage, texts whose undecodable bytes
// became U+FFFD; a blank line of a file whose header names its columns
// is passed over and counted. A data set whose names are in master files
// is joined with them: the masters among the inputs are read before any
// row is written, one that is missing throws MasterMissingError before
// anything is, and a row whose key a master lacks is kept with empty
// names, listed, or dropped, as its data set says (RunSummary::unjoined,
// and a warning). All warnings are the summary's.
RunSummary ConvertFiles(const std::vector<std::string>& inputNames,
                        const std::string& outputName, bool XYflg,
                        const RunOptions& options = {});

}  // namespace varnolt
