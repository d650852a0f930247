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
#include "run_options.h"

namespace varnolt {

// The format an output name asks for when none is chosen: a GeoPackage
// for a name ending in ".gpkg" (any case), else a shapefile.
OutputFormat OutputFormatOf(std::string_view outputName);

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
