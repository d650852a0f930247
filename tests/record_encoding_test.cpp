// The record and header encoders on buffers, against the bytes that
// shapelib's own calls put into the files.
#include "formats/shapefile/record_encoding.h"

#include <gtest/gtest.h>
#include <shapefil.h>

#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "test_support.h"

namespace varnolt {
namespace {

// A record's bytes with a `no` of the standard width: the deletion flag,
// the number and every field.
std::size_t RecordBytes(std::span<const FieldSpec> fields) {
  std::size_t bytes = 1 + kNumberWidth;
  for (const FieldSpec& field : fields) {
    bytes += static_cast<std::size_t>(field.width);
  }
  return bytes;
}

using test::ReadBytes;
using test::Sjis;
using test::TempDir;

struct Point {
  double x;
  double y;
};

// Writes `points` through shapelib and returns the .shp and .shx bytes.
std::pair<std::string, std::string> LibraryShapes(
    const std::vector<Point>& points) {
  TempDir dir;
  const std::string base = dir.file("ref");
  SHPHandle shp = SHPCreate((base + ".shp").c_str(), SHPT_POINT);
  EXPECT_NE(shp, nullptr);
  for (const auto& p : points) {
    double x = p.x;
    double y = p.y;
    double z = 0;
    double m = 0;
    SHPObject* o =
        SHPCreateObject(SHPT_POINT, -1, 0, nullptr, nullptr, 1, &x, &y, &z, &m);
    SHPWriteObject(shp, -1, o);
    SHPDestroyObject(o);
  }
  SHPClose(shp);
  return {ReadBytes(base + ".shp"), ReadBytes(base + ".shx")};
}

TEST(RecordEncodingTest, ShapeRecordsAndHeadersMatchTheLibrary) {
  const std::vector<Point> points{{140.481234, 37.712345},
                                  {-21901.3, -32255.1},
                                  {0.0, -0.0},
                                  {1e300, 5e-324},
                                  {-0.0, 0.0}};
  const auto [shp, shx] = LibraryShapes(points);
  ASSERT_EQ(shp.size(), kShapeHeaderBytes + kPointRecordBytes * points.size());
  Bounds bounds;
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::array<char, kPointRecordBytes> record{};
    EncodePointRecord(record.data(), static_cast<std::int64_t>(i), points[i].x,
                      points[i].y);
    EXPECT_EQ(std::string(record.data(), record.size()),
              shp.substr(kShapeHeaderBytes + i * kPointRecordBytes,
                         kPointRecordBytes))
        << "shape " << i;
    std::array<char, kIndexRecordBytes> index{};
    EncodeIndexRecord(index.data(), static_cast<std::int64_t>(i));
    EXPECT_EQ(std::string(index.data(), index.size()),
              shx.substr(kShapeHeaderBytes + i * kIndexRecordBytes,
                         kIndexRecordBytes))
        << "index " << i;
    bounds.add(points[i].x, points[i].y);
  }
  std::array<char, 4> length{};
  EncodeShapeFileLength(length.data(), shp.size());
  EXPECT_EQ(std::string(length.data(), 4), shp.substr(kShapeLengthAt, 4));
  EncodeShapeFileLength(length.data(), shx.size());
  EXPECT_EQ(std::string(length.data(), 4), shx.substr(kShapeLengthAt, 4));
  std::array<char, 32> box{};
  bounds.encode(box.data());
  // Signs of zero included: the operand order of the library's MIN/MAX.
  EXPECT_EQ(std::string(box.data(), 32), shp.substr(kBoundsAt, 32));
  EXPECT_EQ(std::string(box.data(), 32), shx.substr(kBoundsAt, 32));
}

TEST(RecordEncodingTest, TableRecordsMatchTheLibrary) {
  const auto block = data_sets::kBlocksPublished14.fields;
  struct Case {
    const char* what;
    std::span<const FieldSpec> fields;
    std::array<std::string, kMaxFields> texts;  // in the fields' order
    TextEncoding encoding;
  } cases[] = {
      {"Japanese texts",
       block,
       {"12", Sjis("福島県"), Sjis("福島市"), Sjis("飯野町字東"), "9",
        "190123.4", "57012.3", "37.712345", "140.481234", "0", "1", "0", "0",
        Sjis("字")},
       TextEncoding::ShiftJis},
      {"empty", data_sets::kBlocksOriginal.fields, {}, TextEncoding::ShiftJis},
      {"full widths",
       block,
       {std::string(30, 'g'), std::string(40, 'k'), std::string(50, 'c'),
        std::string(50, 'o'), "19", std::string(11, 'x'), std::string(11, 'y'),
        std::string(11, 'i'), std::string(11, 'e'), "ab", "cd", "ef", "gh",
        std::string(50, 'z')},
       TextEncoding::Utf8},
      {"town level",
       data_sets::kTowns.fields,
       {"01", Sjis("北海道"), "01101", Sjis("札幌市中央区"), "011010001001",
        Sjis("旭ケ丘一丁目"), "43.0", "141.3", "1", "3"},
       TextEncoding::ShiftJis},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string name = dir.file("ref.dbf");
    DBFHandle dbf = DBFCreateEx(name.c_str(), "LDID/19");
    ASSERT_NE(dbf, nullptr);
    DBFAddField(dbf, "no", FTInteger, kNumberWidth, 0);
    for (const auto& f : c.fields) {
      DBFAddField(dbf, std::string(f.name).c_str(), FTString, f.width, 0);
    }
    const int header = dbf->nHeaderLength;
    const int length = dbf->nRecordLength;
    BlockRow row;
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      row.columns[i] = c.texts[i];
    }
    constexpr int kRecords = 3;  // the last has number 3
    for (int r = 0; r < kRecords; ++r) {
      DBFWriteIntegerAttribute(dbf, r, 0, r + 1);
      for (std::size_t i = 0; i < c.fields.size(); ++i) {
        DBFWriteStringAttribute(dbf, r, static_cast<int>(i) + 1,
                                c.texts[i].c_str());
      }
    }
    DBFClose(dbf);
    const std::string bytes = ReadBytes(name);

    std::string ours(RecordBytes(c.fields), '\0');
    ASSERT_EQ(ours.size(), static_cast<std::size_t>(length)) << c.what;
    EncodeTableRecord(ours.data(), kRecords, kNumberWidth, row, c.encoding,
                      c.fields);
    EXPECT_EQ(ours, bytes.substr(static_cast<std::size_t>(header) +
                                     (kRecords - 1) * ours.size(),
                                 ours.size()))
        << c.what;
    std::array<char, 4> count{};
    EncodeRecordCount(count.data(), kRecords);
    EXPECT_EQ(std::string(count.data(), 4), bytes.substr(kRecordCountAt, 4))
        << c.what;
    EXPECT_EQ(bytes.back(), kTableEnd) << c.what;
  }
}

TEST(RecordEncodingTest, NumbersAreRightAlignedAsPrintfDoes) {
  for (const int width : {6, 7, 10}) {
    for (const std::int64_t number :
         {0LL, 1LL, 9LL, 10LL, 99LL, 100LL, 101LL, 999'999LL, 1'000'000LL,
          1'234'567LL, 9'999'999LL, 2'147'483'647LL}) {
      if (std::to_string(number).size() > static_cast<std::size_t>(width)) {
        continue;
      }
      std::string ours(static_cast<std::size_t>(width), '?');
      EncodeNumber(ours.data(), number, width);
      std::array<char, 32> expected{};
      std::snprintf(expected.data(), expected.size(), "%*lld", width,
                    static_cast<long long>(number));
      EXPECT_EQ(ours, expected.data()) << number << " in " << width;
    }
  }
}

TEST(RecordEncodingTest, CutsAtAWholeCharacterAndAtANul) {
  // shapelib would cut the block code inside a character and stop at a NUL
  // only by measuring with strlen; the encoder keeps whole characters.
  BlockRow row;
  const std::string gaiku =
      Sjis("a表表表表表表表表表表表表表表表表表表表表表表");
  row.columns[0] = gaiku;
  using namespace std::string_literals;
  const std::string withNul = "12\0zz"s;
  row.columns[4] = std::string_view(withNul).substr(0, 2);
  row.columns[1] = withNul;
  const auto fields = data_sets::kBlocksOriginal.fields;
  std::string out(RecordBytes(fields), '\0');
  EncodeTableRecord(out.data(), 7, kNumberWidth, row, TextEncoding::ShiftJis,
                    fields);
  EXPECT_EQ(out.substr(0, 7), "      7");
  EXPECT_EQ(out.substr(7, 30), gaiku.substr(0, 29) + " ");
  EXPECT_EQ(out.substr(37, 40), "12" + std::string(38, ' '));
}

}  // namespace
}  // namespace varnolt
