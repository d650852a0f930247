// The bytes of a point layer's records and header fields, as shapelib's
// SHPWriteObject, DBFWriteIntegerAttribute, DBFWriteStringAttribute and
// its close functions write them. Pure functions on buffers: the writer
// (point_layer.h) decides where they go.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "schema/data_set.h"
#include "schema/row.h"
#include "text/text_encoding.h"

namespace varnolt {

inline constexpr int kNumberWidth = 6;

// Digits of the largest record number of a table of `records` records,
// never fewer than the standard width.
int NumberFieldWidth(std::int64_t records);

// .shp and .shx.
inline constexpr std::size_t kShapeHeaderBytes = 100;
inline constexpr std::size_t kPointRecordBytes = 28;  // 8 header, type, x, y
inline constexpr std::size_t kIndexRecordBytes = 8;
inline constexpr std::size_t kShapeLengthAt = 24;  // 4 bytes
inline constexpr std::size_t kBoundsAt = 36;       // 32 bytes

// The point record of shape `recordIndex` (0-based) at (x, y):
// kPointRecordBytes bytes.
void EncodePointRecord(char* out, std::int64_t recordIndex, double x, double y);

// Its entry in the index: kIndexRecordBytes bytes.
void EncodeIndexRecord(char* out, std::int64_t recordIndex);

// The file length field of a .shp or .shx of `fileBytes` bytes.
void EncodeShapeFileLength(char* out, std::uint64_t fileBytes);

// The bounds of the points, kept as shapelib keeps them: the first point's,
// then MIN/MAX macros, whose operand order decides between 0.0 and -0.0.
class Bounds {
 public:
  void add(double x, double y);
  // The header's xmin, ymin, xmax, ymax: 32 bytes.
  void encode(char* out) const;

 private:
  bool empty_ = true;
  std::array<double, 4> b_{};  // xmin, ymin, xmax, ymax
};

// .dbf.
inline constexpr std::size_t kRecordCountAt = 4;  // 4 bytes
inline constexpr char kTableEnd = 0x1A;

// The record count field of a table.
void EncodeRecordCount(char* out, std::uint32_t records);

// One table record: the deletion flag, `number` right-aligned in
// `numberWidth` columns, then the texts of `row` for `fields`, in order,
// each cut to its width at a whole character and padded with spaces.
// Fills 1 + numberWidth + the fields' widths bytes.
void EncodeTableRecord(char* out, std::int64_t number, int numberWidth,
                       const BlockRow& row, TextEncoding encoding,
                       std::span<const FieldSpec> fields);

// `number` right-aligned in `width` columns, as "%*.0f" gives it.
void EncodeNumber(char* out, std::int64_t number, int width);

}  // namespace varnolt
