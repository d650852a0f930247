// A shapefile's table (.dbf), read as dBASE III lays it out: a header, a
// descriptor of 32 bytes for each field, then records of a fixed width,
// each after its deletion mark; its code page from its .cpg, else its
// language driver byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_encoding.h"

namespace varnolt::match {

// The text of the layer's file `ext` (".cpg"), when it has one.
std::optional<std::string> SideFile(const std::string& layer,
                                    std::string_view ext);

class DbfTable {
 public:
  // Reads the table beside shapefile `layer`. Throws ConvertError
  // (`unreadable`, naming the table) where it is no table, IoError where
  // it cannot be read.
  DbfTable(const std::string& layer,
           std::string (*unreadable)(const std::string&));

  struct Field {
    std::string name;  // as the table writes it (ASCII in practice)
    std::size_t offset;
    std::size_t width;
  };
  const std::vector<Field>& fields() const { return fields_; }
  std::uint32_t records() const { return records_; }
  TextEncoding encoding() const { return encoding_; }
  // Whether record `r` is marked deleted.
  bool deleted(std::uint32_t r) const { return bytes_[at(r)] == '*'; }
  // Record `r`'s fields as UTF-8 texts, without the padding.
  void read(std::uint32_t r, std::vector<std::string>& values) const;

 private:
  std::size_t at(std::uint32_t r) const {
    return headerBytes_ + static_cast<std::size_t>(r) * recordBytes_;
  }
  std::string bytes_;
  std::vector<Field> fields_;
  std::uint32_t records_ = 0;
  std::uint32_t headerBytes_ = 0;
  std::uint32_t recordBytes_ = 0;
  TextEncoding encoding_ = TextEncoding::ShiftJis;
};

}  // namespace varnolt::match
