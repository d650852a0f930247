/*
 * Reads single parts of an address by trying small constant tables of words against its text. The
 * functions share no state, and none calls another of the rules. Most results are views into the
 * argument, so the caller's text must outlive them; NumberedTownShorthand builds new strings
 * instead and says how many bytes each one accounts for. Where no rule applies, the street reader
 * gives nullopt, the shorthand reader an empty list, and CityForms still the whole name.
 */
#include "address_rules.h"

#include "address_text.h"

namespace varnolt::match::rules {

namespace {

// Something must stand before `tail`: a bare 区 or 町 does not count as a name.
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() > tail.size() && s.ends_with(tail);
}

}  // namespace

std::string_view AfterPostalCode(std::string_view address) {
  constexpr std::string_view kMark = "〒";
  if (address.starts_with(kMark)) address.remove_prefix(kMark.size());
  std::size_t end = 0;
  DigitsAt(address, 0, end);
  // In 100-8977 the second run of digits ends at byte 8; a fifth digit would move that end to 9,
  // and the number would stay in the address.
  if (end == 3 && address.size() > 4 && address[3] == '-') {
    std::size_t second = 0;
    DigitsAt(address, 4, second);
    if (second == 8) address.remove_prefix(8);
  } else if (end == 7) {
    address.remove_prefix(7);
  }
  return address;
}

std::string_view AfterLabel(std::string_view address) {
  std::size_t at = 0;
  // The bound is inclusive, so that the colon after a label of eight characters, itself the ninth,
  // is still reached.
  for (std::size_t characters = 0;
       at < address.size() && characters <= kLongestLabel; ++characters) {
    if (address[at] == ':') {
      return at == 0 ? address : address.substr(at + 1);
    }
    if (IsDigit(address[at])) break;
    NextCodePoint(address, at);
  }
  return address;
}

std::vector<NamePart> CityForms(std::string_view name) {
  std::vector<NamePart> forms{{name, CityForm::Whole}};
  const std::size_t county = name.find(kCounty);
  // 郡 may belong to the name itself: 郡山市 has it at the start, and 大和郡山市 leaves 山市, which ends in
  // neither 町 nor 村.
  if (county != std::string_view::npos && county > 0) {
    const std::string_view rest = name.substr(county + kCounty.size());
    for (const std::string_view kind : kCountyMunicipalities) {
      if (EndsWith(rest, kind)) {
        forms.push_back({rest, CityForm::WithoutCounty});
        break;
      }
    }
  }
  // 札幌市中央区 gives 札幌市 as Parent and 中央区 as Ward. A 市 that opens the name, as in 市川市, is passed over
  // and the search goes on.
  for (std::size_t at = name.find(kDesignatedCity);
       at != std::string_view::npos;
       at = name.find(kDesignatedCity, at + kDesignatedCity.size())) {
    if (at == 0) continue;
    const std::string_view ward = name.substr(at + kDesignatedCity.size());
    if (EndsWith(ward, kWard)) {
      forms.push_back(
          {name.substr(0, at + kDesignatedCity.size()), CityForm::Parent});
      forms.push_back({ward, CityForm::Ward});
      break;
    }
  }
  return forms;
}

std::vector<Shorthand> NumberedTownShorthand(std::string_view prefix,
                                             std::string_view numbered,
                                             bool prefixIsTown) {
  std::vector<Shorthand> names;
  std::size_t end = 0;
  const std::string first(DigitsAt(numbered, 0, end));
  if (first.empty()) return names;
  const std::string_view after = numbered.substr(end);
  const std::string chome(kTownCounters[0]);
  // Takes the hyphen after a reading too, so that what remains starts at the next number.
  auto passHyphen = [&](std::size_t at) {
    return at < numbered.size() && numbered[at] == '-' ? at + 1 : at;
  };
  // For 北 and 16西2-3, the side ends at byte 5 in UTF-8 and its number at 6: 北16条西2丁目 reads 7 bytes
  // with the hyphen, then 北16丁目西 reads 5.
  for (const std::string_view side : kStreetSidesOfGrid) {
    if (!after.starts_with(side)) continue;
    const std::size_t at = end + side.size();
    std::size_t second = 0;
    const std::string number(DigitsAt(numbered, at, second));
    std::string name(prefix);
    name += first;
    if (!number.empty()) {
      // 北16西2: 北16条西2丁目.
      std::string grid = name;
      grid.append(kJo).append(side).append(number).append(chome);
      names.push_back({std::move(grid), passHyphen(second)});
    }
    // 本通14北: 本通14丁目北.
    name.append(chome).append(side);
    names.push_back({std::move(name), at});
    return names;
  }
  // 月寒東 with 3-18-5 gives 月寒東3条18丁目 and reads 5 bytes, leaving the 5. Where the prefix is a town,
  // 3 may be its 丁目, so this reading is not offered.
  if (!prefixIsTown && after.starts_with("-")) {
    std::size_t second = 0;
    const std::string number(DigitsAt(numbered, end + 1, second));
    if (!number.empty()) {
      // 月寒東3-18: 月寒東3条18丁目.
      std::string grid(prefix);
      grid.append(first).append(kJo).append(number).append(chome);
      names.push_back({std::move(grid), passHyphen(second)});
    }
  }
  return names;
}

std::string_view StripLeadingAza(std::string_view name) {
  for (const std::string_view aza : kLeadingAza) {
    if (name.starts_with(aza)) return name.substr(aza.size());
  }
  return name;
}

std::optional<StreetWay> AfterStreetDirections(std::string_view text) {
  std::size_t best = std::string_view::npos;
  std::size_t bestAt = 0;
  for (const std::string_view way : kStreetWays) {
    const std::size_t at = text.rfind(way);
    // The way that ends last wins, whatever its order in the table: in 河原町通四条上ル米屋町, 上ル starts at
    // byte 18 and ends at 24.
    if (at != std::string_view::npos &&
        (best == std::string_view::npos || at + way.size() > best)) {
      best = at + way.size();
      bestAt = at;
    }
  }
  if (best == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(best);
  for (const std::string_view okurigana : kWayOkurigana) {
    if (rest.starts_with(okurigana)) rest.remove_prefix(okurigana.size());
  }
  // A number, then 丁目 or 筋目; a side of the street: each may follow.
  for (bool passed = true; passed && !rest.empty();) {
    passed = false;
    for (const std::string_view side : kStreetSides) {
      if (rest.starts_with(side)) {
        rest.remove_prefix(side.size());
        passed = true;
      }
    }
    std::size_t digits = 0;
    if (IsDigit(rest.front())) {
      DigitsAt(rest, 0, digits);
    } else if (const auto number = LeadingKanjiNumber(rest)) {
      digits = number->bytes;
    }
    if (digits == 0) continue;
    // A number goes only together with its counter; without one it may begin the town's own name,
    // so it stays.
    for (const std::string_view counter : {kStreetChome, kStreetLane}) {
      if (rest.substr(digits).starts_with(counter)) {
        rest.remove_prefix(digits + counter.size());
        passed = true;
        break;
      }
    }
  }
  // Nothing after the way means that no town is named.
  if (rest.empty()) return std::nullopt;
  return StreetWay{bestAt, rest};
}

}  // namespace varnolt::match::rules
