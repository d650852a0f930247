// What every part of the GeoPackage writer needs of SQLite: a connection
// and a statement that close themselves, SQL names quoted, and SQLite's
// results told as failures a person can read.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace varnolt {

// An SQLite connection, closed when it goes out of scope.
struct CloseSqliteConnection {
  void operator()(sqlite3* db) const;
};
using SqliteConnection = std::unique_ptr<sqlite3, CloseSqliteConnection>;

// A prepared statement, finalized when it goes out of scope, also when a
// failure leaves by an exception.
struct FinalizeSqliteStatement {
  void operator()(sqlite3_stmt* statement) const;
};
using SqliteStatement = std::unique_ptr<sqlite3_stmt, FinalizeSqliteStatement>;

// Prepares `sql` into `statement`; returns SQLite's result (SQLITE_OK).
int PrepareStatement(sqlite3* db, const std::string& sql,
                     SqliteStatement& statement);

// A name as an SQL identifier: in double quotes, each quote doubled, so
// that no output name can change what a statement does.
std::string Quoted(std::string_view name);

// The failure for SQLite's result `rc` on `file`: the system's error where
// SQLite met one (IoError), else SQLite's result in words, with SQLite's
// own English text as a detail (ConvertError).
[[noreturn]] void ThrowSqliteFailure(sqlite3* db, int rc,
                                     const std::string& file);

// Opens the database `name` (a name of the file layer) with SQLite's
// `flags`, by the name SQLite's files take; failures name `shownName`.
SqliteConnection OpenDatabase(const std::string& name, int flags,
                              const std::string& shownName);

}  // namespace varnolt

namespace varnolt {

// Statements on one connection, each failure handed to `fail`, which
// throws.
class SqlSession {
 public:
  using Fail = void (*)(void* context, int rc);
  SqlSession(sqlite3* db, Fail onFailure, void* context)
      : db_(db), fail_(onFailure), context_(context) {}

  sqlite3* db() const noexcept { return db_; }
  [[noreturn]] void fail(int rc) const;

  // Runs `sql`, which binds nothing.
  void exec(const std::string& sql) const;
  // Runs one statement with its parameters bound by `bind`.
  template <typename Bind>
  void execBound(const std::string& sql, Bind bind) const {
    SqliteStatement statement;
    if (const int rc = PrepareStatement(db_, sql, statement)) fail(rc);
    bind(statement.get());
    step(statement.get());
  }
  // Prepares `sql`.
  SqliteStatement prepare(const std::string& sql) const;

 private:
  void step(sqlite3_stmt* statement) const;

  sqlite3* db_;
  Fail fail_;
  void* context_;
};

}  // namespace varnolt
