#include "address_csv.h"

#include <algorithm>

#include "errors.h"
#include "platform/file_io.h"

namespace varnolt::match {

namespace {

// The record that starts at `at`; `at` then follows its line break.
// `openedAt` is where a quote that was never closed opened, else 0.
CsvRecord NextRecord(std::string_view bytes, std::size_t& at,
                     std::int64_t& line, std::int64_t& openedAt) {
  CsvRecord record;
  record.line = line;
  std::int64_t quoteLine = 0;
  const std::size_t start = at;
  std::string field;
  bool quoted = false;
  bool inQuotes = false;
  while (at < bytes.size()) {
    const char c = bytes[at];
    if (inQuotes) {
      if (c == '"') {
        if (at + 1 < bytes.size() && bytes[at + 1] == '"') {
          field += '"';
          at += 2;
          continue;
        }
        inQuotes = false;
        ++at;
        continue;
      }
      if (c == '\n') ++line;
      field += c;
      ++at;
      continue;
    }
    if (c == '"' && field.empty() && !quoted) {
      quoted = true;
      inQuotes = true;
      quoteLine = line;
      ++at;
      continue;
    }
    if (c == ',') {
      record.fields.push_back(std::move(field));
      field.clear();
      quoted = false;
      ++at;
      continue;
    }
    if (c == '\n' || c == '\r') {
      std::size_t end = at;
      if (c == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ++at;
      ++at;
      ++line;
      record.raw = bytes.substr(start, end - start);
      record.fields.push_back(std::move(field));
      return record;
    }
    field += c;
    ++at;
  }
  if (inQuotes) openedAt = quoteLine;
  record.raw = bytes.substr(start);
  record.fields.push_back(std::move(field));
  ++line;
  return record;
}

// The lines of `file`'s records that hold a byte its encoding does not.
void CountBadLines(CsvFile& file) {
  auto bad = [&](std::string_view raw) {
    if (file.encoding == TextEncoding::Utf8) {
      return MeasureUtf8(raw).broken > 0;
    }
    return FirstNonCp932(raw) != std::string_view::npos;
  };
  auto count = [&](const CsvRecord& record) {
    if (!bad(record.raw)) return;
    if (file.badLines++ == 0) file.firstBadLine = record.line;
  };
  count(file.header);
  for (const CsvRecord& record : file.records) count(record);
}

}  // namespace

CsvFile ParseCsv(std::string_view bytes) {
  CsvFile file;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    file.bom = true;
    bytes.remove_prefix(3);
  }
  file.encoding = DetectTextEncoding(bytes, file.bom);
  const std::size_t firstBreak = bytes.find('\n');
  file.lineBreak = firstBreak != std::string_view::npos && firstBreak > 0 &&
                           bytes[firstBreak - 1] == '\r'
                       ? "\r\n"
                       : "\n";
  std::size_t at = 0;
  std::int64_t line = 1;
  std::int64_t& opened = file.unclosedQuoteLine;
  if (at < bytes.size()) file.header = NextRecord(bytes, at, line, opened);
  while (at < bytes.size() && opened == 0) {
    CsvRecord record = NextRecord(bytes, at, line, opened);
    // A record that never ends is none.
    if (opened != 0) break;
    file.records.push_back(std::move(record));
  }
  // Blank lines at the end are the end of the file, not records.
  while (!file.records.empty() && file.records.back().raw.empty()) {
    file.records.pop_back();
  }
  CountBadLines(file);
  return file;
}

std::string ReadWholeFile(const std::string& name) {
  return ReadHead(name, ~std::uint64_t{0});
}

std::string ReadHead(const std::string& name, std::uint64_t most) {
  int err = 0;
  File file = File::Open(name, File::Access::Read, err);
  if (!file.isOpen()) throw IoError::fromSystemError(err, name);
  std::uint64_t size = 0;
  if (const int e = file.size(size)) throw IoError::fromSystemError(e, name);
  std::string bytes(static_cast<std::size_t>(std::min(size, most)), '\0');
  std::size_t got = 0;
  if (const int e = file.readAt(bytes.data(), bytes.size(), 0, got)) {
    throw IoError::fromSystemError(e, name);
  }
  bytes.resize(got);
  return bytes;
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    return std::string(text);
  }
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace varnolt::match
