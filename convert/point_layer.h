// The output layer: a point shapefile (.shp with its .shx index) and its
// dBASE table of fixed schema.
//
// shapelib creates the three files and defines the table's fields; the
// records are then appended here in one sequential pass, in exactly the
// bytes that shapelib's SHPWriteObject and DBFWrite*Attribute calls would
// write (the tests compare both byte for byte), without the half dozen
// system calls and the printf that those calls cost per record.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "block_reader.h"
#include "text_encoding.h"

namespace varnolt {

// The largest files a layer may have. A .shp or .shx counts its length in
// 16-bit words in a signed 32-bit field; many programs read no .dbf past
// 2 GB. Tests make them small.
struct LayerLimits {
  std::uint64_t shapeFileBytes = 2ULL * 0x7FFFFFFFULL;
  std::uint64_t tableFileBytes = 0x7FFFFFFFULL;
};

struct LayerOptions {
  TextEncoding encoding = TextEncoding::ShiftJis;
  bool withKoaza = false;  // the 15th field of the 14-column layout
  LayerLimits limits;
};

inline constexpr int kNumberWidth = 6;
inline constexpr int kKoazaWidth = 50;

// Digits of the largest record number of a table of `records` records,
// never fewer than the standard width.
int NumberFieldWidth(std::int64_t records);

class OutputFile;

class PointLayer {
 public:
  // Creates `<base>.shp`, `<base>.shx` and `<base>.dbf` with the table's
  // fields. `displayName` maps a file written to the name a person should
  // read in a message. Throws IoError when a file cannot be created.
  PointLayer(const std::string& base, LayerOptions options,
             std::function<std::string(const std::string&)> displayName);
  ~PointLayer();
  PointLayer(const PointLayer&) = delete;
  PointLayer& operator=(const PointLayer&) = delete;

  // Appends the point (x, y) and record `recordIndex` (0-based, one more
  // than the last; its `no` is recordIndex + 1). Texts longer than their
  // field are cut at the last whole character. Throws LayerLimitError
  // before a file would pass its limit, IoError when writing fails.
  void writePoint(double x, double y, int recordIndex, const BlockRow& row);

  // Completes the headers and closes the files, checking that every byte
  // reached them. A table of a million records or more is given a `no`
  // field wide enough for its largest number.
  void close();

 private:
  // Creates an empty table through shapelib and returns its header length.
  int createTable(const std::string& dbfName, int numberWidth);
  // Writes the length and bounds into a .shp or .shx header and closes it.
  void finishShapeFile(OutputFile& file, std::size_t recordBytes);
  // Ends the table after its last record and writes the record count.
  void finishTable(OutputFile& dbf);
  void widenNumberField(int width);

  std::string base_;
  LayerOptions options_;
  std::function<std::string(const std::string&)> displayName_;
  std::unique_ptr<OutputFile> shp_;
  std::unique_ptr<OutputFile> shx_;
  std::unique_ptr<OutputFile> dbf_;
  int records_ = 0;
  int recordLength_ = 0;  // with a `no` of kNumberWidth
  int headerLength_ = 0;
  std::array<double, 4> bounds_{};  // xmin, ymin, xmax, ymax
};

}  // namespace varnolt
