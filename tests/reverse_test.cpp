// From points to addresses: the tree's answer against a search of every
// place, for random points over the country and points on and between the
// places; the rule of the finest level within the limit; ties; and the
// round trip, each place named from its own point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "crs/distance.h"
#include "gazetteer.h"
#include "point_index.h"
#include "reverse_search.h"

namespace varnolt::match {
namespace {

struct Generated {
  Gazetteer gazetteer;
  struct Place {
    double lat, lon;
    std::string town, block, house;
  };
  std::vector<Place> towns, blocks, houses;
};

// A country's worth of places in a few clusters: towns, each with blocks
// around its point, and some blocks with houses; their points to the
// microdegree, as the references hold them.
void Generate(Generated& g, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  auto micro = [](double degrees) { return std::round(degrees * 1e6) / 1e6; };
  const std::vector<std::pair<double, double>> centres = {{35.68, 139.76},
                                                          {34.69, 135.50},
                                                          {43.06, 141.35},
                                                          {26.21, 127.68},
                                                          {33.59, 130.40}};
  int townNumber = 0;
  for (const auto& [clat, clon] : centres) {
    for (int t = 0; t < 40; ++t) {
      const double lat = micro(clat + (unit(random) - 0.5) * 0.2);
      const double lon = micro(clon + (unit(random) - 0.5) * 0.2);
      const std::string town = "町" + std::to_string(++townNumber);
      const std::string code = std::to_string(100000000000LL + townNumber);
      g.gazetteer.addTown("県", "市", town, code, lat, lon);
      g.towns.push_back({lat, lon, town, "", ""});
      for (int b = 1; b <= 15; ++b) {
        const double blat = micro(lat + (unit(random) - 0.5) * 0.01);
        const double blon = micro(lon + (unit(random) - 0.5) * 0.01);
        g.gazetteer.addBlock("県", "市", town, "", std::to_string(b), blat,
                             blon);
        g.blocks.push_back({blat, blon, town, std::to_string(b), ""});
        if (b % 5 == 0) {
          for (int h = 1; h <= 3; ++h) {
            const double hlat = micro(blat + (unit(random) - 0.5) * 0.001);
            const double hlon = micro(blon + (unit(random) - 0.5) * 0.001);
            g.gazetteer.addHouse("県", "市", town, "", std::to_string(b),
                                 std::to_string(h), "", hlat, hlon);
            g.houses.push_back(
                {hlat, hlon, town, std::to_string(b), std::to_string(h)});
          }
        }
      }
    }
  }
  g.gazetteer.finish();
}

// The answer of a search of every place: the nearest of the finest kind
// within the limit, ties to the lower town, block and house.
std::tuple<std::string, std::string, std::string, double> BruteForce(
    const Generated& g, double lat, double lon, double limit) {
  for (const auto* places : {&g.houses, &g.blocks, &g.towns}) {
    double best = limit;
    const Generated::Place* chosen = nullptr;
    for (const auto& p : *places) {
      const double d = *EllipsoidalMetres(lat, lon, p.lat, p.lon);
      if (d > limit) continue;
      if (chosen == nullptr || d < best - 0.001) {
        best = d;
        chosen = &p;
      }
    }
    if (chosen != nullptr) {
      return {chosen->town, chosen->block, chosen->house, best};
    }
  }
  return {"", "", "", -1};
}

TEST(ReverseSearchTest, TheTreeAnswersAsASearchOfEveryPlace) {
  Generated g;
  Generate(g, 7);
  const ReverseIndex index(g.gazetteer);
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<std::pair<double, double>> queries;
  // Random points over the country, and points near the places.
  for (int i = 0; i < 300; ++i) {
    queries.emplace_back(24 + unit(random) * 22, 123 + unit(random) * 23);
  }
  for (std::size_t i = 0; i < g.blocks.size(); i += 7) {
    queries.emplace_back(g.blocks[i].lat + (unit(random) - 0.5) * 0.004,
                         g.blocks[i].lon + (unit(random) - 0.5) * 0.004);
  }
  int found = 0;
  for (const auto& [lat, lon] : queries) {
    for (const double limit : {300.0, 5000.0}) {
      const ReverseResult r = index.find(lat, lon, limit);
      const auto [town, block, house, metres] = BruteForce(g, lat, lon, limit);
      SCOPED_TRACE(std::to_string(lat) + "," + std::to_string(lon) +
                   " within " + std::to_string(limit));
      EXPECT_EQ(std::string(r.place.town), town);
      EXPECT_EQ(std::string(r.place.block), block);
      EXPECT_EQ(std::string(r.place.house), house);
      if (metres >= 0) {
        ++found;
        ASSERT_TRUE(r.metres);
        EXPECT_NEAR(*r.metres, metres, 0.001);
      } else {
        EXPECT_FALSE(r.metres);
        EXPECT_EQ(r.place.level, Level::None);
        EXPECT_FALSE(r.nearTown.empty());  // the nearest town anywhere
      }
    }
  }
  EXPECT_GT(found, 100);
}

// A tree large enough to be built on several threads answers as a search
// of every point does.
TEST(ReverseSearchTest, ALargeTreeAnswersAsASearchOfEveryPoint) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<PointIndex::Point> points;
  for (std::uint32_t i = 0; i < 80000; ++i) {
    points.push_back({34 + unit(random) * 2, 135 + unit(random) * 2, i});
  }
  const PointIndex index(points);
  for (int q = 0; q < 60; ++q) {
    const double lat = 34 + unit(random) * 2;
    const double lon = 135 + unit(random) * 2;
    double best = 1e300;
    std::uint32_t nearest = 0;
    for (const auto& p : points) {
      const double d = *EllipsoidalMetres(lat, lon, p.lat, p.lon);
      if (d < best) {
        best = d;
        nearest = p.id;
      }
    }
    const auto found = index.nearest(lat, lon, 100000);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().id, nearest);
    EXPECT_NEAR(found.front().metres, best, 1e-6);
  }
}

TEST(ReverseSearchTest, EveryPlaceNamedFromItsOwnPointIsItself) {
  Generated g;
  Generate(g, 3);
  const ReverseIndex index(g.gazetteer);
  for (const auto& h : g.houses) {
    const ReverseResult r = index.find(h.lat, h.lon, 1000);
    EXPECT_EQ(r.place.level, Level::House);
    EXPECT_EQ(std::string(r.place.town) + " " + std::string(r.place.block) +
                  "-" + std::string(r.place.house),
              h.town + " " + h.block + "-" + h.house);
    EXPECT_EQ(*r.metres, 0);
  }
  // With no houses nearer than their blocks: a block from its own point.
  Gazetteer blocksOnly;
  for (const auto& b : g.blocks) {
    blocksOnly.addBlock("県", "市", b.town, "", b.block, b.lat, b.lon);
  }
  blocksOnly.finish();
  const ReverseIndex blockIndex(blocksOnly);
  for (const auto& b : g.blocks) {
    const ReverseResult r = blockIndex.find(b.lat, b.lon, 1000);
    EXPECT_EQ(std::string(r.place.town) + " " + std::string(r.place.block),
              b.town + " " + b.block);
    EXPECT_EQ(r.address, "県市" + b.town + b.block + "番");
  }
}

TEST(ReverseSearchTest, TiesTheEdgesAndOnePoint) {
  // Two blocks at the same point: the lower block wins; one point alone.
  Gazetteer g;
  g.addTown("東京都", "千代田区", "霞が関一丁目", "131010001001", 35.6751,
            139.7501);
  g.addBlock("東京都", "千代田区", "霞が関一丁目", "", "2", 35.6760, 139.7510);
  g.addBlock("東京都", "千代田区", "霞が関一丁目", "", "1", 35.6760, 139.7510);
  g.finish();
  const ReverseIndex index(g);
  const ReverseResult tie = index.find(35.6760, 139.7510, 100);
  EXPECT_EQ(tie.place.block, "1");
  EXPECT_EQ(tie.address, "東京都千代田区霞が関一丁目1番");
  EXPECT_EQ(*tie.metres, 0);
  // Beyond the blocks but within the limit of the town's point.
  const ReverseResult town = index.find(35.6745, 139.7495, 100);
  EXPECT_EQ(town.place.level, Level::Town);
  // Nothing within: the nearest town anywhere, with its distance.
  const ReverseResult far = index.find(35.0, 135.0, 1000);
  EXPECT_EQ(far.place.level, Level::None);
  EXPECT_EQ(far.nearTown, "東京都千代田区霞が関一丁目");
  EXPECT_GT(*far.nearTownMetres, 300000);

  Gazetteer one;
  one.addTown("沖縄県", "那覇市", "安里一丁目", "472010001001", 26.217,
              127.697);
  one.finish();
  const ReverseIndex single(one);
  EXPECT_EQ(single.find(26.217, 127.697, 1).place.town, "安里一丁目");
  EXPECT_EQ(single.find(26.3, 127.697, 1).nearTown, "沖縄県那覇市安里一丁目");
}

TEST(ReverseSearchTest, AParcelAndAHouseAreWrittenAsAddressesAre) {
  Gazetteer g;
  g.addHouse("東京都", "千代田区", "霞が関二丁目", "", "1", "2", "", 35.6741,
             139.7514);
  g.addHouse("東京都", "西多摩郡日の出町", "大字平井", "", "123", "4", "",
             35.742, 139.262, true);
  g.addBlock("東京都", "西多摩郡日の出町", "大字平井", "", "123", 35.741,
             139.261, true);
  g.finish();
  const ReverseIndex index(g);
  EXPECT_EQ(index.find(35.6741, 139.7514, 10).address,
            "東京都千代田区霞が関二丁目1番2号");
  EXPECT_EQ(index.find(35.742, 139.262, 10).address,
            "東京都西多摩郡日の出町大字平井123番地4");
  // Houses first, within the limit: a parcel's point beyond it leaves its
  // block, the parcel without a branch.
  EXPECT_EQ(index.find(35.741, 139.261, 10).address,
            "東京都西多摩郡日の出町大字平井123番地");
}

}  // namespace
}  // namespace varnolt::match
