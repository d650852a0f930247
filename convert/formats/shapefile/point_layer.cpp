/*
 * Builds a point shapefile in two stages: shapelib creates each file with its header and closes
 * it, then an OutputFile takes it over and the records are appended directly. Each writePoint call
 * checks the size limits, then adds one record to the .shp, the .shx and the .dbf. close() patches
 * in the lengths, bounds and record count that are known only at the end, and writes the table
 * again when its number column has the wrong width. Points must come with consecutive indexes from
 * 0, and close() comes last.
 */
#include "formats/shapefile/point_layer.h"

#include <shapefil.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "commit/output_file.h"
#include "commit/staged_output.h"
#include "errors.h"
#include "formats/shapefile/layer_files.h"
#include "platform/file_io.h"

namespace varnolt {

namespace {

// When shapelib fails without a hook having recorded an error, the failure becomes kErrorIo on the
// file being created.
[[noreturn]] void ThrowLibraryFailure(const LayerFiles& files,
                                      const std::string& fallbackFile,
                                      const StagedOutput& output) {
  const int err = files.firstError() != 0 ? files.firstError() : kErrorIo;
  const std::string& file =
      files.firstErrorFile().empty() ? fallbackFile : files.firstErrorFile();
  throw IoError::fromSystemError(err, output.displayName(file));
}

}  // namespace

PointLayer::PointLayer(StagedOutput& output, LayerOptions options)
    : output_(output), options_(options) {
  // shapelib names the index after the .shp; the first staged names agree.
  const std::string shpName = output_.stage(".shp");
  const std::string shxName = output_.stage(".shx");
  {
    LayerFiles files;
    LayerFiles::Activation active(files);
    SHPHandle shp = SHPCreateLL(shpName.c_str(), SHPT_POINT, files.hooks());
    if (shp != nullptr) SHPClose(shp);
    // SHPClose returns nothing, so errors are asked for only once it has run.
    if (shp == nullptr || files.firstError() != 0) {
      ThrowLibraryFailure(files, shpName, output_);
    }
  }
  // An expected count of 999,999 or less, 0 included, gives 6 columns; 1,000,000 gives 7.
  table_ = createTable(NumberFieldWidth(options_.expectedRecords));

  shp_ = std::make_unique<OutputFile>(shpName, output_.displayName(shpName),
                                      kShapeHeaderBytes);
  shx_ = std::make_unique<OutputFile>(shxName, output_.displayName(shxName),
                                      kShapeHeaderBytes);
  dbf_ = std::make_unique<OutputFile>(
      table_.name, output_.displayName(table_.name),
      static_cast<std::uint64_t>(table_.headerLength));
}

PointLayer::~PointLayer() = default;

PointLayer::Table PointLayer::createTable(int numberWidth) {
  Table table;
  table.name = output_.stage(".dbf");
  table.numberWidth = numberWidth;
  LayerFiles files;
  LayerFiles::Activation active(files);
  // The language driver byte declares the code page of the texts:
  // 0x13 is code page 932 (Shift_JIS); 0 leaves it to the .cpg (UTF-8).
  const char* codePage =
      options_.encoding == TextEncoding::ShiftJis ? "LDID/19" : "LDID/0";
  DBFHandle dbf = DBFCreateLL(table.name.c_str(), codePage, files.hooks());
  if (dbf == nullptr) ThrowLibraryFailure(files, table.name, output_);
  bool ok = DBFAddField(dbf, "no", FTInteger, numberWidth, 0) >= 0;
  // After one field fails the rest are skipped, but the throw waits until the handle has been
  // closed.
  for (const FieldSpec& field : options_.fields) {
    const std::string name(field.name);
    ok = ok && DBFAddField(dbf, name.c_str(), FTString, field.width, 0) >= 0;
  }
  table.headerLength = dbf->nHeaderLength;
  table.recordLength = dbf->nRecordLength;
  DBFClose(dbf);
  if (!ok || files.firstError() != 0) {
    ThrowLibraryFailure(files, table.name, output_);
  }
  return table;
}

void PointLayer::writePoint(double x, double y, int recordIndex,
                            const BlockRow& row) {
  // The sizes after this record, checked before anything is written.
  const auto n = static_cast<std::uint64_t>(recordIndex) + 1;
  const std::uint64_t shpBytes = kShapeHeaderBytes + kPointRecordBytes * n;
  // (At the width the table will have: its largest number's.)
  const int numberWidth = NumberFieldWidth(static_cast<std::int64_t>(n));
  // Example: made 6 columns wide with 57-byte records, the table counts 58 bytes a record from
  // record 1,000,000 on, because close() will widen every row.
  const auto wideRecord = static_cast<std::uint64_t>(
      table_.recordLength + numberWidth - table_.numberWidth);
  // The final 1 is the end mark that finishTable appends.
  const std::uint64_t dbfBytes =
      static_cast<std::uint64_t>(table_.headerLength) + n * wideRecord + 1;
  // The .shx needs no check of its own: at 8 bytes a record against 28 it stays smaller than the
  // .shp.
  if (shpBytes > options_.limits.shapeFileBytes) {
    throw LayerLimitError(shp_->displayName(), options_.limits.shapeFileBytes);
  }
  if (dbfBytes > options_.limits.tableFileBytes) {
    throw LayerLimitError(dbf_->displayName(), options_.limits.tableFileBytes);
  }

  bounds_.add(x, y);
  EncodePointRecord(shp_->append(kPointRecordBytes), recordIndex, x, y);
  EncodeIndexRecord(shx_->append(kIndexRecordBytes), recordIndex);
  // Past the column's width only the low digits fit: 1234567 in 6 columns becomes 234567, until
  // close() writes the table again.
  EncodeTableRecord(dbf_->append(static_cast<std::size_t>(table_.recordLength)),
                    recordIndex + 1LL, table_.numberWidth, row,
                    options_.encoding, options_.fields);
  records_ = recordIndex + 1;
}

void PointLayer::finishTable(OutputFile& dbf) const {
  if (records_ > 0) *dbf.append(1) = kTableEnd;
  std::array<char, 4> count{};
  EncodeRecordCount(count.data(), static_cast<std::uint32_t>(records_));
  dbf.patch(kRecordCountAt, count.data(), count.size());
  dbf.close();
}

void PointLayer::finishShapeFile(OutputFile& file, std::size_t recordBytes) {
  if (records_ > 0) {
    // The .shp and its index share the header but for the length.
    std::array<char, 4> length{};
    // Two points make a .shp of 100 + 2 * 28 = 156 bytes, stored as 78 sixteen-bit words; its .shx
    // has 116 bytes, stored as 58.
    EncodeShapeFileLength(
        length.data(),
        kShapeHeaderBytes + recordBytes * static_cast<std::uint64_t>(records_));
    file.patch(kShapeLengthAt, length.data(), length.size());
    std::array<char, 32> bounds{};
    bounds_.encode(bounds.data());
    file.patch(kBoundsAt, bounds.data(), bounds.size());
  }
  file.close();
}

void PointLayer::close() {
  finishShapeFile(*shp_, kPointRecordBytes);
  finishShapeFile(*shx_, kIndexRecordBytes);
  finishTable(*dbf_);
  // The first table must be finished by now, since the rewrite reads it back. With 2,000,000
  // records expected but 500 written, 7 columns stand against 6 needed, so it is rewritten.
  const int width = NumberFieldWidth(records_);
  if (width != table_.numberWidth) rewriteNumberField(width);
}

// A number too wide for its field would lose its last digits, and one
// narrower than the field was expected to be is not the table's own width,
// so the table is written again with `no` as wide as its largest number.
// The number is the record's position, so the first pass loses nothing.
void PointLayer::rewriteNumberField(int width) {
  // A copy, because table_ is replaced at the end; despite its name it is the wider one when too
  // many records were expected.
  const Table narrow = table_;
  int err = 0;
  const File in = File::Open(narrow.name, File::Access::Read, err);
  if (err != 0)
    throw IoError::fromSystemError(err, output_.displayName(narrow.name));

  const Table wide = createTable(width);
  OutputFile out(wide.name, output_.displayName(wide.name),
                 static_cast<std::uint64_t>(wide.headerLength));
  const auto narrowLength = static_cast<std::size_t>(narrow.recordLength);
  const auto wideLength = static_cast<std::size_t>(wide.recordLength);
  // The deletion flag and the number come off: a 57-byte record with 6 columns leaves 57 - 1 - 6 =
  // 50 bytes of texts.
  const auto textLength =
      narrowLength - 1 - static_cast<std::size_t>(narrow.numberWidth);
  constexpr int kBlock = 4096;
  std::vector<char> block(narrowLength * kBlock);
  int record = 0;
  while (record < records_) {
    // The inner loop advances `record` too, which ends the outer one: 10,000 records go in blocks
    // of 4096, 4096 and 1808.
    const int count = std::min(records_ - record, kBlock);
    const std::size_t bytes = narrowLength * static_cast<std::size_t>(count);
    const std::uint64_t at = static_cast<std::uint64_t>(narrow.headerLength) +
                             static_cast<std::uint64_t>(record) * narrowLength;
    std::size_t got = 0;
    err = in.readAt(block.data(), bytes, at, got);
    // records_ rows were written, so a short read is a failure even without an error code.
    if (err != 0 || got != bytes) {
      throw IoError::fromSystemError(err != 0 ? err : kErrorIo,
                                     output_.displayName(narrow.name));
    }
    for (int r = 0; r < count; ++r, ++record) {
      const char* from =
          block.data() + static_cast<std::size_t>(r) * narrowLength;
      char* to = out.append(wideLength);
      to[0] = from[0];
      EncodeNumber(to + 1, record + 1LL, width);
      std::memcpy(to + 1 + width, from + 1 + narrow.numberWidth, textLength);
    }
  }
  finishTable(out);
  table_ = wide;
}

}  // namespace varnolt
