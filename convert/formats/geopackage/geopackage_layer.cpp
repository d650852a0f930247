#include "formats/geopackage/geopackage_layer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "commit/staged_output.h"
#include "errors.h"
#include "formats/geopackage/geopackage_schema.h"
#include "formats/index/geopackage_rtree.h"
#include "messages.h"
#include "platform/file_io.h"

namespace varnolt {

namespace {

constexpr int kPageSize = 16384;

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

}  // namespace

GeoPackageLayer::GeoPackageLayer(StagedOutput& output, int srsId,
                                 std::size_t indexRunPoints)
    : GeoPackageLayer(output, std::span<const int>(&srsId, 1), indexRunPoints) {
}

GeoPackageLayer::GeoPackageLayer(StagedOutput& output,
                                 std::span<const int> srsIds,
                                 std::size_t indexRunPoints)
    : output_(output),
      name_(output.stage(".gpkg")),
      srsId_(srsIds.empty() ? 0 : srsIds.front()),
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
  const SqlSession file = sql();
  file.exec("PRAGMA page_size = " + std::to_string(kPageSize));
  file.exec("PRAGMA journal_mode = OFF");
  file.exec("PRAGMA synchronous = OFF");
  file.exec("PRAGMA locking_mode = EXCLUSIVE");
  // Rows go in at the end of each table: a few MB of cache is as fast as
  // more, and leaves less to write when the file is closed.
  file.exec("PRAGMA cache_size = -4096");
  CreateGeoPackageTables(sql(), srsIds);

  for (Batch& batch : batches_.slots()) batch.rows.resize(kHandOff);
  filling_ = &batches_.toFill();
}

std::size_t GeoPackageLayer::addTable(std::string tableName,
                                      std::span<const FieldSpec> fields,
                                      const std::string& identifier,
                                      const std::string& description,
                                      std::optional<int> srsId) {
  Table& table = tables_.emplace_back();
  table.name = std::move(tableName);
  table.srsId = srsId.value_or(srsId_);
  table.grid = HilbertGrid(IsGeographic(table.srsId));
  table.index = std::make_unique<ExternalSort<RtreeEntry, ByCurve>>(
      indexRunPoints_, [this] { return openScratch(); },
      output_.displayName(name_));
  table.fields.assign(fields.begin(), fields.end());
  const RowInsert insert = CreateFeatureTable(
      sql(), table.name, fields, identifier, description, table.srsId);
  // Rows go in batches of kBatch per statement (a statement's set-up costs
  // as much as a row), and the last few one by one.
  table.columns = 2 + static_cast<int>(fields.size());
  const auto parameters = static_cast<std::size_t>(
      sqlite3_limit(db_.get(), SQLITE_LIMIT_VARIABLE_NUMBER, -1));
  table.batch = std::clamp<std::size_t>(
      parameters / static_cast<std::size_t>(table.columns), 1, kBatch);
  std::string rows = insert.into + insert.values;
  table.insertOne = sql().prepare(rows);
  for (std::size_t i = 1; i < table.batch; ++i) rows += ", " + insert.values;
  table.insert = sql().prepare(rows);
  return tables_.size() - 1;
}

// A file not closed by close() is discarded with the staged output; the
// writer thread is stopped and joined first (batches_).
GeoPackageLayer::~GeoPackageLayer() = default;

void GeoPackageLayer::FailOn(void* layer, int rc) {
  static_cast<GeoPackageLayer*>(layer)->fail(rc);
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
                               TextEncoding encoding, std::string_view field,
                               const std::string& file, std::int64_t line) {
  if (mayHoldNul) text = text.substr(0, text.find('\0'));
  Batch& batch = *filling_;
  auto done = [&batch](std::size_t bytes) {
    batch.used += bytes;
    batch.ends.push_back(batch.used);
  };
  if (encoding == TextEncoding::ShiftJis) {
    char* const at = batch.room(3 * text.size());
    if (const char* end = PutCp932AsUtf8(text, at)) {
      done(static_cast<std::size_t>(end - at));
      return;
    }
  } else if (IsValidUtf8(text)) {
    // (An empty text may have no bytes at all: no memcpy.)
    std::copy(text.begin(), text.end(), batch.room(text.size()));
    done(text.size());
    return;
  }
  // A byte no character of the input's encoding (at least one release of
  // the published files holds one): a GeoPackage holds only valid UTF-8,
  // so it becomes U+FFFD, and the rest of the text stays. One such text
  // must not stop a whole country.
  std::string replaced;
  AppendAsUtf8Replacing(text, encoding, replaced);
  std::copy(replaced.begin(), replaced.end(), batch.room(replaced.size()));
  done(replaced.size());
  if (replacedTexts_++ == 0) {
    firstReplaced_ = ReplacedText{file, line, std::string(field),
                                  DecodeForDisplay(text, encoding)};
  }
}

void GeoPackageLayer::writePoint(std::size_t table, double x, double y,
                                 std::int64_t number, const BlockRow& row,
                                 TextEncoding encoding, const std::string& file,
                                 std::int64_t line) {
  writeRow(table, RowPoint{x, y}, number,
           std::span(row.columns).first(tables_[table].fields.size()),
           row.mayHoldNul, encoding, file, line);
}

void GeoPackageLayer::writeRow(std::size_t table,
                               const std::optional<RowPoint>& point,
                               std::int64_t number,
                               std::span<const std::string_view> texts,
                               bool mayHoldNul, TextEncoding encoding,
                               const std::string& file, std::int64_t line) {
  // A batch holds one table's rows.
  if (table != filling_->table) {
    if (filling_->count > 0) handOff();
    filling_->table = table;
  }
  Table& t = tables_[table];
  Row& r = filling_->rows[filling_->count];
  r.placed = point.has_value();
  if (point) EncodePointBlob(r.blob.data(), t.srsId, point->x, point->y);
  r.number = number;
  for (std::size_t slot = 0; slot < t.fields.size(); ++slot) {
    bindText(slot < texts.size() ? texts[slot] : std::string_view(), mayHoldNul,
             encoding, t.fields[slot].name, file, line);
  }
  if (++filling_->count == kHandOff) handOff();
  // Rows are numbered from 1 as they go in; one without a point is in no
  // index and no extent.
  ++t.rows;
  if (!point) return;
  const double x = point->x;
  const double y = point->y;
  t.index->add(RtreeEntry{t.grid.distance(x, y), t.rows, Down(x), Up(x),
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

int GeoPackageLayer::insertRows(Table& table, const Batch& batch) {
  const int columns = table.columns;
  const std::vector<Row>& rows = batch.rows;
  const std::size_t count = batch.count;
  const std::size_t fields = table.fields.size();
  auto bindRow = [&](sqlite3_stmt* statement, int first, std::size_t row) {
    const Row& r = rows[row];
    if (r.placed) {
      sqlite3_bind_blob(statement, first, r.blob.data(),
                        static_cast<int>(r.blob.size()), SQLITE_STATIC);
    } else {
      sqlite3_bind_null(statement, first);
    }
    sqlite3_bind_int64(statement, first + 1, r.number);
    std::size_t at = row * fields;
    std::size_t begin = at == 0 ? 0 : batch.ends[at - 1];
    for (int i = 0; i + 2 < columns; ++i, ++at) {
      const std::size_t end = batch.ends[at];
      sqlite3_bind_text(statement, first + 2 + i, batch.texts.data() + begin,
                        static_cast<int>(end - begin), SQLITE_STATIC);
      begin = end;
    }
  };
  auto run = [](sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    return rc;
  };
  std::size_t done = 0;
  for (; done + table.batch <= count; done += table.batch) {
    for (std::size_t i = 0; i < table.batch; ++i) {
      bindRow(table.insert.get(), static_cast<int>(i) * columns + 1, done + i);
    }
    const int rc = run(table.insert.get());
    if (rc != SQLITE_DONE) return rc;
  }
  for (; done < count; ++done) {
    bindRow(table.insertOne.get(), 1, done);
    const int rc = run(table.insertOne.get());
    if (rc != SQLITE_DONE) return rc;
  }
  return SQLITE_DONE;
}

void GeoPackageLayer::writerLoop() {
  while (const Batch* batch = batches_.toEmpty()) {
    const int rc = insertRows(tables_[batch->table], *batch);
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
    const int rc = insertRows(tables_[filling_->table], *filling_);
    if (rc != SQLITE_DONE) fail(rc);
    filling_->clear();
    return;
  }
  const std::size_t table = filling_->table;
  batches_.filled();
  filling_ = &batches_.toFill();
  filling_->clear();
  filling_->table = table;
}

void GeoPackageLayer::close(const std::function<bool()>& stopRequested) {
  if (batches_.started()) {
    if (filling_->count > 0) batches_.filled();
    batches_.finish();
    batches_.join();  // throws what SQLite refused
  } else if (!tables_.empty()) {
    const int rc = insertRows(tables_[filling_->table], *filling_);
    if (rc != SQLITE_DONE) fail(rc);
  }
  filling_ = nullptr;
  for (Table& table : tables_) {
    table.insert.reset();
    table.insertOne.reset();
  }
  for (Table& table : tables_) finishTable(table, stopRequested);

  sql().exec("COMMIT");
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
  const SqlSession file = sql();
  if (table.any) {
    SetExtent(file, table.name, table.minX, table.minY, table.maxX, table.maxY);
  }
  // The spatial index of the extension, filled once the rows are in, in
  // the order of the curve.
  CreateSpatialIndex(file, table.name);
  const std::string rtreeName = SpatialIndexName(table.name);
  // The node size that the R-tree module chose for this page size: the
  // length of its empty root.
  int nodeBytes = 0;
  {
    const SqliteStatement size =
        file.prepare("SELECT length(data) FROM " + Quoted(rtreeName + "_node") +
                     " WHERE nodeno = 1");
    if (sqlite3_step(size.get()) == SQLITE_ROW) {
      nodeBytes = sqlite3_column_int(size.get(), 0);
    }
  }
  if (nodeBytes < 4 + 2 * 24) fail(SQLITE_CORRUPT);

  // The feature ids the points were given are the table's.
  {
    const SqliteStatement last =
        file.prepare("SELECT max(fid) FROM " + Quoted(table.name));
    if (sqlite3_step(last.get()) != SQLITE_ROW ||
        sqlite3_column_int64(last.get(), 0) != table.rows) {
      fail(SQLITE_CORRUPT);
    }
  }
  {
    // A feature's leaf takes 4 bytes where its point took 32: windows of
    // eight times a run's points hold as much.
    DenseKeyMap leaves(
        static_cast<std::uint64_t>(table.rows), 8 * indexRunPoints_,
        [this] { return openScratch(); }, output_.displayName(name_));
    SpatialIndexLoader loader(db_.get(), rtreeName, nodeBytes, leaves);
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
      if (const int rc = loader.add(RtreeCell{point.id, point.minX, point.maxX,
                                              point.minY, point.maxY})) {
        fail(rc);
      }
    }
    table.index.reset();
    if (const int rc = loader.finish(stopRequested)) fail(rc);
  }
  CompleteSpatialIndex(file, table.name);
}

}  // namespace varnolt
