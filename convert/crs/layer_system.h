// The coordinate system a layer is declared in, as its data sets and the
// run decide it: the run's datum (latitude and longitude, or the plane
// zone that every row names in XY mode), a data set's fixed system, or the
// system every row names in a column of its own. Rows that do not agree
// leave the layer undeclared, and the first row that did not is told.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crs/zone_tracker.h"
#include "projection.h"
#include "schema/data_set.h"
#include "schema/row.h"
#include "text/text_encoding.h"

namespace varnolt {

class InputLayout;

class LayerSystem {
 public:
  // `xy`: the points are placed by plane coordinates. `readAhead` reads
  // every row of the inputs, before they are written, into addRow: for a
  // writer that must know the system first.
  LayerSystem(bool xy, Datum datum,
              std::function<void(LayerSystem&)> readAhead);
  // A layer of latitude and longitude whose system is known before any
  // row: every table's is `epsg` (0: none declared).
  static LayerSystem Fixed(int epsg);

  // Counts an input's data set, before any row, and the table it goes
  // into: each table of a GeoPackage is declared in its own system.
  void addInput(const DataSet& set, const std::string& input,
                std::size_t table = 0);

  // Whether rows are still to be counted as they are written: the system
  // depends on them and was not settled before them.
  bool counting() const noexcept { return dependsOnRows_ && !settled_; }
  // Counts row `row` of line `line` of `input`, cut by `layout`, a row of
  // table `table`.
  void addRow(const InputLayout& layout, const BlockRow& row,
              const std::string& input, std::int64_t line,
              std::size_t table = 0);

  // Whether the rows of table `table` counted so far already leave it
  // undeclared, so that no further row can change it.
  bool decided(std::size_t table) const noexcept {
    if (xy_) return zones_.mixed();
    return table < tables_.size() && tables_[table].mixed();
  }

  // Makes the system known before the first row is written, reading the
  // rows ahead when they decide it.
  void settleBeforeRows();

  // The EPSG code to declare, once the rows are counted; 0 for none: for
  // the whole layer, or for one table of it.
  int epsg() const;
  int epsg(std::size_t table) const;

  // Of a table whose rows each name JGD2000 or JGD2011: how many rows
  // name the system it is declared in, and how many the other.
  struct Votes {
    std::int64_t jgd2000 = 0;
    std::int64_t jgd2011 = 0;
    // The more named; JGD2011, the current datum, on a tie.
    int epsg() const noexcept;
    std::int64_t minority() const noexcept;
  };
  // The tables with rows of both systems, by table.
  std::vector<std::pair<std::size_t, Votes>> splitTables() const;
  // Whether an undeclared system is a plane's (undefined Cartesian) rather
  // than latitude and longitude's.
  bool cartesian() const noexcept { return xy_; }

  // What to tell when the rows did not agree on one system (UTF-8), with
  // `undeclared` saying what the format does then; nothing when they did,
  // or when the run declares no system anyway. `encoding` is the inputs'.
  // With `byTable`, of the first table whose rows did not agree.
  std::optional<std::string> warning(std::string_view undeclared,
                                     TextEncoding encoding,
                                     bool byTable = false) const;

 private:
  bool xy_;
  Datum datum_;
  std::function<void(LayerSystem&)> readAhead_;
  bool dependsOnRows_ = false;
  bool settled_ = false;
  AgreementTracker zones_{ParseZone};     // XY mode
  AgreementTracker systems_{ParseEpsg};   // otherwise
  std::vector<AgreementTracker> tables_;  // the same, by table
  std::vector<Votes> votes_;              // by table, where rows decide
  AgreementTracker& tableSystems(std::size_t table);
};

}  // namespace varnolt
