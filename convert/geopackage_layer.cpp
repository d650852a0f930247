#include "geopackage_layer.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "coordinate_systems.h"
#include "errors.h"
#include "file_io.h"
#include "messages.h"
#include "staged_output.h"

namespace varnolt {

namespace {

// "GPKG" as the file's application id, and version 1.2.
constexpr int kApplicationId = 0x47504B47;
constexpr int kUserVersion = 10200;
constexpr int kPageSize = 16384;

// GeoPackage binary of a point: the "GP" header with the envelope
// [minx, maxx, miny, maxy] (flags: little-endian, envelope type 1), then
// the point as little-endian WKB.

void EncodePointBlob(char* out, int srsId, double x, double y) {
  static_assert(std::endian::native == std::endian::little);
  out[0] = 'G';
  out[1] = 'P';
  out[2] = 0;                // version 1
  out[3] = 0x01 | (1 << 1);  // little-endian, envelope [x, x, y, y]
  const auto srs = static_cast<std::int32_t>(srsId);
  std::memcpy(out + 4, &srs, 4);
  std::memcpy(out + 8, &x, 8);   // min x
  std::memcpy(out + 16, &x, 8);  // max x
  std::memcpy(out + 24, &y, 8);  // min y
  std::memcpy(out + 32, &y, 8);  // max y
  out[40] = 1;                   // WKB little-endian
  const std::uint32_t point = 1;
  std::memcpy(out + 41, &point, 4);
  std::memcpy(out + 45, &x, 8);
  std::memcpy(out + 53, &y, 8);
}

// A name as an SQL identifier: in double quotes, each quote doubled, so
// that no output name can change what a statement does.
std::string Quoted(std::string_view name) {
  std::string q = "\"";
  for (const char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

// A prepared statement, finalized when it goes out of scope, also when a
// failure leaves by an exception.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql)
      : rc_(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr)) {}
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  // SQLITE_OK when it was prepared.
  int prepared() const { return rc_; }
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
  int rc_;
};

// Coordinates as the R-tree stores them: 32-bit floats rounded outwards.
float Down(double v) {
  auto f = static_cast<float>(v);
  if (static_cast<double>(f) > v) f = std::nextafter(f, -HUGE_VALF);
  return f;
}
float Up(double v) {
  auto f = static_cast<float>(v);
  if (static_cast<double>(f) < v) f = std::nextafter(f, HUGE_VALF);
  return f;
}

// Builds the R-tree of the spatial index bottom-up in one pass over the
// points in the order of the Hilbert curve, writing SQLite's own R-tree
// tables (_node, _rowid, _parent) directly: inserting point by point
// through the R-tree module costs about 12 microseconds a point, which a
// country of 20 million points cannot afford. Consecutive points on the
// curve are neighbours, so each node's box stays small whatever order the
// rows are in. Nodes are numbered as they are written, so _node and
// _parent grow at their end; the leaf of each feature is kept by its id
// (`leaves`, the ids being 1 to the number of features) and written to
// _rowid in the order of the ids, so that it grows at its end too, each
// row taking the next rowid. Memory: one node a level, and what `leaves`
// holds.
class RtreeLoader {
 public:
  // `name` is the R-tree's name; `nodeBytes` the size of its node blobs.
  RtreeLoader(sqlite3* db, const std::string& name, int nodeBytes,
              DenseKeyMap& leaves)
      : db_(db),
        nodeBytes_(static_cast<std::size_t>(nodeBytes)),
        cellsPerNode_((nodeBytes_ - 4) / kCellBytes),
        leaves_(leaves) {
    prepare(&node_, "INSERT INTO " + Quoted(name + "_node") +
                        " (nodeno, data) VALUES (?, ?)");
    prepare(&root_, "UPDATE " + Quoted(name + "_node") +
                        " SET data = ? WHERE nodeno = 1");
    prepare(&parent_, "INSERT INTO " + Quoted(name + "_parent") +
                          " (nodeno, parentnode) VALUES (?, ?)");
    std::string rows =
        "INSERT INTO " + Quoted(name + "_rowid") + " (nodeno) VALUES (?)";
    prepare(&rowidOne_, rows);
    for (std::size_t i = 1; i < kLinksAtOnce; ++i) rows += ", (?)";
    prepare(&rowids_, rows);
  }
  ~RtreeLoader() {
    for (sqlite3_stmt* s : {node_, root_, parent_, rowidOne_, rowids_}) {
      sqlite3_finalize(s);
    }
  }
  RtreeLoader(const RtreeLoader&) = delete;
  RtreeLoader& operator=(const RtreeLoader&) = delete;

  // Returns an SQLite result code, SQLITE_OK when all went well.
  int add(const RtreeEntry& point) {
    return push(0,
                Cell{point.id, point.minX, point.maxX, point.minY, point.maxY});
  }

  // Writes what is left, the root last as node 1, then each feature's
  // leaf. `stopRequested` is asked now and then.
  int finish(const std::function<bool()>& stopRequested) {
    for (std::size_t level = 0;; ++level) {
      if (levels_.size() <= level) levels_.resize(level + 1);
      const bool top =
          levels_.size() == level + 1 && levels_[level].written == 0;
      if (top) {
        if (const int rc = write(level, 1, true)) return rc;
        break;
      }
      if (!levels_[level].cells.empty()) {
        if (const int rc = flush(level)) return rc;
      }
    }
    return writeLinks(stopRequested);
  }

  int error() const { return error_; }

 private:
  static constexpr std::size_t kCellBytes = 8 + 4 * 4;
  // Rows of _rowid a statement.
  static constexpr std::size_t kLinksAtOnce = 100;

  struct Cell {
    std::int64_t id;  // feature id, or the child node's number
    float minX, maxX, minY, maxY;
  };
  struct Level {
    std::vector<Cell> cells;  // of the node being filled
    std::int64_t written = 0;
  };

  static void PutBig(char* p, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
      p[i] = static_cast<char>(v & 0xFF);
      v >>= 8;
    }
  }

  void prepare(sqlite3_stmt** statement, const std::string& sql) {
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, statement, nullptr);
    if (rc != SQLITE_OK && error_ == SQLITE_OK) error_ = rc;
  }

  int push(std::size_t level, const Cell& cell) {
    if (error_ != SQLITE_OK) return error_;
    if (levels_.size() <= level) levels_.resize(level + 1);
    levels_[level].cells.push_back(cell);
    if (levels_[level].cells.size() == cellsPerNode_) return flush(level);
    return SQLITE_OK;
  }

  int flush(std::size_t level) {
    const std::int64_t nodeno = nextNode_++;
    if (const int rc = write(level, nodeno, false)) return rc;
    const auto& cells = levels_[level].cells;
    Cell box{nodeno, cells[0].minX, cells[0].maxX, cells[0].minY,
             cells[0].maxY};
    for (const Cell& c : cells) {
      box.minX = std::min(box.minX, c.minX);
      box.maxX = std::max(box.maxX, c.maxX);
      box.minY = std::min(box.minY, c.minY);
      box.maxY = std::max(box.maxY, c.maxY);
    }
    levels_[level].cells.clear();
    ++levels_[level].written;
    return push(level + 1, box);
  }

  // Writes the node being filled at `level` as `nodeno` (the root in place
  // of the module's empty one), with what finds it: its points' leaf,
  // sorted for later, or its children's parent.
  int write(std::size_t level, std::int64_t nodeno, bool root) {
    const auto& cells = levels_[level].cells;
    data_.assign(nodeBytes_, 0);
    if (root) PutBig(data_.data(), level, 2);  // the tree's depth
    PutBig(data_.data() + 2, cells.size(), 2);
    char* p = data_.data() + 4;
    for (const Cell& c : cells) {
      PutBig(p, static_cast<std::uint64_t>(c.id), 8);
      for (const float f : {c.minX, c.maxX, c.minY, c.maxY}) {
        PutBig(p + 8, std::bit_cast<std::uint32_t>(f), 4);
        p += 4;
      }
      p += 8;
    }
    sqlite3_stmt* statement = root ? root_ : node_;
    int at = 1;
    if (!root) sqlite3_bind_int64(statement, at++, nodeno);
    sqlite3_bind_blob(statement, at, data_.data(),
                      static_cast<int>(data_.size()), SQLITE_STATIC);
    if (const int rc = step(statement)) return rc;
    if (level == 0) {
      if (nodeno > UINT32_MAX) return SQLITE_FULL;
      for (const Cell& c : cells) {
        leaves_.put(static_cast<std::uint64_t>(c.id),
                    static_cast<std::uint32_t>(nodeno));
      }
      features_ += static_cast<std::int64_t>(cells.size());
      return SQLITE_OK;
    }
    for (const Cell& c : cells) {
      sqlite3_bind_int64(parent_, 1, c.id);
      sqlite3_bind_int64(parent_, 2, nodeno);
      if (const int rc = step(parent_)) return rc;
    }
    return SQLITE_OK;
  }

  // _rowid in the order of the feature ids, many rows a statement: the
  // rowid each row takes is its feature's id.
  int writeLinks(const std::function<bool()>& stopRequested) {
    leaves_.finish();
    std::array<std::uint32_t, kLinksAtOnce> batch{};
    std::size_t count = 0;
    std::uint64_t done = 0;
    auto put = [&](sqlite3_stmt* statement, std::size_t from, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) {
        sqlite3_bind_int64(statement, static_cast<int>(i) + 1, batch[from + i]);
      }
      return step(statement);
    };
    std::uint32_t leaf = 0;
    while (leaves_.next(leaf)) {
      batch[count++] = leaf;
      if (count < kLinksAtOnce) continue;
      if (const int rc = put(rowids_, 0, count)) return rc;
      count = 0;
      if ((done += kLinksAtOnce) % (kLinksAtOnce << 12) == 0 && stopRequested &&
          stopRequested()) {
        throw RunStoppedError();
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (const int rc = put(rowidOne_, i, 1)) return rc;
    }
    if (!leaves_.whole() ||
        (features_ > 0 && sqlite3_last_insert_rowid(db_) != features_)) {
      return SQLITE_CORRUPT;
    }
    return SQLITE_OK;
  }

  int step(sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) {
      error_ = rc;
      return rc;
    }
    return SQLITE_OK;
  }

  sqlite3* db_;
  std::size_t nodeBytes_;
  std::size_t cellsPerNode_;
  DenseKeyMap& leaves_;
  std::int64_t features_ = 0;  // in the leaves written
  sqlite3_stmt* node_ = nullptr;
  sqlite3_stmt* root_ = nullptr;
  sqlite3_stmt* parent_ = nullptr;
  sqlite3_stmt* rowidOne_ = nullptr;
  sqlite3_stmt* rowids_ = nullptr;
  std::vector<Level> levels_;
  std::vector<char> data_;
  std::int64_t nextNode_ = 2;  // 1 is the root's
  int error_ = SQLITE_OK;
};

// What a person reads for an SQLite result; SQLite's own English text
// follows as a detail.
std::string SqliteMessage(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_NOMEM:
      return msg::OutOfMemory();
    case SQLITE_FULL:
      return std::string(msg::kSqliteFull);
    case SQLITE_IOERR:
      return std::string(msg::kSqliteIo);
    case SQLITE_CANTOPEN:
      return std::string(msg::kSqliteCantOpen);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return std::string(msg::kSqliteDenied);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return std::string(msg::kSqliteBusy);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return std::string(msg::kSqliteCorrupt);
    case SQLITE_TOOBIG:
      return std::string(msg::kSqliteTooBig);
    default:
      return std::string(msg::kSqliteOther);
  }
}

// The failure for SQLite's result `rc` on `file`: the system's error where
// SQLite met one, else SQLite's result in words.
[[noreturn]] void ThrowSqliteFailure(sqlite3* db, int rc,
                                     const std::string& file) {
  const int primary = rc & 0xFF;
  if (db != nullptr && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ||
                        primary == SQLITE_FULL)) {
    if (const int err = sqlite3_system_errno(db)) {
      throw IoError::fromSystemError(err, file);
    }
  }
  if (primary == SQLITE_FULL) throw IoError(101, 0, file);
  const char* detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw ConvertError(SqliteMessage(rc) + " (SQLite: " + detail + ")", file);
}

// SQLite's names for the files it keeps beside a database.
constexpr std::array<const char*, 3> kCompanionSuffixes = {"-journal", "-wal",
                                                           "-shm"};

// Opens the database `name` (a name of the file layer) by the name SQLite's
// files take; failures name `shownName`.
SqliteConnection OpenDatabase(const std::string& name, int flags,
                              const std::string& shownName) {
  std::string path;
  if (const int err = DatabaseFileName(name, path)) {
    throw IoError::fromSystemError(err, shownName);
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, kDatabaseVfs);
  SqliteConnection db(raw);  // a handle comes also with a failure
  if (rc != SQLITE_OK) ThrowSqliteFailure(db.get(), rc, shownName);
  return db;
}

// Runs `steps` on an earlier GeoPackage that must be had alone: a program
// that has it open answers "busy" (FileInUseError). A file that is no
// database at all has nothing of SQLite's to settle.
void RunExclusively(sqlite3* db, const std::string& name,
                    std::initializer_list<const char*> steps) {
  for (const char* sql : steps) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) continue;
    const int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
      throw FileInUseError(name);
    }
    if (primary == SQLITE_NOTADB) return;
    ThrowSqliteFailure(db, rc, name);
  }
}

// The size of the file `name`, nothing when there is none; one that cannot
// be opened (another program writing it) counts as not empty.
std::optional<std::uint64_t> SizeOf(const std::string& name) {
  if (!FileIdOf(name)) return std::nullopt;
  int err = 0;
  const File file = File::Open(name, File::Access::Read, err);
  std::uint64_t bytes = 1;
  if (err == 0) file.size(bytes);
  return bytes;
}

void RemoveCompanions(const std::string& name) {
  for (const char* suffix : kCompanionSuffixes) {
    if (const int err = RemoveFile(name + suffix)) {
      throw IoError::fromSystemError(err, name + suffix);
    }
  }
}

}  // namespace

std::string GeoPackageTableName(const std::string& baseName) {
  const std::string lower = AsciiLowercase(baseName);
  for (const std::string_view reserved : {"sqlite_", "gpkg_", "rtree_"}) {
    if (lower.starts_with(reserved)) return "layer_" + baseName;
  }
  return baseName;
}

void SettleEarlierGeoPackage(const std::string& name) {
  if (!FileIdOf(name)) {
    // A journal whose database is gone would be played into the new file.
    RemoveCompanions(name);
    return;
  }
  {
    const SqliteConnection db = OpenDatabase(name, SQLITE_OPEN_READWRITE, name);
    // Leaving WAL mode needs the file to oneself, as the exclusive lock
    // does: a program that has it open answers "busy". Either step reads
    // the file first, which rolls back a journal that a dead writer left.
    RunExclusively(
        db.get(), name,
        {"PRAGMA locking_mode = EXCLUSIVE", "PRAGMA journal_mode = DELETE",
         "BEGIN EXCLUSIVE", "COMMIT"});
  }
  // Closed (Windows removes no file that is open): what is left beside the
  // file now is no one's.
  RemoveCompanions(name);
}

std::vector<std::string> OwnTableNames(const std::string& baseName) {
  std::vector<std::string> names = {GeoPackageTableName(baseName)};
  for (const Level* level : {&data_sets::kBlockLevel, &data_sets::kTownLevel}) {
    names.push_back(
        GeoPackageTableName(baseName + "_" + std::string(level->tableSuffix)));
  }
  return names;
}

namespace {

// The first table or view of the database `db` that is neither SQLite's,
// the GeoPackage's own, nor one of `ownTables` or their spatial indexes;
// nothing when there is none. Only reads.
std::optional<std::string> ForeignTable(
    sqlite3* db, const std::string& name,
    std::span<const std::string> ownTables) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(
      db,
      "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') "
      "ORDER BY rowid",
      -1, &raw, nullptr);
  const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(
      raw, &sqlite3_finalize);
  if (rc != SQLITE_OK) {
    if ((rc & 0xFF) == SQLITE_NOTADB) return std::nullopt;
    ThrowSqliteFailure(db, rc, name);
  }
  auto ours = [&](const std::string& table) {
    const std::string lower = AsciiLowercase(table);
    for (const std::string_view system : {"sqlite_", "gpkg_", "rtree_"}) {
      if (lower.starts_with(system)) return true;
    }
    return std::any_of(
        ownTables.begin(), ownTables.end(),
        [&](const std::string& own) { return AsciiLowercase(own) == lower; });
  };
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(statement.get(), 0);
    const std::string table =
        text != nullptr ? reinterpret_cast<const char*>(text) : "";
    if (!ours(table)) return table;
  }
  if (rc != SQLITE_DONE && (rc & 0xFF) != SQLITE_NOTADB) {
    ThrowSqliteFailure(db, rc, name);
  }
  return std::nullopt;
}

// Below this a file holds no SQLite page: nothing to lose, and nothing
// that SQLite should be let near, which would write a new database into it.
constexpr std::uint64_t kSmallestDatabase = 512;

}  // namespace

void CheckEarlierGeoPackage(const std::string& name,
                            std::span<const std::string> ownTables) {
  if (!FileIdOf(name)) return;
  if (SizeOf(name).value_or(0) < kSmallestDatabase) return;
  if (SizeOf(name + "-journal").value_or(0) > 0) return;
  const bool hadWal = SizeOf(name + "-wal").has_value();
  std::optional<std::string> foreign;
  {
    const SqliteConnection db = OpenDatabase(name, SQLITE_OPEN_READWRITE, name);
    // A WAL is read into memory here, and stays as it was on disk: the
    // checkpoint that closing would make is left to the commit.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // The exclusive lock, which a program that has the file open (in WAL
    // mode, for as long as it is open) denies. Nothing is written.
    RunExclusively(db.get(), name,
                   {"PRAGMA locking_mode = EXCLUSIVE", "BEGIN EXCLUSIVE"});
    // Under that lock, what the file holds that the new one would not.
    foreign = ForeignTable(db.get(), name, ownTables);
    RunExclusively(db.get(), name, {"COMMIT"});
  }
  // Opening a file in WAL mode makes its WAL when there was none.
  if (!hadWal && SizeOf(name + "-wal") == 0) RemoveFile(name + "-wal");
  if (foreign) throw ForeignTableError(name, *foreign);
}

void CloseSqliteConnection::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

void GeoPackageLayer::FinalizeStatement::operator()(
    sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

namespace {

// Whether coordinates in the system `srsId` (as GeoPackageLayer takes it)
// are degrees.
bool IsGeographic(int srsId) {
  if (srsId == 0) return true;
  const SrsDefinition* srs = FindSrsDefinition(srsId);
  return srs != nullptr && srs->wkt.starts_with("GEOGCS");
}

}  // namespace

GeoPackageLayer::GeoPackageLayer(StagedOutput& output, int srsId,
                                 std::size_t indexRunPoints)
    : output_(output),
      name_(output.stage(".gpkg")),
      srsId_(srsId),
      grid_(IsGeographic(srsId)),
      indexRunPoints_(indexRunPoints) {
  // SQLite counts every allocation for its statistics under a global lock
  // unless told otherwise before it starts; nothing here reads them.
  static const bool configured [[maybe_unused]] =
      sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  // The file is made by the file layer, which reports why it cannot be
  // (a read-only folder, a reserved name) as it does for a shapefile;
  // SQLite then opens it by the name its Windows files take.
  {
    int err = 0;
    File created = File::Open(name_, File::Access::Create, err);
    if (err == 0) err = created.close();
    if (err != 0)
      throw IoError::fromSystemError(err, output_.displayName(name_));
  }
  db_ = OpenDatabase(
      name_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
      output_.displayName(name_));
  // A failed run discards the file: no journal and no syncs while it is
  // written.
  // Pages of 16 KiB: a quarter fewer page writes than SQLite's 4 KiB, while
  // a box query reads its features a fifth slower at most (each read takes
  // a whole page; from 32 KiB on that costs more than it saves).
  exec("PRAGMA page_size = " + std::to_string(kPageSize));
  exec("PRAGMA journal_mode = OFF");
  exec("PRAGMA synchronous = OFF");
  exec("PRAGMA locking_mode = EXCLUSIVE");
  // Rows go in at the end of each table: a few MB of cache is as fast as
  // more, and leaves less to write when the file is closed.
  exec("PRAGMA cache_size = -4096");
  exec("PRAGMA application_id = " + std::to_string(kApplicationId));
  exec("PRAGMA user_version = " + std::to_string(kUserVersion));
  exec("BEGIN");
  exec(
      "CREATE TABLE gpkg_spatial_ref_sys (srs_name TEXT NOT NULL, "
      "srs_id INTEGER NOT NULL PRIMARY KEY, organization TEXT NOT NULL, "
      "organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, "
      "description TEXT)");
  exec(
      "INSERT INTO gpkg_spatial_ref_sys VALUES "
      "('Undefined cartesian SRS', -1, 'NONE', -1, 'undefined', "
      "'undefined cartesian coordinate reference system'), "
      "('Undefined geographic SRS', 0, 'NONE', 0, 'undefined', "
      "'undefined geographic coordinate reference system')");
  for (const int epsg : {4326, srsId_}) {
    const SrsDefinition* srs = FindSrsDefinition(epsg);
    if (srs == nullptr) continue;
    execBound(
        "INSERT OR IGNORE INTO gpkg_spatial_ref_sys VALUES "
        "(?, ?, 'EPSG', ?, ?, NULL)",
        [&](sqlite3_stmt* add) {
          sqlite3_bind_text(add, 1, srs->name.data(),
                            static_cast<int>(srs->name.size()), SQLITE_STATIC);
          sqlite3_bind_int(add, 2, epsg);
          sqlite3_bind_int(add, 3, epsg);
          sqlite3_bind_text(add, 4, srs->wkt.data(),
                            static_cast<int>(srs->wkt.size()), SQLITE_STATIC);
        });
  }
  exec(
      "CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, "
      "data_type TEXT NOT NULL, identifier TEXT UNIQUE, "
      "description TEXT DEFAULT '', last_change DATETIME NOT NULL DEFAULT "
      "(strftime('%Y-%m-%dT%H:%M:%fZ','now')), min_x DOUBLE, min_y DOUBLE, "
      "max_x DOUBLE, max_y DOUBLE, srs_id INTEGER, CONSTRAINT fk_gc_r_srs_id "
      "FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id))");
  exec(
      "CREATE TABLE gpkg_geometry_columns (table_name TEXT NOT NULL, "
      "column_name TEXT NOT NULL, geometry_type_name TEXT NOT NULL, "
      "srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL, "
      "CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name), "
      "CONSTRAINT uk_gc_table_name UNIQUE (table_name), "
      "CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES "
      "gpkg_contents(table_name), CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) "
      "REFERENCES gpkg_spatial_ref_sys (srs_id))");
  exec(
      "CREATE TABLE gpkg_extensions (table_name TEXT, column_name TEXT, "
      "extension_name TEXT NOT NULL, definition TEXT NOT NULL, "
      "scope TEXT NOT NULL, CONSTRAINT ge_tce UNIQUE (table_name, "
      "column_name, extension_name))");
  // The schema extension: each field's Japanese name and what its values
  // mean, which readers show beside the field.
  exec(
      "CREATE TABLE gpkg_data_columns (table_name TEXT NOT NULL, "
      "column_name TEXT NOT NULL, name TEXT, title TEXT, description TEXT, "
      "mime_type TEXT, constraint_name TEXT, CONSTRAINT pk_gdc PRIMARY KEY "
      "(table_name, column_name), CONSTRAINT gdc_tn UNIQUE (table_name, "
      "name))");
  exec(
      "CREATE TABLE gpkg_data_column_constraints (constraint_name TEXT NOT "
      "NULL, constraint_type TEXT NOT NULL, value TEXT, min NUMERIC, "
      "min_is_inclusive BOOLEAN, max NUMERIC, max_is_inclusive BOOLEAN, "
      "description TEXT, CONSTRAINT gdcc_ntv UNIQUE (constraint_name, "
      "constraint_type, value))");
  exec(
      "INSERT INTO gpkg_extensions VALUES "
      "('gpkg_data_columns', NULL, 'gpkg_schema', "
      "'http://www.geopackage.org/spec120/#extension_schema', 'read-write'), "
      "('gpkg_data_column_constraints', NULL, 'gpkg_schema', "
      "'http://www.geopackage.org/spec120/#extension_schema', 'read-write')");

  for (Batch& batch : batches_.slots()) batch.rows.resize(kHandOff);
  filling_ = &batches_.toFill();
}

std::size_t GeoPackageLayer::addTable(std::string tableName,
                                      std::span<const FieldSpec> fields,
                                      const std::string& identifier,
                                      const std::string& description) {
  Table& table = tables_.emplace_back();
  table.name = std::move(tableName);
  table.index = std::make_unique<ExternalSort<RtreeEntry, ByCurve>>(
      indexRunPoints_, [this] { return openScratch(); },
      output_.displayName(name_));
  table.fields.assign(fields.begin(), fields.end());
  const std::string t = Quoted(table.name);
  std::string columns =
      "\"fid\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, \"geom\" POINT, "
      "\"no\" MEDIUMINT";
  std::string names = R"("geom", "no")";
  std::string values = "?, ?";
  for (const FieldSpec& field : fields) {
    columns += ", " + Quoted(field.name) + " TEXT";
    names += ", " + Quoted(field.name);
    values += ", ?";
  }
  exec("CREATE TABLE " + t + " (" + columns + ")");

  execBound(
      "INSERT INTO gpkg_contents (table_name, data_type, identifier, "
      "description, srs_id) VALUES (?, 'features', ?, ?, ?)",
      [&](sqlite3_stmt* add) {
        sqlite3_bind_text(add, 1, table.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(add, 2, identifier.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(add, 3, description.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(add, 4, srsId_);
      });
  auto describe = [&](std::string_view column, std::string_view name,
                      std::string_view meaning) {
    execBound(
        "INSERT INTO gpkg_data_columns (table_name, column_name, name, title, "
        "description) VALUES (?, ?, ?, ?, ?)",
        [&](sqlite3_stmt* add) {
          sqlite3_bind_text(add, 1, table.name.c_str(), -1, SQLITE_STATIC);
          sqlite3_bind_text(add, 2, column.data(),
                            static_cast<int>(column.size()), SQLITE_STATIC);
          for (const int at : {3, 4}) {
            sqlite3_bind_text(add, at, name.data(),
                              static_cast<int>(name.size()), SQLITE_STATIC);
          }
          if (meaning.empty()) {
            sqlite3_bind_null(add, 5);
          } else {
            sqlite3_bind_text(add, 5, meaning.data(),
                              static_cast<int>(meaning.size()), SQLITE_STATIC);
          }
        });
  };
  describe("no", "番号", "レコードの番号 (1 から順に)");
  for (const FieldSpec& field : fields) {
    describe(field.name, field.header, field.description);
  }
  execBound(
      "INSERT INTO gpkg_geometry_columns VALUES (?, 'geom', 'POINT', ?, 0, 0)",
      [&](sqlite3_stmt* add) {
        sqlite3_bind_text(add, 1, table.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(add, 2, srsId_);
      });

  // Rows go in batches of kBatch per statement (a statement's set-up costs
  // as much as a row), and the last few one by one.
  table.columns = 2 + static_cast<int>(fields.size());
  std::string sql =
      "INSERT INTO " + t + " (" + names + ") VALUES (" + values + ")";
  auto prepare = [this](const std::string& text, OwnedStatement& statement) {
    sqlite3_stmt* prepared = nullptr;
    const int result =
        sqlite3_prepare_v2(db_.get(), text.c_str(), -1, &prepared, nullptr);
    statement.reset(prepared);
    if (result != SQLITE_OK) fail(result);
  };
  prepare(sql, table.insertOne);
  for (std::size_t i = 1; i < kBatch; ++i) sql += ", (" + values + ")";
  prepare(sql, table.insert);
  return tables_.size() - 1;
}

// A file not closed by close() is discarded with the staged output; the
// writer thread is stopped and joined first (batches_).
GeoPackageLayer::~GeoPackageLayer() = default;

void GeoPackageLayer::exec(const std::string& sql) {
  const int rc =
      sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc);
}

void GeoPackageLayer::execBound(
    const std::string& sql, const std::function<void(sqlite3_stmt*)>& bind) {
  const Statement statement(db_.get(), sql);
  if (statement.prepared() != SQLITE_OK) fail(statement.prepared());
  bind(statement.get());
  const int rc = sqlite3_step(statement.get());
  if (rc != SQLITE_DONE) fail(rc);
}

void GeoPackageLayer::fail(int rc) {
  const int primary = rc & 0xFF;
  // The file is the run's own, written just now: when SQLite finds it
  // damaged, the disk gave back other bytes than it was given (a write it
  // dropped, a page it could not read), which is no damaged GeoPackage of
  // the user's.
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) {
    throw ConvertError(msg::OwnFileUnreadable(), output_.displayName(name_));
  }
  ThrowSqliteFailure(db_.get(), rc, output_.displayName(name_));
}

void GeoPackageLayer::bindText(std::string_view text, bool mayHoldNul,
                               std::size_t slot, TextEncoding encoding,
                               std::string_view field, const std::string& file,
                               std::int64_t line) {
  if (mayHoldNul) text = text.substr(0, text.find('\0'));
  std::string& out = filling_->rows[filling_->count].texts[slot];
  out.clear();
  if (encoding == TextEncoding::ShiftJis ? AppendCp932AsUtf8(text, out)
                                         : IsValidUtf8(text)) {
    if (encoding != TextEncoding::ShiftJis) out.assign(text);
    return;
  }
  // A byte no character of the input's encoding (at least one release of
  // the published files holds one): a GeoPackage holds only valid UTF-8,
  // so it becomes U+FFFD, and the rest of the text stays. One such text
  // must not stop a whole country.
  out.clear();
  AppendAsUtf8Replacing(text, encoding, out);
  if (replacedTexts_++ == 0) {
    firstReplaced_ = ReplacedText{file, line, std::string(field),
                                  DecodeForDisplay(text, encoding)};
  }
}

void GeoPackageLayer::writePoint(std::size_t table, double x, double y,
                                 std::int64_t number, const BlockRow& row,
                                 TextEncoding encoding, const std::string& file,
                                 std::int64_t line) {
  // A batch holds one table's rows.
  if (table != filling_->table) {
    if (filling_->count > 0) handOff();
    filling_->table = table;
  }
  Table& t = tables_[table];
  Row& r = filling_->rows[filling_->count];
  EncodePointBlob(r.blob.data(), srsId_, x, y);
  r.number = number;
  for (std::size_t slot = 0; slot < t.fields.size(); ++slot) {
    bindText(row.columns[slot], row.mayHoldNul, slot, encoding,
             t.fields[slot].name, file, line);
  }
  if (++filling_->count == kHandOff) handOff();
  // Rows are numbered from 1 as they go in.
  t.index->add(RtreeEntry{grid_.distance(x, y), ++t.rows, Down(x), Up(x),
                          Down(y), Up(y)});

  if (!t.any) {
    t.minX = t.maxX = x;
    t.minY = t.maxY = y;
    t.any = true;
  } else {
    t.minX = std::min(t.minX, x);
    t.maxX = std::max(t.maxX, x);
    t.minY = std::min(t.minY, y);
    t.maxY = std::max(t.maxY, y);
  }
}

int GeoPackageLayer::insertRows(Table& table, const std::vector<Row>& rows,
                                std::size_t count) {
  const int columns = table.columns;
  auto bindRow = [columns](sqlite3_stmt* statement, int first, const Row& r) {
    sqlite3_bind_blob(statement, first, r.blob.data(),
                      static_cast<int>(r.blob.size()), SQLITE_STATIC);
    sqlite3_bind_int64(statement, first + 1, r.number);
    for (int i = 0; i + 2 < columns; ++i) {
      const std::string& text = r.texts[static_cast<std::size_t>(i)];
      sqlite3_bind_text(statement, first + 2 + i, text.data(),
                        static_cast<int>(text.size()), SQLITE_STATIC);
    }
  };
  auto run = [](sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    return rc;
  };
  std::size_t done = 0;
  for (; done + kBatch <= count; done += kBatch) {
    for (std::size_t i = 0; i < kBatch; ++i) {
      bindRow(table.insert.get(), static_cast<int>(i) * columns + 1,
              rows[done + i]);
    }
    const int rc = run(table.insert.get());
    if (rc != SQLITE_DONE) return rc;
  }
  for (; done < count; ++done) {
    bindRow(table.insertOne.get(), 1, rows[done]);
    const int rc = run(table.insertOne.get());
    if (rc != SQLITE_DONE) return rc;
  }
  return SQLITE_DONE;
}

void GeoPackageLayer::writerLoop() {
  while (const Batch* batch = batches_.toEmpty()) {
    const int rc = insertRows(tables_[batch->table], batch->rows, batch->count);
    if (rc != SQLITE_DONE) fail(rc);  // reaches the caller's next row
    batches_.emptied();
  }
}

void GeoPackageLayer::handOff() {
  if (!inline_ && !batches_.started() &&
      !batches_.start([this] { writerLoop(); })) {
    inline_ = true;  // no thread to be had: the rows go in here
  }
  if (inline_) {
    const int rc =
        insertRows(tables_[filling_->table], filling_->rows, filling_->count);
    if (rc != SQLITE_DONE) fail(rc);
    filling_->count = 0;
    return;
  }
  const std::size_t table = filling_->table;
  batches_.filled();
  filling_ = &batches_.toFill();
  filling_->count = 0;
  filling_->table = table;
}

void GeoPackageLayer::close(const std::function<bool()>& stopRequested) {
  if (batches_.started()) {
    if (filling_->count > 0) batches_.filled();
    batches_.finish();
    batches_.join();  // throws what SQLite refused
  } else if (!tables_.empty()) {
    const int rc =
        insertRows(tables_[filling_->table], filling_->rows, filling_->count);
    if (rc != SQLITE_DONE) fail(rc);
  }
  filling_ = nullptr;
  for (Table& table : tables_) {
    table.insert.reset();
    table.insertOne.reset();
  }
  for (Table& table : tables_) finishTable(table, stopRequested);

  exec("COMMIT");
  const int rc = sqlite3_close(db_.get());
  if (rc != SQLITE_OK) fail(rc);
  (void)db_.release();  // closed
}

File GeoPackageLayer::openScratch() {
  const std::string name = output_.scratch(".sort");
  int err = 0;
  File file = File::Open(name, File::Access::Scratch, err);
  if (err != 0) throw IoError::fromSystemError(err, output_.displayName(name_));
  return file;
}

void GeoPackageLayer::finishTable(Table& table,
                                  const std::function<bool()>& stopRequested) {
  const std::string t = Quoted(table.name);
  if (table.any) {
    execBound(
        "UPDATE gpkg_contents SET min_x = ?, min_y = ?, max_x = ?, max_y = ? "
        "WHERE table_name = ?",
        [&](sqlite3_stmt* extent) {
          sqlite3_bind_double(extent, 1, table.minX);
          sqlite3_bind_double(extent, 2, table.minY);
          sqlite3_bind_double(extent, 3, table.maxX);
          sqlite3_bind_double(extent, 4, table.maxY);
          sqlite3_bind_text(extent, 5, table.name.c_str(), -1, SQLITE_STATIC);
        });
  }

  // The spatial index of the extension, filled once the rows are in
  // (RtreeLoader), then kept up to date by the extension's triggers for
  // whoever edits the layer later; those call ST_* functions that readers
  // of GeoPackages provide.
  const std::string rtreeName = "rtree_" + table.name + "_geom";
  const std::string r = Quoted(rtreeName);
  exec("CREATE VIRTUAL TABLE " + r +
       " USING rtree(id, minx, maxx, miny, maxy)");
  {
    // The node size that the R-tree module chose for this page size: the
    // length of its empty root.
    int nodeBytes = 0;
    {
      const Statement size(db_.get(), "SELECT length(data) FROM " +
                                          Quoted(rtreeName + "_node") +
                                          " WHERE nodeno = 1");
      if (size.prepared() != SQLITE_OK) fail(size.prepared());
      if (sqlite3_step(size.get()) == SQLITE_ROW) {
        nodeBytes = sqlite3_column_int(size.get(), 0);
      }
    }
    if (nodeBytes < 4 + 2 * 24) fail(SQLITE_CORRUPT);

    // The feature ids the points were given are the table's.
    {
      const Statement last(db_.get(), "SELECT max(fid) FROM " + t);
      if (last.prepared() != SQLITE_OK) fail(last.prepared());
      if (sqlite3_step(last.get()) != SQLITE_ROW ||
          sqlite3_column_int64(last.get(), 0) != table.rows) {
        fail(SQLITE_CORRUPT);
      }
    }
    // A feature's leaf takes 4 bytes where its point took 32: windows of
    // eight times a run's points hold as much.
    DenseKeyMap leaves(
        static_cast<std::uint64_t>(table.rows), 8 * indexRunPoints_,
        [this] { return openScratch(); }, output_.displayName(name_));
    RtreeLoader loader(db_.get(), rtreeName, nodeBytes, leaves);
    if (loader.error() != SQLITE_OK) fail(loader.error());
    table.index->finish();
    RtreeEntry point{};
    std::int64_t points = 0;
    while (table.index->next(point)) {
      // The index of a whole country takes seconds: a stop asked for
      // meanwhile is heard.
      if (++points % (1 << 16) == 0 && stopRequested && stopRequested()) {
        throw RunStoppedError();
      }
      if (const int rc = loader.add(point)) fail(rc);
    }
    table.index.reset();
    if (const int rc = loader.finish(stopRequested)) fail(rc);
  }
  auto trigger = [&](const std::string& suffix, const std::string& body) {
    exec("CREATE TRIGGER " + Quoted(rtreeName + "_" + suffix) + " " + body);
  };
  const std::string insertRow =
      "INSERT OR REPLACE INTO " + r +
      " VALUES (NEW.fid, ST_MinX(NEW.geom), ST_MaxX(NEW.geom), "
      "ST_MinY(NEW.geom), ST_MaxY(NEW.geom)); ";
  trigger("insert", "AFTER INSERT ON " + t +
                        " WHEN (new.geom NOT NULL AND NOT ST_IsEmpty(NEW.geom))"
                        " BEGIN " +
                        insertRow + "END");
  trigger("update1", "AFTER UPDATE OF geom ON " + t +
                         " WHEN OLD.fid = NEW.fid AND (NEW.geom NOTNULL AND "
                         "NOT ST_IsEmpty(NEW.geom)) BEGIN " +
                         insertRow + "END");
  trigger("update2", "AFTER UPDATE OF geom ON " + t +
                         " WHEN OLD.fid = NEW.fid AND (NEW.geom ISNULL OR "
                         "ST_IsEmpty(NEW.geom)) BEGIN DELETE FROM " +
                         r + " WHERE id = OLD.fid; END");
  trigger("update3", "AFTER UPDATE ON " + t +
                         " WHEN OLD.fid != NEW.fid AND (NEW.geom NOTNULL AND "
                         "NOT ST_IsEmpty(NEW.geom)) BEGIN DELETE FROM " +
                         r + " WHERE id = OLD.fid; " + insertRow + "END");
  trigger("update4", "AFTER UPDATE ON " + t +
                         " WHEN OLD.fid != NEW.fid AND (NEW.geom ISNULL OR "
                         "ST_IsEmpty(NEW.geom)) BEGIN DELETE FROM " +
                         r + " WHERE id IN (OLD.fid, NEW.fid); END");
  trigger("delete", "AFTER DELETE ON " + t +
                        " WHEN old.geom NOT NULL BEGIN DELETE FROM " + r +
                        " WHERE id = OLD.fid; END");
  execBound(
      "INSERT INTO gpkg_extensions VALUES (?, 'geom', 'gpkg_rtree_index', "
      "'http://www.geopackage.org/spec120/#extension_rtree', 'write-only')",
      [&](sqlite3_stmt* ext) {
        sqlite3_bind_text(ext, 1, table.name.c_str(), -1, SQLITE_STATIC);
      });
}

}  // namespace varnolt
