// A list of addresses as a CSV file: as Excel and other programs write it,
// in Shift_JIS (code page 932) or UTF-8 with or without a BOM, lines ended
// by CR LF or LF, fields quoted where they hold commas, quotes (doubled)
// or line breaks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "text/text_encoding.h"

namespace varnolt::match {

// A workbook's cell: the type its text is, and its number format.
enum class CellKind : std::uint8_t { Text, Number, Date, Boolean };
struct Cell {
  CellKind kind = CellKind::Text;
  std::uint16_t format = 0;  // in CsvFile::numberFormats; 0 is General
  std::string serial;        // a Date's day number, as the workbook has it
};

// A number format of a workbook: one of Excel's own by its number (code
// empty), or a code of the workbook's.
struct NumberFormat {
  int id = 0;
  std::string code;
};

struct CsvRecord {
  std::string_view raw;  // the record's bytes, without its line break
  std::vector<std::string> fields;  // unquoted
  std::int64_t line = 0;            // where it starts, the header being 1
  std::vector<Cell> cells;  // a workbook row's, one a field; none for CSV
};

struct CsvFile {
  TextEncoding encoding = TextEncoding::ShiftJis;
  bool bom = false;
  // The first line holding a byte that is no character of `encoding`; 0
  // for none. How many lines hold one.
  std::int64_t firstBadLine = 0;
  std::int64_t badLines = 0;
  // Where a quote that is never closed opens: the rest of the file would
  // be one field. 0 for none; the records end before it.
  std::int64_t unclosedQuoteLine = 0;
  std::string lineBreak = "\r\n";  // the first line's
  CsvRecord header;
  std::vector<CsvRecord> records;
  // A sheet of a workbook: its fields are UTF-8 texts, with no raw bytes,
  // and its lines are the sheet's rows.
  bool workbook = false;
  std::string sheet;  // its name
  std::vector<NumberFormat> numberFormats{NumberFormat{}};
};

// Reads the records of `bytes` (which must outlive the result). The
// encoding is the whole file's: UTF-8 where its bytes beyond ASCII are
// UTF-8 but for a few broken ones (a file cut inside a character), or
// where it starts with a BOM and is not Shift_JIS behind it; Shift_JIS
// (code page 932) otherwise. Blank lines at the end are no records.
CsvFile ParseCsv(std::string_view bytes);

// A CSV file read a stretch at a time, its records as ParseCsv reads
// them: a list of any length in the memory of a few stretches.
class CsvReader {
 public:
  static constexpr std::size_t kStretch = 256 * 1024;
  // Opens `name`, passing over a BOM at its start. Throws IoError naming
  // it.
  explicit CsvReader(const std::string& name, std::size_t stretch = kStretch);

  // The records that the next stretch of the file ends, each viewing the
  // reader's buffer until the call after the next (so that one batch may
  // be written while the next is read); the first is the header. None at
  // the end of the file, or at a record whose quote is never closed
  // (unclosedQuoteLine()). Throws IoError.
  std::span<const CsvRecord> next();
  // The bytes the last call's records were read from.
  std::string_view lastBytes() const { return last_; }
  bool bom() const { return bom_; }
  std::int64_t unclosedQuoteLine() const { return opened_; }

 private:
  std::string name_;
  File file_;
  std::uint64_t size_ = 0;
  std::uint64_t at_ = 0;  // of the file, read into the buffers
  std::size_t stretch_;
  // Two buffers in turn, each with the records parsed from it.
  struct Stretch {
    std::string bytes;
    std::size_t begin = 0;  // the bytes not yet parsed
    std::size_t end = 0;
    std::vector<CsvRecord> records;
  };
  std::array<Stretch, 2> stretches_;
  std::size_t current_ = 0;
  bool started_ = false;
  bool bom_ = false;
  std::int64_t line_ = 1;
  std::int64_t opened_ = 0;
  std::string_view last_;
};

// A CSV file read once to tell, before its records are read again a
// stretch at a time (CsvReader), what ParseCsv would: its encoding, BOM,
// line break, header and broken lines; its records go one by one to
// `each` (blank lines at the end being none) and are not kept. The
// header's raw bytes are kept in `headerRaw`, which must outlive the
// result. Throws IoError.
CsvFile ScanCsv(const std::string& name, std::string& headerRaw,
                const std::function<void(const CsvRecord& header,
                                         const CsvRecord& record)>& each,
                std::size_t stretch = CsvReader::kStretch);

// The whole of the file `name`. Throws IoError naming it.
std::string ReadWholeFile(const std::string& name);
// Its first `most` bytes (fewer in a shorter file). Throws IoError.
std::string ReadHead(const std::string& name, std::uint64_t most = 8);

// A field for a CSV line: as it is, or in quotes with its quotes doubled
// when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);
// The same, after the end of `line`.
void AppendCsvField(std::string_view text, std::string& line);

}  // namespace varnolt::match
