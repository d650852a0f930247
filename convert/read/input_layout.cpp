#include "read/input_layout.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "read/block_reader.h"
#include "read/byte_scan.h"

namespace varnolt {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// A column that no field of the data set takes.
constexpr std::uint8_t kPassedOver = 0xFF;
// Whether `name` (UTF-8) names field `field`.
bool Names(std::string_view name, const FieldSpec& field) {
  return field.namedBy(name);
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

// A column's name as a person may have meant it: without spaces (ASCII
// or ideographic) and without "・", which spellings of the same name
// differ by.
std::string Loosely(std::string_view name) {
  std::string loose;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == ' ' || name[i] == '\t') continue;
    if (name.substr(i, 3) == "\u3000" || name.substr(i, 3) == "\u30FB") {
      i += 2;
      continue;
    }
    loose += name[i];
  }
  return loose;
}

// How the header `names` differs from the data set `set`, when it names
// more than half of its columns; nothing otherwise.
std::optional<HeaderNearMiss> NearMiss(const std::vector<std::string>& names,
                                       const DataSet& set) {
  std::array<bool, kMaxFields> named{};
  std::vector<std::string> unknown;
  std::vector<std::string> repeated;
  std::size_t matched = 0;
  for (const std::string& name : names) {
    std::size_t field = 0;
    while (field < set.fields.size() && !Names(name, set.fields[field])) {
      ++field;
    }
    if (field < set.fields.size() && !named[field]) {
      named[field] = true;
      ++matched;
    } else if (field < set.fields.size()) {
      repeated.push_back(name);  // one of its columns, named twice
    } else {
      unknown.push_back(name);  // no column of it
    }
  }
  if (matched * 2 <= set.fields.size()) return std::nullopt;
  // Beside a data set that passes over other columns, a header is near it
  // when it lacks one of its fields, or names one slightly otherwise: a
  // file of another kind lacks more than that.
  if (set.passesOverOtherColumns && set.fields.size() - matched > 1) {
    return std::nullopt;
  }
  HeaderNearMiss miss;
  miss.dataSet = &set;
  for (std::size_t field = 0; field < set.fields.size(); ++field) {
    if (named[field]) continue;
    const FieldSpec& spec = set.fields[field];
    const auto meant = std::find_if(
        unknown.begin(), unknown.end(), [&](const std::string& name) {
          if (Loosely(name) == Loosely(spec.header)) return true;
          return std::any_of(spec.oldHeaders.begin(), spec.oldHeaders.end(),
                             [&](std::string_view old) {
                               return Loosely(name) == Loosely(old);
                             });
        });
    if (meant != unknown.end()) {
      miss.misspelt.emplace_back(*meant, std::string(spec.header));
      unknown.erase(meant);
    } else {
      miss.missing.emplace_back(spec.header);
    }
  }
  if (!set.passesOverOtherColumns) miss.extra = std::move(unknown);
  miss.repeated = std::move(repeated);
  return miss;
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

InputLayout InputLayout::FromHeader(std::string_view header,
                                    const DataSetRegistry& registry) {
  InputLayout layout;
  layout.encoding_ = DetectEncoding(header);
  if (header.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    header.remove_prefix(kUtf8Bom.size());
  }

  std::vector<std::string_view> columns;
  std::string storage;
  // One more than a header may have: a header with more is none.
  SplitCsvLine(header, columns, storage, kMaxColumns + 1);
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const std::string_view column : columns) {
    names.push_back(layout.encoding_ == TextEncoding::Utf8
                        ? std::string(column)
                        : DecodeForDisplay(column, TextEncoding::ShiftJis));
  }

  // A data set is named when each of its fields is named by one column,
  // and every column names one of them (or the data set passes over the
  // others). Then `fieldOfColumn` tells each column's field.
  std::array<std::uint8_t, kMaxColumns> fieldOfColumn{};
  std::size_t columnsUsed = 0;
  auto match = [&](const DataSet& set) {
    if (names.size() > kMaxColumns) return false;
    if (set.passesOverOtherColumns ? names.size() < set.fields.size()
                                   : names.size() != set.fields.size()) {
      return false;
    }
    std::array<bool, kMaxFields> seen{};
    std::size_t named = 0;
    columnsUsed = 0;
    for (std::size_t column = 0; column < names.size(); ++column) {
      std::size_t field = 0;
      while (field < set.fields.size() &&
             !Names(names[column], set.fields[field])) {
        ++field;
      }
      if (field == set.fields.size()) {
        if (!set.passesOverOtherColumns) return false;
        fieldOfColumn[column] = kPassedOver;
        continue;
      }
      if (seen[field]) return false;
      seen[field] = true;
      ++named;
      fieldOfColumn[column] = static_cast<std::uint8_t>(field);
      columnsUsed = column + 1;
    }
    return named == set.fields.size();
  };
  auto take = [&](const DataSet* set) {
    layout.dataSet_ = set;
    layout.columnsUsed_ = columnsUsed;
    layout.fieldOfColumn_ = fieldOfColumn;
    // A header of ASCII names alone tells nothing of the encoding: the
    // description does, where it declares one.
    if (set->encoding == EncodingRule::Utf8) {
      layout.encoding_ = TextEncoding::Utf8;
    } else if (set->encoding == EncodingRule::ShiftJis) {
      layout.encoding_ = TextEncoding::ShiftJis;
    }
    layout.placeFieldsInOwnOrder();
    return layout;
  };
  // A header that is exactly a data set's names it. Of the data sets that
  // pass over other columns, the one whose fields it names the most of:
  // a house's position names every field of a block's, and more.
  for (const DataSet* set : registry.named) {
    if (!set->passesOverOtherColumns && match(*set)) return take(set);
  }
  const DataSet* widest = nullptr;
  for (const DataSet* set : registry.named) {
    if (!set->passesOverOtherColumns ||
        (widest != nullptr && set->fields.size() <= widest->fields.size())) {
      continue;
    }
    if (match(*set)) widest = set;
  }
  if (widest != nullptr) {
    match(*widest);
    return take(widest);
  }

  // The nearest of the data sets the header nearly names: the fewest
  // columns apart.
  for (const DataSet* set : registry.named) {
    auto miss = NearMiss(names, *set);
    if (!miss) continue;
    auto apart = [](const HeaderNearMiss& m) {
      return m.missing.size() + m.extra.size() + m.repeated.size() +
             m.misspelt.size();
    };
    if (!layout.nearMiss_ || apart(*miss) < apart(*layout.nearMiss_)) {
      layout.nearMiss_ = std::move(miss);
    }
  }

  layout.dataSet_ = registry.fallback;
  layout.headerFits_ = registry.fallback != nullptr;
  if (registry.fallback == nullptr) return layout;
  const DataSet& original = *registry.fallback;
  layout.columnsUsed_ = original.positions.size();
  layout.headerFits_ = names.size() == original.positions.size();
  for (std::size_t field = 0; field < original.positions.size(); ++field) {
    layout.fieldOfColumn_[original.positions[field]] =
        static_cast<std::uint8_t>(field);
  }
  layout.placeFieldsInOwnOrder();
  return layout;
}

void InputLayout::placeFieldsInOwnOrder() {
  for (std::size_t field = 0; field < dataSet_->slotCount(); ++field) {
    slotOfField_[field] = static_cast<std::uint8_t>(field);
  }
  slotsUsed_ = dataSet_->slotCount();
  placeColumns();
}

void InputLayout::placeFields(std::span<const FieldSpec> tableFields) {
  const DataSet& set = *dataSet_;
  for (std::size_t field = 0; field < set.fieldCount(); ++field) {
    std::size_t slot = 0;
    while (slot < tableFields.size() &&
           tableFields[slot].name != set.field(field).name) {
      ++slot;
    }
    slotOfField_[field] = static_cast<std::uint8_t>(slot);
  }
  // The scratch fields after the table's.
  for (std::size_t k = 0; k < set.scratch.size(); ++k) {
    slotOfField_[set.fieldCount() + k] =
        static_cast<std::uint8_t>(tableFields.size() + k);
  }
  slotsUsed_ = tableFields.size() + set.scratch.size();
  placeColumns();
}

void InputLayout::placeColumns() {
  for (std::size_t column = 0; column < columnsUsed_; ++column) {
    const std::uint8_t field = fieldOfColumn_[column];
    slotOfColumn_[column] = field == kPassedOver
                                ? static_cast<std::uint8_t>(kPassedOverSlot)
                                : slotOfField_[field];
  }
}

bool InputLayout::cut(std::string_view line, BlockRow& row) {
  // Fields that no column of the line fills stay empty.
  std::fill_n(row.columns.begin(), slotsUsed_, std::string_view());
  if (!dataSet_->namedByHeader()) {
    CutRow(line, std::span(slotOfColumn_).first(columnsUsed_), row);
    return true;
  }
  std::size_t columns = 0;
  auto put = [&](std::size_t column, std::string_view text) {
    row.columns[slotOfColumn_[column]] = text;
    columns = column + 1;
  };
  // The usual line goes straight into its fields.
  if (SplitQuotedFields(line, columnsUsed_, put))
    return columns == columnsUsed_;
  SplitCsvLine(line, fields_, storage_, columnsUsed_);
  for (std::size_t column = 0; column < fields_.size(); ++column) {
    put(column, fields_[column]);
  }
  return columns == columnsUsed_;
}

}  // namespace varnolt
