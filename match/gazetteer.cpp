#include "gazetteer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <stdexcept>

#include "address_rules.h"
#include "address_text.h"

namespace varnolt::match {

namespace {

struct Municipality {
  std::string_view pref;
  std::string_view city;
};

constexpr auto kMunicipalities = std::to_array<Municipality>({
#include "municipality_table.inc"
});

// A change of a municipality's or a ward's name: the prefecture and the
// name before, the prefecture and the name after, the day.
struct NameChange {
  std::string_view pref;
  std::string_view before;
  std::string_view newPref;
  std::string_view after;
  std::string_view date;
};

constexpr auto kNameChanges = std::to_array<NameChange>({
#include "municipality_history.inc"
});

using rules::CityForm;
using rules::CityForms;
using rules::NamePart;

std::string IdBytes(std::uint32_t id) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &id, 4);
  return bytes;
}

std::int32_t Micro(double degrees) {
  return static_cast<std::int32_t>(std::lround(degrees * 1e6));
}

double Degrees(std::int32_t micro) { return static_cast<double>(micro) / 1e6; }

// What follows the number at the start of `text`, in digits or kanji.
std::string_view AfterNumber(std::string_view text) {
  std::size_t end = 0;
  if (!text.empty() && IsDigit(text.front())) {
    DigitsAt(text, 0, end);
  } else if (const auto number = LeadingKanjiNumber(text)) {
    end = number->bytes;
  }
  return text.substr(end);
}

// The names of `sorted` (in the order of their `name`s) that `text` starts
// with, the longest first, each handed to `visit`. Each is at most the
// greatest name not after `text`; where that one is no start of it, every
// longer one is beyond the bytes they share, so the search goes on within
// those: a few searches of the list, whatever the number of lengths.
template <typename Item, typename Visit>
void NamesAtStart(const std::vector<Item>& sorted, std::string_view text,
                  Visit visit) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto after = std::upper_bound(
        sorted.begin(), sorted.end(), rest,
        [](std::string_view t, const Item& n) { return t < n.name; });
    if (after == sorted.begin()) break;
    const Item& below = *(after - 1);
    const std::size_t most = std::min(below.name.size(), rest.size());
    std::size_t shared = 0;
    while (shared < most && below.name[shared] == rest[shared]) ++shared;
    if (shared == below.name.size()) {
      visit(below);
      rest = rest.substr(0, shared - 1);
    } else {
      rest = rest.substr(0, shared);
    }
  }
}

// Whether `at` starts a UTF-8 character of `text`.
bool IsBoundary(std::string_view text, std::size_t at) {
  return at >= text.size() ||
         (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace

struct Gazetteer::CityMatch {
  std::uint32_t city;
  CityForm form;
};

struct Gazetteer::TownMatch {
  std::vector<TownEntry> entries;
  std::size_t consumed = 0;  // bytes of the text given
  // Of those, the name's: without a number read as its 丁目 (安里1-), which
  // tells less between two cities than a name does.
  std::size_t named = 0;
  // How well it tells one city from another: the name's length, and a
  // name as the reference writes it before one a list shortens.
  std::size_t strength() const {
    const bool exact =
        std::any_of(entries.begin(), entries.end(),
                    [](const TownEntry& e) { return !e.shortened; });
    return named * 2 + (exact ? 1 : 0);
  }
};

Gazetteer::Gazetteer() {
  prefs_.emplace_back();
  prefKeys_.emplace_back();
  for (const auto& m : kMunicipalities) {
    const std::uint32_t pref = prefId(m.pref);
    for (const auto& part : CityForms(m.city)) {
      auto& prefsOf = nationalKeys_[ComparableText(part.text)];
      if (std::find(prefsOf.begin(), prefsOf.end(), pref) == prefsOf.end()) {
        prefsOf.push_back(pref);
      }
    }
  }
}

std::uint32_t Gazetteer::prefId(std::string_view name) {
  const auto [it, added] = prefByName_.try_emplace(
      std::string(name), static_cast<std::uint32_t>(prefs_.size()));
  if (added) {
    prefs_.emplace_back(name);
    prefKeys_.push_back(ComparableText(name));
  }
  return it->second;
}

std::uint32_t Gazetteer::cityId(std::uint32_t pref, std::string_view name) {
  std::string key = IdBytes(pref);
  key += name;
  const auto [it, added] = cityByName_.try_emplace(
      std::move(key), static_cast<std::uint32_t>(cities_.size()));
  if (added) {
    cities_.push_back(City{pref, std::string(name), ComparableText(name)});
    indexCity(it->second);
  }
  return it->second;
}

void Gazetteer::indexCity(std::uint32_t id) {
  const City& city = cities_[id];
  for (const auto& part : CityForms(city.name)) {
    const std::string comparable = ComparableText(part.text);
    std::string key = IdBytes(city.pref) + comparable;
    longestCityKey_ = std::max(longestCityKey_, comparable.size());
    cityKeys_[key].push_back(id);
    nationalCities_[comparable].push_back(id);
    auto& prefsOf = nationalKeys_[comparable];
    if (std::find(prefsOf.begin(), prefsOf.end(), city.pref) == prefsOf.end()) {
      prefsOf.push_back(city.pref);
    }
  }
}

void Gazetteer::addTown(std::string_view pref, std::string_view city,
                        std::string_view town, std::string_view code,
                        double lat, double lon, bool registry) {
  if (finished_) throw std::logic_error("Gazetteer: a town after finish()");
  Town t;
  t.city = cityId(prefId(pref), city);
  t.name = std::string(town);
  t.key = ComparableText(town);
  t.code = std::string(code);
  t.lat = Micro(lat);
  t.lon = Micro(lon);
  t.fromTownLevel = true;
  t.registry = registry;
  towns_.push_back(std::move(t));
}

void Gazetteer::addBlock(std::string_view pref, std::string_view city,
                         std::string_view ooaza, std::string_view koaza,
                         std::string_view block, double lat, double lon,
                         bool parcel) {
  if (finished_) throw std::logic_error("Gazetteer: a block after finish()");
  const std::uint32_t group = groupOf(pref, city, ooaza, koaza);
  const std::string key = ComparableText(block);
  Block b{};
  b.group = group;
  b.parcel = parcel;
  b.keyAt = static_cast<std::uint32_t>(text_.size());
  b.keyBytes =
      static_cast<std::uint8_t>(std::min<std::size_t>(key.size(), 255));
  text_.append(key, 0, b.keyBytes);
  if (block == std::string_view(key).substr(0, b.keyBytes)) {
    b.nameAt = b.keyAt;
    b.nameBytes = b.keyBytes;
  } else {
    b.nameAt = static_cast<std::uint32_t>(text_.size());
    b.nameBytes =
        static_cast<std::uint8_t>(std::min<std::size_t>(block.size(), 255));
    text_.append(block.substr(0, b.nameBytes));
  }
  b.lat = Micro(lat);
  b.lon = Micro(lon);
  blocks_.push_back(b);
}

void Gazetteer::addHouse(std::string_view pref, std::string_view city,
                         std::string_view ooaza, std::string_view koaza,
                         std::string_view block, std::string_view house,
                         std::string_view house2, double lat, double lon,
                         bool parcel) {
  if (finished_) throw std::logic_error("Gazetteer: a house after finish()");
  House h{};
  h.group = groupOf(pref, city, ooaza, koaza);
  h.parcel = parcel;
  std::string key = "\x1F" + ComparableText(block) + "\x1F" +
                    ComparableText(house) + "\x1F" + ComparableText(house2);
  std::string name(house);
  if (!house2.empty()) name.append("-").append(house2);
  h.keyAt = static_cast<std::uint32_t>(text_.size());
  h.keyBytes =
      static_cast<std::uint8_t>(std::min<std::size_t>(key.size(), 255));
  text_.append(key, 0, h.keyBytes);
  h.nameAt = static_cast<std::uint32_t>(text_.size());
  h.nameBytes =
      static_cast<std::uint8_t>(std::min<std::size_t>(name.size(), 255));
  text_.append(name, 0, h.nameBytes);
  h.lat = Micro(lat);
  h.lon = Micro(lon);
  houses_.push_back(h);
}

std::uint32_t Gazetteer::groupOf(std::string_view pref, std::string_view city,
                                 std::string_view ooaza,
                                 std::string_view koaza) {
  // A file lists the blocks of one 大字 together: the group of the last
  // block is looked up only when the names change.
  std::uint32_t group = lastGroup_;
  if (groups_.empty() || pref != lastPref_ || city != lastCity_ ||
      ooaza != groups_[group].ooaza || koaza != groups_[group].koaza) {
    const std::uint32_t c = cityId(prefId(pref), city);
    std::string groupKey = IdBytes(c);
    groupKey += ooaza;
    groupKey += '\x1F';
    groupKey += koaza;
    const auto [it, added] = groupByName_.try_emplace(
        std::move(groupKey), static_cast<std::uint32_t>(groups_.size()));
    if (added) {
      groups_.push_back(Group{c, std::string(ooaza), std::string(koaza)});
    }
    group = it->second;
    lastGroup_ = group;
    lastPref_.assign(pref);
    lastCity_.assign(city);
  }
  return group;
}

void Gazetteer::addTownKey(std::uint32_t city, const std::string& comparable,
                           TownEntry entry) {
  if (comparable.empty()) return;
  const std::string stripped(rules::StripLeadingAza(comparable));
  for (const std::string* key : {&comparable, &stripped}) {
    if (key->empty()) continue;
    auto& entries = townKeys_[IdBytes(city) + *key];
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
      entries.push_back(entry);
    }
    longestTownKey_ = std::max(longestTownKey_, key->size());
  }
}

std::optional<std::uint32_t> Gazetteer::townAt(std::uint32_t city,
                                               std::string_view name) const {
  const auto it = townKeys_.find(IdBytes(city) + std::string(name));
  if (it == townKeys_.end()) return std::nullopt;
  std::optional<std::uint32_t> town;
  for (const auto& entry : it->second) {
    if (town && *town != entry.town) return std::nullopt;  // two towns
    town = entry.town;
  }
  return town;
}

void Gazetteer::finish() {
  // One town that two references hold (the town level and the registry's
  // towns) is the registry's; of two of one kind, the first given.
  std::unordered_map<std::string, std::uint32_t> named;
  for (std::uint32_t t = 0; t < towns_.size(); ++t) {
    const auto [it, added] =
        named.try_emplace(IdBytes(towns_[t].city) + towns_[t].key, t);
    if (added) continue;
    Town& earlier = towns_[it->second];
    if (towns_[t].registry && !earlier.registry) {
      earlier.shadowed = true;
      it->second = t;
    } else {
      towns_[t].shadowed = true;
    }
  }
  for (std::uint32_t t = 0; t < towns_.size(); ++t) {
    if (towns_[t].shadowed) continue;
    addTownKey(towns_[t].city, towns_[t].key, TownEntry{t, -1});
  }
  // Lists leave a town's 町 out, at its end (西小松川12 for 西小松川町12)
  // or inside its name after at least two characters (木之本西山 for
  // 木之本町西山, 町野桶戸 for 町野町桶戸), and write 和歌山市's 番丁 as 番町
  // (7番町 for 七番丁): such a name, where no town of the city is called so.
  std::vector<std::pair<std::uint32_t, std::string>> shortKeys;
  for (std::uint32_t t = 0; t < towns_.size(); ++t) {
    if (towns_[t].shadowed) continue;
    const std::string& name = towns_[t].key;
    constexpr std::string_view kTown = rules::kTownSuffix;
    auto offer = [&](std::string shorter) {
      if (townKeys_.find(IdBytes(towns_[t].city) + shorter) ==
          townKeys_.end()) {
        shortKeys.emplace_back(t, std::move(shorter));
      }
    };
    if (name.size() >= 3 * kTown.size() && name.ends_with(kTown)) {
      offer(name.substr(0, name.size() - kTown.size()));
    }
    constexpr std::size_t kBefore = 2 * kTown.size();  // two kanji or kana
    for (std::size_t at = name.find(kTown, kBefore);
         at != std::string::npos && at + kTown.size() < name.size();
         at = name.find(kTown, at + kTown.size())) {
      // (Not the 町 before a number: 入船町1丁目 is another town than
      // 入船1丁目.)
      if (!IsBoundary(name, at) || IsDigit(name[at - 1]) ||
          IsDigit(name[at + kTown.size()])) {
        continue;
      }
      offer(name.substr(0, at) + name.substr(at + kTown.size()));
    }
    if (name.ends_with(rules::kBanCho)) {
      offer(name.substr(0, name.size() - rules::kBanCho.size()) +
            std::string(rules::kBanMachi));
    }
  }
  for (const auto& [t, shorter] : shortKeys) {
    addTownKey(towns_[t].city, shorter, TownEntry{t, -1, true});
  }
  // Each group of blocks joins the town of the town level that its 大字
  // names: the same name, or that name followed by 字 and a 小字
  // (飯野町字東 lies in 飯野町). Others make towns of their own, one per
  // 大字.
  std::unordered_map<std::string, std::uint32_t> ownTowns;
  std::vector<std::string> groupKeys(groups_.size());  // comparable 大字
  for (std::uint32_t g = 0; g < groups_.size(); ++g) {
    Group& group = groups_[g];
    groupKeys[g] = ComparableText(group.ooaza);
    const std::string& ooaza = groupKeys[g];
    std::optional<std::uint32_t> town = townAt(group.city, ooaza);
    for (std::size_t at = ooaza.find("字"); !town && at != std::string::npos;
         at = ooaza.find("字", at + 1)) {
      std::string_view head = std::string_view(ooaza).substr(0, at);
      if (head.ends_with("大")) head.remove_suffix(std::strlen("大"));
      if (!head.empty()) town = townAt(group.city, head);
    }
    if (town && !towns_[*town].fromTownLevel) town.reset();
    if (!town) {
      const auto [it, added] =
          ownTowns.try_emplace(IdBytes(group.city) + ooaza,
                               static_cast<std::uint32_t>(towns_.size()));
      if (added) {
        Town own;
        own.city = group.city;
        own.name = group.ooaza;
        own.key = ooaza;
        towns_.push_back(std::move(own));
      }
      town = it->second;
    }
    group.town = *town;
    towns_[*town].groups.push_back(g);
  }
  for (std::uint32_t g = 0; g < groups_.size(); ++g) {
    const Group& group = groups_[g];
    const Town& town = towns_[group.town];
    const auto whole = static_cast<std::int32_t>(g);
    if (!group.koaza.empty()) {
      addTownKey(group.city, ComparableText(group.ooaza + group.koaza),
                 TownEntry{group.town, whole});
    }
    const bool namesTown = groupKeys[g] == town.key;
    addTownKey(group.city, groupKeys[g],
               TownEntry{group.town, namesTown ? -1 : whole});
  }

  // The blocks of each group together, in the order of their keys, and
  // its houses likewise.
  auto group = [this](std::vector<Block>& items, std::uint32_t Group::*first,
                      std::uint32_t Group::*last) {
    std::sort(items.begin(), items.end(),
              [this](const Block& a, const Block& b) {
                if (a.group != b.group) return a.group < b.group;
                return text(a.keyAt, a.keyBytes) < text(b.keyAt, b.keyBytes);
              });
    for (std::uint32_t i = 0; i < items.size(); ++i) {
      Group& g = groups_[items[i].group];
      if (g.*last == 0) g.*first = i;
      g.*last = i + 1;
    }
  };
  group(blocks_, &Group::first, &Group::last);
  group(houses_, &Group::firstHouse, &Group::lastHouse);
  // A town that only the block level has lies where its blocks (or, with
  // none, its houses) do.
  for (Town& town : towns_) {
    if (town.fromTownLevel) continue;
    auto centre = [&](const std::vector<Block>& items,
                      std::uint32_t Group::*first, std::uint32_t Group::*last) {
      double lat = 0;
      double lon = 0;
      std::size_t n = 0;
      for (const std::uint32_t g : town.groups) {
        for (std::uint32_t i = groups_[g].*first; i < groups_[g].*last; ++i) {
          lat += items[i].lat;
          lon += items[i].lon;
          ++n;
        }
      }
      if (n == 0) return false;
      town.lat = static_cast<std::int32_t>(std::lround(lat / double(n)));
      town.lon = static_cast<std::int32_t>(std::lround(lon / double(n)));
      return true;
    };
    if (!centre(blocks_, &Group::first, &Group::last)) {
      centre(houses_, &Group::firstHouse, &Group::lastHouse);
    }
  }
  // A city's and a prefecture's stand-in point: the mean of their towns'.
  std::vector<std::array<double, 3>> citySums(cities_.size());
  std::vector<std::array<double, 3>> prefSums(prefs_.size());
  for (const Town& town : towns_) {
    if (town.shadowed || (town.lat == 0 && town.lon == 0)) continue;
    for (auto* sum :
         {&citySums[town.city], &prefSums[cities_[town.city].pref]}) {
      (*sum)[0] += town.lat;
      (*sum)[1] += town.lon;
      (*sum)[2] += 1;
    }
  }
  auto mean = [](const std::array<double, 3>& sum) {
    MicroPoint point;
    if (sum[2] > 0) {
      point.lat = static_cast<std::int32_t>(std::lround(sum[0] / sum[2]));
      point.lon = static_cast<std::int32_t>(std::lround(sum[1] / sum[2]));
      point.held = true;
    }
    return point;
  };
  for (std::size_t c = 0; c < cities_.size(); ++c) {
    cities_[c].point = mean(citySums[c]);
  }
  prefPoints_.resize(prefs_.size());
  for (std::size_t p = 0; p < prefs_.size(); ++p) {
    prefPoints_[p] = mean(prefSums[p]);
  }
  indexOldNames();
  // Each city's town names in order, for the search of the names an
  // address starts with.
  sortedTownNames_.assign(cities_.size(), {});
  for (const auto& [key, entries] : townKeys_) {
    std::uint32_t c = 0;
    std::memcpy(&c, key.data(), 4);
    sortedTownNames_[c].push_back(
        SortedName{std::string_view(key).substr(4), &entries});
  }
  for (auto& names : sortedTownNames_) {
    std::sort(names.begin(), names.end(),
              [](const SortedName& a, const SortedName& b) {
                return a.name < b.name;
              });
  }
  finished_ = true;
}

void Gazetteer::indexOldNames() {
  // The changes from each name, to follow a name through every later one
  // (清水市 to 静岡市, then its wards).
  std::unordered_map<std::string, std::vector<std::size_t>> from;
  for (std::size_t i = 0; i < kNameChanges.size(); ++i) {
    from[std::string(kNameChanges[i].pref) + '\x1F' +
         std::string(kNameChanges[i].before)]
        .push_back(i);
  }
  // The cities of the references that a name of a prefecture means now.
  auto heldNow = [&](auto& self, std::string_view pref, std::string_view name,
                     std::vector<std::uint32_t>& cities, int depth) -> void {
    const auto p = prefByName_.find(std::string(pref));
    if (p == prefByName_.end()) return;
    const auto it = cityKeys_.find(IdBytes(p->second) + ComparableText(name));
    if (it != cityKeys_.end()) {
      for (const std::uint32_t c : it->second) {
        if (std::find(cities.begin(), cities.end(), c) == cities.end()) {
          cities.push_back(c);
        }
      }
      return;
    }
    if (depth > 8) return;
    const auto later =
        from.find(std::string(pref) + '\x1F' + std::string(name));
    if (later == from.end()) return;
    for (const std::size_t i : later->second) {
      self(self, kNameChanges[i].newPref, kNameChanges[i].after, cities,
           depth + 1);
    }
  };
  for (const auto& change : kNameChanges) {
    const auto p = prefByName_.find(std::string(change.pref));
    if (p == prefByName_.end()) continue;
    // A name that is a city's of the references now is that city's.
    if (cityKeys_.contains(IdBytes(p->second) +
                           ComparableText(change.before))) {
      continue;
    }
    std::vector<std::uint32_t> cities;
    heldNow(heldNow, change.newPref, change.after, cities, 0);
    for (const auto& part : CityForms(change.before)) {
      if (part.form == CityForm::Parent) continue;
      const std::string key = ComparableText(part.text);
      auto& names = oldNames_[key];
      auto same =
          std::find_if(names.begin(), names.end(), [&](const OldName& n) {
            return n.pref == p->second && n.name == change.before;
          });
      if (same == names.end()) {
        names.push_back(OldName{p->second, change.before, {}});
        same = names.end() - 1;
      }
      for (const std::uint32_t c : cities) {
        if (std::find(same->cities.begin(), same->cities.end(), c) ==
            same->cities.end()) {
          same->cities.push_back(c);
        }
      }
    }
  }
  for (const auto& [key, olds] : oldNames_) {
    sortedOldNames_.push_back(SortedOldName{key, &olds});
  }
  std::sort(sortedOldNames_.begin(), sortedOldNames_.end(),
            [](const SortedOldName& a, const SortedOldName& b) {
              return a.name < b.name;
            });
}

void Gazetteer::SetPoint(MatchResult& result, const MicroPoint& point) {
  if (point.held) {
    result.lat = Degrees(point.lat);
    result.lon = Degrees(point.lon);
  } else {
    result.lat.reset();
    result.lon.reset();
  }
}

Gazetteer::TownMatch Gazetteer::findTown(std::uint32_t city,
                                         std::string_view rest) const {
  const std::string cityBytes = IdBytes(city);
  std::string key;  // one buffer for every look-up of a made name
  auto lookup = [&](std::string_view name) -> const std::vector<TownEntry>* {
    key.assign(cityBytes).append(name);
    const auto it = townKeys_.find(key);
    return it == townKeys_.end() ? nullptr : &it->second;
  };
  // The longest town name at the start of `text`; `hyphenChome`: a number
  // and a hyphen after a name may be its 丁目 (not after an explicit 大字:
  // 大字田中3-20 is the 大字's block 3, not 田中三丁目); `shortened`: a name
  // may be read without its final 町.
  std::vector<KeyAt> names;  // the city's names `text` starts with
  auto longest = [&](std::string_view text, bool hyphenChome,
                     bool shortened = true) -> std::optional<TownMatch> {
    namesAtStart(city, text, names);
    auto name = names.begin();  // the longest not longer than n
    auto named = [&](std::size_t n) -> const std::vector<TownEntry>* {
      while (name != names.end() && name->bytes > n) ++name;
      return name != names.end() && name->bytes == n ? name->entries : nullptr;
    };
    for (std::size_t n = std::min(longestTownKey_, text.size()); n > 0; --n) {
      if (!IsBoundary(text, n)) continue;
      const std::string_view prefix = text.substr(0, n);
      const std::string_view tail = text.substr(n);
      // A name ending in the 大 of a 大字 that follows is no name.
      if (prefix.ends_with(rules::kOo) && tail.starts_with(rules::kAza)) {
        continue;
      }
      // 丁目 as a number and a hyphen (安里1-7-3), where that 丁目 is a
      // town: the name, the number and 丁目.
      if (hyphenChome && n < text.size() && IsDigit(text[n])) {
        std::size_t end = 0;
        const std::string_view digits = DigitsAt(text, n, end);
        // Whether a town (its entries) has a block, or a house's block, of
        // number `number`.
        auto hasBlock = [&](const std::vector<TownEntry>& entries,
                            std::string_view number) {
          return !number.empty() &&
                 std::any_of(
                     entries.begin(), entries.end(), [&](const TownEntry& e) {
                       return !findKeys(false, e, number).empty() ||
                              (!houses_.empty() &&
                               !findKeys(true, e,
                                         "\x1F" + std::string(number) + "\x1F")
                                    .empty());
                     });
        };
        if (end == text.size() || text[end] == '-') {
          // The number after the hyphen: the 丁目's block.
          std::size_t after = 0;
          const std::string_view next = end < text.size()
                                            ? DigitsAt(text, end + 1, after)
                                            : std::string_view();
          // Two numbers after the name alone (北出島1-26, beside a
          // 北出島一丁目 without a block 26) are the block and house of
          // the town without 丁目, where it has a block of the first; with
          // a third (本木4-8-3), or where the 丁目 has a block of the
          // second, they are its 丁目, block and house.
          const bool third = after + 1 < text.size() && text[after] == '-' &&
                             IsDigit(text[after + 1]);
          const auto* plain = named(n);
          const bool plainHasIt = plain != nullptr && end < text.size() &&
                                  !next.empty() && !third &&
                                  hasBlock(*plain, digits);
          // 丁目, or 丁 where a city counts its towns so (堺市: 新金岡町四丁).
          for (const std::string_view counter : rules::kTownCounters) {
            std::string chome(prefix);
            chome += digits;
            chome += counter;
            if (const auto* entries = lookup(chome)) {
              if (plainHasIt && !hasBlock(*entries, next)) break;
              return TownMatch{*entries, end < text.size() ? end + 1 : end, n};
            }
          }
        }
        for (const auto& shorthand : rules::NumberedTownShorthand(
                 prefix, text.substr(n), named(n) != nullptr)) {
          if (const auto* entries = lookup(shorthand.name)) {
            return TownMatch{*entries, n + shorthand.consumed, n};
          }
        }
      }
      if (const auto* entries = named(n)) {
        const bool beforeNumber = tail.empty() || IsDigit(tail.front()) ||
                                  tail.front() == '-' ||
                                  LeadingKanjiNumber(tail).has_value();
        TownMatch found{*entries, n, n};
        if (!beforeNumber || !shortened) {
          std::erase_if(found.entries,
                        [](const TownEntry& e) { return e.shortened; });
        }
        if (!found.entries.empty()) return found;
      }
    }
    return std::nullopt;
  };
  // With a leading 大字 or 字 and without, and with the first 大字 or 字
  // inside left out (安心院町大字古川 is 安心院町古川, 芋沢字大竹新田下
  // 芋沢大竹新田下): the reading that takes more of the text (大字大瀬1丁目
  // is 大瀬一丁目, not 大字大瀬).
  auto attempt = [&](std::string_view text) -> std::optional<TownMatch> {
    const std::string_view stripped = rules::StripLeadingAza(text);
    const bool explicitAza = stripped.size() != text.size();
    auto found = longest(text, !explicitAza);
    auto consider = [&](std::optional<TownMatch> other, std::size_t extra) {
      if (!other) return;
      other->consumed += extra;
      other->named += extra;
      if (!found || other->consumed > found->consumed) found = std::move(other);
    };
    if (explicitAza)
      consider(longest(stripped, false), text.size() - stripped.size());
    std::size_t digit = 0;
    while (digit < stripped.size() && !IsDigit(stripped[digit])) ++digit;
    std::size_t at = stripped.substr(0, digit).find(rules::kAza);
    if (at != std::string_view::npos && at > 0) {
      std::size_t marker = rules::kAza.size();
      if (stripped.substr(0, at).ends_with(rules::kOo)) {
        at -= rules::kOo.size();
        marker += rules::kOo.size();
      }
      std::string joined(stripped.substr(0, at));
      joined += stripped.substr(at + marker);
      // (Not a name without its 町: 大字芝字宮根3938 is in 大字芝, not
      // 芝宮根町.)
      auto inner = longest(joined, false, false);
      if (inner && inner->consumed > at) {
        consider(std::move(inner), text.size() - stripped.size() + marker);
      }
    }
    return found;
  };
  // A town named before its street (米屋町河原町通四条下ル) is that town;
  // else the town after the street's way, else the town at the start,
  // unless that is the street's own name (河原町通).
  auto first = attempt(rest);
  if (first && rest.substr(first->consumed).starts_with(rules::kStreet)) {
    first.reset();
  }
  if (const auto street = rules::AfterStreetDirections(rest)) {
    const bool townFirst =
        first && first->consumed <= street->wayAt &&
        rest.substr(first->consumed, street->wayAt - first->consumed)
                .find(rules::kStreet) != std::string_view::npos;
    if (!townFirst) {
      if (auto found = attempt(street->after)) {
        found->consumed += rest.size() - street->after.size();
        found->named += rest.size() - street->after.size();
        return *found;
      }
    }
  }
  if (first) return *first;
  return {};
}

void Gazetteer::namesAtStart(std::uint32_t city, std::string_view text,
                             std::vector<KeyAt>& names) const {
  names.clear();
  NamesAtStart(sortedTownNames_[city],
               text.substr(0, std::min(text.size(), longestTownKey_)),
               [&](const SortedName& name) {
                 names.push_back(KeyAt{name.name.size(), name.entries});
               });
}

std::vector<std::uint32_t> Gazetteer::findKeys(bool houses,
                                               const TownEntry& entry,
                                               std::string_view key) const {
  const std::vector<Block>& items = houses ? houses_ : blocks_;
  std::vector<std::uint32_t> found;
  auto search = [&](std::uint32_t g) {
    const Group& group = groups_[g];
    const auto* first =
        items.data() + (houses ? group.firstHouse : group.first);
    const auto* last = items.data() + (houses ? group.lastHouse : group.last);
    const auto* it = std::lower_bound(
        first, last, key, [this](const Block& b, std::string_view k) {
          return text(b.keyAt, b.keyBytes) < k;
        });
    for (; it != last; ++it) {
      const std::string_view at = text(it->keyAt, it->keyBytes);
      if (houses ? !at.starts_with(key) : at != key) break;
      found.push_back(static_cast<std::uint32_t>(it - items.data()));
    }
  };
  if (entry.group >= 0) {
    search(static_cast<std::uint32_t>(entry.group));
  } else {
    for (const std::uint32_t g : towns_[entry.town].groups) search(g);
  }
  return found;
}

MatchResult Gazetteer::match(std::string_view address) const {
  std::vector<std::uint32_t> origins;
  const std::string comparable = ComparableText(address, &origins);
  Reading reading{
      rules::AfterPostalCode(rules::AfterLabel(comparable)), {}, comparable};
  const std::uint32_t pref = readPrefecture(reading);
  const std::optional<TownMatch> town = readCity(reading, pref);
  MatchResult result = town && readTown(reading, *town)
                           ? readPlace(reading, *town)
                           : reading.result;
  // What was left, after the counter of the last number read.
  std::string_view left = reading.left;
  for (const std::string_view counter :
       {rules::kParcelMark, rules::kBlockMark, rules::kHouseMark}) {
    if (result.level >= Level::Block && left.starts_with(counter)) {
      left.remove_prefix(counter.size());
      break;
    }
  }
  result.restAt =
      origins[static_cast<std::size_t>(left.data() - comparable.data())];
  return result;
}

std::uint32_t Gazetteer::readPrefecture(Reading& reading) const {
  std::string_view& rest = reading.rest;
  std::uint32_t pref = 0;
  for (std::uint32_t p = 1; p < prefKeys_.size(); ++p) {
    if (!prefKeys_[p].empty() && rest.starts_with(prefKeys_[p]) &&
        (pref == 0 || prefKeys_[p].size() > prefKeys_[pref].size())) {
      pref = p;
    }
  }
  if (pref != 0) {
    rest.remove_prefix(prefKeys_[pref].size());
  } else {
    // A prefecture without its 都, 府 or 県 (岩手花巻市), where a city of
    // that prefecture follows.
    for (std::uint32_t p = 1; p < prefKeys_.size() && pref == 0; ++p) {
      std::string_view stem = prefKeys_[p];
      bool suffixed = false;
      for (const std::string_view suffix : rules::kPrefectureSuffixes) {
        if (stem.ends_with(suffix) && stem.size() > suffix.size()) {
          stem.remove_suffix(suffix.size());
          suffixed = true;
        }
      }
      if (!suffixed || !rest.starts_with(stem)) continue;
      const std::string_view after = rest.substr(stem.size());
      for (std::size_t n = std::min(longestCityKey_, after.size()); n > 0;
           --n) {
        if (IsBoundary(after, n) &&
            cityKeys_.contains(IdBytes(p) + std::string(after.substr(0, n)))) {
          pref = p;
          rest = after;
          break;
        }
      }
    }
  }
  if (pref != 0) {
    reading.result.level = Level::Prefecture;
    reading.result.pref = prefs_[pref];
    SetPoint(reading.result, prefPoints_[pref]);
    reading.left = rest;
  }
  return pref;
}

std::optional<Gazetteer::TownMatch> Gazetteer::readCity(
    Reading& reading, std::uint32_t pref) const {
  std::string_view& rest = reading.rest;
  MatchResult& result = reading.result;
  // The cities the longest city name at the start of what is left may
  // mean: within the prefecture given, or anywhere in the country (a ward
  // written alone, a name two prefectures share).
  const bool prefGiven = pref != 0;
  const std::vector<std::uint32_t>* cities = nullptr;
  // Without a prefecture: those of the prefectures that have a city of
  // that name for which the references hold none.
  std::vector<std::uint32_t> unheld;
  std::size_t cityBytes = 0;
  std::string key = IdBytes(pref);  // the prefecture's id, then a name
  for (std::size_t n = std::min(longestCityKey_, rest.size()); n > 0; --n) {
    if (!IsBoundary(rest, n)) continue;
    const std::string_view name = rest.substr(0, n);
    if (prefGiven) {
      key.resize(4);
      key.append(name);
      const auto it = cityKeys_.find(key);
      if (it == cityKeys_.end()) continue;
      cities = &it->second;
      cityBytes = n;
      break;
    }
    const auto national = nationalKeys_.find(name);
    const auto held = nationalCities_.find(name);
    if (national == nationalKeys_.end() && held == nationalCities_.end()) {
      continue;
    }
    if (held != nationalCities_.end()) cities = &held->second;
    if (national != nationalKeys_.end()) {
      for (const std::uint32_t p : national->second) {
        const bool isHeld =
            cities != nullptr &&
            std::any_of(cities->begin(), cities->end(),
                        [&](std::uint32_t c) { return cities_[c].pref == p; });
        if (!isHeld) unheld.push_back(p);
      }
    }
    cityBytes = n;
    break;
  }
  // An earlier name of a municipality or a ward, longer than any name of
  // now at that place (浦和市, 保谷市, 浜松市東区): the cities that hold its
  // land now, for the town to tell.
  std::vector<std::uint32_t> nowCities;
  const std::size_t beaten = cities != nullptr ? cityBytes : 0;
  std::vector<const SortedOldName*> olds;
  NamesAtStart(sortedOldNames_, rest, [&](const SortedOldName& old) {
    if (old.name.size() > beaten) olds.push_back(&old);
  });
  for (const SortedOldName* at : olds) {
    const std::size_t n = at->name.size();
    std::vector<std::uint32_t> notHeld;
    for (const OldName& old : *at->olds) {
      if (prefGiven && old.pref != pref) continue;
      if (old.cities.empty()) notHeld.push_back(old.pref);
      for (const std::uint32_t c : old.cities) {
        if (std::find(nowCities.begin(), nowCities.end(), c) ==
            nowCities.end()) {
          nowCities.push_back(c);
        }
      }
      if (result.oldCity.empty()) result.oldCity = old.name;
    }
    if (nowCities.empty()) {
      result.oldCity = {};
      continue;
    }
    cities = &nowCities;
    unheld = std::move(notHeld);
    cityBytes = n;
    break;
  }
  if (cities == nullptr) {
    // A city of the country that the references do not hold: its
    // prefecture, where only one has a city of that name.
    if (unheld.size() == 1) {
      result.level = Level::Prefecture;
      result.pref = prefs_[unheld.front()];
      SetPoint(result, prefPoints_[unheld.front()]);
    } else if (unheld.size() > 1) {
      result.candidates = static_cast<int>(unheld.size());
    }
    return std::nullopt;
  }
  rest.remove_prefix(cityBytes);

  // Several cities: the one whose town the address goes on to, where one
  // reads more of it than every other; none where a city of the name is
  // not held, for its towns are not known.
  std::vector<std::pair<std::uint32_t, TownMatch>> found;
  for (const std::uint32_t c : *cities) {
    TownMatch town = findTown(c, rest);
    if (!town.entries.empty()) found.emplace_back(c, std::move(town));
  }
  std::optional<std::uint32_t> city;
  if (cities->size() == 1 && unheld.empty()) {
    city = cities->front();
  } else if (unheld.empty() && !found.empty()) {
    const auto best = std::max_element(
        found.begin(), found.end(), [](const auto& a, const auto& b) {
          return a.second.strength() < b.second.strength();
        });
    const bool alone =
        std::count_if(found.begin(), found.end(), [&](const auto& f) {
          return f.second.strength() == best->second.strength();
        }) == 1;
    if (alone) city = best->first;
  }
  if (!city) {
    // Stopped short: at the prefecture, where every candidate lies in one.
    std::vector<std::uint32_t> among;
    if (found.size() > 1) {
      for (const auto& f : found) among.push_back(f.first);
    } else {
      among = *cities;
    }
    result.candidates = static_cast<int>(among.size() + unheld.size());
    const std::uint32_t p = cities_[among.front()].pref;
    const bool onePref =
        unheld.empty() &&
        std::all_of(among.begin(), among.end(),
                    [&](std::uint32_t c) { return cities_[c].pref == p; });
    if (onePref) {
      result.level = Level::Prefecture;
      result.pref = prefs_[p];
      SetPoint(result, prefPoints_[p]);
    }
    return std::nullopt;
  }
  result.level = Level::City;
  result.city = cities_[*city].name;
  result.pref = prefs_[cities_[*city].pref];
  SetPoint(result, cities_[*city].point);
  reading.left = rest;
  for (auto& [c, match] : found) {
    if (c == *city) return std::move(match);
  }
  return std::nullopt;
}

bool Gazetteer::readTown(Reading& reading, const TownMatch& town) const {
  std::string_view& rest = reading.rest;
  MatchResult& result = reading.result;
  std::vector<std::uint32_t> towns;
  for (const auto& entry : town.entries) {
    if (std::find(towns.begin(), towns.end(), entry.town) == towns.end()) {
      towns.push_back(entry.town);
    }
  }
  if (towns.size() != 1) {
    result.candidates = static_cast<int>(towns.size());
    return false;
  }
  rest.remove_prefix(town.consumed);
  // What follows a town is its number, or a 小字 (木津池田 lies in 木津).
  // A 丁目 or 条 after it, with or without a name before, is another town,
  // one the reference does not hold (野川本町1丁目 is not in 野川, and
  // 中山5丁目 not in 中山町); so is a name ending in 町 (七瀬中町 is not in
  // 七瀬). A street after the town (米屋町河原町通四条下ル) is neither.
  {
    std::size_t at = 0;
    while (at < rest.size() && !IsDigit(rest[at]) && rest[at] != '-') ++at;
    const std::string_view name = rest.substr(0, at);
    if (name.find(rules::kStreet) == std::string_view::npos) {
      if (name.ends_with(rules::kTownSuffix)) return false;
      while (at < rest.size() && !IsDigit(rest[at])) ++at;
      if (at < rest.size()) {
        std::size_t end = 0;
        DigitsAt(rest, at, end);
        const std::string_view after = rest.substr(end);
        for (const std::string_view counter : rules::kAnotherTown) {
          if (after.starts_with(counter)) return false;
        }
      }
    }
  }
  const Town& t = towns_[towns.front()];
  result.level = Level::Town;
  result.town = t.name;
  result.townCode = t.code;
  result.lat = Degrees(t.lat);
  result.lon = Degrees(t.lon);
  reading.left = rest;
  return true;
}

MatchResult Gazetteer::readPlace(Reading& reading,
                                 const TownMatch& town) const {
  std::string_view& rest = reading.rest;
  const MatchResult& result = reading.result;
  // The block: the first number after the town.
  if (rest.starts_with("-")) rest.remove_prefix(1);
  std::string key;
  if (!rest.empty() && IsDigit(rest.front())) {
    std::size_t end = 0;
    key = std::string(DigitsAt(rest, 0, end));
  } else if (const auto number = LeadingKanjiNumber(rest)) {
    key = std::to_string(number->value);
  }
  if (key.empty()) return result;
  std::vector<std::uint32_t> allBlocks;
  for (const auto& entry : town.entries) {
    for (const std::uint32_t b : findKeys(false, entry, key)) {
      if (std::find(allBlocks.begin(), allBlocks.end(), b) == allBlocks.end()) {
        allBlocks.push_back(b);
      }
    }
  }
  // The houses of the block, and of the house the address goes on to.
  const std::string blockKey = "\x1F" + key + "\x1F";
  std::vector<std::uint32_t> allHouses;
  if (!houses_.empty()) {
    for (const auto& entry : town.entries) {
      for (const std::uint32_t h : findKeys(true, entry, blockKey)) {
        if (std::find(allHouses.begin(), allHouses.end(), h) ==
            allHouses.end()) {
          allHouses.push_back(h);
        }
      }
    }
  }

  // In a town of both residence indication and parcels, the same numbers
  // may be a block or house and a parcel (rules::kParcelMark).
  std::size_t digits = 0;
  if (!rest.empty() && IsDigit(rest.front())) {
    DigitsAt(rest, 0, digits);
  } else if (const auto number = LeadingKanjiNumber(rest)) {
    digits = number->bytes;
  }
  const std::string_view mark = rest.substr(digits);
  auto ofKind = [&](bool parcel, std::vector<std::uint32_t> b,
                    std::vector<std::uint32_t> h) {
    std::erase_if(b,
                  [&](std::uint32_t i) { return blocks_[i].parcel != parcel; });
    std::erase_if(h,
                  [&](std::uint32_t i) { return houses_[i].parcel != parcel; });
    return std::pair(std::move(b), std::move(h));
  };
  auto among = [&](const std::vector<std::uint32_t>& blocks,
                   const std::vector<std::uint32_t>& houses) {
    return placeAmong(rest, key, blocks, houses, result, reading.left);
  };
  const auto [parcelBlocks, parcelHouses] = ofKind(true, allBlocks, allHouses);
  const auto [ownBlocks, ownHouses] = ofKind(false, allBlocks, allHouses);
  const bool both = (!parcelBlocks.empty() || !parcelHouses.empty()) &&
                    (!ownBlocks.empty() || !ownHouses.empty());
  if (!both) return among(allBlocks, allHouses);
  if (mark.starts_with(rules::kParcelMark)) {
    return among(parcelBlocks, parcelHouses);
  }
  if (mark.starts_with(rules::kBlockMark) ||
      mark.find(rules::kHouseMark) != std::string_view::npos) {
    return among(ownBlocks, ownHouses);
  }
  MatchResult own = among(ownBlocks, ownHouses);
  if (own.level == Level::House) return own;
  const std::string_view ownLeft = reading.left;
  MatchResult parcel = among(parcelBlocks, parcelHouses);
  if (parcel.level == Level::House) return parcel;
  reading.left = ownLeft;
  return own;
}

std::vector<Gazetteer::PlacePoint> Gazetteer::placePoints() const {
  std::vector<PlacePoint> points;
  points.reserve(towns_.size() + blocks_.size() + houses_.size());
  for (std::uint32_t t = 0; t < towns_.size(); ++t) {
    if (towns_[t].shadowed) continue;
    points.push_back({towns_[t].lat, towns_[t].lon, t, PlaceKind::Town});
  }
  for (std::uint32_t b = 0; b < blocks_.size(); ++b) {
    points.push_back({blocks_[b].lat, blocks_[b].lon, b, PlaceKind::Block});
  }
  for (std::uint32_t h = 0; h < houses_.size(); ++h) {
    points.push_back({houses_[h].lat, houses_[h].lon, h, PlaceKind::House});
  }
  return points;
}

MatchResult Gazetteer::placeOf(const PlacePoint& place) const {
  MatchResult result;
  std::uint32_t town = place.index;
  if (place.kind != PlaceKind::Town) {
    const Block& b = place.kind == PlaceKind::Block ? blocks_[place.index]
                                                    : houses_[place.index];
    town = groups_[b.group].town;
    result.parcel = b.parcel;
    if (place.kind == PlaceKind::Block) {
      result.level = Level::Block;
      result.block = text(b.nameAt, b.nameBytes);
    } else {
      result.level = Level::House;
      // Its key: 0x1F, the block's, 0x1F, the house's...; the block as
      // its own record names it, where the key is the name.
      const std::string_view key = text(b.keyAt, b.keyBytes);
      const std::size_t end = key.find('\x1F', 1);
      result.block = key.substr(
          1, end == std::string_view::npos ? std::string_view::npos : end - 1);
      result.house = text(b.nameAt, b.nameBytes);
    }
    result.lat = Degrees(b.lat);
    result.lon = Degrees(b.lon);
  } else {
    result.level = Level::Town;
    result.lat = Degrees(towns_[town].lat);
    result.lon = Degrees(towns_[town].lon);
  }
  const Town& t = towns_[town];
  const City& c = cities_[t.city];
  result.town = t.name;
  result.townCode = t.code;
  result.city = c.name;
  result.pref = prefs_[c.pref];
  return result;
}

MatchResult Gazetteer::placeAmong(std::string_view rest, const std::string& key,
                                  const std::vector<std::uint32_t>& blocks,
                                  const std::vector<std::uint32_t>& houses,
                                  MatchResult placed,
                                  std::string_view& left) const {
  if (blocks.empty() && houses.empty()) return placed;
  // Several records of one block (its representative and others) are one
  // block; blocks of two 小字 are two.
  const std::uint32_t group = blocks.empty() ? houses_[houses.front()].group
                                             : blocks_[blocks.front()].group;
  const bool oneGroup =
      std::all_of(blocks.begin(), blocks.end(),
                  [&](std::uint32_t b) { return blocks_[b].group == group; }) &&
      std::all_of(houses.begin(), houses.end(),
                  [&](std::uint32_t h) { return houses_[h].group == group; });
  if (!oneGroup) {
    placed.candidates = static_cast<int>(blocks.size() + houses.size());
    return placed;
  }
  placed.level = Level::Block;
  placed.parcel =
      (blocks.empty() ? houses_[houses.front()] : blocks_[blocks.front()])
          .parcel;
  // A block that only its houses give lies at its first house.
  const Block& at =
      blocks.empty() ? houses_[houses.front()] : blocks_[blocks.front()];
  // (A house's key starts with its block's, after a 0x1F.)
  placed.block = blocks.empty()
                     ? text(at.keyAt + 1, static_cast<std::uint8_t>(key.size()))
                     : text(at.nameAt, at.nameBytes);
  placed.lat = Degrees(at.lat);
  placed.lon = Degrees(at.lon);
  if (houses.empty()) {
    left = AfterNumber(rest);
    return placed;
  }

  // The house: the next number (rules::kBeforeHouse), then its second
  // number (rules::kBeforeSecond).
  std::string_view after = rest;
  std::size_t end = 0;
  if (!after.empty() && IsDigit(after.front())) {
    DigitsAt(after, 0, end);
    after.remove_prefix(end);
  } else if (const auto number = LeadingKanjiNumber(after)) {
    after.remove_prefix(number->bytes);
  }
  left = after;
  auto skipOne = [&](std::span<const std::string_view> marks) {
    for (const std::string_view mark : marks) {
      if (after.starts_with(mark)) {
        after.remove_prefix(mark.size());
        return true;
      }
    }
    return false;
  };
  auto number = [&]() -> std::string {
    if (!after.empty() && IsDigit(after.front())) {
      std::size_t digits = 0;
      std::string n(DigitsAt(after, 0, digits));
      after.remove_prefix(digits);
      return n;
    }
    if (const auto kanji = LeadingKanjiNumber(after)) {
      after.remove_prefix(kanji->bytes);
      return std::to_string(kanji->value);
    }
    return {};
  };
  if (!skipOne(rules::kBeforeHouse)) return placed;
  if (after.starts_with(rules::kNo)) after.remove_prefix(rules::kNo.size());
  const std::string house = number();
  if (house.empty()) return placed;
  const std::string_view afterHouse = after;
  std::string second;
  if (skipOne(rules::kBeforeSecond)) second = number();
  // The house of both numbers; else (the second is a room's, say) the
  // house of the first alone.
  const std::string blockKey = "\x1F" + key + "\x1F";
  auto find = [&](const std::string& tail) -> const House* {
    const std::string houseKey = blockKey + house + "\x1F" + tail;
    for (const std::uint32_t h : houses) {
      if (text(houses_[h].keyAt, houses_[h].keyBytes) == houseKey) {
        return &houses_[h];
      }
    }
    return nullptr;
  };
  const House* place = second.empty() ? nullptr : find(second);
  if (place != nullptr) {
    left = after;
  } else {
    place = find({});
    left = afterHouse;
  }
  if (place == nullptr) {
    left = AfterNumber(rest);
    return placed;
  }
  placed.level = Level::House;
  placed.parcel = place->parcel;
  placed.house = text(place->nameAt, place->nameBytes);
  placed.lat = Degrees(place->lat);
  placed.lon = Degrees(place->lon);
  return placed;
}

}  // namespace varnolt::match
