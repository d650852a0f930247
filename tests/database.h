// A GeoPackage opened through SQLite by the test itself: to read what a run
// wrote, or to hold the file open as another program (QGIS) does.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace varnolt::test {

// A connection of this process, as another program holds a GeoPackage.
class Database {
 public:
  explicit Database(const std::string& name) {
    sqlite3* db = nullptr;
    rc_ = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    db_.reset(db);
  }
  bool ok() const { return rc_ == SQLITE_OK; }
  sqlite3* get() const { return db_.get(); }
  // Runs `sql`; returns the first column of its last row, as text.
  std::string run(const std::string& sql) {
    std::string last;
    sqlite3_stmt* raw = nullptr;
    const char* rest = sql.c_str();
    while (*rest != '\0') {
      if (sqlite3_prepare_v2(db_.get(), rest, -1, &raw, &rest) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_.get());
        return last;
      }
      if (raw == nullptr) break;
      const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(
          raw, sqlite3_finalize);
      int step = 0;
      while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(raw, 0);
        last = text != nullptr ? reinterpret_cast<const char*>(text) : "";
      }
      if (step != SQLITE_DONE) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_.get());
      }
    }
    return last;
  }

 private:
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db_{nullptr, sqlite3_close_v2};
  int rc_ = SQLITE_ERROR;
};

}  // namespace varnolt::test
