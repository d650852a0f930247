#include "formats/geopackage/sqlite_support.h"

#include <sqlite3.h>

#include "errors.h"
#include "messages.h"
#include "platform/file_io.h"

namespace varnolt {

void CloseSqliteConnection::operator()(sqlite3* db) const {
  sqlite3_close_v2(db);
}

void FinalizeSqliteStatement::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

int PrepareStatement(sqlite3* db, const std::string& sql,
                     SqliteStatement& statement) {
  sqlite3_stmt* prepared = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &prepared, nullptr);
  statement.reset(prepared);
  return rc;
}

std::string Quoted(std::string_view name) {
  std::string q = "\"";
  for (const char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

namespace {

// What a person reads for an SQLite result.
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

}  // namespace

void ThrowSqliteFailure(sqlite3* db, int rc, const std::string& file) {
  const int primary = rc & 0xFF;
  // A page the disk failed to read reaches SQLite as a page it cannot make
  // sense of, and a file system mounted read-only as a file it may not
  // write: where a system call failed, its error is what happened.
  if (db != nullptr &&
      (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ||
       primary == SQLITE_FULL || primary == SQLITE_CORRUPT ||
       primary == SQLITE_NOTADB || primary == SQLITE_READONLY)) {
    // The file's own record of the call that failed comes first: the
    // connection's is the thread's errno when SQLite asked for it, which
    // later calls may have changed.
    int err = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &err) !=
            SQLITE_OK ||
        err == 0) {
      err = sqlite3_system_errno(db);
    }
    if (err != 0) throw IoError::fromSystemError(err, file);
  }
  if (primary == SQLITE_FULL) throw IoError(101, 0, file);
  const char* detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw ConvertError(SqliteMessage(rc) + " (SQLite: " + detail + ")", file);
}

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

}  // namespace varnolt

namespace varnolt {

void SqlSession::fail(int rc) const {
  fail_(context_, rc);
  ThrowSqliteFailure(db_, rc, {});  // not reached: `fail_` throws
}

void SqlSession::exec(const std::string& sql) const {
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc);
}

SqliteStatement SqlSession::prepare(const std::string& sql) const {
  SqliteStatement statement;
  if (const int rc = PrepareStatement(db_, sql, statement)) fail(rc);
  return statement;
}

void SqlSession::step(sqlite3_stmt* statement) const {
  const int rc = sqlite3_step(statement);
  if (rc != SQLITE_DONE) fail(rc);
}

}  // namespace varnolt
