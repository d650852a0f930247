/*
 * Reads one sheet of an xlsx workbook into a CsvFile and writes rows back out as a one-sheet xlsx.
 * Reading opens the file as a zip, follows relationships from the package to the workbook part and
 * on to the sheet, and runs each part through expat into a handler that collects what it needs.
 * Styles and shared texts must be parsed before the sheet, because the sheet's handler resolves
 * every cell against them as the cell ends. The rows then become a gapless list of records with
 * merged ranges filled in, the first one serving as the header. Writing goes the other way:
 * SheetWriter gathers cell XML row by row, and finish() wraps it in the fixed parts and zips them
 * in memory.
 */
#include "workbook.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>

#include "errors.h"
#include "file_names.h"
#include "messages.h"
#include "platform/file_io.h"
#include "read/zip_archive.h"

namespace varnolt::match {

namespace {

// The leading bytes of an OLE2 compound file. None of them is zero, so building the view from a
// plain literal keeps the full length of eight.
constexpr std::string_view kOle2Magic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// ---- XML, read through expat with namespaces resolved --------------------

// An element's or attribute's local name: expat gives "namespace|local".
std::string_view LocalName(const char* name) {
  // The search runs from the end because the namespace in front could itself hold the separator.
  // An attribute without a prefix has no namespace and comes through whole.
  std::string_view s(name);
  const auto bar = s.rfind('|');
  return bar == std::string_view::npos ? s : s.substr(bar + 1);
}

// Expat passes attributes as name and value pointers in turn, ended by a null. The value returned
// belongs to expat and lasts only for the current start() call, so handlers copy what they keep.
// The namespace is ignored: "id" finds r:id, while sheetId stays a different name.
const char* Attribute(const char** attributes, std::string_view local) {
  for (const char** a = attributes; *a != nullptr; a += 2) {
    if (LocalName(a[0]) == local) return a[1];
  }
  return nullptr;
}

// What one part's parse does at each element; the text between is given
// to text().
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  XmlHandler() = default;
  XmlHandler(const XmlHandler&) = delete;
  XmlHandler& operator=(const XmlHandler&) = delete;
  virtual void start(std::string_view element, const char** attributes) = 0;
  virtual void end(std::string_view element) = 0;
  // Expat may deliver one run of characters in several calls, so an override has to append and can
  // take the text as complete only at the closing tag.
  virtual void text(std::string_view /*characters*/) {}
};

// Parses the member `path` of `archive` with `handler`; false when there is
// no such member. Throws ArchiveError for a part that is no XML.
bool ParsePart(ZipArchive& archive, std::string_view path,
               XmlHandler& handler) {
  const auto member = archive.memberAt(path);
  if (!member) return false;
  // Source and parser are both held by smart pointers, so they are released on the throwing paths
  // too.
  const std::unique_ptr<ByteSource> source = archive.open(*member);
  const std::unique_ptr<std::remove_pointer_t<XML_Parser>,
                        decltype(&XML_ParserFree)>
      parser(XML_ParserCreateNS("UTF-8", '|'), &XML_ParserFree);
  if (!parser) throw std::bad_alloc();
  // Expat is a C library: the handler travels as its user pointer, and the captureless lambdas
  // below cast it back and forward the event with the namespace stripped.
  XML_SetUserData(parser.get(), &handler);
  XML_SetElementHandler(
      parser.get(),
      [](void* h, const char* name, const char** attributes) {
        static_cast<XmlHandler*>(h)->start(LocalName(name), attributes);
      },
      [](void* h, const char* name) {
        static_cast<XmlHandler*>(h)->end(LocalName(name));
      });
  XML_SetCharacterDataHandler(
      parser.get(), [](void* h, const char* s, int length) {
        static_cast<XmlHandler*>(h)->text(std::string_view(s, length));
      });
  // The part is fed in pieces of up to 64 KiB, so a large sheet is never held as one XML text.
  std::array<char, 1 << 16> buffer{};
  for (;;) {
    // A read of zero bytes still goes to XML_Parse, as the final call. Without it a part cut off
    // in the middle of an element would pass as complete.
    const std::size_t got = source->read(buffer.data(), buffer.size());
    if (XML_Parse(parser.get(), buffer.data(), static_cast<int>(got),
                  got == 0 ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      throw ArchiveError(
          ArchiveError::Kind::Damaged,
          std::string(msg::kWorkbookPartNotXml) + " (" + std::string(path) +
              ", " + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
              ")",
          archive.name());
    }
    if (got == 0) return true;
  }
}

// Excel writes a character that XML cannot hold as _xHHHH_ (and an
// underscore that would read as one as _x005F_).
std::string UnescapeOoxml(std::string_view text) {
  // Most texts hold no escape and are returned as they are.
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned code = 0;
    // Seven characters must be there, with all four between "_x" and the closing underscore read
    // as hexadecimal; from_chars stopping early means it was ordinary text. "_x000D_" becomes a
    // carriage return, while "_x00G0_" is kept as written.
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' &&
        text[i + 6] == '_' &&
        std::from_chars(text.data() + i + 2, text.data() + i + 6, code, 16)
                .ptr == text.data() + i + 6) {
      // The code is written as UTF-8 of one, two or three bytes. 0x3042 gives 0xE3, 0x81, 0x82.
      if (code < 0x80) {
        out += static_cast<char>(code);
      } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
      // Together with the loop's own step this passes all seven characters. The decoded character
      // is not looked at again, so "_x005F_x000D_" yields the literal text "_x000D_".
      i += 6;
      continue;
    }
    out += text[i];
  }
  return out;
}

// A part's name from a relationship's target, seen from the folder `from`.
std::string PartName(std::string_view from, std::string_view target) {
  // A target with a leading slash counts from the package root, and zip member names carry no such
  // slash.
  if (!target.empty() && target.front() == '/') {
    return std::string(target.substr(1));
  }
  // `from` is empty or ends in a slash, so that the target can simply be appended. From "xl/",
  // "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml".
  std::string base(from);
  while (target.substr(0, 3) == "../") {
    target.remove_prefix(3);
    // Starting before the trailing slash finds the one that ends the parent folder:
    // "xl/worksheets/" becomes "xl/", and "xl/" becomes the root, an empty string.
    const auto slash = base.rfind('/', base.size() >= 2 ? base.size() - 2 : 0);
    base =
        slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
  }
  return base + std::string(target);
}

// ---- the parts ------------------------------------------------------------

struct Relationship {
  std::string id;
  std::string type;  // its last part: "officeDocument", "worksheet"
  std::string target;
};

// Collects a .rels part in document order. The lookups return the first match, or null, as a
// pointer into `all`, which holds until another element is added.
class RelationshipsPart : public XmlHandler {
 public:
  std::vector<Relationship> all;
  void start(std::string_view element, const char** attributes) override {
    if (element != "Relationship") return;
    Relationship r;
    if (const char* id = Attribute(attributes, "Id")) r.id = id;
    if (const char* type = Attribute(attributes, "Type")) {
      const std::string_view t(type);
      // With no slash in the type, rfind gives npos and adding one wraps to zero, which takes the
      // whole string.
      r.type = t.substr(t.rfind('/') + 1);
    }
    if (const char* target = Attribute(attributes, "Target")) r.target = target;
    all.push_back(std::move(r));
  }
  void end(std::string_view /*element*/) override {}
  const Relationship* ofType(std::string_view type) const {
    for (const auto& r : all) {
      if (r.type == type) return &r;
    }
    return nullptr;
  }
  const Relationship* withId(std::string_view id) const {
    for (const auto& r : all) {
      if (r.id == id) return &r;
    }
    return nullptr;
  }
};

struct SheetEntry {
  std::string name;
  // Matches Relationship::id in the workbook's own .rels part, which leads to the sheet's member
  // name.
  std::string relationship;
  bool hidden = false;
};

// Keeps the sheets in document order, which is what decides the "first visible sheet" in
// ReadWorkbook. date1904 chooses the day from which serial numbers count.
class WorkbookPart : public XmlHandler {
 public:
  std::vector<SheetEntry> sheets;
  bool date1904 = false;
  void start(std::string_view element, const char** attributes) override {
    if (element == "workbookPr") {
      const char* d = Attribute(attributes, "date1904");
      date1904 = d != nullptr &&
                 (std::strcmp(d, "1") == 0 || std::strcmp(d, "true") == 0);
    } else if (element == "sheet") {
      SheetEntry s;
      if (const char* name = Attribute(attributes, "name")) {
        s.name = UnescapeOoxml(name);
      }
      if (const char* id = Attribute(attributes, "id")) s.relationship = id;
      const char* state = Attribute(attributes, "state");
      // A missing state means visible; whatever else is given, such as "hidden" or "veryHidden",
      // counts as hidden.
      s.hidden = state != nullptr && std::strcmp(state, "visible") != 0;
      sheets.push_back(std::move(s));
    }
  }
  void end(std::string_view /*element*/) override {}
};

// Excel's own number formats that show a date or a time (ECMA-376 18.8.30,
// with the East Asian ones).
bool IsBuiltinDateFormat(int id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) ||
         (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// A format code shows a date or a time when, outside its quoted texts, its
// escapes and its [colour] or [$-411] parts, it has a letter of one.
bool IsDateFormatCode(std::string_view code) {
  bool quoted = false;
  int bracket = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    // Inside quotes nothing but the closing quote matters, so the m in 0"m" does not make a number
    // format a date.
    if (quoted) {
      quoted = c != '"';
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      // These three take the next character as their argument: a literal, a width to leave, or a
      // fill. It is stepped over so that a letter there is not read as a date part.
      ++i;
    } else if (c == '[') {
      // [h], [mm], [ss]: elapsed time.
      const auto close = code.find(']', i);
      const std::string_view inner = code.substr(
          i + 1, close == std::string_view::npos ? std::string_view::npos
                                                 : close - i - 1);
      if (!inner.empty() &&
          (inner[0] == 'h' || inner[0] == 'H' || inner[0] == 'm' ||
           inner[0] == 'M' || inner[0] == 's' || inner[0] == 'S')) {
        return true;
      }
      // Letters count only at depth zero. In [$-411]m/d the bracketed locale is passed over and
      // the m after it decides.
      ++bracket;
    } else if (c == ']') {
      --bracket;
    } else if (bracket == 0 && std::strchr("yYmMdDhHsS", c) != nullptr &&
               c != '\0') {
      return true;
    } else if (c == ';') {
      break;  // the format of positive numbers decides
    }
  }
  return false;
}

// Maps a cell's style to a number format. The position in styleFormat is the style index that
// cells refer to, so an xf without a format still adds an entry, 0.
class StylesPart : public XmlHandler {
 public:
  // Per cell style (its s attribute): its number format, and whether it
  // shows a date.
  std::vector<int> styleFormat;
  std::map<int, std::string> codes;
  void start(std::string_view element, const char** attributes) override {
    if (element == "numFmt") {
      const char* id = Attribute(attributes, "numFmtId");
      const char* code = Attribute(attributes, "formatCode");
      // A later definition of the same id replaces the earlier one.
      if (id != nullptr && code != nullptr) codes[std::atoi(id)] = code;
    } else if (element == "cellXfs") {
      inCellXfs_ = true;
    } else if (element == "xf" && inCellXfs_) {
      const char* id = Attribute(attributes, "numFmtId");
      styleFormat.push_back(id != nullptr ? std::atoi(id) : 0);
    }
  }
  void end(std::string_view element) override {
    if (element == "cellXfs") inCellXfs_ = false;
  }
  bool isDate(int format) const {
    // A code defined in the workbook goes before the built-in meaning of the same id.
    const auto code = codes.find(format);
    if (code != codes.end()) return IsDateFormatCode(code->second);
    return IsBuiltinDateFormat(format);
  }

 private:
  bool inCellXfs_ = false;
};

// The shared texts: each <si>'s runs, without its phonetic reading
// (<rPh>, which Japanese Excel adds to the texts typed with an IME).
class SharedStringsPart : public XmlHandler {
 public:
  std::vector<std::string> texts;
  void start(std::string_view element, const char** /*attributes*/) override {
    if (element == "si") {
      current_.clear();
    } else if (element == "rPh") {
      ++phonetic_;
    } else if (element == "t" && phonetic_ == 0) {
      inText_ = true;
    }
  }
  void end(std::string_view element) override {
    if (element == "si") {
      // Unescaping waits for the whole text, since an escape may be split between runs or between
      // expat's calls.
      texts.push_back(UnescapeOoxml(current_));
    } else if (element == "rPh") {
      --phonetic_;
    } else if (element == "t") {
      inText_ = false;
    }
  }
  void text(std::string_view s) override {
    if (inText_) current_.append(s);
  }

 private:
  std::string current_;
  int phonetic_ = 0;
  bool inText_ = false;
};

// A cell reference's column ("AB12" → 27) and row (12); -1 where absent.
void ParseReference(std::string_view ref, int& column, std::int64_t& row) {
  column = -1;
  row = -1;
  std::size_t i = 0;
  int c = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') ||
                            (ref[i] >= 'a' && ref[i] <= 'z'))) {
    // Letters are digits of base 26 running from 1 to 26, and OR with 0x20 makes them lower case.
    // For "AB", A gives 1, then 1 * 26 + 2 = 28, less one is 27.
    c = c * 26 + ((ref[i] | 0x20) - 'a' + 1);
    // 16384 is column XFD, the last a sheet has. Stopping inside the loop also keeps a long run of
    // letters from overflowing c.
    if (c > 16384) return;
    ++i;
  }
  if (i > 0) column = c - 1;
  std::int64_t r = 0;
  if (i < ref.size() &&
      std::from_chars(ref.data() + i, ref.data() + ref.size(), r).ptr ==
          ref.data() + ref.size() &&
      r >= 1 && r <= 1048576) {
    row = r;
  }
}

// Days since 1970-01-01 as a civil date (the proleptic Gregorian calendar).
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  // Moves the zero day to 0000-03-01. With years starting in March the leap day comes last, so
  // month lengths before it do not depend on the year.
  z += 719468;
  // An era is 400 years, or 146097 days. The adjustment for negative values makes the division
  // round down, so doe stays within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The year within the era, correcting for leap days. For 1970-01-01, z is 719468, era 4 and doe
  // 135080, which gives yoe 369 and doy 306.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March repeat in groups of five that last 153 days. A doy of 306 gives mp 10, which
  // is January, and day 1.
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March year before, so one is added: 369 + 4 * 400 + 1 =
  // 1970.
  year = static_cast<int>(yoe) + static_cast<int>(era) * 400 + (month <= 2);
}

// A serial day number as Excel shows it: yyyy-mm-dd, hh:mm:ss, or both.
std::string DateText(double serial, bool date1904) {
  // Written as a negated comparison so that NaN is refused too. The empty result tells storeCell
  // to keep the cell as a plain number.
  if (!(serial >= 0) || serial > 2958466) return {};
  auto whole = static_cast<std::int64_t>(std::floor(serial));
  auto seconds = static_cast<std::int64_t>(
      std::llround((serial - static_cast<double>(whole)) * 86400.0));
  // Rounding can reach a full day: 45292.999999 rounds to 86400 seconds and has to become
  // 2024-01-02, not 24:00:00.
  if (seconds >= 86400) {
    ++whole;
    seconds -= 86400;
  }
  std::array<char, 32> text{};
  std::string out;
  // In the 1900 system a whole part of 0 is a time without a date, so 0.5 gives "12:00:00". In the
  // 1904 system day 0 is itself a date.
  if (whole > 0 || date1904) {
    int y = 0;
    int m = 0;
    int d = 0;
    if (date1904) {
      CivilFromDays(whole - 24107, y, m, d);  // 1904-01-01
    } else if (whole == 60) {
      y = 1900;  // the day that Lotus 1-2-3 and Excel count, and never was
      m = 2;
      d = 29;
    } else {
      // Day 1 is 1900-01-01; from day 61 on, one day less for the 29th.
      CivilFromDays(whole - (whole < 60 ? 25568 : 25569), y, m, d);
    }
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02d", y, m, d);
    out = text.data();
  }
  // Midnight is left out after a date, but a serial of exactly 0 in the 1900 system still needs
  // some text and gives "00:00:00".
  if (seconds > 0 || out.empty()) {
    std::snprintf(text.data(), text.size(), "%02d:%02d:%02d",
                  static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    if (!out.empty()) out += ' ';
    out += text.data();
  }
  return out;
}

// A number's shortest text that reads back as the same double.
std::string NumberText(std::string_view stored) {
  double value = 0;
  const auto [end, ec] =
      std::from_chars(stored.data(), stored.data() + stored.size(), value);
  // A value that is not a finite number from end to end is passed on as stored, not dropped.
  // Otherwise "1.10" gives "1.1".
  if (ec != std::errc() || end != stored.data() + stored.size() ||
      !std::isfinite(value)) {
    return std::string(stored);
  }
  // Negative zero compares equal to zero, so it also comes out as "0".
  if (value == 0) return "0";
  std::array<char, 64> text{};
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value);
  return {text.data(), result.ptr};
}

// Both ends belong to the range. Columns are zero-based and rows one-based, as ParseReference
// gives them.
struct MergedRange {
  int firstColumn = 0;
  int lastColumn = 0;
  std::int64_t firstRow = 0;
  std::int64_t lastRow = 0;
};

// The sheet's rows and cells, as types and texts.
class SheetPart : public XmlHandler {
 public:
  SheetPart(const std::vector<std::string>& shared, const StylesPart& styles,
            bool date1904, CsvFile& out)
      : shared_(shared), styles_(styles), date1904_(date1904), out_(out) {}

  // `fields` and `cells` run in parallel, indexed by zero-based column. Both stay empty in a row
  // where no cell holds a value, and ReadWorkbook drops such rows.
  struct Row {
    std::int64_t number = 0;
    std::vector<std::string> fields;
    std::vector<Cell> cells;
  };
  std::vector<Row> rows;
  std::vector<MergedRange> merged;

  void start(std::string_view element, const char** attributes) override {
    if (element == "row") {
      // The r attribute is optional, and without it a row follows the one before. A given number
      // is taken only when it is higher than the last, so `rows` is strictly ascending;
      // ReadWorkbook relies on that for its first and last row.
      std::int64_t number = rows.empty() ? 1 : rows.back().number + 1;
      if (const char* r = Attribute(attributes, "r")) {
        std::int64_t given = 0;
        const std::string_view t(r);
        if (std::from_chars(t.data(), t.data() + t.size(), given).ec ==
                std::errc() &&
            given > (rows.empty() ? 0 : rows.back().number)) {
          number = given;
        }
      }
      rows.push_back(Row{number, {}, {}});
      column_ = -1;
    } else if (element == "c") {
      // A cell without a usable reference goes to the right of the previous one.
      int column = column_ + 1;
      if (const char* r = Attribute(attributes, "r")) {
        std::int64_t row = 0;
        int c = 0;
        ParseReference(r, c, row);
        if (c >= 0) column = c;
      }
      // Keeps the index within a sheet's 16384 columns, also when cells without references run on
      // past the end.
      column_ = std::min(column, 16383);
      const char* t = Attribute(attributes, "t");
      // A cell without a type is a number.
      type_ = t != nullptr ? t : "n";
      const char* s = Attribute(attributes, "s");
      style_ = s != nullptr ? std::atoi(s) : 0;
      value_.clear();
      inline_.clear();
    } else if (element == "v") {
      inValue_ = true;
    } else if (element == "is") {
      inInline_ = true;
    } else if (element == "rPh") {
      ++phonetic_;
    } else if (element == "t" && inInline_ && phonetic_ == 0) {
      inText_ = true;
    } else if (element == "mergeCell") {
      if (const char* ref = Attribute(attributes, "ref")) addMerge(ref);
    }
  }

  void end(std::string_view element) override {
    if (element == "v") {
      inValue_ = false;
    } else if (element == "t") {
      inText_ = false;
    } else if (element == "is") {
      inInline_ = false;
    } else if (element == "rPh") {
      --phonetic_;
    } else if (element == "c" && !rows.empty()) {
      storeCell();
    }
  }

  void text(std::string_view s) override {
    if (inValue_) value_.append(s);
    if (inText_) inline_.append(s);
  }

 private:
  void addMerge(std::string_view ref) {
    const auto colon = ref.find(':');
    // A reference to a single cell has nothing to spread.
    if (colon == std::string_view::npos) return;
    MergedRange m;
    ParseReference(ref.substr(0, colon), m.firstColumn, m.firstRow);
    ParseReference(ref.substr(colon + 1), m.lastColumn, m.lastRow);
    // ParseReference leaves -1 where a part is missing, so these tests refuse incomplete
    // references as well as reversed ones.
    if (m.firstColumn < 0 || m.lastColumn < m.firstColumn || m.firstRow < 0 ||
        m.lastRow < m.firstRow) {
      return;
    }
    merged.push_back(m);
  }

  // Turns the collected state into a text and a typed Cell in the current row. The type attribute
  // decides first; the number format matters only for numbers, where it separates dates from plain
  // values.
  void storeCell() {
    Cell cell;
    std::string text;
    // The cell's style index leads to a number format id; an index beyond the style list falls
    // back to 0, General.
    const int format =
        style_ >= 0 &&
                static_cast<std::size_t>(style_) < styles_.styleFormat.size()
            ? styles_.styleFormat[static_cast<std::size_t>(style_)]
            : 0;
    if (type_ == "s") {
      std::size_t index = 0;
      const auto [end, ec] =
          std::from_chars(value_.data(), value_.data() + value_.size(), index);
      // An index that does not parse or lies past the list leaves the text empty, and the cell is
      // then skipped below.
      if (ec == std::errc() && index < shared_.size()) text = shared_[index];
    } else if (type_ == "inlineStr") {
      text = UnescapeOoxml(inline_);
    } else if (type_ == "str" || type_ == "e") {
      text = UnescapeOoxml(value_);  // a formula's text, an error (#N/A)
    } else if (type_ == "b") {
      cell.kind = CellKind::Boolean;
      text = value_ == "1" || value_ == "true" ? "TRUE" : "FALSE";
    } else if (!value_.empty()) {
      if (type_ == "d") {
        // An ISO 8601 date, as a few writers store one.
        cell.kind = CellKind::Text;
        text = value_;
      } else if (styles_.isDate(format)) {
        // A date is stored as a serial number and looks like one only through its format. The
        // field gets the readable text, while cell.serial keeps the number for SheetWriter to
        // write back.
        double serial = 0;
        std::from_chars(value_.data(), value_.data() + value_.size(), serial);
        text = DateText(serial, date1904_);
        // The serial lies outside what DateText can show, so the cell stays a number.
        if (text.empty()) {
          text = NumberText(value_);
          cell.kind = CellKind::Number;
        } else {
          cell.kind = CellKind::Date;
          cell.serial = NumberText(value_);
        }
      } else {
        cell.kind = CellKind::Number;
        text = NumberText(value_);
      }
    }
    // A cell that has a style but no value adds nothing. Storing it would make the row count as
    // filled and stretch the list.
    if (text.empty() && cell.kind == CellKind::Text) return;
    cell.format = formatIndex(format);
    Row& row = rows.back();
    const auto at = static_cast<std::size_t>(column_);
    // Cells that were skipped on the way here become empty fields, so the position in the row
    // stays the column.
    if (row.fields.size() <= at) {
      row.fields.resize(at + 1);
      row.cells.resize(at + 1);
    }
    row.fields[at] = std::move(text);
    row.cells[at] = std::move(cell);
  }

  // The workbook's number format `id` as an index of the list's formats.
  std::uint16_t formatIndex(int id) {
    if (id == 0) return 0;
    // A built-in format has no code in the workbook and is kept by its id alone.
    NumberFormat f{id, {}};
    if (const auto code = styles_.codes.find(id); code != styles_.codes.end()) {
      // LibreOffice names General as a format of its own.
      if (code->second == "General" || code->second == "GENERAL") return 0;
      f.code = code->second;
    }
    auto& formats = out_.numberFormats;
    for (std::size_t i = 0; i < formats.size(); ++i) {
      if (formats[i].id == f.id && formats[i].code == f.code) {
        return static_cast<std::uint16_t>(i);
      }
    }
    // Indexes must fit 16 bits. Once the list is full, further formats are shown as General.
    if (formats.size() >= 0xFFFF) return 0;
    formats.push_back(std::move(f));
    return static_cast<std::uint16_t>(formats.size() - 1);
  }

  const std::vector<std::string>& shared_;
  const StylesPart& styles_;
  bool date1904_;
  CsvFile& out_;
  // Zero-based column of the latest cell in the row, -1 before the first.
  int column_ = -1;
  std::string type_;
  int style_ = 0;
  std::string value_;
  std::string inline_;
  bool inValue_ = false;
  bool inInline_ = false;
  bool inText_ = false;
  // Depth of open <rPh> elements; texts count only at 0.
  int phonetic_ = 0;
};

// Opens the file and tells the kinds of refusal apart by its first bytes: an encrypted workbook,
// an old binary one, or something that is no zip at all. The archive is given a share of the open
// file.
std::shared_ptr<ZipArchive> OpenWorkbookArchive(const std::string& name) {
  int err = 0;
  auto file = std::make_shared<File>(File::Open(name, File::Access::Read, err));
  if (err != 0) throw IoError::fromSystemError(err, name);
  std::array<char, 8> head{};
  std::size_t got = 0;
  if (const int e = file->readAt(head.data(), head.size(), 0, got)) {
    throw IoError::fromSystemError(e, name);
  }
  // A file shorter than eight bytes gives a shorter view, which then matches no signature it does
  // not fully hold.
  if (ListKindOf(std::string_view(head.data(), got)) == ListKind::Ole2) {
    // An encrypted workbook is a compound file holding its package in a
    // stream of this name.
    std::string whole;
    std::uint64_t size = 0;
    if (const int e = file->size(size)) throw IoError::fromSystemError(e, name);
    // The stream's name is looked for in the first MiB at most, so a huge file is not read whole
    // just to word an error.
    whole.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, 1 << 20)));
    if (const int e = file->readAt(whole.data(), whole.size(), 0, got)) {
      throw IoError::fromSystemError(e, name);
    }
    // Names in a compound file are UTF-16, so a zero byte follows each letter. The length, 16
    // letters of two bytes, has to be given because a plain literal would end at the first zero.
    const std::string_view encrypted(
        "E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
    if (whole.find(encrypted) != std::string::npos) {
      throw ConvertError(msg::WorkbookProtected(name), name);
    }
    throw ConvertError(msg::WorkbookOldFormat(name), name);
  }
  auto archive = ZipArchive::OpenIfArchive(name, file);
  if (!archive) throw ConvertError(msg::WorkbookNotOne(name), name);
  return archive;
}

// Holds parse handlers, which can be neither copied nor moved, so the caller declares it and
// OpenWorkbook fills it in place.
struct OpenedWorkbook {
  std::shared_ptr<ZipArchive> archive;
  std::string workbookPart;         // "xl/workbook.xml"
  RelationshipsPart relationships;  // of the workbook part
  WorkbookPart workbook;
};

// The parts every reading starts from, or the refusal of a file that is
// another kind of document.
void OpenWorkbook(const std::string& name, OpenedWorkbook& w) {
  w.archive = OpenWorkbookArchive(name);
  RelationshipsPart package;
  // The result is not checked: without this part no relationship is found and the usual path is
  // used.
  ParsePart(*w.archive, "_rels/.rels", package);
  const Relationship* office = package.ofType("officeDocument");
  w.workbookPart = office != nullptr ? PartName("", office->target)
                                     : std::string("xl/workbook.xml");
  // A binary workbook is the same kind of zip with .bin parts. It is refused before parsing, which
  // would otherwise report a part that is not XML.
  if (EndsWithAsciiCaseless(w.workbookPart, ".bin")) {
    throw ConvertError(msg::WorkbookBinary(name), name);
  }
  if (!ParsePart(*w.archive, w.workbookPart, w.workbook)) {
    // OpenDocument files are zips too, with their content under this name, and get a message of
    // their own.
    if (w.archive->memberAt("content.xml")) {
      throw ConvertError(msg::WorkbookOpenDocument(name), name);
    }
    throw ConvertError(msg::WorkbookNotOne(name), name);
  }
  // A part's relationships lie in a _rels folder beside it: "xl/workbook.xml" has
  // "xl/_rels/workbook.xml.rels". A workbook at the root has an empty folder name.
  const auto slash = w.workbookPart.rfind('/');
  const std::string folder = slash == std::string::npos
                                 ? std::string()
                                 : w.workbookPart.substr(0, slash + 1);
  ParsePart(*w.archive,
            folder + "_rels/" + w.workbookPart.substr(folder.size()) + ".rels",
            w.relationships);
}

// Joins the sheet names, hidden ones included, for the message about a sheet that was not found.
std::string SheetList(const WorkbookPart& workbook) {
  std::string list;
  for (const auto& s : workbook.sheets) {
    if (!list.empty()) list += "、";
    list += s.name;
  }
  return list;
}

}  // namespace

// Decides by the leading bytes alone. Whatever carries neither signature counts as CSV, an empty
// or very short head included.
ListKind ListKindOf(std::string_view head) {
  if (head.substr(0, 4) == std::string_view("PK\x03\x04", 4)) {
    return ListKind::Zip;
  }
  if (head.substr(0, kOle2Magic.size()) == kOle2Magic) return ListKind::Ole2;
  return ListKind::Csv;
}

// Hidden sheets are listed as well, since ReadWorkbook accepts them when they are asked for by
// name.
std::vector<std::string> SheetNames(const std::string& name) {
  OpenedWorkbook w;
  OpenWorkbook(name, w);
  std::vector<std::string> names;
  for (const auto& s : w.workbook.sheets) names.push_back(s.name);
  return names;
}

CsvFile ReadWorkbook(const std::string& name, const std::string& sheet) {
  OpenedWorkbook w;
  OpenWorkbook(name, w);
  const SheetEntry* chosen = nullptr;
  for (const auto& s : w.workbook.sheets) {
    // An empty `sheet` takes the first visible one. A given name must match exactly, and it may be
    // that of a hidden sheet.
    if (sheet.empty() ? !s.hidden : s.name == sheet) {
      chosen = &s;
      break;
    }
  }
  if (chosen == nullptr) {
    if (sheet.empty()) {
      throw ConvertError(msg::WorkbookNoSheet(name), name);
    }
    throw ConvertError(msg::SheetNotFound(name, sheet, SheetList(w.workbook)),
                       name);
  }
  // Targets in the workbook's relationships are relative to the folder of the workbook part.
  const auto slash = w.workbookPart.rfind('/');
  const std::string folder = slash == std::string::npos
                                 ? std::string()
                                 : w.workbookPart.substr(0, slash + 1);
  const Relationship* target = w.relationships.withId(chosen->relationship);
  const std::string sheetPart = target != nullptr
                                    ? PartName(folder, target->target)
                                    : folder + "worksheets/sheet1.xml";

  // Both parts are optional. Without styles, formats count as General; without shared texts, cells
  // that refer to them stay empty and are skipped.
  StylesPart styles;
  if (const Relationship* r = w.relationships.ofType("styles")) {
    ParsePart(*w.archive, PartName(folder, r->target), styles);
  }
  SharedStringsPart shared;
  if (const Relationship* r = w.relationships.ofType("sharedStrings")) {
    ParsePart(*w.archive, PartName(folder, r->target), shared);
  }
  CsvFile out;
  out.encoding = TextEncoding::Utf8;
  out.workbook = true;
  out.sheet = chosen->name;
  out.lineBreak = "\r\n";
  // The handler also writes to `out`, adding number formats while it parses, so `out` exists
  // before the parse starts.
  SheetPart part(shared.texts, styles, w.workbook.date1904, out);
  if (!ParsePart(*w.archive, sheetPart, part)) {
    // A chart sheet, or a part the workbook names and does not hold.
    throw ConvertError(
        msg::SheetNotFound(name, chosen->name, SheetList(w.workbook)), name);
  }

  // Rows by number, from the first that holds a value to the last.
  auto& rows = part.rows;
  // Rows with formatting but no values go first, so that they neither lead the list as a blank
  // header nor trail behind it.
  rows.erase(
      std::remove_if(rows.begin(), rows.end(),
                     [](const SheetPart::Row& r) { return r.fields.empty(); }),
      rows.end());
  if (rows.empty()) return out;
  const std::int64_t first = rows.front().number;
  const std::int64_t last = rows.back().number;
  std::vector<CsvRecord> all(static_cast<std::size_t>(last - first + 1));
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i].line = first + static_cast<std::int64_t>(i);
  }
  for (auto& row : rows) {
    auto& record = all[static_cast<std::size_t>(row.number - first)];
    record.fields = std::move(row.fields);
    record.cells = std::move(row.cells);
  }
  // A merged range holds its value in its first cell; each of its cells
  // reads as that one, as a list's reader sees it.
  for (const auto& m : part.merged) {
    // A range whose first cell lies outside the kept rows has no value to spread.
    if (m.firstRow < first || m.firstRow > last) continue;
    const auto& top = all[static_cast<std::size_t>(m.firstRow - first)];
    const auto c0 = static_cast<std::size_t>(m.firstColumn);
    // The row ends before the range's first column, so the range is blank.
    if (c0 >= top.fields.size()) continue;
    // Copies, not references: the first row written below is the same record, and resizing it may
    // move its fields.
    const std::string value = top.fields[c0];
    const Cell cell = top.cells[c0];
    // Rows past the last one with a value are not created, so A2:A9 in a list that ends at row 4
    // fills rows 2 to 4.
    for (std::int64_t r = m.firstRow; r <= std::min(m.lastRow, last); ++r) {
      auto& record = all[static_cast<std::size_t>(r - first)];
      for (auto c = static_cast<std::size_t>(m.firstColumn);
           c <= static_cast<std::size_t>(m.lastColumn); ++c) {
        // A range can widen a row. This runs before the header is taken, so a title merged over
        // A1:C1 gives a header of three fields.
        if (record.fields.size() <= c) {
          record.fields.resize(c + 1);
          record.cells.resize(c + 1);
        }
        record.fields[c] = value;
        record.cells[c] = cell;
      }
    }
  }
  out.header = std::move(all.front());
  const std::size_t width = out.header.fields.size();
  for (std::size_t i = 1; i < all.size(); ++i) {
    auto& record = all[i];
    // Short rows are padded to the header's width, so that every header column exists in each
    // record. Longer rows keep their extra fields.
    if (record.fields.size() < width) {
      record.fields.resize(width);
      record.cells.resize(width);
    }
    out.records.push_back(std::move(record));
  }
  return out;
}

// ---- writing --------------------------------------------------------------

namespace {

// Escapes for both element text and quoted attributes, and applies the _xHHHH_ form that
// UnescapeOoxml takes back.
void AppendEscaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '_':
        // An underscore that would read as an escape is escaped itself.
        if (text.substr(i).size() >= 7 && text[i + 1] == 'x' &&
            text[i + 6] == '_') {
          out += "_x005F_";
        } else {
          out += '_';
        }
        break;
      default:
        if (c == '\r') {
          // A bare carriage return would be turned into a line feed by the XML reader's line end
          // handling.
          out += "&#13;";  // as any XML reader keeps it
        } else if (c < 0x20 && c != '\t' && c != '\n') {
          // Eight bytes are exactly enough: seven characters such as "_x001F_" and the closing
          // zero.
          std::array<char, 8> escape{};
          std::snprintf(escape.data(), escape.size(), "_x%04X_", c);
          out += escape.data();
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

// The reverse of ParseReference, taking a zero-based column. There is no zero digit, hence the one
// taken off before each division. Column 27 becomes 28, giving B and a rest of 1, then A; the
// letters are collected backwards and come out as "AB".
void AppendColumnName(std::string& out, std::size_t column) {
  std::array<char, 4> letters{};
  std::size_t n = 0;
  ++column;
  while (column > 0 && n < letters.size()) {
    letters[n++] = static_cast<char>('A' + (column - 1) % 26);
    column = (column - 1) / 26;
  }
  while (n > 0) out += letters[--n];
}

// Characters as Excel's column width counts them: a wide (Japanese) one
// as two.
int DisplayWidth(std::string_view utf8) {
  int width = 0;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    // Counts by lead byte: characters of three or four bytes are two wide, those of one or two
    // bytes one. Continuation bytes, 0x80 to 0xBF, add nothing.
    if (b < 0x80) {
      ++width;
    } else if (b >= 0xC0) {
      width += b >= 0xE0 ? 2 : 1;
    }
  }
  return width;
}

std::string SheetNameOf(std::string_view given) {
  std::string name;
  int characters = 0;
  for (std::size_t i = 0; i < given.size() && characters < 31;) {
    const auto b = static_cast<unsigned char>(given[i]);
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // Whole UTF-8 characters are taken, so the limit never cuts one in half.
    const std::string_view ch = given.substr(i, length);
    i += length;
    if (ch.size() == 1 && std::strchr("[]:*?/\\", ch[0]) != nullptr) continue;
    name.append(ch);
    ++characters;
  }
  while (!name.empty() && name.front() == '\'') name.erase(0, 1);
  while (!name.empty() && name.back() == '\'') name.pop_back();
  return name.empty() ? std::string("Sheet1") : name;
}

// Builds a zip in memory with libzip. add() only registers the data, and the compressing happens
// in finish(), which may be called once.
class ZipWriter {
 public:
  ZipWriter() {
    zip_error_init(&error_);
    buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error_);
    if (buffer_ == nullptr) throw std::bad_alloc();
    // Closing or discarding the archive gives up its hold on the source. This extra reference
    // keeps the buffer alive for finish() to read, and the destructor releases it.
    zip_source_keep(buffer_);
    archive_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &error_);
    if (archive_ == nullptr) throw std::bad_alloc();
  }
  ~ZipWriter() {
    // Reached with an archive when finish() was not called or failed. zip_discard drops it without
    // writing.
    if (archive_ != nullptr) zip_discard(archive_);
    zip_source_free(buffer_);
    zip_error_fini(&error_);
  }
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // `data` must live until finish().
  void add(const char* name, const std::string& data) {
    zip_source_t* source =
        zip_source_buffer(archive_, data.data(), data.size(), 0);
    if (source == nullptr) throw std::bad_alloc();
    const zip_int64_t index =
        zip_file_add(archive_, name, source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive takes over the source only when adding succeeds.
      zip_source_free(source);
      throw std::bad_alloc();
    }
    const auto i = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, 6);
    // The same bytes for the same list, whenever it is written.
    zip_file_set_dostime(archive_, i, 0, (0 << 9) | (1 << 5) | 1, 0);
  }

  std::string finish() {
    if (zip_close(archive_) != 0) throw std::bad_alloc();
    // A successful close has freed the archive, so the destructor must not discard it.
    archive_ = nullptr;
    std::string bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    // The closed archive now lies in the buffer source, which is opened and read like a file to
    // copy it out.
    if (zip_source_stat(buffer_, &st) != 0 || zip_source_open(buffer_) != 0) {
      throw std::bad_alloc();
    }
    bytes.resize(static_cast<std::size_t>(st.size));
    const zip_int64_t got = zip_source_read(buffer_, bytes.data(), st.size);
    zip_source_close(buffer_);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) {
      throw std::bad_alloc();
    }
    return bytes;
  }

 private:
  zip_error_t error_{};
  zip_source_t* buffer_ = nullptr;
  zip_t* archive_ = nullptr;
};

}  // namespace

SheetWriter::SheetWriter(std::vector<NumberFormat> numberFormats)
    : numberFormats_(std::move(numberFormats)) {}

// Appends one row to cells_. `texts` sets the number of columns, and a column beyond `cells` is
// written with a default Cell. Rows are numbered in calling order, so the header has to be added
// first.
void SheetWriter::addRow(const std::vector<Cell>& cells,
                         const std::vector<std::string_view>& texts) {
  ++rows_;
  const std::string row = std::to_string(rows_);
  cells_ += "<row r=\"";
  cells_ += row;
  cells_ += "\">";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Blank cells are left out altogether. That works because each cell written carries its own
    // reference.
    if (texts[i].empty()) continue;
    const Cell& cell = i < cells.size() ? cells[i] : Cell{};
    cells_ += "<c r=\"";
    AppendColumnName(cells_, i);
    cells_ += row;
    cells_ += '"';
    // The format index doubles as the style index, since finish() writes one cell style for each
    // number format in the same order.
    if (cell.format != 0) {
      cells_ += " s=\"";
      cells_ += std::to_string(cell.format);
      cells_ += '"';
    }
    switch (cell.kind) {
      case CellKind::Number:
      case CellKind::Date:
        // Goes into the XML unescaped, so a Number's text and a Date's serial must be plain
        // numbers. A date writes the serial, not its readable text, and its style makes it show as
        // a date.
        cells_ += "><v>";
        cells_ += cell.kind == CellKind::Date ? std::string_view(cell.serial)
                                              : texts[i];
        cells_ += "</v></c>";
        break;
      case CellKind::Boolean:
        cells_ += " t=\"b\"><v>";
        cells_ += texts[i] == "TRUE" ? '1' : '0';
        cells_ += "</v></c>";
        break;
      case CellKind::Text:
        cells_ += " t=\"inlineStr\"><is><t";
        // Without this attribute spaces at the ends and line breaks could be lost on reading.
        if (texts[i].front() == ' ' || texts[i].back() == ' ' ||
            texts[i].find('\n') != std::string_view::npos) {
          cells_ += " xml:space=\"preserve\"";
        }
        cells_ += '>';
        AppendEscaped(cells_, texts[i]);
        cells_ += "</t></is></c>";
        break;
    }
    if (widths_.size() <= i) widths_.resize(i + 1, 0);
    // Widths are measured on the first 1000 rows and capped at 60, so one long text does not
    // stretch its column without limit. Columns that first appear later stay at 0 and get the
    // minimum width.
    if (rows_ <= 1000) {
      widths_[i] = std::max(widths_[i], std::min(60, DisplayWidth(texts[i])));
    }
  }
  cells_ += "</row>";
}

// Builds the remaining parts around the gathered rows and returns the whole file as bytes. It
// empties cells_, so it is the last call on a writer.
std::string SheetWriter::finish(std::string_view sheetName) {
  static const std::string kHead =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  const std::string types =
      kHead +
      "<Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "</Types>";
  const std::string rels =
      kHead +
      "<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
      "</Relationships>";
  std::string workbook =
      kHead +
      "<workbook "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships\"><bookViews><workbookView/></bookViews><sheets>"
      "<sheet name=\"";
  AppendEscaped(workbook, SheetNameOf(sheetName));
  // The r:id has to match the worksheet's Id in the workbook's relationships below.
  workbook += R"(" sheetId="1" r:id="rId1"/></sheets></workbook>)";
  const std::string workbookRels =
      kHead +
      "<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
      "<Relationship Id=\"rId2\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/styles\" Target=\"styles.xml\"/>"
      "</Relationships>";
  // One cell style a number format: the first is General.
  std::string formats;
  std::string xfs;
  int custom = 0;
  // Ids below 164 are reserved for built-in formats. Formats with a code are numbered anew from
  // here, whatever id they had, since ids from different sources could clash.
  int customId = 164;
  // There has to be a style 0, because a cell without an s attribute uses it.
  if (numberFormats_.empty()) numberFormats_.emplace_back();
  // Every format adds one xf in list order, with or without a code, which is what makes
  // Cell::format valid as a style index.
  for (const NumberFormat& f : numberFormats_) {
    int id = f.id;
    if (!f.code.empty()) {
      id = customId++;
      ++custom;
      formats +=
          "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"";
      AppendEscaped(formats, f.code);
      formats += "\"/>";
    }
    xfs += "<xf numFmtId=\"" + std::to_string(id) +
           R"(" fontId="0" fillId="0" borderId="0" xfId="0")" +
           (id != 0 ? " applyNumberFormat=\"1\"" : "") + "/>";
  }
  std::string styles =
      kHead +
      "<styleSheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  // An empty numFmts element is avoided by writing it only when a format has a code.
  if (custom > 0) {
    styles += "<numFmts count=\"" + std::to_string(custom) + "\">" + formats +
              "</numFmts>";
  }
  // Excel keeps the first two fills for itself, none and gray125, so both are written although the
  // styles use just the first.
  styles +=
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Yu Gothic\"/>"
      "<family val=\"3\"/><charset val=\"128\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/>"
      "<diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
      "fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"" +
      std::to_string(numberFormats_.size()) + "\">" + xfs +
      "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" "
      "xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
  // The pane freezes the first row, so the header stays in view. The schema fixes the order of
  // these elements: views, row format, columns, then the data.
  std::string sheet =
      kHead +
      "<worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<sheetViews><sheetView workbookViewId=\"0\">"
      "<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
      "state=\"frozen\"/><selection pane=\"bottomLeft\"/></sheetView>"
      "</sheetViews><sheetFormatPr defaultRowHeight=\"18\"/>";
  if (!widths_.empty()) {
    sheet += "<cols>";
    for (std::size_t i = 0; i < widths_.size(); ++i) {
      // Two more than the widest text leaves some margin, and 8 is the least: 20 gives 22, and a
      // column with nothing measured gives 8.
      const int width = std::max(8, widths_[i] + 2);
      sheet += "<col min=\"" + std::to_string(i + 1) + "\" max=\"" +
               std::to_string(i + 1) + "\" width=\"" + std::to_string(width) +
               R"(" customWidth="1"/>)";
    }
    sheet += "</cols>";
  }
  sheet += "<sheetData>";
  sheet += cells_;
  sheet += "</sheetData></worksheet>";
  // The rows are in `sheet` now, so their first copy is released before compression needs memory.
  cells_.clear();
  cells_.shrink_to_fit();

  // The strings are not copied, so they have to outlive this writer. They are declared before it
  // and are therefore destroyed after it.
  ZipWriter zip;
  zip.add("[Content_Types].xml", types);
  zip.add("_rels/.rels", rels);
  zip.add("xl/workbook.xml", workbook);
  zip.add("xl/_rels/workbook.xml.rels", workbookRels);
  zip.add("xl/styles.xml", styles);
  zip.add("xl/worksheets/sheet1.xml", sheet);
  return zip.finish();
}

}  // namespace varnolt::match
