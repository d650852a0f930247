#include "point_layer.h"

#include <fcntl.h>
#include <shapefil.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "errors.h"
#include "file_io.h"
#include "layer_files.h"
#include "output_file.h"

namespace varnolt {

static_assert(std::endian::native == std::endian::little,
              "the layer files are written with little-endian stores");

namespace {

struct TextField {
  const char* name;
  int width;
  std::size_t column;  // BlockRow column, counted from 1
};

// After `no`, in this order. The block code comes first; the other columns
// keep their order in the input.
constexpr std::array<TextField, 13> kTextFields{{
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

constexpr std::size_t kShapeHeader = 100;
constexpr std::size_t kPointRecord = 28;  // 8 header + type + x + y
constexpr std::size_t kIndexRecord = 8;
constexpr char kEndOfFile = 0x1A;

void PutBigEndian32(char* p, std::uint32_t v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

void PutLittleEndian32(char* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// The record number right-aligned in `width` columns, as "%6.0f" of the
// number gives it.
void FormatNumber(std::int64_t value, int width, char* out) {
  std::memset(out, ' ', static_cast<std::size_t>(width));
  std::size_t i = static_cast<std::size_t>(width);
  do {
    out[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && i > 0);
}

// A text field as shapelib stores it: the bytes up to the first NUL (it
// measures with strlen), cut to the width at a whole character. `out` is
// already filled with spaces.
void PutText(char* out, std::string_view text, std::size_t width,
             TextEncoding encoding, bool mayHoldNul) {
  if (mayHoldNul) text = text.substr(0, text.find('\0'));
  if (text.size() > width) text = FitToWidth(text, width, encoding);
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
}

}  // namespace

int NumberFieldWidth(std::int64_t records) {
  int digits = 1;
  for (std::int64_t v = records; v >= 10; v /= 10) ++digits;
  return digits > kNumberWidth ? digits : kNumberWidth;
}

namespace {

[[noreturn]] void ThrowLibraryFailure(
    const LayerFiles& files, const std::string& fallbackFile,
    const std::function<std::string(const std::string&)>& displayName) {
  const int err = files.firstError() != 0 ? files.firstError() : EIO;
  const std::string& file =
      files.firstErrorFile().empty() ? fallbackFile : files.firstErrorFile();
  throw IoError::fromErrno(err, displayName(file));
}

}  // namespace

PointLayer::PointLayer(
    const std::string& base, LayerOptions options,
    std::function<std::string(const std::string&)> displayName)
    : base_(base), options_(options), displayName_(std::move(displayName)) {
  const std::string shpName = base_ + ".shp";
  {
    LayerFiles files;
    LayerFiles::Activation active(files);
    SHPHandle shp = SHPCreateLL(shpName.c_str(), SHPT_POINT, files.hooks());
    if (shp != nullptr) SHPClose(shp);
    if (shp == nullptr || files.firstError() != 0) {
      ThrowLibraryFailure(files, shpName, displayName_);
    }
  }
  headerLength_ = createTable(base_ + ".dbf", kNumberWidth);
  recordLength_ = 1 + kNumberWidth;
  for (const auto& f : kTextFields) recordLength_ += f.width;
  if (options_.withKoaza) recordLength_ += kKoazaWidth;

  shp_ = std::make_unique<OutputFile>(shpName, displayName_(shpName),
                                      kShapeHeader);
  const std::string shxName = base_ + ".shx";
  shx_ = std::make_unique<OutputFile>(shxName, displayName_(shxName),
                                      kShapeHeader);
  const std::string dbfName = base_ + ".dbf";
  dbf_ =
      std::make_unique<OutputFile>(dbfName, displayName_(dbfName),
                                   static_cast<std::uint64_t>(headerLength_));
}

PointLayer::~PointLayer() = default;

int PointLayer::createTable(const std::string& dbfName, int numberWidth) {
  LayerFiles files;
  LayerFiles::Activation active(files);
  // The language driver byte declares the code page of the texts:
  // 0x13 is code page 932 (Shift_JIS); 0 leaves it to the .cpg (UTF-8).
  const char* codePage =
      options_.encoding == TextEncoding::ShiftJis ? "LDID/19" : "LDID/0";
  DBFHandle dbf = DBFCreateLL(dbfName.c_str(), codePage, files.hooks());
  if (dbf == nullptr) ThrowLibraryFailure(files, dbfName, displayName_);
  bool ok = DBFAddField(dbf, "no", FTInteger, numberWidth, 0) >= 0;
  for (const auto& f : kTextFields) {
    ok = ok && DBFAddField(dbf, f.name, FTString, f.width, 0) >= 0;
  }
  if (options_.withKoaza) {
    ok = ok && DBFAddField(dbf, "koaza", FTString, kKoazaWidth, 0) >= 0;
  }
  const int headerLength = DBFGetFieldCount(dbf) * 32 + 32 + 1;
  DBFClose(dbf);
  if (!ok || files.firstError() != 0) {
    ThrowLibraryFailure(files, dbfName, displayName_);
  }
  return headerLength;
}

void PointLayer::writePoint(double x, double y, int recordIndex,
                            const BlockRow& row) {
  // The sizes after this record, checked before anything is written.
  const auto n = static_cast<std::uint64_t>(recordIndex) + 1;
  const std::uint64_t shpBytes = kShapeHeader + kPointRecord * n;
  const std::uint64_t wideRecord = static_cast<std::uint64_t>(
      recordLength_ + NumberFieldWidth(static_cast<std::int64_t>(n)) -
      kNumberWidth);
  const std::uint64_t dbfBytes =
      static_cast<std::uint64_t>(headerLength_) + n * wideRecord + 1;
  if (shpBytes > options_.limits.shapeFileBytes) {
    throw LayerLimitError(shp_->displayName(), options_.limits.shapeFileBytes);
  }
  if (dbfBytes > options_.limits.tableFileBytes) {
    throw LayerLimitError(dbf_->displayName(), options_.limits.tableFileBytes);
  }

  // Bounds as shapelib keeps them: the first point's, then MIN/MAX macros,
  // whose operand order decides between 0.0 and -0.0.
  if (recordIndex == 0) {
    bounds_ = {x, y, x, y};
  } else {
    bounds_[0] = bounds_[0] < x ? bounds_[0] : x;
    bounds_[1] = bounds_[1] < y ? bounds_[1] : y;
    bounds_[2] = bounds_[2] > x ? bounds_[2] : x;
    bounds_[3] = bounds_[3] > y ? bounds_[3] : y;
  }

  // Shape record: number and content length in 16-bit words (big-endian),
  // then type, x and y (little-endian).
  const std::uint64_t offsetWords =
      (kShapeHeader + kPointRecord * static_cast<std::uint64_t>(recordIndex)) /
      2;
  char* s = shp_->append(kPointRecord);
  PutBigEndian32(s, static_cast<std::uint32_t>(recordIndex + 1));
  PutBigEndian32(s + 4, (kPointRecord - 8) / 2);
  PutLittleEndian32(s + 8, SHPT_POINT);
  std::memcpy(s + 12, &x, 8);
  std::memcpy(s + 20, &y, 8);
  char* i = shx_->append(kIndexRecord);
  PutBigEndian32(i, static_cast<std::uint32_t>(offsetWords));
  PutBigEndian32(i + 4, (kPointRecord - 8) / 2);

  char* r = dbf_->append(static_cast<std::size_t>(recordLength_));
  std::memset(r, ' ',
              static_cast<std::size_t>(recordLength_));  // r[0]: not deleted
  FormatNumber(recordIndex + 1LL, kNumberWidth, r + 1);
  char* p = r + 1 + kNumberWidth;
  for (const auto& f : kTextFields) {
    PutText(p, row.column(f.column), static_cast<std::size_t>(f.width),
            options_.encoding, row.mayHoldNul);
    p += f.width;
  }
  if (options_.withKoaza) {
    PutText(p, row.koaza, kKoazaWidth, options_.encoding, row.mayHoldNul);
  }
  records_ = recordIndex + 1;
}

void PointLayer::finishTable(OutputFile& dbf) {
  if (records_ > 0) *dbf.append(1) = kEndOfFile;
  std::array<char, 4> count{};
  PutLittleEndian32(count.data(), static_cast<std::uint32_t>(records_));
  dbf.patch(4, count.data(), count.size());
  dbf.close();
}

void PointLayer::finishShapeFile(OutputFile& file, std::size_t recordBytes) {
  if (records_ > 0) {
    // File length in 16-bit words (big-endian) at 24, the bounds at 36;
    // the .shp and its index share the header but for the length.
    std::array<char, 4> length{};
    const std::uint64_t bytes =
        kShapeHeader + recordBytes * static_cast<std::uint64_t>(records_);
    PutBigEndian32(length.data(), static_cast<std::uint32_t>(bytes / 2));
    file.patch(24, length.data(), length.size());
    file.patch(36, reinterpret_cast<const char*>(bounds_.data()), 32);
  }
  file.close();
}

void PointLayer::close() {
  finishShapeFile(*shp_, kPointRecord);
  finishShapeFile(*shx_, kIndexRecord);
  finishTable(*dbf_);
  const int width = NumberFieldWidth(records_);
  if (width > kNumberWidth) widenNumberField(width);
}

// A number too wide for its field would lose its last digits, so a table
// of a million records or more is written again with a wider `no`. The
// number is the record's position, so the first pass loses nothing.
void PointLayer::widenNumberField(int width) {
  const std::string narrowName = base_ + ".dbf";
  const std::string wideName = base_ + "-wide.dbf";
  const int in = ::open(narrowName.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw IoError::fromErrno(errno, displayName_(narrowName));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};

  const int wideHeader = createTable(wideName, width);
  OutputFile wide(wideName, displayName_(wideName),
                  static_cast<std::uint64_t>(wideHeader));
  const auto narrowLength = static_cast<std::size_t>(recordLength_);
  const auto textLength = narrowLength - 1 - kNumberWidth;
  const auto wideLength =
      narrowLength - kNumberWidth + static_cast<std::size_t>(width);
  constexpr int kBlock = 4096;
  std::vector<char> block(narrowLength * kBlock);
  int record = 0;
  while (record < records_) {
    const int count = std::min(records_ - record, kBlock);
    const std::size_t bytes = narrowLength * static_cast<std::size_t>(count);
    const auto at =
        static_cast<off_t>(headerLength_) +
        static_cast<off_t>(record) * static_cast<off_t>(narrowLength);
    std::size_t got = 0;
    const int err =
        ReadAt(in, block.data(), bytes, static_cast<std::uint64_t>(at), got);
    if (err != 0 || got != bytes) {
      throw IoError::fromErrno(err != 0 ? err : EIO, displayName_(narrowName));
    }
    for (int r = 0; r < count; ++r, ++record) {
      const char* from =
          block.data() + static_cast<std::size_t>(r) * narrowLength;
      char* to = wide.append(wideLength);
      to[0] = from[0];
      FormatNumber(record + 1LL, width, to + 1);
      std::memcpy(to + 1 + width, from + 1 + kNumberWidth, textLength);
    }
  }
  finishTable(wide);
  if (::rename(wideName.c_str(), narrowName.c_str()) != 0) {
    throw IoError::fromErrno(errno, displayName_(narrowName));
  }
}

}  // namespace varnolt
