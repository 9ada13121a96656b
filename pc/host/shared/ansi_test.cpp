#include "pc/host/shared/ansi.h"

#include <gtest/gtest.h>

namespace pc::ansi {
namespace {

TEST(Ansi, ColourDepthComesFromColorterm) {
  struct Case {
    const char* colorterm;
    ColourDepth depth;
  } cases[] = {{"truecolor", ColourDepth::k24Bit},
               {"24bit", ColourDepth::k24Bit},
               {nullptr, ColourDepth::k256},
               {"", ColourDepth::k256},
               {"yes", ColourDepth::k256}};
  for (const Case& c : cases)
    EXPECT_EQ(DepthFromColorterm(c.colorterm), c.depth) << (c.colorterm ? c.colorterm : "(unset)");
}

int Distance(uint32_t a, uint32_t b) {
  int dr = int((a >> 16) & 255) - int((b >> 16) & 255);
  int dg = int((a >> 8) & 255) - int((b >> 8) & 255);
  int db = int(a & 255) - int(b & 255);
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

int BruteForceNearest(uint32_t rgb) {
  auto dist = Distance;
  int best = 16;
  for (int i = 17; i < 256; ++i)
    if (dist(rgb, Palette256(i)) < dist(rgb, Palette256(best))) best = i;
  return best;
}

TEST(Ansi, NearestOf256IsTheClosestEntry) {
  EXPECT_EQ(Nearest256(0x000000), 16);
  EXPECT_EQ(Nearest256(0xFFFFFF), 231);
  EXPECT_EQ(Nearest256(0x808080), 244);
  EXPECT_EQ(Palette256(Nearest256(0xAA5500)), 0xAF5F00u);  // brown stays brown
  for (uint32_t r = 0; r < 256; r += 17)
    for (uint32_t g = 0; g < 256; g += 15)
      for (uint32_t b = 0; b < 256; b += 51) {
        uint32_t rgb = r << 16 | g << 8 | b;
        // Equally near entries may be picked either way.
        EXPECT_EQ(Distance(rgb, Palette256(Nearest256(rgb))),
                  Distance(rgb, Palette256(BruteForceNearest(rgb))))
            << std::hex << rgb;
      }
}

TEST(Ansi, StyleSetsEverythingFromAReset) {
  EXPECT_EQ(
      [] {
        std::string s;
        AppendStyle(s, {0xAAAAAA, 0x0000AA, false}, ColourDepth::k24Bit);
        return s;
      }(),
      "\x1b[0;38;2;170;170;170;48;2;0;0;170m");
  EXPECT_EQ(
      [] {
        std::string s;
        AppendStyle(s, {0xFFFFFF, 0x000000, true}, ColourDepth::k256);
        return s;
      }(),
      "\x1b[0;5;38;5;231;48;5;16m");
}

}  // namespace
}  // namespace pc::ansi
