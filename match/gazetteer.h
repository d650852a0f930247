// The places an address can be matched to: the prefectures, cities, towns
// and blocks of the reference layers, indexed by the comparable form of
// every way their names are written, and the matching of one address
// against them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varnolt::match {

// Hashing and comparing texts of any kind of string, so that a map keyed
// by std::string is searched with a view, without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};
template <typename Value>
using TextMap =
    std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// How far a match went.
enum class Level : std::uint8_t {
  None = 0,
  Prefecture = 1,
  City = 2,
  Town = 3,   // 大字・町丁目
  Block = 4,  // 街区符号・地番
  House = 5   // 住居番号, or a parcel's branch number
};

struct MatchResult {
  Level level = Level::None;
  // The names matched, as the reference writes them (views of the
  // gazetteer's texts); empty beyond `level`.
  std::string_view pref;
  std::string_view city;
  std::string_view town;
  std::string_view block;
  std::string_view house;  // "2" or "2-3" (住居番号 and 住居番号2)
  std::string_view townCode;  // 大字町丁目コード, where the town level has it
  // The point of the place matched: the house's, the block's or the
  // town's; for a city the mean of its towns' points, for a prefecture
  // the mean of its towns' (the references hold no point of their own
  // for either); none where nothing matched.
  std::optional<double> lat;
  std::optional<double> lon;
  // Where the part of the address that was not read (a building, a
  // room, a note) starts, in bytes of the address given to match().
  std::size_t restAt = 0;
  // The block or house is a parcel's (地番), written with 番地.
  bool parcel = false;
  // The city's name as the address wrote it where that was an earlier
  // name (浦和市 for さいたま市浦和区), as the table of changes writes it;
  // else empty.
  std::string_view oldCity;
  // When the match stopped because several places were equally good: how
  // many; otherwise 0.
  int candidates = 0;
};

class Gazetteer {
 public:
  Gazetteer();
  Gazetteer(const Gazetteer&) = delete;
  Gazetteer& operator=(const Gazetteer&) = delete;

  // A town of the town level (names UTF-8, as the reference writes them),
  // or with `registry` of the Address Base Registry's towns. A town that
  // both give (the same name in the same city) is one town: the
  // registry's, whose code its blocks and houses carry.
  void addTown(std::string_view pref, std::string_view city,
               std::string_view town, std::string_view code, double lat,
               double lon, bool registry = false);
  // A block of the block level: its 大字・丁目名, 小字・通称名 (possibly
  // empty) and 街区符号・地番.
  // `parcel`: a parcel of the Address Base Registry (地番) without a
  // branch number, which an address writes with 番地.
  void addBlock(std::string_view pref, std::string_view city,
                std::string_view ooaza, std::string_view koaza,
                std::string_view block, double lat, double lon,
                bool parcel = false);
  // A house of the Address Base Registry's residence indication: its
  // block's number, its number and its second number (possibly empty);
  // or a parcel (地番) with a branch number: its first, second and third
  // numbers.
  void addHouse(std::string_view pref, std::string_view city,
                std::string_view ooaza, std::string_view koaza,
                std::string_view block, std::string_view house,
                std::string_view house2, double lat, double lon,
                bool parcel = false);
  // Joins the blocks to the towns they lie in and indexes every name;
  // after it, match() may be called, from any number of threads.
  void finish();

  MatchResult match(std::string_view address) const;

  std::size_t townCount() const { return towns_.size(); }
  // Each town's point (degrees), once finished.
  template <typename Visit>
  void forEachTownPoint(Visit visit) const {
    for (const Town& t : towns_) {
      if (!t.shadowed) visit(t.lat / 1e6, t.lon / 1e6);
    }
  }
  std::size_t blockCount() const { return blocks_.size(); }
  std::size_t houseCount() const { return houses_.size(); }

  // The places a point may be named by, for a search from a point: each
  // town (but one another stands for), block and house or parcel with a
  // branch number, with its point in microdegrees. Once finished.
  enum class PlaceKind : std::uint8_t { Town, Block, House };
  struct PlacePoint {
    std::int32_t lat = 0;
    std::int32_t lon = 0;
    std::uint32_t index = 0;  // of its kind
    PlaceKind kind = PlaceKind::Town;
  };
  std::vector<PlacePoint> placePoints() const;
  // A place as a match of its address would give it: its names, its code,
  // its level, its point and whether it is a parcel.
  MatchResult placeOf(const PlacePoint& place) const;

 private:
  // A point in microdegrees, where there is one.
  struct MicroPoint {
    std::int32_t lat = 0;
    std::int32_t lon = 0;
    bool held = false;
  };
  static void SetPoint(MatchResult& result, const MicroPoint& point);
  struct City {
    std::uint32_t pref;
    std::string name;
    std::string key;     // the name's comparable form
    MicroPoint point{};  // the mean of its towns'
  };
  struct Town {
    std::uint32_t city;
    std::string name;
    std::string key;  // the name's comparable form
    std::string code;
    std::int32_t lat = 0;  // microdegrees
    std::int32_t lon = 0;
    bool fromTownLevel = false;
    bool registry = false;  // of the registry's towns
    bool shadowed = false;  // the same town as another, which stands for it
    std::vector<std::uint32_t> groups;
  };
  // The blocks of one 大字 and 小字 of the block level.
  struct Group {
    std::uint32_t city;
    std::string ooaza;
    std::string koaza;
    std::uint32_t town = 0;
    std::uint32_t first = 0;  // its blocks_, sorted by key
    std::uint32_t last = 0;
    std::uint32_t firstHouse = 0;  // its houses_, sorted by key
    std::uint32_t lastHouse = 0;
  };
  struct Block {
    std::uint32_t group;
    std::uint32_t keyAt;  // in text_
    std::uint32_t nameAt;
    std::uint8_t keyBytes;
    std::uint8_t nameBytes;
    // A parcel's (地番), not a residence indication's block or house: in
    // a town of both, 番地 tells the one, 番 and 号 the other.
    bool parcel;
    std::int32_t lat;
    std::int32_t lon;
  };
  // A house: its key is its block's, its number's and its second
  // number's comparable forms, each after a 0x1F.
  using House = Block;
  // A name a town is found by, and through which of its groups (or all).
  struct TownEntry {
    std::uint32_t town;
    std::int32_t group;  // -1: any of the town's
    // The name without its final 町: it counts only before a number.
    bool shortened = false;
    bool operator==(const TownEntry&) const = default;
  };
  struct CityMatch;
  struct TownMatch;

  std::uint32_t prefId(std::string_view name);
  std::uint32_t cityId(std::uint32_t pref, std::string_view name);
  void indexCity(std::uint32_t id);
  void addTownKey(std::uint32_t city, const std::string& comparable,
                  TownEntry entry);
  std::optional<std::uint32_t> townAt(std::uint32_t city,
                                      std::string_view name) const;
  std::string_view text(std::uint32_t at, std::uint8_t bytes) const {
    return std::string_view(text_).substr(at, bytes);
  }
  TownMatch findTown(std::uint32_t city, std::string_view rest) const;
  // An address as it is read, one level after another: what is left of
  // its comparable text, and what was found so far.
  struct Reading {
    std::string_view rest;
    MatchResult result;
    // What is left after the last level found (the whole text before).
    std::string_view left;
  };
  // The steps of match(), each reading its level off the front of
  // `reading.rest`: the prefecture (its id, 0 for none); the city, with the
  // towns its name may go on to (nothing where the match stops there); the
  // town (false where it stops there); the block and the house.
  std::uint32_t readPrefecture(Reading& reading) const;
  std::optional<TownMatch> readCity(Reading& reading, std::uint32_t pref) const;
  bool readTown(Reading& reading, const TownMatch& town) const;
  MatchResult readPlace(Reading& reading, const TownMatch& town) const;
  // The block of number `key` among the candidates `blocks`, then its
  // house among `houses`, read from `rest` (which starts at the block's
  // number), over what `placed` found before.
  // `left` becomes what follows the last number read.
  MatchResult placeAmong(std::string_view rest, const std::string& key,
                         const std::vector<std::uint32_t>& blocks,
                         const std::vector<std::uint32_t>& houses,
                         MatchResult placed, std::string_view& left) const;
  // The blocks of `entry` whose key is `key`, or (`houses`) the houses
  // whose key starts with it.
  std::vector<std::uint32_t> findKeys(bool houses, const TownEntry& entry,
                                      std::string_view key) const;
  // The group of the names of a block or a house, made when new.
  std::uint32_t groupOf(std::string_view pref, std::string_view city,
                        std::string_view ooaza, std::string_view koaza);

  std::vector<std::string> prefs_;  // by id; 0 is none
  std::vector<std::string> prefKeys_;
  std::unordered_map<std::string, std::uint32_t> prefByName_;
  std::vector<City> cities_;
  std::unordered_map<std::string, std::uint32_t> cityByName_;
  std::vector<Town> towns_;
  std::vector<Group> groups_;
  std::unordered_map<std::string, std::uint32_t> groupByName_;
  std::vector<Block> blocks_;
  std::vector<House> houses_;
  std::string text_;  // the blocks' keys and names

  // Comparable city names within a prefecture (the prefecture's id as four
  // bytes, then the name): every city of the references they may mean.
  TextMap<std::vector<std::uint32_t>> cityKeys_;
  std::size_t longestCityKey_ = 0;  // in bytes
  // Comparable city names of the whole country (the built-in list and the
  // references): the prefectures that have a city of that name.
  TextMap<std::vector<std::uint32_t>> nationalKeys_;
  // Comparable city names of the whole country, wards alone among them:
  // every city of the references they may mean.
  TextMap<std::vector<std::uint32_t>> nationalCities_;
  std::vector<MicroPoint> prefPoints_;  // by id: the mean of its towns' points
  // The earlier names of municipalities and wards (match/
  // municipality_history.inc), by the comparable form of each way an
  // address may write them: the prefecture they were in, and the cities
  // of the references that hold their land now (through every later
  // change). Made by finish().
  struct OldName {
    std::uint32_t pref;
    std::string_view name;  // as the table writes it
    std::vector<std::uint32_t> cities;
  };
  TextMap<std::vector<OldName>> oldNames_;
  // Their keys in order, for the search of those an address starts with.
  struct SortedOldName {
    std::string_view name;
    const std::vector<OldName>* olds;
  };
  std::vector<SortedOldName> sortedOldNames_;
  void indexOldNames();
  // Comparable town names within a city (its id as four bytes, then the
  // name).
  TextMap<std::vector<TownEntry>> townKeys_;
  std::size_t longestTownKey_ = 0;
  // The same names (their keys' views, without the city's id) by city, in
  // order. Made by finish().
  struct SortedName {
    std::string_view name;
    const std::vector<TownEntry>* entries;
  };
  std::vector<std::vector<SortedName>> sortedTownNames_;
  // A town name at the start of an address: its bytes and its entries.
  struct KeyAt {
    std::size_t bytes;
    const std::vector<TownEntry>* entries;
  };
  // The names of city `city` that `text` starts with, the longest first.
  void namesAtStart(std::uint32_t city, std::string_view text,
                    std::vector<KeyAt>& names) const;
  // The group of the block added last, and its names.
  std::uint32_t lastGroup_ = 0;
  std::string lastPref_;
  std::string lastCity_;
  bool finished_ = false;
};

}  // namespace varnolt::match
