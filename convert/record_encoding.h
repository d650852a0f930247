// The bytes of a point layer's records and header fields, as shapelib's
// SHPWriteObject, DBFWriteIntegerAttribute, DBFWriteStringAttribute and
// its close functions write them. Pure functions on buffers: the writer
// (point_layer.h) decides where they go.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "block_reader.h"
#include "text_encoding.h"

namespace varnolt {

// A text field of the table, after `no`.
struct TextField {
  const char* name;
  int width;
  std::size_t column;  // BlockRow column, counted from 1
};

// The block code comes first; the other columns keep their order in the
// input. The 14-column layout's sub-district name follows as `koaza`.
inline constexpr std::array<TextField, 13> kTextFields{{
    {"gaiku", 30, 4},
    {"ken", 40, 1},
    {"city", 50, 2},
    {"ooaza", 50, 3},
    {"kei", 2, 5},
    {"x", 11, 6},
    {"y", 11, 7},
    {"ido", 11, 8},
    {"keido", 11, 9},
    {"takuf", 2, 10},
    {"daif", 2, 11},
    {"riref1", 2, 12},
    {"riref2", 2, 13},
}};
inline constexpr int kNumberWidth = 6;
inline constexpr int kKoazaWidth = 50;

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
// `numberWidth` columns, then the texts of `row` in field order, each cut
// to its width at a whole character and padded with spaces; `koaza` too
// when `withKoaza`. Fills exactly the record's length.
void EncodeTableRecord(char* out, std::int64_t number, int numberWidth,
                       const BlockRow& row, TextEncoding encoding,
                       bool withKoaza);

// `number` right-aligned in `width` columns, as "%*.0f" gives it.
void EncodeNumber(char* out, std::int64_t number, int width);

}  // namespace varnolt
