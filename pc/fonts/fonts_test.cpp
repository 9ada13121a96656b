#include "pc/fonts/fonts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace pc {
namespace {

struct FontView {
  const char* name;
  const uint8_t* data;
  int height;
  const uint8_t* Glyph(int c) const { return data + c * height; }
  bool Blank(int c) const {
    for (int r = 0; r < height; ++r)
      if (Glyph(c)[r]) return false;
    return true;
  }
};

const FontView kFonts[] = {{"8x16", kFont8x16, kFont8x16Height}, {"8x8", kFont8x8, kFont8x8Height}};

uint8_t Mirror(uint8_t b) {
  uint8_t m = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) m |= uint8_t(0x80 >> i);
  return m;
}

TEST(FontsTest, BothTablesHoldTheCodePageInCodeOrder) {
  for (const FontView& f : kFonts) {
    SCOPED_TRACE(f.name);
    // 00h, the space and the no-break space all show as blanks.
    for (int c : {0x00, 0x20, 0xFF}) EXPECT_TRUE(f.Blank(c)) << std::hex << c;
    // The block elements pin the order down: a shifted table would put
    // some other glyph where the full block is.
    for (int r = 0; r < f.height; ++r) {
      EXPECT_EQ(f.Glyph(0xDB)[r], 0xFF) << "full block row " << r;
      EXPECT_EQ(f.Glyph(0xDD)[r], 0xF0) << "left half block row " << r;
      EXPECT_EQ(f.Glyph(0xDE)[r], 0x0F) << "right half block row " << r;
      EXPECT_EQ(f.Glyph(0xDC)[r] | f.Glyph(0xDF)[r], 0xFF) << "lower and upper half row " << r;
      EXPECT_EQ(f.Glyph(0xDC)[r] & f.Glyph(0xDF)[r], 0x00) << "lower and upper half row " << r;
    }
    EXPECT_EQ(f.Glyph(0xDF)[0], 0xFF);
    EXPECT_EQ(f.Glyph(0xDC)[f.height - 1], 0xFF);
    // Every printable ASCII character has ink and a shape of its own.
    std::set<std::string> shapes;
    for (int c = 0x21; c <= 0x7E; ++c) {
      EXPECT_FALSE(f.Blank(c)) << char(c);
      shapes.insert(std::string(reinterpret_cast<const char*>(f.Glyph(c)), size_t(f.height)));
    }
    EXPECT_EQ(shapes.size(), size_t(0x7E - 0x21 + 1));
    // The underscore sits at the bottom, the hyphen in the middle.
    EXPECT_EQ(f.Glyph('_')[0], 0);
    EXPECT_EQ(f.Glyph('-')[0], 0);
    EXPECT_EQ(f.Glyph('-')[f.height - 1], 0);
    // Guillemets face each other: AFh is AEh mirrored, give or take a
    // dot of horizontal shift.
    bool mirrored = false;
    for (int shift : {-1, 0, 1}) {
      bool all = true;
      for (int r = 0; r < f.height; ++r) {
        int m = Mirror(f.Glyph(0xAE)[r]);
        m = shift < 0 ? m << 1 : m >> shift;
        all = all && (m & 0xFF) == f.Glyph(0xAF)[r];
      }
      mirrored = mirrored || all;
    }
    EXPECT_TRUE(mirrored);
  }
}

TEST(FontsTest, TheSmallFontHasTheCodePage437SignsWhereCodePage865Differs) {
  // 9Bh is the cent sign, not the slashed o: its stem rises above the bowl.
  EXPECT_NE(kFont8x8[0x9B * 8 + 0], 0);
  EXPECT_NE(std::memcmp(&kFont8x8[0x9B * 8], &kFont8x8['o' * 8], 8), 0);
  // 9Dh is the yen sign, not the slashed O: it stands on a stem in the
  // middle of the bottom row.
  uint8_t bottom = kFont8x8[0x9D * 8 + 7];
  EXPECT_NE(bottom, 0);
  EXPECT_EQ(bottom & ~0x3C, 0);
  // 9Ch, the pound sign, is the same in both code pages and unlike the cent.
  EXPECT_NE(std::memcmp(&kFont8x8[0x9B * 8], &kFont8x8[0x9C * 8], 8), 0);
}

}  // namespace
}  // namespace pc
