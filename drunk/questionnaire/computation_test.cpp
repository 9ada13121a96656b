#include "drunk/questionnaire/computation.h"

#include <gtest/gtest.h>

namespace drunk {
namespace {

// The reads the flow makes before the computation: the count and the drink list.
DataItems AfterDrinkList() {
  DataItems items;
  int n = int(items.ReadNumber());
  for (int i = 0; i < n; ++i) {
    items.ReadText();
    items.ReadNumber();
  }
  return items;
}

TEST(DataItemsTest, TablesReadInOrder) {
  DataItems items;
  EXPECT_EQ(items.ReadNumber(), 19.0f);
  struct Row {
    const char* name;
    float ounces;
  };
  const Row drinks[] = {
      {"12 oz. Reduced Alchohol Beer", .28f}, {"12 oz. Light Beer", .5f},
      {"12 oz. Imported Beer", .54f},         {"12 oz. Beer", .54f},
      {"12 oz. Malt Liquor", .71f},           {"5 oz. Table Wine", .55f},
      {"Bloody Mary", .6f},                   {"Gin and Tonic", .6f},
      {"Highball", .6f},                      {"On the Rocks", .6f},
      {"Screwdriver", .6f},                   {"Margarita", .7f},
      {"Airline Miniature", .7f},             {"Black Russian", 1.0f},
      {"Dry Martini", 1.0f},                  {"Manhattan", 1.15f},
      {"Double \"On the Rocks\"", 1.2f},      {"Frozen Daquiri", 1.2f},
      {"OTHER", 0.0f},
  };
  for (const Row& row : drinks) {
    EXPECT_EQ(items.ReadText(), row.name);
    EXPECT_EQ(items.ReadNumber(), row.ounces) << row.name;
  }
  EXPECT_EQ(std::string("Double \"On the Rocks\"").size(), 21u);
  const float factors[] = {.072f, .06f, .052f, .044f, .04f, .036f, .032f, .03f};
  for (float f : factors) EXPECT_EQ(items.ReadNumber(), f);
  const char* words[] = {"sober",  "buzzed",    "buzz city", "gone",       "neutered",
                         "flyin'", "plastered", "sloshed",   "near death", "dead"};
  for (const char* w : words) {
    EXPECT_EQ(items.ReadText(), w);
    items.ReadNumber();
  }
  EXPECT_TRUE(items.AtEnd());
  EXPECT_EQ(items.ItemsRead(), 67);
}

struct Case {
  float ounces;    // absorbed
  float weight;
  float minutes;
  float level;     // as stored
  const char* word;
  bool warning;
  int pairsRead;   // level-word rows the search reads
};

class ComputationTest : public ::testing::TestWithParam<Case> {};

TEST_P(ComputationTest, LevelAndWord) {
  const Case& c = GetParam();
  DataItems items = AfterDrinkList();
  float total = Eliminate(c.ounces, c.minutes);
  WeightFactors factors = ReadWeightFactors(items);
  float level = AlcoholLevelFor(total, c.weight, factors);
  EXPECT_FLOAT_EQ(level, c.level);
  EXPECT_EQ(WeightOutsideTable(c.weight), c.warning);
  int before = items.ItemsRead();
  EXPECT_EQ(SearchLevelWord(level, items), c.word);
  EXPECT_EQ(items.ItemsRead() - before, 2 * c.pairsRead);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComputationTest,
    ::testing::Values(
        Case{.54f, 160, 0, .02376f, "buzzed", false, 2},           // one beer
        Case{2.7f, 160, 0, .1188f, "neutered", false, 5},          // five beers
        Case{1.08f, 160, 60, .02552f, "buzz city", false, 3},      // two beers, an hour ago
        Case{.54f, 100, 0, .072f * .54f, "buzz city", false, 3},   // 100 is in the table
        Case{.54f, 99, 0, 1 * .006f * .54f + .07f, "gone", true, 4},
        Case{.54f, 240, 0, .03f * .54f, "buzzed", false, 2},
        Case{1.08f, 250, 0, .03f + 10 * .001f * 1.08f, "buzz city", true, 3},
        Case{1.08f, 300, 0, .03f + 60 * .001f * 1.08f, "gone", true, 4},
        Case{0, 50, 0, .07f, "gone", true, 4},                     // no alcohol, light
        Case{0, 300, 0, .03f, "buzz city", true, 3},               // no alcohol, heavy
        Case{0, 160, 0, 0, "sober", false, 1},
        Case{20, 160, 0, .88f, "dead", false, 0},                  // capped: nothing read
        Case{10, 240, 0, .3f, "sloshed", false, 8},
        // More eliminated than drunk: nothing is left, so the level is 0.
        Case{.54f, 160, 120, 0, "sober", false, 1},
        Case{.54f, 99, 120, .07f, "gone", true, 4}));

TEST(ComputationEdgeTest, ExactLimitsTakeTheLowerRow) {
  for (auto [level, word, pairs] : {std::tuple{.025f, "buzzed", 2}, {.4f, "dead", 10}, {.05f, "buzz city", 3}}) {
    DataItems items = AfterDrinkList();
    ReadWeightFactors(items);
    int before = items.ItemsRead();
    EXPECT_EQ(SearchLevelWord(level, items), word);
    EXPECT_EQ(items.ItemsRead() - before, 2 * pairs);
  }
}

TEST(ComputationEdgeTest, ALevelNoRowHoldsStopsAtTheEndOfTheTable) {
  DataItems items = AfterDrinkList();
  ReadWeightFactors(items);
  EXPECT_EQ(SearchLevelWord(-0.02f, items), "");
  EXPECT_TRUE(items.AtEnd());
  EXPECT_EQ(items.ReadText(), "");  // reading on is harmless
}

TEST(ComputationEdgeTest, EliminationIsEvaluatedInExtendedPrecision) {
  // 1.08 - 60 * .5 / 60 stored once: .58 in single precision.
  EXPECT_EQ(Eliminate(1.08f, 60), Store(1.08L * 0 + (long double)1.08f - 0.5L));
  EXPECT_EQ(Eliminate(1.0f, -60), 1.5f);  // negative minutes add alcohol, as typed
}

}  // namespace
}  // namespace drunk
