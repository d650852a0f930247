#include "input_layout.h"

#include <algorithm>
#include <optional>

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

}  // namespace

void SplitCsvLine(std::string_view line, std::vector<std::string>& fields) {
  std::size_t count = 0;
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    if (count == fields.size()) fields.emplace_back();
    std::string& field = fields[count++];
    field.clear();
    if (i < n && line[i] == '"') {
      ++i;
      for (;;) {
        const auto quote = line.find('"', i);
        if (quote == std::string_view::npos) {  // unclosed: to the line end
          field.append(line.substr(i));
          i = n;
          break;
        }
        field.append(line.substr(i, quote - i));
        i = quote + 1;
        if (i < n && line[i] == '"') {  // a doubled quote
          field += '"';
          ++i;
          continue;
        }
        break;
      }
      // Text between the closing quote and the comma is kept as it stands.
    }
    const auto comma = line.find(',', i);
    if (comma == std::string_view::npos) {
      field.append(line.substr(i));
      break;
    }
    field.append(line.substr(i, comma - i));
    i = comma + 1;
  }
  fields.resize(count);
}

InputLayout InputLayout::FromHeader(std::string_view header) {
  InputLayout layout;
  layout.encoding_ = DetectEncoding(header);
  if (header.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    header.remove_prefix(kUtf8Bom.size());
  }

  std::vector<std::string> names;
  SplitCsvLine(header, names);
  if (names.size() != 13 && names.size() != 14) return layout;

  std::array<std::optional<std::size_t>, kSlots> found{};
  for (std::size_t field = 0; field < names.size(); ++field) {
    const std::string name =
        layout.encoding_ == TextEncoding::Utf8
            ? names[field]
            : DecodeForDisplay(names[field], TextEncoding::ShiftJis);
    const auto slot = SlotOf(name);
    if (!slot || found[*slot]) return layout;  // unknown or twice
    found[*slot] = field;
  }
  const bool withKoaza = found[kKoazaSlot].has_value();
  if (withKoaza != (names.size() == 14)) return layout;

  layout.kind_ = withKoaza ? Kind::Published14 : Kind::Published13;
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    // Without koaza its slot points past every field: always empty.
    layout.sourceField_[slot] = found[slot].value_or(names.size() + 1000);
  }
  return layout;
}

void InputLayout::cut(std::string_view line, BlockRow& row) {
  if (kind_ == Kind::Original) {
    CutRow(line, row);
    return;
  }
  SplitCsvLine(line, fields_);
  auto take = [&](std::size_t slot, std::string& out) {
    const std::size_t field = sourceField_[slot];
    if (field < fields_.size()) {
      out.swap(fields_[field]);
    } else {
      out.clear();
    }
  };
  for (std::size_t slot = 0; slot < BlockRow::kColumns; ++slot) {
    take(slot, row.columns[slot]);
  }
  take(kKoazaSlot, row.koaza);
}

}  // namespace varnolt
