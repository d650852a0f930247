#include "formats/geopackage/geopackage_earlier.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <optional>

#include "errors.h"
#include "formats/geopackage/geopackage_schema.h"
#include "formats/geopackage/sqlite_support.h"
#include "platform/file_io.h"
#include "schema/data_set.h"
#include "text/text_encoding.h"

namespace varnolt {

namespace {

// SQLite's names for the files it keeps beside a database.
constexpr std::array<const char*, 3> kCompanionSuffixes = {"-journal", "-wal",
                                                           "-shm"};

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

std::vector<std::string> OwnTableNames(const std::string& baseName,
                                       const DataSetRegistry& registry) {
  std::vector<std::string> names = {GeoPackageTableName(baseName)};
  std::vector<const Level*> levels;
  auto add = [&](const DataSet* set) {
    if (set == nullptr || set->level == nullptr ||
        std::find(levels.begin(), levels.end(), set->level) != levels.end()) {
      return;
    }
    levels.push_back(set->level);
    names.push_back(GeoPackageTableName(baseName + "_" +
                                        std::string(set->level->tableSuffix)));
  };
  for (const DataSet* set : registry.named) add(set);
  add(registry.fallback);
  return names;
}

namespace {

// The first table or view of the database `db` that is neither SQLite's,
// the GeoPackage's own, nor one of `ownTables` or their spatial indexes;
// nothing when there is none. Only reads.
std::optional<std::string> ForeignTable(
    sqlite3* db, const std::string& name,
    std::span<const std::string> ownTables) {
  SqliteStatement statement;
  int rc = PrepareStatement(db,
                            "SELECT name FROM sqlite_master WHERE type IN "
                            "('table', 'view') ORDER BY rowid",
                            statement);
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

}  // namespace varnolt
