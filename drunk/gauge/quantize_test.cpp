#include "drunk/gauge/quantize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gauge {
namespace {

int SquaredDistance(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kKept = Dac(63, 20, 6);

// Pictures with fewer colours than free entries come back exactly (their colours are all
// six-bit ones), kept entries stay unused, and a drawable fixed entry is used for its colour.
TEST(Quantize, FewColoursComeBackExactly) {
  const struct {
    std::string name;
    std::vector<Rgb> pixels;
    std::vector<FixedEntry> fixed;
  } kCases[] = {
      {"one colour", {Dac(10, 20, 30), Dac(10, 20, 30)}, {}},
      {"black goes to the fixed black",
       {kBlack, Dac(63, 63, 63), kBlack, Dac(0, 0, 63)},
       {{0, kBlack, true}, {129, kKept, false}}},
      {"a kept entry's own colour is drawn with another entry",
       {kKept, kBlack, Dac(30, 0, 0)},
       {{0, kBlack, true}, {129, kKept, false}, {152, Dac(24, 52, 63), false}}},
      {"fixed entries outside the palette are ignored",
       {Dac(1, 2, 3)},
       {{-1, kBlack, true}, {256, kKept, true}}},
      {"nothing to draw", {}, {{0, kBlack, true}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Indexed out = Quantize(c.pixels, c.fixed);
    ASSERT_EQ(out.pixels.size(), c.pixels.size());
    for (size_t i = 0; i < c.pixels.size(); ++i)
      EXPECT_EQ(out.palette[out.pixels[i]], c.pixels[i]) << i;
    for (const FixedEntry& e : c.fixed) {
      if (e.index < 0 || e.index > 255) continue;
      EXPECT_EQ(out.palette[e.index], e.colour);
      for (size_t i = 0; i < c.pixels.size(); ++i) {
        if (!e.drawable) {
          EXPECT_NE(out.pixels[i], e.index);
        } else if (c.pixels[i] == e.colour) {
          EXPECT_EQ(out.pixels[i], e.index);
        }
      }
    }
  }
}

// A smooth drawing with far more colours than entries: every pixel gets the nearest usable
// entry, no pixel lands far from its colour, and every chosen colour survives the VGA's
// six-bit registers unchanged.
TEST(Quantize, ManyColoursMapToTheirNearestEntry) {
  std::vector<Rgb> pixels;
  for (int r = 0; r < 256; r += 9) {
    for (int g = 0; g < 256; g += 17) {
      for (int b = 0; b < 256; b += 51) pixels.push_back({uint8_t(r), uint8_t(g), uint8_t(b)});
    }
  }
  const std::vector<FixedEntry> fixed = {{0, kBlack, true}, {129, kKept, false}};
  const Indexed out = Quantize(pixels, fixed);
  ASSERT_EQ(out.pixels.size(), pixels.size());
  for (int e = 0; e < 256; ++e) {
    const Rgb c = out.palette[e];
    EXPECT_EQ(c, Dac(c.r >> 2, c.g >> 2, c.b >> 2)) << "entry " << e;
  }
  for (size_t i = 0; i < pixels.size(); ++i) {
    ASSERT_NE(out.pixels[i], 129);
    const int got = SquaredDistance(pixels[i], out.palette[out.pixels[i]]);
    for (int e = 0; e < 256; ++e) {
      if (e == 129) continue;
      ASSERT_LE(got, SquaredDistance(pixels[i], out.palette[e])) << "pixel " << i << " entry " << e;
    }
    EXPECT_LE(got, 40 * 40) << "pixel " << i;
  }
}

}  // namespace
}  // namespace gauge
