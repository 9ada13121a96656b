#include "drunk/console/item_parser.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace console {
namespace {

const ItemKind kOneNumber[] = {ItemKind::kNumber};
const ItemKind kOneText[] = {ItemKind::kText};

struct NumberCase {
  const char* line;
  ParseError error;
  float value;  // when accepted
};

TEST(ItemParserTest, ReadsNumbersAsTyped) {
  const NumberCase cases[] = {
      {"", ParseError::kNone, 0},
      {"   ", ParseError::kNone, 0},
      {"160", ParseError::kNone, 160},
      {"1e3", ParseError::kNone, 1000},
      {"1 000", ParseError::kNone, 1000},
      {"1 2", ParseError::kNone, 12},
      {" \t-\t. 5 ", ParseError::kNone, -0.5f},
      {"-.5", ParseError::kNone, -0.5f},
      {"+7", ParseError::kNone, 7},
      {"2.5D-1", ParseError::kNone, 0.25f},
      {"1E", ParseError::kNone, 1},
      {"1e+", ParseError::kNone, 1},
      {"5.", ParseError::kNone, 5},
      {".25e2", ParseError::kNone, 25},
      {"&H10", ParseError::kNone, 16},
      {"&hff", ParseError::kNone, 255},
      {"&O17", ParseError::kNone, 15},
      {"&17", ParseError::kNone, 15},
      {"& h 1 0", ParseError::kNone, 16},
      {"&HFFFF", ParseError::kNone, -1},  // a 16-bit integer
      {"&H10000", ParseError::kNone, 65536},
      {"&HFFFFFFFF", ParseError::kNone, -1},  // a 32-bit integer
      {"5%", ParseError::kNone, 5},
      {"-32768%", ParseError::kNone, -32768},
      {"32767%", ParseError::kNone, 32767},
      {"2147483647&", ParseError::kNone, 2147483648.0f},
      {"5!", ParseError::kNone, 5},
      {"5.5#", ParseError::kNone, 5.5f},
      {"1e3!", ParseError::kNone, 1000},
      {"&H10%", ParseError::kNone, 16},
      {"3e38", ParseError::kNone, 3e38f},
      {"3.4028235e38", ParseError::kNone, FLT_MAX},
      {"1e-50", ParseError::kNone, 0},
      {"-1e-50", ParseError::kNone, 0},
      {"1e-45", ParseError::kNone, 1.4e-45f},
      {"1E0000000000000000000002", ParseError::kNone, 100},
      {"0.000000000000000000000000000000000000000000000000001e60", ParseError::kNone, 1e9f},

      {"abc", ParseError::kRedo, 0},
      {"12abc", ParseError::kRedo, 0},
      {"1.2.3", ParseError::kRedo, 0},
      {"--5", ParseError::kRedo, 0},
      {"-", ParseError::kRedo, 0},
      {".", ParseError::kRedo, 0},
      {"e5", ParseError::kRedo, 0},
      {"&", ParseError::kRedo, 0},
      {"&H", ParseError::kRedo, 0},
      {"&18", ParseError::kRedo, 0},
      {"-&H10", ParseError::kRedo, 0},
      {"5%%", ParseError::kRedo, 0},
      {"5% 3", ParseError::kRedo, 0},
      {"\"5\"", ParseError::kRedo, 0},
      {"5,6", ParseError::kRedo, 0},  // one item asked for
      {"5,", ParseError::kRedo, 0},

      {"5.5%", ParseError::kTypeMismatch, 0},
      {"1e2%", ParseError::kTypeMismatch, 0},
      {"32768%", ParseError::kTypeMismatch, 0},
      {"-32769%", ParseError::kTypeMismatch, 0},
      {"2147483648&", ParseError::kTypeMismatch, 0},
      {"1.0&", ParseError::kTypeMismatch, 0},
      {"12345678901234567890%", ParseError::kTypeMismatch, 0},
      {"1e39%", ParseError::kTypeMismatch, 0},

      {"1e39", ParseError::kOverflow, 0},
      {"-1e39", ParseError::kOverflow, 0},
      {"3.4028236e38", ParseError::kOverflow, 0},
      {"1e99999999999999999999", ParseError::kOverflow, 0},
      {"&H100000000", ParseError::kOverflow, 0},
      {"1e39!", ParseError::kOverflow, 0},
  };
  for (const NumberCase& c : cases) {
    ParseResult r = ParseItems(c.line, kOneNumber);
    EXPECT_EQ(r.error, c.error) << '"' << c.line << '"';
    if (c.error == ParseError::kNone && r.error == ParseError::kNone) {
      ASSERT_EQ(r.items.size(), 1u);
      EXPECT_EQ(r.items[0].kind, ItemKind::kNumber);
      EXPECT_EQ(r.items[0].number, c.value) << '"' << c.line << '"';
      if (c.value == 0) {
        EXPECT_FALSE(std::signbit(r.items[0].number)) << '"' << c.line << '"';
      }
    }
  }
}

TEST(ItemParserTest, CountsEighteenSignificantDigitsAndRoundsOnce) {
  struct Rounding {
    const char* line;
    float value;
  };
  const Rounding cases[] = {
      // Digits beyond the eighteenth only move the point.
      {"1234567890123456789999", 1.23456789012345678e21f},
      {"0.00012345678901234567899", 1.23456789012345678e-4f},
      {"000000000000000000000000000016777217", 16777216.0f},
      // 2^24 + 1 lies halfway between two floats: ties go to even, and a
      // nineteenth digit does not tip it.
      {"16777217.0000000000001", 16777216.0f},
      {"16777217.0000000001", 16777218.0f},
      // 1 + 2^-24 is the midpoint above 1: just below and just above.
      {"1.00000005960464477", 1.0f},
      {"1.00000005960464478", 1.00000011920928955f},
  };
  for (const Rounding& c : cases) {
    ParseResult r = ParseItems(c.line, kOneNumber);
    ASSERT_EQ(r.error, ParseError::kNone) << c.line;
    EXPECT_EQ(r.items[0].number, c.value) << c.line;
  }
}

struct TextCase {
  const char* line;
  ParseError error;
  const char* text;
};

TEST(ItemParserTest, ReadsTextItems) {
  const TextCase cases[] = {
      {"", ParseError::kNone, ""},
      {"y", ParseError::kNone, "y"},
      {"  y  ", ParseError::kNone, "y"},
      {"y   ", ParseError::kNone, "y"},
      {"\ty", ParseError::kNone, "y"},
      {"yes please", ParseError::kNone, "yes please"},
      {"\" a, b \"", ParseError::kNone, " a, b "},
      {"\"quoted\"   ", ParseError::kNone, "quoted"},
      {"\"open", ParseError::kNone, "open"},
      {"12", ParseError::kNone, "12"},
      {"y,n", ParseError::kRedo, ""},
      {"\"a\" b", ParseError::kRedo, ""},
      {"\"a\",", ParseError::kRedo, ""},
  };
  for (const TextCase& c : cases) {
    ParseResult r = ParseItems(c.line, kOneText);
    EXPECT_EQ(r.error, c.error) << '"' << c.line << '"';
    if (c.error == ParseError::kNone && r.error == ParseError::kNone) {
      ASSERT_EQ(r.items.size(), 1u);
      EXPECT_EQ(r.items[0].kind, ItemKind::kText);
      EXPECT_EQ(r.items[0].text, c.text) << '"' << c.line << '"';
    }
  }
}

TEST(ItemParserTest, SeparatesSeveralItemsByCommas) {
  const ItemKind kinds[] = {ItemKind::kNumber, ItemKind::kText, ItemKind::kNumber};
  ParseResult r = ParseItems(" 1 , \"x,y\" , 3e2 ", kinds);
  ASSERT_EQ(r.error, ParseError::kNone);
  ASSERT_EQ(r.items.size(), 3u);
  EXPECT_EQ(r.items[0].number, 1);
  EXPECT_EQ(r.items[1].text, "x,y");
  EXPECT_EQ(r.items[2].number, 300);

  r = ParseItems(",plain,", kinds);  // empty fields are 0
  ASSERT_EQ(r.error, ParseError::kNone);
  EXPECT_EQ(r.items[0].number, 0);
  EXPECT_EQ(r.items[1].text, "plain");
  EXPECT_EQ(r.items[2].number, 0);

  // Too few items, too many, and the first failure wins.
  EXPECT_EQ(ParseItems("1,a", kinds).error, ParseError::kRedo);
  EXPECT_EQ(ParseItems("1,a,2,3", kinds).error, ParseError::kRedo);
  EXPECT_EQ(ParseItems("1e39,a,x", kinds).error, ParseError::kOverflow);
  EXPECT_EQ(ParseItems("x,a,1e39", kinds).error, ParseError::kRedo);
  EXPECT_TRUE(ParseItems("1e39,a,x", kinds).items.empty());
}

}  // namespace
}  // namespace console
