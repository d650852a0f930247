/*
 * Turns a point layer, a shapefile or a table of a GeoPackage, into a CSV text of its attributes
 * and a parallel list of points in degrees. Both readers settle the coordinate system first and
 * throw ConvertError where it is not one they can read, since bare numbers do not tell metres from
 * degrees. Then they write a header row and, for each record kept, one CSV row and one entry in
 * `points`. A record without a usable point gets an empty entry, so that the nth entry belongs to
 * the nth data row.
 */
#include "point_layer_input.h"

#include <sqlite3.h>

#include <array>
#include <cstring>

#include "address_csv.h"
#include "dbf_table.h"
#include "errors.h"
#include "formats/geopackage/sqlite_support.h"
#include "match_run.h"
#include "messages.h"
#include "plane_zones.h"
#include "text/text_encoding.h"

namespace varnolt::match {

namespace {

std::string Text(sqlite3_stmt* statement, int column) {
  // The text is fetched before its length: the first call may convert the value, and the length is
  // then that of the UTF-8 form. A NULL becomes an empty string.
  const auto* text = sqlite3_column_text(statement, column);
  const int bytes = sqlite3_column_bytes(statement, column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(bytes))
              : std::string();
}

// A row of the list's CSV: `fields`, each quoted where it must be.
void AppendCsvRow(std::string& csv, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) csv += ',';
    csv += CsvField(fields[i]);
  }
  csv += "\r\n";
}

// The unsigned number of `bytes` bytes at `at`, in the byte order given.
std::uint64_t Word(std::string_view b, std::size_t at, std::size_t bytes,
                   bool little) {
  // The caller checks that `at` + `bytes` lies within `b`. Big-endian 00 00 27 0A gives 9994;
  // little-endian reads the same bytes from the last to the first.
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    v = (v << 8) |
        static_cast<unsigned char>(b[at + (little ? bytes - 1 - i : i)]);
  }
  return v;
}

double Real(std::string_view b, std::size_t at, bool little) {
  const std::uint64_t v = Word(b, at, 8, little);
  double d = 0;
  // Word has already put the bytes in value order, so copying the bits works whatever the
  // machine's own byte order.
  std::memcpy(&d, &v, sizeof d);
  return d;
}

// A layer's point (`x` east, `y` north) in degrees: as it is, or from
// plane rectangular zone `zone` (0 for none).
PointLayerList::Degrees InDegrees(double x, double y, int zone) {
  if (zone == 0) return {x, y};
  const LatLon p = PlaneToLatLon(zone, y, x);  // the zone's X is north
  return {p.lon, p.lat};
}

// The point of a GeoPackage geometry (its header, then WKB), where it is
// a point with coordinates.
std::optional<PointLayerList::Degrees> PointOf(std::string_view blob,
                                               int zone) {
  // The fixed part of the header takes 8 bytes: the two letters, a version, the flags and a
  // four-byte system id.
  if (blob.size() < 8 || blob[0] != 'G' || blob[1] != 'P') {
    return std::nullopt;
  }
  const auto flags = static_cast<unsigned char>(blob[3]);
  if ((flags & 0x10U) != 0) return std::nullopt;  // empty
  static constexpr std::array<std::size_t, 5> kEnvelopeBytes = {0, 32, 48, 48,
                                                                64};
  // Flags of 0x03 give envelope code 1, so 32 bytes are skipped and the WKB starts at byte 40.
  const unsigned envelope = (flags >> 1) & 0x07U;
  if (envelope > 4) return std::nullopt;
  const std::size_t at = 8 + kEnvelopeBytes.at(envelope);
  // A byte order, a four-byte type and two eight-byte coordinates make 21 bytes; any Z or M after
  // them is not read.
  if (blob.size() < at + 21) return std::nullopt;
  const bool little = blob[at] == 1;
  // A point, with Z, M or both (ISO's 1001, 2001, 3001, or the high bits).
  const std::uint64_t type = Word(blob, at + 1, 4, little) & 0x0FFFFFFFU;
  if (type % 1000 != 1) return std::nullopt;
  const double x = Real(blob, at + 5, little);
  const double y = Real(blob, at + 13, little);
  if (x != x || y != y) return std::nullopt;  // NaN: empty
  return InDegrees(x, y, zone);
}

// The EPSG code of the system a .prj (ESRI's WKT, as GDAL and QGIS write
// it) names, where it is one a search from points reads; 0 otherwise.
int EpsgOfPrj(std::string_view prj) {
  const bool jgd2011 = prj.find("JGD_2011") != std::string_view::npos;
  const bool jgd2000 = prj.find("JGD_2000") != std::string_view::npos;
  // Tested before the plain datum names, because a projected system's text names its datum too and
  // would otherwise pass for degrees.
  if (prj.find("PROJCS") != std::string_view::npos) {
    const std::size_t at = prj.find("Zone_");
    if (at == std::string_view::npos || !(jgd2011 || jgd2000)) return 0;
    int zone = 0;
    // Stopping at 100 keeps a long run of digits from overflowing. A UTM name ending in Zone_54N
    // reads as 54 and is refused below.
    for (std::size_t i = at + 5;
         i < prj.size() && prj[i] >= '0' && prj[i] <= '9' && zone < 100; ++i) {
      zone = zone * 10 + (prj[i] - '0');
    }
    if (zone < 1 || zone > 19) return 0;
    // Zone 9 gives 6677 for JGD_2011 and 2451 for JGD_2000.
    return (jgd2011 ? 6668 : 2442) + zone;
  }
  if (jgd2011) return 6668;
  if (jgd2000) return 4612;
  if (prj.find("WGS_1984") != std::string_view::npos) return 4326;
  return 0;
}

}  // namespace

bool IsShapefileName(const std::string& name) {
  // The length test also keeps size() - 4 from wrapping below zero.
  return name.size() > 4 &&
         AsciiLowercase(std::string_view(name).substr(name.size() - 4)) ==
             ".shp";
}

PointLayerList ReadShapefilePoints(const std::string& name) {
  const std::string shp = ReadWholeFile(name);
  // The file's header is 100 bytes and opens with its code in big-endian order.
  if (shp.size() < 100 || Word(shp, 0, 4, false) != 9994) {
    throw ConvertError(msg::PointLayerUnreadable(name), name);
  }
  const auto prj = SideFile(name, ".prj");
  const int epsg = prj ? EpsgOfPrj(*prj) : 0;
  if (epsg == 0) {
    throw ConvertError(msg::PointLayerSystemUnknown(name, 0), name);
  }
  const int zone = PlaneZoneOfEpsg(epsg).value_or(0);
  // Every record's point, in the order of the records: a point with Z, M
  // or both is a point; another shape has none.
  std::vector<std::optional<PointLayerList::Degrees>> points;
  for (std::size_t at = 100; at + 12 <= shp.size();) {
    // The length is counted in 16-bit words and leaves out the record's own 8-byte header: a plain
    // point has 10 words, 20 bytes.
    const auto content =
        static_cast<std::size_t>(Word(shp, at + 4, 4, false) * 2);
    const std::uint64_t type = Word(shp, at + 8, 4, true);
    std::optional<PointLayerList::Degrees> point;
    // Point, PointZ and PointM all begin with x and y after the type; the two size tests keep both
    // reads inside the record and the file.
    if ((type == 1 || type == 11 || type == 21) && content >= 20 &&
        at + 28 <= shp.size()) {
      point =
          InDegrees(Real(shp, at + 12, true), Real(shp, at + 20, true), zone);
    }
    // Pushed even when empty, so that the index stays the record's number in the attribute table.
    points.push_back(point);
    at += 8 + content;
  }
  const DbfTable table(name, msg::PointLayerUnreadable);
  PointLayerList list;
  list.geometryColumn = "geometry";
  list.csv = "\xEF\xBB\xBF";
  std::vector<std::string> values;
  for (const auto& field : table.fields()) {
    AppendAsUtf8Replacing(field.name, table.encoding(), values.emplace_back());
  }
  AppendCsvRow(list.csv, values);
  for (std::uint32_t r = 0; r < table.records(); ++r) {
    // A deleted record gives no row but still uses up its number: with record 1 deleted, the
    // second data row takes points[2].
    if (table.deleted(r)) continue;
    table.read(r, values);
    AppendCsvRow(list.csv, values);
    list.points.push_back(r < points.size() ? points[r] : std::nullopt);
  }
  return list;
}

bool IsDatabaseHead(std::string_view head) {
  // The length is given because the signature's 16th byte is a NUL, at which a plain literal would
  // be cut short.
  return head.starts_with(std::string_view("SQLite format 3\0", 16));
}

PointLayerList ReadPointLayer(const std::string& name,
                              const std::string& layer) {
  const SqliteConnection db = OpenDatabase(name, SQLITE_OPEN_READONLY, name);
  auto fail = [&](int rc) { ThrowSqliteFailure(db.get(), rc, name); };
  // The layer, its geometry's column and its system.
  std::string table;
  std::string geometry;
  int epsg = 0;
  {
    SqliteStatement list;
    // A database without the GeoPackage tables fails here, in preparing the query, and is reported
    // as an unreadable layer.
    if (PrepareStatement(
            db.get(),
            "SELECT c.table_name, g.column_name, s.organization, "
            "s.organization_coordsys_id, c.srs_id FROM gpkg_contents c "
            "JOIN gpkg_geometry_columns g ON g.table_name = c.table_name "
            "LEFT JOIN gpkg_spatial_ref_sys s ON s.srs_id = g.srs_id "
            "WHERE c.data_type = 'features' ORDER BY c.table_name",
            list) != SQLITE_OK) {
      throw ConvertError(msg::PointLayerUnreadable(name), name);
    }
    int step = 0;
    while ((step = sqlite3_step(list.get())) == SQLITE_ROW) {
      const std::string tableName = Text(list.get(), 0);
      // With no layer asked for, the first by table name is taken.
      if (!layer.empty() && tableName != layer) continue;
      table = tableName;
      geometry = Text(list.get(), 1);
      std::string organization = Text(list.get(), 2);
      for (char& c : organization) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      // The system's own code counts when EPSG defined it, in any case of letters; otherwise the
      // layer's srs_id is tried as the code.
      epsg = organization == "EPSG" ? sqlite3_column_int(list.get(), 3)
                                    : sqlite3_column_int(list.get(), 4);
      break;
    }
    // Leaving by the break keeps `step` at SQLITE_ROW, so a found layer is not mistaken for a
    // failure.
    if (step != SQLITE_ROW && step != SQLITE_DONE) fail(step);
  }
  if (table.empty()) {
    throw ConvertError(msg::PointLayerNotFound(name, layer), name);
  }
  const std::optional<int> zone = PlaneZoneOfEpsg(epsg);
  // 0 is refused by itself, as MatchOptions::inputEpsg uses it for plain latitude and longitude.
  if (epsg == 0 || !IsPointInputEpsg(epsg)) {
    throw ConvertError(msg::PointLayerSystemUnknown(name, epsg), name);
  }

  PointLayerList list;
  list.geometryColumn = geometry;
  SqliteStatement rows;
  // A table's name cannot be a bound parameter, hence Quoted.
  if (const int rc = PrepareStatement(
          db.get(), "SELECT * FROM " + Quoted(table) + " ORDER BY rowid",
          rows)) {
    fail(rc);
  }
  const int columns = sqlite3_column_count(rows.get());
  int geometryAt = -1;
  list.csv = "\xEF\xBB\xBF";
  std::vector<std::string> fields;
  for (int i = 0; i < columns; ++i) {
    const char* column = sqlite3_column_name(rows.get(), i);
    // The geometry stays out of the header here and out of the rows below, which keeps the columns
    // aligned.
    if (column != nullptr && geometry == column) {
      geometryAt = i;
      continue;
    }
    fields.emplace_back(column != nullptr ? column : "");
  }
  AppendCsvRow(list.csv, fields);
  int step = 0;
  while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
    fields.clear();
    for (int i = 0; i < columns; ++i) {
      if (i != geometryAt) fields.push_back(Text(rows.get(), i));
    }
    AppendCsvRow(list.csv, fields);
    // SQLite owns these bytes until the next step; PointOf takes its numbers out before then.
    const void* blob =
        geometryAt >= 0 ? sqlite3_column_blob(rows.get(), geometryAt) : nullptr;
    const int bytes =
        geometryAt >= 0 ? sqlite3_column_bytes(rows.get(), geometryAt) : 0;
    list.points.push_back(
        blob == nullptr
            ? std::nullopt
            : PointOf(std::string_view(static_cast<const char*>(blob),
                                       static_cast<std::size_t>(bytes)),
                      zone.value_or(0)));
  }
  // An error midway throws, so a partly read list is not returned.
  if (step != SQLITE_DONE) fail(step);
  return list;
}

}  // namespace varnolt::match
