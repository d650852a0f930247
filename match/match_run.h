// A run of the matcher: a list of addresses in (a CSV file or a sheet of
// an Excel workbook), each placed by the reference layers, and out as a
// CSV file, a workbook, a GeoPackage or a shapefile, written through the
// same staged commit as the converter's layers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnolt::match {

struct MatchOptions {
  std::vector<std::string> references;  // layers the converter wrote
  // The address columns' names (UTF-8), read as one address in this order
  // (都道府県, 市区町村, 番地 kept apart); none: the first whose name holds
  // 住所 or 所在地.
  std::vector<std::string> addressColumns;
  // A workbook's sheet (UTF-8); empty: its first that is not hidden.
  std::string sheet;
  // Whether the summary notes the rows and points a window shows, and at
  // most how many points (MatchSummary::placed).
  bool noteRows = false;
  std::size_t mostMapPoints = std::size_t{1} << 20;
  // From points to addresses: each row's latitude and longitude (the
  // columns named so, UTF-8; empty: found by their names) named by the
  // nearest place within `maxMetres`.
  bool reverse = false;
  std::string latColumn;
  std::string lonColumn;
  static constexpr double kDefaultMaxMetres = 1000;
  double maxMetres = kDefaultMaxMetres;
  // The share of the run done and the rows matched so far, about every
  // 4,096 rows; may be empty.
  std::function<void(double, std::int64_t)> progress;
  // Asked as often; true stops the run with RunStoppedError, leaving
  // every file as it was. May be empty.
  std::function<bool()> stopRequested;
  // A search from points: the system of the points' columns, an EPSG
  // code. 0 or one of latitude and longitude (4612, 6668, 4326): the
  // latitude's and the longitude's; a plane rectangular zone (2443..2461,
  // 6669..6687): the latitude's column holds its X (north), the
  // longitude's its Y (east), in metres.
  int inputEpsg = 0;
};

// A row that stopped above its town, for a window's table.
struct NotedRow {
  std::int64_t line = 0;  // in the list, the header being the first
  std::string address;    // as read (UTF-8)
  int level = 0;          // 0 none, 1 the prefecture, 2 the city
  int candidates = 0;     // equally good places where it stopped
};
// A point for a window's map, in the references' degrees.
struct MapPoint {
  float lat = 0;
  float lon = 0;
  std::uint8_t level = 0;
};

struct MatchSummary {
  std::int64_t rows = 0;
  std::array<std::int64_t, 6> byLevel{};  // rows of each level 0..5
  // Of the rows of levels 0..2, those that stopped where several places
  // were equally good (the others found nothing further).
  std::array<std::int64_t, 3> undecided{};
  std::int64_t unplaced = 0;  // rows a shapefile could not hold (listed)
  std::int64_t towns = 0;     // of the references
  std::int64_t blocks = 0;
  std::int64_t houses = 0;
  std::string addressColumn;          // the columns read (UTF-8), joined by "+"
  std::string sheet;                  // the sheet read, for a workbook
  std::string errorList;              // where unplaced rows were listed, if any
  std::vector<std::string> warnings;  // what the user should know (UTF-8)
  // With MatchOptions::noteRows: the first kMostNoted rows that stopped
  // above their town, the placed points (every one, or beyond
  // MatchOptions::mostMapPoints an even share of them: every second,
  // fourth, ... in the list's order), and the references' towns.
  static constexpr std::size_t kMostNoted = 1000;
  std::vector<NotedRow> notPlaced;
  std::int64_t notPlacedAll = 0;  // how many there are in all
  std::vector<MapPoint> placed;
  std::vector<MapPoint> townPoints;
};

// Whether `epsg` is a system a search from points reads its points in.
bool IsPointInputEpsg(int epsg);

// The names a list gives its latitude's and longitude's columns, in the
// order they are looked for (any case).
std::span<const std::pair<std::string_view, std::string_view>>
PointColumnNames();

// Throws ConvertError (with IoError and the others of the converter's
// catalogue) naming the file at fault; RunStoppedError.
MatchSummary MatchAddresses(const std::string& inputName,
                            const std::string& outputName,
                            const MatchOptions& options);

}  // namespace varnolt::match
