#include "input_layout.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "byte_scan.h"

namespace varnolt {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::size_t kKoazaSlot = 13;

// Header names of the published files, in UTF-8, and the slot each fills.
struct NamedColumn {
  std::string_view name;
  std::size_t slot;
};
constexpr std::array<NamedColumn, 15> kNamedColumns{{
    {"都道府県名", 0},
    {"市区町村名", 1},
    {"大字・町丁目名", 2},  // up to the 2016 releases
    {"大字・丁目名", 2},    // since the 2017 releases
    {"街区符号・地番", 3},
    {"座標系番号", 4},
    {"Ｘ座標", 5},
    {"Ｙ座標", 6},
    {"緯度", 7},
    {"経度", 8},
    {"住居表示フラグ", 9},
    {"代表フラグ", 10},
    {"更新前履歴フラグ", 11},
    {"更新後履歴フラグ", 12},
    {"小字・通称名", kKoazaSlot},
}};

std::optional<std::size_t> SlotOf(std::string_view name) {
  for (const auto& c : kNamedColumns) {
    if (c.name == name) return c.slot;
  }
  return std::nullopt;
}

// The published files quote every field: "a","b",...,"z". Such a line
// splits at each comma with a quote on either side, once no other quote
// is found: every quote must then open or close a field. Looking at the
// whole line at once costs about half of a search field by field. False,
// with nothing added, for any other line (and for lines of other lengths
// than this looks at). Otherwise `take(i, field)` is called for fields
// 0, 1, ... and at most `maxFields` of them.
template <typename Take>
bool SplitQuotedFields(std::string_view line, std::size_t maxFields,
                       Take take) {
  constexpr std::size_t kWords = 4;  // lines of up to 256 bytes
  const std::size_t n = line.size();
  if (n < kScanWidth || n > kWords * 64 || line.front() != '"' ||
      line.back() != '"') {
    return false;
  }
  const char* p = line.data();

  const auto quotes = BitsOf<kWords, '"'>(line);
  const auto commas = BitsOf<kWords, ','>(line);
  const std::size_t used = (n + 63) / 64;
  LineBits<kWords> separators{};
  for (std::size_t w = 1; w <= used; ++w) {
    const std::uint64_t quoteBefore = (quotes[w] << 1) | (quotes[w - 1] >> 63);
    const std::uint64_t quoteAfter = (quotes[w] >> 1) | (quotes[w + 1] << 63);
    separators[w] = quoteBefore & commas[w] & quoteAfter;
  }
  // The quotes must be exactly the line's first and last bytes and the
  // two beside each separator, none of them counted twice.
  std::uint64_t wrong = 0;
  for (std::size_t w = 1; w <= used; ++w) {
    const std::uint64_t closing =
        (separators[w] >> 1) | (separators[w + 1] << 63);
    const std::uint64_t opening =
        (separators[w] << 1) | (separators[w - 1] >> 63);
    const std::uint64_t first = w == 1 ? 1 : 0;
    const std::uint64_t last =
        w == used ? std::uint64_t{1} << ((n - 1) % 64) : 0;
    wrong |= (closing & opening) | (closing & first) | (opening & last) |
             ((closing | opening | first | last) ^ quotes[w]);
  }
  if (wrong != 0) return false;

  std::size_t open = 0;  // the opening quote of the current field
  std::size_t taken = 0;
  for (std::size_t w = 1; w <= used; ++w) {
    for (std::uint64_t bits = separators[w]; bits != 0; bits &= bits - 1) {
      if (taken == maxFields) return true;
      const std::size_t comma = BytePosition(w, bits);
      take(taken++, std::string_view(p + open + 1, comma - 2 - open));
      open = comma + 1;
    }
  }
  if (taken < maxFields)
    take(taken, std::string_view(p + open + 1, n - 2 - open));
  return true;
}

}  // namespace

void SplitCsvLine(std::string_view line, std::vector<std::string_view>& fields,
                  std::string& storage, std::size_t maxFields) {
  constexpr auto npos = std::string_view::npos;
  fields.clear();
  storage.clear();
  if (SplitQuotedFields(line, maxFields,
                        [&](std::size_t /*index*/, std::string_view field) {
                          fields.push_back(field);
                        })) {
    return;
  }
  // Undone quoting never makes a field longer than its source, so this
  // one reservation keeps every view into `storage` valid.
  storage.reserve(line.size());
  const std::size_t n = line.size();
  std::size_t i = 0;  // after each field: at its comma, or at n
  for (;;) {
    std::string_view field;
    if (i < n && line[i] == '"') {
      const std::size_t open = i + 1;
      const std::size_t close = FindByte<'"'>(line, open);
      if (close == n) {  // unclosed: to the end of the line
        field = line.substr(open);
        i = n;
      } else if (close + 1 == n || line[close + 1] == ',') {
        field = line.substr(open, close - open);
        i = close + 1;
      } else {
        // Doubled quotes, or text after the closing quote (kept as it is).
        const std::size_t from = storage.size();
        i = open;
        for (;;) {
          const std::size_t quote = line.find('"', i);
          if (quote == npos) {
            storage.append(line.substr(i));
            i = n;
            break;
          }
          storage.append(line.substr(i, quote - i));
          i = quote + 1;
          if (i < n && line[i] == '"') {
            storage += '"';
            ++i;
            continue;
          }
          break;
        }
        const std::size_t comma = std::min(line.find(',', i), n);
        storage.append(line.substr(i, comma - i));
        i = comma;
        field = std::string_view(storage).substr(from);
      }
    } else {
      const std::size_t comma = FindByte<','>(line, i);
      field = line.substr(i, comma - i);
      i = comma;
    }
    fields.push_back(field);
    if (i >= n || fields.size() == maxFields) break;
    ++i;  // the comma
  }
}

InputLayout InputLayout::FromHeader(std::string_view header) {
  InputLayout layout;
  layout.encoding_ = DetectEncoding(header);
  if (header.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    header.remove_prefix(kUtf8Bom.size());
  }

  std::vector<std::string_view> names;
  std::string storage;
  SplitCsvLine(header, names, storage, 15);  // enough to tell 14 from more
  if (names.size() != 13 && names.size() != 14) return layout;

  std::array<std::optional<std::size_t>, kSlots> found{};
  for (std::size_t field = 0; field < names.size(); ++field) {
    const std::string name =
        layout.encoding_ == TextEncoding::Utf8
            ? std::string(names[field])
            : DecodeForDisplay(names[field], TextEncoding::ShiftJis);
    const auto slot = SlotOf(name);
    if (!slot || found[*slot]) return layout;  // unknown or twice
    found[*slot] = field;
  }
  const bool withKoaza = found[kKoazaSlot].has_value();
  if (withKoaza != (names.size() == 14)) return layout;

  layout.kind_ = withKoaza ? Kind::Published14 : Kind::Published13;
  layout.fieldsUsed_ = names.size();
  // Every field has its slot; without koaza, no field fills that slot.
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (found[slot]) layout.slotOfField_[*found[slot]] = slot;
  }
  return layout;
}

void InputLayout::cut(std::string_view line, BlockRow& row) {
  if (kind_ == Kind::Original) {
    CutRow(line, row);
    row.koaza = {};
    return;
  }
  // Columns that no field of the line fills stay empty.
  row.columns = {};
  row.koaza = {};
  auto put = [&](std::size_t field, std::string_view text) {
    const std::size_t slot = slotOfField_[field];
    (slot == kKoazaSlot ? row.koaza : row.columns[slot]) = text;
  };
  // The usual line goes straight into its columns.
  if (SplitQuotedFields(line, fieldsUsed_, put)) return;
  SplitCsvLine(line, fields_, storage_, fieldsUsed_);
  for (std::size_t field = 0; field < fields_.size(); ++field) {
    put(field, fields_[field]);
  }
}

}  // namespace varnolt
