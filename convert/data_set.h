// The kinds of location file the tool reads, each described as a table:
// how its header is recognised, its columns and the fields they fill,
// which columns place the point, and what a dropped line leaves in the
// error list. Reading, both table writers and the messages take all of
// this from the description; a new kind of file is a new table here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varnolt {

// The most fields a table has after its record number `no`.
inline constexpr std::size_t kMaxFields = 16;
// No field: a data set without plane coordinates.
inline constexpr std::size_t kNoField = kMaxFields;

// One text field of a table, after `no`, and the column that fills it.
struct FieldSpec {
  std::string_view name;  // in the tables: ASCII, at most 10 characters
  int width;              // in the shapefile's table, in bytes
  // The column's name in a header line (UTF-8), and the spelling of
  // earlier releases where it changed.
  std::string_view header;
  std::string_view oldHeader = {};
  // What its values mean, for a reader of the layer (UTF-8), if anything
  // beyond its name.
  std::string_view description = {};
};

// What the points stand for. The data sets of one level go into one table.
struct Level {
  std::string_view name;  // for messages: "街区レベル"
  // A GeoPackage that holds several levels names each table after the
  // output and this.
  std::string_view tableSuffix;
  // What a table of it is and where it comes from, for a GeoPackage's
  // contents.
  std::string_view title;
};

struct DataSet {
  std::string_view name;  // for messages
  const Level* level;
  std::span<const FieldSpec> fields;  // in the table's order
  // A file whose header does not name its columns: the column (from 0)
  // of each field, in field order. Empty when the header names them.
  std::span<const std::uint8_t> positions;
  // The fields (indexes into `fields`) that place the point.
  std::size_t longitude;
  std::size_t latitude;
  std::size_t easting = kNoField;   // plane coordinates, where the file
  std::size_t northing = kNoField;  // has them, and their zone
  std::size_t zone = kNoField;
  // What follows a dropped line's number in the error list, Shift_JIS.
  std::string_view rejectedEntry;

  bool hasPlaneCoordinates() const noexcept { return easting != kNoField; }
  bool namedByHeader() const noexcept { return positions.empty(); }
};

namespace data_sets {

extern const Level kBlockLevel;  // 街区レベル
extern const Level kTownLevel;   // 大字・町丁目レベル

// The block level as first published: 13 columns at fixed places, cut at
// every comma, whatever the header says.
extern const DataSet kBlocksOriginal;
// The block level as published now: every field quoted, the columns
// found by name, with or without 小字・通称名.
extern const DataSet kBlocksPublished13;
extern const DataSet kBlocksPublished14;
// The town level: one point per 大字 or 町丁目, with its codes.
extern const DataSet kTowns;

// The data sets recognised by the names in their header, in the order
// they are tried. A header that names none of them is read as
// kBlocksOriginal.
std::span<const DataSet* const> NamedByHeader();

// The headers the tool knows, in words for a message (UTF-8): told when a
// file whose header names none of them fails on its first line.
std::string KnownHeadersText();

}  // namespace data_sets

}  // namespace varnolt
