// The output layer as a GeoPackage: one SQLite file with the GeoPackage
// tables, one feature table of points with the same fields as the
// shapefile's table (texts whole, in UTF-8), and an R-tree spatial index
// built once the rows are in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "block_reader.h"
#include "record_encoding.h"
#include "text_encoding.h"

struct sqlite3;
struct sqlite3_stmt;

namespace varnolt {

class StagedOutput;

// GeoPackage binary of a point: the header with its envelope, then WKB.
inline constexpr std::size_t kPointBlobBytes = 8 + 32 + 21;

class GeoPackageLayer {
 public:
  // Stages the output's .gpkg in `output` and creates it with a feature
  // table named `tableName` (UTF-8). `srsId` is the EPSG code of the
  // points' coordinate system, or -1 (undefined Cartesian) or 0 (undefined
  // geographic). Throws IoError when the file cannot be created.
  GeoPackageLayer(StagedOutput& output, std::string tableName, bool withKoaza,
                  int srsId);
  ~GeoPackageLayer();
  GeoPackageLayer(const GeoPackageLayer&) = delete;
  GeoPackageLayer& operator=(const GeoPackageLayer&) = delete;

  // Appends the point (x, y) with record number `number` and the texts of
  // `row`, decoded from `encoding`. A text that does not decode throws
  // TextEncodingError naming `file`, `line` and the field.
  void writePoint(double x, double y, std::int64_t number, const BlockRow& row,
                  TextEncoding encoding, const std::string& file,
                  std::int64_t line);

  // Writes the layer's extent, builds the spatial index and closes the
  // file, checking that it was written whole.
  void close();

 private:
  static constexpr std::size_t kBatch = 64;

  struct Row {
    std::array<char, kPointBlobBytes> blob;
    std::int64_t number = 0;
    std::array<std::string, kTextFields.size() + 1> texts;  // decoded
  };

  void exec(const std::string& sql);
  // Runs one statement with its parameters bound by `bind`.
  void execBound(const std::string& sql,
                 const std::function<void(sqlite3_stmt*)>& bind);
  void flushRows();
  [[noreturn]] void fail(int rc);
  void bindText(int column, std::string_view text, std::size_t slot,
                TextEncoding encoding, const char* field,
                const std::string& file, std::int64_t line);

  StagedOutput& output_;
  std::string name_;   // the file, under its temporary name
  std::string table_;  // the feature table's name, UTF-8
  bool withKoaza_;
  int srsId_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;     // kBatch rows
  sqlite3_stmt* insertOne_ = nullptr;  // one row
  int columns_ = 0;                    // parameters of a row
  std::array<Row, kBatch> pending_{};
  std::size_t pendingCount_ = 0;
  bool any_ = false;
  double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
};

}  // namespace varnolt
