#include "point_layer.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "errors.h"

namespace varnolt {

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

constexpr int kKoazaField = 14;

// "%6.0f" of the record number, as shapelib writes an integer field, but
// without going through printf for every record.
void FormatNumber(std::int64_t value, int width, std::string& out) {
  out.assign(static_cast<std::size_t>(width), ' ');
  std::size_t i = out.size();
  do {
    out[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && i > 0);
}

}  // namespace

int NumberFieldWidth(std::int64_t records) {
  int digits = 1;
  for (std::int64_t v = records; v >= 10; v /= 10) ++digits;
  return digits > kNumberWidth ? digits : kNumberWidth;
}

PointLayer::PointLayer(
    const std::string& base, LayerOptions options,
    std::function<std::string(const std::string&)> displayName)
    : base_(base),
      options_(options),
      displayName_(std::move(displayName)),
      activation_(files_) {
  const std::string shpName = base_ + ".shp";
  shp_ = SHPCreateLL(shpName.c_str(), SHPT_POINT, files_.hooks());
  if (shp_ == nullptr) throwFailure(shpName);
  createTable(base_ + ".dbf", kNumberWidth);

  recordLength_ = 1 + kNumberWidth;
  for (const auto& f : kTextFields) recordLength_ += f.width;
  int fields = 1 + static_cast<int>(kTextFields.size());
  if (options_.withKoaza) {
    recordLength_ += kKoazaWidth;
    ++fields;
  }
  headerLength_ = 32 + 32 * fields + 1;
}

void PointLayer::createTable(const std::string& dbfName, int numberWidth) {
  // The language driver byte declares the code page of the texts:
  // 0x13 is code page 932 (Shift_JIS); 0 leaves it to the .cpg (UTF-8).
  const char* codePage =
      options_.encoding == TextEncoding::ShiftJis ? "LDID/19" : "LDID/0";
  dbf_ = DBFCreateLL(dbfName.c_str(), codePage, files_.hooks());
  if (dbf_ == nullptr) throwFailure(dbfName);
  bool ok = DBFAddField(dbf_, "no", FTInteger, numberWidth, 0) >= 0;
  for (const auto& f : kTextFields) {
    ok = ok && DBFAddField(dbf_, f.name, FTString, f.width, 0) >= 0;
  }
  if (options_.withKoaza) {
    ok = ok && DBFAddField(dbf_, "koaza", FTString, kKoazaWidth, 0) >= 0;
  }
  if (!ok) throwFailure(dbfName);
}

PointLayer::~PointLayer() {
  // Only reached open after a failure: the files are discarded by the
  // caller, so what closing reports no longer matters.
  if (shp_ != nullptr) SHPClose(shp_);
  if (dbf_ != nullptr) DBFClose(dbf_);
}

void PointLayer::throwFailure(const std::string& fallbackFile) {
  const int err = files_.firstError() != 0 ? files_.firstError() : EIO;
  const std::string& file = files_.firstErrorFile().empty()
                                ? fallbackFile
                                : files_.firstErrorFile();
  throw IoError::fromErrno(err, displayName_(file));
}

void PointLayer::writePoint(double x, double y, int recordIndex,
                            const BlockRow& row) {
  // The sizes after this record, checked before anything is written.
  const auto n = static_cast<std::uint64_t>(recordIndex) + 1;
  const std::uint64_t shpBytes = 100 + 28 * n;
  const std::uint64_t dbfBytes =
      static_cast<std::uint64_t>(headerLength_) +
      n * static_cast<std::uint64_t>(recordLength_ + NumberFieldWidth(static_cast<std::int64_t>(n)) - kNumberWidth) +
      1;
  if (shpBytes > options_.limits.shapeFileBytes) {
    throw LayerLimitError(displayName_(base_ + ".shp"),
                          options_.limits.shapeFileBytes);
  }
  if (dbfBytes > options_.limits.tableFileBytes) {
    throw LayerLimitError(displayName_(base_ + ".dbf"),
                          options_.limits.tableFileBytes);
  }

  double z = 0.0;
  double m = 0.0;
  SHPObject* object =
      SHPCreateObject(SHPT_POINT, -1, 0, nullptr, nullptr, 1, &x, &y, &z, &m);
  if (object == nullptr) throwFailure(base_ + ".shp");
  const int id = SHPWriteObject(shp_, -1, object);
  SHPDestroyObject(object);
  if (id < 0) throwFailure(base_ + ".shp");

  FormatNumber(recordIndex + 1LL, kNumberWidth, scratch_);
  bool ok = DBFWriteAttributeDirectly(dbf_, recordIndex, 0, scratch_.data());
  int field = 1;
  for (const auto& f : kTextFields) {
    const auto text = FitToWidth(row.column(f.column),
                                 static_cast<std::size_t>(f.width),
                                 options_.encoding);
    scratch_.assign(text);
    ok = DBFWriteStringAttribute(dbf_, recordIndex, field++, scratch_.c_str()) &&
         ok;
  }
  if (options_.withKoaza) {
    scratch_.assign(FitToWidth(row.koaza, kKoazaWidth, options_.encoding));
    ok = DBFWriteStringAttribute(dbf_, recordIndex, kKoazaField,
                                 scratch_.c_str()) &&
         ok;
  }
  if (!ok || files_.firstError() != 0) throwFailure(base_ + ".dbf");
  records_ = recordIndex + 1;
}

void PointLayer::close() {
  SHPClose(shp_);
  shp_ = nullptr;
  DBFClose(dbf_);
  dbf_ = nullptr;
  if (files_.firstError() != 0) throwFailure(base_ + ".shp");
  const int width = NumberFieldWidth(records_);
  if (width > kNumberWidth) widenNumberField(width);
}

// shapelib keeps only the leftmost digits of a number too wide for its
// field, so a table of a million records or more is written again with a
// wider `no`. The number is the record's position, so nothing is lost by
// writing the first pass with the narrow field.
void PointLayer::widenNumberField(int width) {
  const std::string narrowName = base_ + ".dbf";
  const std::string wideName = base_ + "-wide.dbf";
  const int in = ::open(narrowName.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw IoError::fromErrno(errno, displayName_(narrowName));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};

  createTable(wideName, width);
  const auto recordLength = static_cast<std::size_t>(recordLength_);
  std::vector<char> block(recordLength * 4096);
  std::string field;
  auto readFully = [&](char* p, std::size_t n, off_t at) {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(in, p + done, n - done, at + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        throw IoError::fromErrno(got < 0 ? errno : EIO, displayName_(narrowName));
      }
      done += static_cast<std::size_t>(got);
    }
  };
  int record = 0;
  while (record < records_) {
    const int count = std::min(records_ - record, 4096);
    readFully(block.data(), recordLength * static_cast<std::size_t>(count),
              static_cast<off_t>(headerLength_) +
                  static_cast<off_t>(record) * static_cast<off_t>(recordLength));
    for (int r = 0; r < count; ++r, ++record) {
      const char* p = block.data() + static_cast<std::size_t>(r) * recordLength + 1 + kNumberWidth;
      FormatNumber(record + 1LL, width, field);
      bool ok = DBFWriteAttributeDirectly(dbf_, record, 0, field.data());
      int index = 1;
      auto copy = [&](int w) {
        field.assign(p, static_cast<std::size_t>(w));
        p += w;
        ok = DBFWriteAttributeDirectly(dbf_, record, index++, field.data()) && ok;
      };
      for (const auto& f : kTextFields) copy(f.width);
      if (options_.withKoaza) copy(kKoazaWidth);
      if (!ok || files_.firstError() != 0) throwFailure(wideName);
    }
  }
  DBFClose(dbf_);
  dbf_ = nullptr;
  if (files_.firstError() != 0) throwFailure(wideName);
  if (::rename(wideName.c_str(), narrowName.c_str()) != 0) {
    throw IoError::fromErrno(errno, displayName_(narrowName));
  }
}

}  // namespace varnolt
