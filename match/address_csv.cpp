#include "address_csv.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "errors.h"
#include "platform/file_io.h"

namespace varnolt::match {

namespace {

// Reads the record that starts at `at` into `record`, whose fields'
// strings are reused; `at` then follows its line break. `openedAt` is
// where a quote that was never closed opened, else 0. False where the
// bytes end before the record does and more may follow (`atEnd` false):
// `at` and `line` are then as they were.
bool NextRecord(std::string_view bytes, std::size_t& at, std::int64_t& line,
                std::int64_t& openedAt, bool atEnd, CsvRecord& record) {
  const char* p = bytes.data();
  const std::size_t size = bytes.size();
  const std::size_t start = at;
  std::size_t i = at;
  std::int64_t lines = line;
  std::int64_t quoteLine = 0;
  std::size_t used = 0;  // fields of `record` taken
  auto nextField = [&record, &used]() -> std::string& {
    if (used == record.fields.size()) return record.fields.emplace_back();
    std::string& field = record.fields[used];
    field.clear();
    return field;
  };
  std::string* field = &nextField();
  bool quoted = false;
  bool inQuotes = false;
  auto finish = [&](std::size_t rawEnd, std::size_t next) {
    record.raw = bytes.substr(start, rawEnd - start);
    record.fields.resize(used + 1);
    record.line = line;
    at = next;
    line = lines + 1;
    return true;
  };
  while (i < size) {
    if (inQuotes) {
      const auto* quote =
          static_cast<const char*>(std::memchr(p + i, '"', size - i));
      const std::size_t end = quote != nullptr ? quote - p : size;
      lines += std::count(p + i, p + end, '\n');
      field->append(p + i, end - i);
      i = end;
      if (i == size) break;
      if (i + 1 < size && p[i + 1] == '"') {
        field->push_back('"');
        i += 2;
        continue;
      }
      // A quote that ends the bytes may be the first of two.
      if (i + 1 == size && !atEnd) return false;
      inQuotes = false;
      ++i;
      continue;
    }
    const char c = p[i];
    if (c == '"' && field->empty() && !quoted) {
      quoted = true;
      inQuotes = true;
      quoteLine = lines;
      ++i;
      continue;
    }
    if (c == ',') {
      ++used;
      field = &nextField();
      quoted = false;
      ++i;
      continue;
    }
    if (c == '\n' || c == '\r') {
      const std::size_t end = i;
      if (c == '\r') {
        // A CR that ends the bytes may be the first of CR LF.
        if (i + 1 == size && !atEnd) return false;
        if (i + 1 < size && p[i + 1] == '\n') ++i;
      }
      return finish(end, i + 1);
    }
    std::size_t end = i + 1;
    while (end < size && p[end] != ',' && p[end] != '\n' && p[end] != '\r') {
      ++end;
    }
    field->append(p + i, end - i);
    i = end;
  }
  if (!atEnd) return false;
  if (inQuotes) openedAt = quoteLine;
  return finish(size, size);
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
  if (at < bytes.size()) NextRecord(bytes, at, line, opened, true, file.header);
  while (at < bytes.size() && opened == 0) {
    CsvRecord record;
    NextRecord(bytes, at, line, opened, true, record);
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

CsvReader::CsvReader(const std::string& name, std::size_t stretch)
    : name_(name), stretch_(std::max<std::size_t>(stretch, 16)) {
  int err = 0;
  file_ = File::Open(name, File::Access::Read, err);
  if (!file_.isOpen()) throw IoError::fromSystemError(err, name);
  if (const int e = file_.size(size_)) throw IoError::fromSystemError(e, name);
}

std::span<const CsvRecord> CsvReader::next() {
  // The last call's records stay as they were: this call's go into the
  // other buffer, after what the last left unparsed.
  Stretch& before = stretches_[current_];
  current_ ^= 1;
  Stretch& s = stretches_[current_];
  const std::size_t tail = before.end - before.begin;
  if (s.bytes.size() < std::max(stretch_, 2 * tail)) {
    s.bytes.resize(std::max(stretch_, 2 * tail));
  }
  if (tail > 0) {
    std::memcpy(s.bytes.data(), before.bytes.data() + before.begin, tail);
  }
  before.begin = before.end;
  s.begin = 0;
  s.end = tail;
  std::vector<CsvRecord>& records = s.records;
  std::size_t used = 0;
  last_ = {};
  while (opened_ == 0) {
    // A record longer than the buffer doubles it.
    if (s.begin > 0) {
      std::memmove(s.bytes.data(), s.bytes.data() + s.begin, s.end - s.begin);
      s.end -= s.begin;
      s.begin = 0;
    } else if (s.end == s.bytes.size()) {
      s.bytes.resize(s.bytes.size() * 2);
    }
    if (at_ < size_) {
      std::size_t got = 0;
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(s.bytes.size() - s.end, size_ - at_));
      if (const int e = file_.readAt(s.bytes.data() + s.end, want, at_, got)) {
        throw IoError::fromSystemError(e, name_);
      }
      // A file that shrinks while it is read ends where it ends.
      if (got < want) size_ = at_ + got;
      at_ += got;
      s.end += got;
    }
    if (!started_ && (s.end >= 3 || at_ >= size_)) {
      started_ = true;
      if (std::string_view(s.bytes.data(), s.end).starts_with("\xEF\xBB\xBF")) {
        bom_ = true;
        s.begin = 3;
      }
    }
    if (!started_) continue;
    const bool allRead = at_ >= size_;
    const std::string_view bytes(s.bytes.data(), s.end);
    std::size_t at = s.begin;
    while (at < s.end) {
      if (used == records.size()) records.emplace_back();
      if (!NextRecord(bytes, at, line_, opened_, allRead, records[used])) {
        break;
      }
      // A record that never ends is none.
      if (opened_ != 0) break;
      ++used;
    }
    last_ = bytes.substr(s.begin, at - s.begin);
    s.begin = at;
    if (used > 0 || opened_ != 0 || (allRead && s.begin == s.end)) break;
  }
  return {records.data(), used};
}

CsvFile ScanCsv(const std::string& name, std::string& headerRaw,
                const std::function<void(const CsvRecord& header,
                                         const CsvRecord& record)>& each,
                std::size_t stretch) {
  CsvReader reader(name, stretch);
  CsvFile file;
  Utf8Fit fit;
  bool cp932Broken = false;
  // Lines that are no UTF-8, and no code page 932: their count and first.
  std::array<std::int64_t, 2> bad{};
  std::array<std::int64_t, 2> firstBad{};
  // Whether the stretch being read holds a byte that is no UTF-8, and one
  // that is no code page 932: its records are looked at one by one only
  // where it does (a line break is a character of both).
  bool stretchUtf8Broken = false;
  bool stretchCp932Broken = false;
  auto check = [&](const CsvRecord& record) {
    if (stretchUtf8Broken && MeasureUtf8(record.raw).broken > 0 &&
        bad[0]++ == 0) {
      firstBad[0] = record.line;
    }
    if (stretchCp932Broken &&
        FirstNonCp932(record.raw) != std::string_view::npos && bad[1]++ == 0) {
      firstBad[1] = record.line;
    }
  };
  // Blank lines wait for a record after them: at the end they are none.
  std::int64_t blankFrom = 0;
  std::int64_t blanks = 0;
  CsvRecord blank;
  blank.fields.emplace_back();
  bool header = true;
  bool breakSeen = false;
  bool crlf = false;   // the first line break is CR LF
  char before = '\0';  // the last byte of the stretches before
  for (auto batch = reader.next(); !batch.empty(); batch = reader.next()) {
    const std::string_view bytes = reader.lastBytes();
    const Utf8Fit part = MeasureUtf8(bytes);
    fit.multiByte += part.multiByte;
    fit.broken += part.broken;
    stretchUtf8Broken = part.broken > 0;
    stretchCp932Broken = FirstNonCp932(bytes) != std::string_view::npos;
    cp932Broken = cp932Broken || stretchCp932Broken;
    if (!breakSeen) {
      const std::size_t at = bytes.find('\n');
      if (at != std::string_view::npos) {
        breakSeen = true;
        crlf = (at > 0 ? bytes[at - 1] : before) == '\r';
      } else if (!bytes.empty()) {
        before = bytes.back();
      }
    }
    for (const CsvRecord& record : batch) {
      if (header) {
        header = false;
        file.header = record;
        // Its bytes outlive the reader's buffer.
        headerRaw.assign(record.raw);
        file.header.raw = headerRaw;
        check(record);
        continue;
      }
      if (record.raw.empty()) {
        if (blanks++ == 0) blankFrom = record.line;
        continue;
      }
      for (std::int64_t b = 0; b < blanks; ++b) {
        blank.line = blankFrom + b;
        each(file.header, blank);
      }
      blanks = 0;
      check(record);
      each(file.header, record);
    }
  }
  if (!crlf) file.lineBreak.erase(0, 1);  // "\r\n" as it starts
  file.bom = reader.bom();
  file.unclosedQuoteLine = reader.unclosedQuoteLine();
  file.encoding = EncodingOfFit(fit, file.bom, cp932Broken);
  const std::size_t k = file.encoding == TextEncoding::Utf8 ? 0 : 1;
  file.badLines = bad[k];
  file.firstBadLine = firstBad[k];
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
  std::string field;
  AppendCsvField(text, field);
  return field;
}

void AppendCsvField(std::string_view text, std::string& line) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    line.append(text);
    return;
  }
  line += '"';
  for (const char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

}  // namespace varnolt::match
