// Lists kept in Excel: a sheet of an .xlsx workbook (as Excel, LibreOffice
// and the others write it) read as the rows of a list, each cell with its
// type, so that a list written back keeps its texts' leading zeros, its
// numbers and its dates; and a list written as a workbook of one sheet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "address_csv.h"

namespace varnolt::match {

// What a file holds, by its first bytes: a ZIP archive (a workbook, or
// another kind the reader tells), an OLE2 compound file (an old .xls, or
// a workbook protected by a password), or anything else (a CSV file).
enum class ListKind { Csv, Zip, Ole2 };
ListKind ListKindOf(std::string_view head);

// The names of the workbook's sheets, in the order of their tabs.
std::vector<std::string> SheetNames(const std::string& name);

// Reads the sheet `sheet` (UTF-8; empty: the first that is not hidden) of
// the workbook `name` as a list: its first row that holds a value is the
// header, each later row down to the last that holds one a record (an
// empty row in between an empty record, so that record and row keep the
// same order), numbered by its row. A cell's field is its text: a
// number's shortest exact form, a date as yyyy-mm-dd (with hh:mm:ss when
// it has a time), a formula's value as the workbook stored it, TRUE or
// FALSE; its Cell says its type and its number format. A merged range's
// cells all read as its first. Throws ConvertError naming the file: an old
// .xls, a workbook protected by a password, an OpenDocument or binary
// workbook, a sheet not there; ArchiveError for a damaged file; IoError.
CsvFile ReadWorkbook(const std::string& name, const std::string& sheet);

// One sheet to write, built a row at a time.
class SheetWriter {
 public:
  // `numberFormats`: the formats the cells' Cell::format index, the first
  // General.
  explicit SheetWriter(std::vector<NumberFormat> numberFormats = {});

  // The next row: each value with the type it is written as. A Number's
  // text must be a number (it is written as it is); a Date's a serial day
  // number; an empty text leaves the cell out.
  void addRow(const std::vector<Cell>& cells,
              const std::vector<std::string_view>& texts);
  std::int64_t rows() const { return rows_; }

  // The workbook's bytes: a sheet named `sheetName` (cut to Excel's 31
  // characters, without the characters a sheet name cannot hold), its
  // first row frozen as a header, its columns as wide as their texts.
  std::string finish(std::string_view sheetName);

 private:
  std::string cells_;  // the sheet's <row> elements
  std::vector<NumberFormat> numberFormats_;
  std::vector<int> widths_;  // per column, in characters
  std::int64_t rows_ = 0;
};

}  // namespace varnolt::match
