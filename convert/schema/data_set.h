// The kinds of file the tool reads, each described in one place: how its
// file is encoded, how its header is recognised, its columns and the
// fields they fill, where its points come from and in which coordinate
// system, which lines are dropped and what the error list says of them,
// and which master files give it the names its rows only refer to by code.
// Reading, the joins, both table writers and the messages take all of this
// from the description; a new kind of file is a new description here (or,
// for a test, in the test) and its tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "text/text_encoding.h"

namespace varnolt {

// The most fields a table has after its record number `no`.
inline constexpr std::size_t kMaxFields = 24;
// No field: a data set without plane coordinates, say.
inline constexpr std::size_t kNoField = kMaxFields;
// The most fields a data set fills only for the fields it makes from them
// (DataSet::scratch); a row has room for them after the table's fields.
inline constexpr std::size_t kMaxScratch = 3;
// The most columns a header line may have, those a data set passes over
// included.
inline constexpr std::size_t kMaxColumns = 64;

// What a field holds. Every field is written as the text it was read as;
// the type says what a reader of the layer, and a join, may take it for.
enum class FieldType : std::uint8_t {
  Text,          // a name or a note
  Code,          // digits or letters that identify: kept with their zeros
  Decimal,       // a number, such as a coordinate
  RecordNumber,  // `no`: the record's number in its table, from 1
};

// One field of a table and the column that fills it.
struct FieldSpec {
  std::string_view name;  // in the tables: ASCII, at most 10 characters
  int width;              // in the shapefile's table, in bytes
  // The column's name in a header line (UTF-8), which also names the
  // field for a reader of the layer, and the spellings earlier releases
  // used for it.
  std::string_view header;
  std::span<const std::string_view> oldHeaders = {};
  // What its values mean, for a reader of the layer (UTF-8), if anything
  // beyond its name.
  std::string_view description = {};
  FieldType type = FieldType::Text;

  // Whether a header's column `column` (UTF-8) is this field's.
  constexpr bool namedBy(std::string_view column) const noexcept {
    if (column == header) return true;
    for (const std::string_view old : oldHeaders) {
      if (column == old) return true;
    }
    return false;
  }
};

// `no`, which every table has before its fields: the number of each record
// in its table.
inline constexpr FieldSpec kRecordNumber{"no",
                                         0,
                                         "番号",
                                         {},
                                         "レコードの番号 (1 から順に)",
                                         FieldType::RecordNumber};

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

// How a file's bytes are to be read: as its description declares, or as
// its header line shows (a UTF-8 BOM, or bytes beyond ASCII that are
// valid UTF-8, else Shift_JIS).
enum class EncodingRule : std::uint8_t { Found, ShiftJis, Utf8 };

// Where a layer's coordinate system comes from.
enum class SystemRule : std::uint8_t {
  RunDatum,  // the run's datum: its latitude and longitude, or its plane
             // zone, which the zone column of every row names
  Fixed,     // the EPSG code `epsg`, whatever the run says
  Column,    // the EPSG code every row names in column `column`
             // ("EPSG:6668", or the number alone)
  Majority,  // the EPSG code most rows name in column `column`, of
             // JGD2000's and JGD2011's latitude and longitude (4612,
             // 6668), whose values are the same but where the 2011
             // earthquake moved the ground: every row is written as it
             // stands, with its own system in that column, and a row that
             // names another system fails the run
};

struct CoordinateSystem {
  SystemRule rule = SystemRule::RunDatum;
  int epsg = 0;                   // for Fixed
  std::size_t column = kNoField;  // for Column: a field of the data set
};

// The fields (indexes into the data set's fields) that place a point.
struct PointColumns {
  std::size_t x = kNoField;
  std::size_t y = kNoField;

  constexpr bool present() const noexcept { return x != kNoField; }
};

// Which lines are dropped, not written, and listed in the error list.
struct RejectRule {
  // In latitude/longitude: either coordinate below 0.000001, the
  // publisher's mark for a point it does not know.
  bool nearZero = true;
  // Either coordinate left empty. Otherwise an empty coordinate is not a
  // number, and fails the run as any other text would.
  bool empty = false;
  // What follows a dropped line's number in the error list, Shift_JIS.
  std::string_view entry;
  // The fields whose texts follow the entry ("lg_code=131016 ..."), so
  // that a line can be found by its key as well as its number.
  std::span<const std::size_t> listedKey = {};
};

struct DataSet;

// What becomes of a row whose key its master does not hold.
enum class MissingKey : std::uint8_t {
  KeepEmpty,   // written, its names empty; the summary counts it
  KeepListed,  // the same, and listed in the error list
  Refuse,      // dropped and listed, as a rejected line is
};

// The index of the field named `name` (its table name) as a data set's
// rows address it: among its `fields`, then its `joined` ones after them,
// then its `scratch` ones after those. A name it lacks fails to compile.
consteval std::size_t FieldNamed(std::span<const FieldSpec> fields,
                                 std::span<const FieldSpec> joined,
                                 std::span<const FieldSpec> scratch,
                                 std::string_view name) {
  std::size_t at = 0;
  for (const auto part : {fields, joined, scratch}) {
    for (const FieldSpec& field : part) {
      if (field.name == name) return at;
      ++at;
    }
  }
  throw "no field of that name";
}

// A field of a master that a join puts into a field of the data set.
struct JoinedField {
  std::size_t masterField;
  std::size_t field;  // of the data set: one of its `joined` fields
};

// Which of a master's rows a run holds at once.
enum class MasterScope : std::uint8_t {
  Run,  // every master file's, for the whole run
  // Those of the master files of one municipality, while the points of
  // the same municipality are written: both come one file per
  // municipality, named "…cityNNNNNN…" after its code. Files without such
  // a code in their names are held for the whole run.
  Municipality,
};

// A join with a master file: the rows whose key columns hold the same
// texts as a master row's take that row's fields. The first master row of
// a key counts; later ones with the same key are passed over. The master
// may be a data set of points of its own (the towns' positions, whose
// points others are measured from), read once more for the join.
struct Join {
  const DataSet* master;
  // The key: this data set's fields, and the master's in the same order.
  std::span<const std::size_t> key;
  std::span<const std::size_t> masterKey;
  std::span<const JoinedField> takes;
  MissingKey missing = MissingKey::KeepListed;
  // What follows a line's number in the error list when its key is
  // missing, Shift_JIS.
  std::string_view missingEntry;
  // Whether a run without the master is refused; without an optional
  // master the fields stay empty, and nothing is told.
  bool optional = false;
  MasterScope scope = MasterScope::Run;
};

// Where the distance of a row's point from another goes: the other point
// being one that a join put into scratch fields (a town's point, for the
// blocks, houses and parcels in it). Metres along the ellipsoid for
// latitude and longitude, in the plane's units otherwise; empty when
// either point is missing or their systems differ.
struct DistanceRule {
  std::size_t field = kNoField;     // where it goes; kNoField for none
  PointColumns to;                  // the other point
  std::size_t toSystem = kNoField;  // the other point's EPSG column
};

class RowFields;

// A file written into a layer, or a master that only gives others names.
enum class Role : std::uint8_t { Points, Master };

struct DataSet {
  std::string_view name;  // for messages
  // How its file is named where it is downloaded, for messages: "…a.zip".
  std::string_view download = {};
  Role role = Role::Points;
  const Level* level = nullptr;  // of the points; none for a master
  EncodingRule encoding = EncodingRule::Found;
  // The columns a line holds, in the table's order. A header names each
  // of them once, in any order; a file without such a header has them at
  // `positions`.
  std::span<const FieldSpec> fields;
  // Fields that no column fills but a join does; in the table, after
  // `fields`. Indexes into them count on after `fields`.
  std::span<const FieldSpec> joined = {};
  // A file whose header does not name its columns: the column (from 0)
  // of each field, in field order. Empty when the header names them.
  std::span<const std::uint8_t> positions = {};
  // Where the points come from: latitude and longitude, and the plane
  // coordinates (XY mode) with their zone where the file has them.
  PointColumns geographic = {};
  PointColumns plane = {};
  std::size_t zone = kNoField;
  CoordinateSystem system = {};
  RejectRule reject = {};
  std::span<const Join> joins = {};
  // A header that names every field may have other columns too, which
  // are passed over (the registry's files have dozens that no layer
  // needs). Otherwise its columns must be exactly the fields.
  bool passesOverOtherColumns = false;
  // Its files are named after what they hold ("mt_town_pos_pref13.csv"):
  // two of one name are one file twice (an archive's "2025/" and "2026/"
  // folders, or its copies with either generation's header).
  bool namedByContent = false;
  // Fields that a join fills for `compose` or `distance` alone: never
  // written. Indexes into them count on after `joined`.
  std::span<const FieldSpec> scratch = {};
  // Fills the joined fields that are made of others, once the joins have
  // filled theirs: the address as people write it.
  void (*compose)(RowFields& row) = nullptr;
  DistanceRule distance = {};

  // Whether `join` is one of this data set's joins.
  bool makes(const Join& join) const noexcept {
    for (const Join& own : joins) {
      if (&own == &join) return true;
    }
    return false;
  }
  bool hasPlaneCoordinates() const noexcept { return plane.present(); }
  bool namedByHeader() const noexcept { return positions.empty(); }
  std::size_t fieldCount() const noexcept {
    return fields.size() + joined.size();
  }
  // Every field a row holds: the written ones, then the scratch fields.
  std::size_t slotCount() const noexcept {
    return fieldCount() + scratch.size();
  }
  // Field `index`, counting the joined fields after the columns and the
  // scratch fields after them.
  const FieldSpec& field(std::size_t index) const noexcept {
    if (index < fields.size()) return fields[index];
    if (index < fieldCount()) return joined[index - fields.size()];
    return scratch[index - fieldCount()];
  }
};

// The data sets a run knows. Headers are tried against `named` in order;
// a header that names none of them is read as `fallback`, when there is
// one, and refused otherwise.
struct DataSetRegistry {
  std::span<const DataSet* const> named;
  const DataSet* fallback = nullptr;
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

// The Address Base Registry's position files (位置参照拡張), one level
// each, and the masters that hold their names.
extern const Level kRegistryTownLevel;
extern const Level kRegistryBlockLevel;
extern const Level kRegistryHouseLevel;
extern const Level kRegistryParcelLevel;
extern const DataSet kRegistryTownPositions;    // mt_town_pos
extern const DataSet kRegistryBlockPositions;   // mt_rsdtdsp_blk_pos
extern const DataSet kRegistryHousePositions;   // mt_rsdtdsp_rsdt_pos
extern const DataSet kRegistryParcelPositions;  // mt_parcel_pos
extern const DataSet kRegistryTowns;            // mt_town
extern const DataSet kRegistryBlocks;           // mt_rsdtdsp_blk
extern const DataSet kRegistryHouses;           // mt_rsdtdsp_rsdt
extern const DataSet kRegistryParcels;          // mt_parcel
// Masters that no layer needs, known so that a folder of the registry's
// files can be given as it is: mt_pref, mt_city and their positions.
extern const DataSet kRegistryPrefs;
extern const DataSet kRegistryCities;
extern const DataSet kRegistryPlacePoints;

// Every data set the tool reads.
const DataSetRegistry& Builtin();

// The headers `registry` knows, in words for a message (UTF-8): told when
// a file whose header names none of them fails on its first line.
std::string KnownHeadersText(const DataSetRegistry& registry = Builtin());

}  // namespace data_sets

}  // namespace varnolt
