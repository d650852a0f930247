/*
 * Loads a whole .dbf into memory and serves its records from there. The constructor checks the
 * header against the file's size, picks the encoding and lays out the fields; read() then only
 * cuts slices at those offsets and converts them to UTF-8.
 */
#include "dbf_table.h"

#include <cstring>

#include "address_csv.h"
#include "errors.h"
#include "platform/file_io.h"
#include "platform/sibling_name.h"
#include "text/text_encoding.h"

namespace varnolt::match {

namespace {

// Lowest byte first: 0x41 0x01 gives 0x0141, 321. The caller makes sure that the bytes exist.
std::uint32_t Little(const std::string& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    v = (v << 8) |
        static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  }
  return v;
}

}  // namespace

std::optional<std::string> SideFile(const std::string& layer,
                                    std::string_view ext) {
  const std::string name = SiblingFileName(layer, ext);
  int err = 0;
  // Tested before reading, so a layer without this file gives nothing rather than a failed read.
  if (KindOfFile(name, err) != FileKind::Regular) return std::nullopt;
  return ReadWholeFile(name);
}

DbfTable::DbfTable(const std::string& layer,
                   std::string (*unreadable)(const std::string&)) {
  const std::string dbfName = SiblingFileName(layer, ".dbf");
  bytes_ = ReadWholeFile(dbfName);
  // The fixed header fields read below, up to byte 29, need this check first.
  if (bytes_.size() < 32) throw ConvertError(unreadable(dbfName));
  records_ = Little(bytes_, 4, 4);
  headerBytes_ = Little(bytes_, 8, 2);
  recordBytes_ = Little(bytes_, 10, 2);
  // The sum is taken in 64 bits, where records times width cannot wrap. Once it holds, every
  // record below records_ lies inside bytes_.
  if (headerBytes_ > bytes_.size() || recordBytes_ == 0 ||
      static_cast<std::uint64_t>(headerBytes_) +
              static_cast<std::uint64_t>(records_) * recordBytes_ >
          bytes_.size()) {
    throw ConvertError(unreadable(dbfName));
  }
  // The table's code page: its .cpg, else the language driver byte.
  encoding_ = static_cast<unsigned char>(bytes_[29]) == 0x13
                  ? TextEncoding::ShiftJis
                  : TextEncoding::Utf8;
  if (const auto text = SideFile(layer, ".cpg")) {
    const std::string cpg = AsciiLowercase(*text);
    if (cpg.find("932") != std::string::npos) {
      encoding_ = TextEncoding::ShiftJis;
    }
    // Tested last, so it wins if both match; with neither, the driver byte's choice stands.
    if (cpg.find("utf") != std::string::npos) encoding_ = TextEncoding::Utf8;
  }
  // Byte 0 of a record is its deletion mark. Widths 10 and 4 give offsets 1 and 11.
  std::size_t offset = 1;
  for (std::size_t at = 32; at + 32 <= headerBytes_ && bytes_[at] != '\x0D';
       at += 32) {
    std::string fieldName(bytes_.data() + at, 11);
    fieldName.resize(std::strlen(fieldName.c_str()));
    const auto width =
        static_cast<std::size_t>(static_cast<unsigned char>(bytes_[at + 16]));
    fields_.push_back(Field{fieldName, offset, width});
    offset += width;
  }
  // Keeps every slice that read() takes within its own record.
  if (offset > recordBytes_) throw ConvertError(unreadable(dbfName));
}

// `r` must be below records(); it is not checked here.
void DbfTable::read(std::uint32_t r, std::vector<std::string>& values) const {
  values.resize(fields_.size());
  const std::size_t start = at(r);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    std::string_view raw(bytes_.data() + start + fields_[i].offset,
                         fields_[i].width);
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) {
      raw.remove_suffix(1);
    }
    while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
    values[i].clear();
    AppendAsUtf8Replacing(raw, encoding_, values[i]);
  }
}

}  // namespace varnolt::match
