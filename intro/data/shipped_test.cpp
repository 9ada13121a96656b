// The shipped intro: built from its sources into exactly the image the
// program embeds, with the field values and the content it promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>

#include "intro/data/art/palette.h"
#include "intro/data/fields.h"
#include "intro/data/image.h"
#include "intro/data/layout.h"
#include "intro/data/pack/indexed_png.h"
#include "intro/data/pack/pack.h"
#include "intro/data/pack/tile_orders.h"

namespace intro::data {
namespace {

namespace field = layout::field;
namespace command = layout::command;

// Both the rebuild and the PNG check read under this directory, so intro.toml and picture.png must
// lie in it.
const std::filesystem::path kSources = INTRO_SHIPPED_SOURCES;

// Some tests keep what Bytes() returns after this temporary Fields is gone, so that result must
// not depend on the object staying alive.
Fields Shipped() { return Fields{ShippedImage()}; }

TEST(ShippedIntro, TheSourcesBuildTheEmbeddedImage) {
  const std::vector<uint8_t> packed = pack::PackIntro(kSources / "intro.toml");
  // The sizes must match before the comparison below, because std::equal is given no end for the
  // second range and would read past a shorter image.
  ASSERT_EQ(packed.size(), ShippedImage().size());
  EXPECT_TRUE(std::equal(packed.begin(), packed.end(), ShippedImage().begin()));
  EXPECT_EQ(CheckImage(ShippedImage()), std::nullopt);
}

TEST(ShippedIntro, FieldValues) {
  const Fields f = Shipped();
  // As the player dispatches them, pre-effect 1 does nothing, in-effect 2 is FadeIn and out-effect
  // 3 is TileWipe.
  EXPECT_EQ(f.Byte8(field::pre_effect), 1);
  EXPECT_EQ(f.Byte8(field::in_effect), 2);
  EXPECT_EQ(f.Byte8(field::out_effect), 3);
  EXPECT_EQ(f.Word(field::slide_in_speed), 1);
  EXPECT_EQ(f.Word(field::slide_out_speed), 1);
  // The top is a signed index, so 0xFFFF means an empty stack and the first push fills entry 0.
  EXPECT_EQ(int16_t(f.Word(field::cycle_top)), -1);
  EXPECT_EQ(f.Word(field::glyph_width), 25);
  EXPECT_EQ(f.Word(field::glyph_height), 24);
  // 0xC800 is 51200, or 160 * 320: the start of row 160. With 24 rows of glyph the band ends
  // before row 184, the same rows the Picture test wants black.
  EXPECT_EQ(f.Word(field::band_offset), 0xC800);
  EXPECT_EQ(f.Word(field::scroll_speed), 3);
  // 80 columns by 25 rows at two bytes a cell.
  EXPECT_EQ(f.Word(field::end_screen_length), 4000);
  for (uint8_t code : f.Bytes(field::reveal_order, field::kOrderBytes)) EXPECT_EQ(code, 0);
  std::string exit;
  // DOS prints up to the "$" and leaves it out. The 22 line feeds take the cursor from the top row
  // to the 23rd, below the rows the EndScreen test searches.
  for (int i = 0; i < 22; ++i) exit += "\n\r";
  exit += "$";
  const auto message = f.Bytes(field::exit_message, int(exit.size()));
  EXPECT_EQ(std::string(message.begin(), message.end()), exit);
}

// Two clockwise spirals taking turns, the second the first turned half
// round, together naming every tile once.
TEST(ShippedIntro, WipeOrderIsTheTwoSpirals) {
  const auto wipe = Shipped().Bytes(field::wipe_order, field::kOrderBytes);
  const pack::TileOrder spirals = pack::SpiralsOrder();
  EXPECT_TRUE(std::equal(wipe.begin(), wipe.end(), spirals.begin()));
  // A tile code holds the row in its high four bits and the column in its low four, so 0x9F is row
  // 9, column 15, the last of 10 by 16 tiles.
  const uint8_t start[] = {0x00, 0x9F, 0x01, 0x9E, 0x02, 0x9D};
  EXPECT_TRUE(std::equal(std::begin(start), std::end(start), wipe.begin()));
  EXPECT_EQ(std::set<uint8_t>(wipe.begin(), wipe.end()).size(), 160u);
  // Even entries are the first spiral and odd ones the second. Ring 0 runs from 0x00 right to
  // 0x0F, then down to 0x8F, and the next step must be 0x11. Five rings of 24, 20, 16, 12 and 8
  // tiles make the spiral's 80, so the ring number ends at 4.
  int ring = 0;
  for (size_t i = 0; i < wipe.size(); i += 2) {
    EXPECT_EQ(wipe[i + 1], 0x9F - wipe[i]) << i;
    EXPECT_LE(wipe[i] >> 4, 9);
    if (i == 0) continue;
    const int row = wipe[i] >> 4, column = wipe[i] & 15;
    const int lastRow = wipe[i - 2] >> 4, lastColumn = wipe[i - 2] & 15;
    const bool right = row == lastRow && column == lastColumn + 1;
    const bool down = column == lastColumn && row == lastRow + 1;
    const bool nextRing = row == ring + 1 && column == ring + 1;
    EXPECT_TRUE(right || down || nextRing) << "step " << i / 2;
    if (nextRing) {
      // A ring's first spiral ends one tile above its bottom-right corner.
      EXPECT_EQ(lastRow, 8 - ring);
      EXPECT_EQ(lastColumn, 15 - ring);
      ++ring;
    }
  }
  EXPECT_EQ(ring, 4);
}

TEST(ShippedIntro, Picture) {
  const Fields f = Shipped();
  std::set<int> cycledRows;
  for (int y = 0; y < layout::kScreenHeight; ++y) {
    for (int x = 0; x < layout::kScreenWidth; ++x) {
      const int c = f.Pixels()[y * layout::kScreenWidth + x];
      // An assertion that stops the test, since a bad picture could otherwise report up to 64000
      // pixels.
      ASSERT_LT(c, art::kPictureColours) << x << "," << y;
      if (y >= 160 && y < 184) {
        ASSERT_EQ(c, 0) << "the scroll band's rows are black: " << x << "," << y;
      }
      // One span from the start of kNeon to the end of kBubbles, so a colour lying between the two
      // ramps would count as cycled too.
      if (c >= art::kNeon.first && c < art::kBubbles.end) cycledRows.insert(y);
    }
  }
  // Every row a cycled colour touches is drawn again each frame.
  EXPECT_LE(cycledRows.size(), 70u);
  // The PNG carries all 256 colours, the font's with them.
  std::ifstream in(kSources / "picture.png", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  pack::IndexedPicture picture;
  std::string error;
  ASSERT_TRUE(pack::DecodeIndexedPng(png, picture, error)) << error;
  EXPECT_EQ(picture.palette.size(), 256u);
  const art::Palette palette = art::ShippedPalette();
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(f.Palette()[3 * k], palette[size_t(k)].r) << k;
    EXPECT_EQ(f.Palette()[3 * k + 1], palette[size_t(k)].g) << k;
    EXPECT_EQ(f.Palette()[3 * k + 2], palette[size_t(k)].b) << k;
  }
}

TEST(ShippedIntro, FontSheetAndGlyphMap) {
  const Fields f = Shipped();
  for (int i = 0; i < int(layout::kFontSheetBytes); ++i) {
    const int c = f.FontSheet()[i];
    ASSERT_TRUE(c >= art::kFontBackground && c < art::kFontBody.end) << i;
  }
  const char* rows[] = {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "0123456789!?", "*(),. "};
  std::array<int, 256> expected{};
  for (int row = 0; row < 4; ++row) {
    for (int i = 0; rows[row][i]; ++i) {
      // Cells are 24 pixels apart behind a one-pixel margin. 'B' is at 1 * 320 + 1 + 24 = 345 and
      // 'N' at 25 * 320 + 1 = 8001. No cell can start at 0, which leaves 0 free to mean no glyph.
      const int offset = (1 + 24 * row) * 320 + 1 + 24 * i;
      expected[uint8_t(rows[row][i])] = offset;
      // Lower-case letters, 32 codes above the capitals, share their cells.
      if (rows[row][i] >= 'A' && rows[row][i] <= 'Z') expected[size_t(rows[row][i] + 32)] = offset;
    }
  }
  for (int b = 0; b < 256; ++b) {
    const int offset = f.Entry(field::glyph_offsets, b);
    EXPECT_EQ(offset, expected[size_t(b)]) << b;
    if (offset == 0) continue;
    // A 25-pixel glyph takes in the next cell's first column, which is blank.
    for (int y = 0; y < 24; ++y) {
      EXPECT_EQ(f.FontSheet()[offset + y * 320], art::kFontBackground) << b;
      EXPECT_EQ(f.FontSheet()[offset + y * 320 + 24], art::kFontBackground) << b;
    }
  }
}

// 515 glyph bytes at speeds that leave no gap between glyphs, palette
// commands on the sign's, the bubbles' and the font's colours only, and the
// restart at the end.
TEST(ShippedIntro, ScrollText) {
  const Fields f = Shipped();
  const auto text = f.Bytes(field::scroll_text, field::kScrollTextBytes);
  // 7 is not in the set, so a text going from 6 to 8 needs both speed commands before its next
  // glyph.
  const std::set<int> gapless = {1, 2, 3, 4, 5, 6, 8};
  // The half-open range must fit inside a single ramp; one that spans two neighbours fails.
  auto within = [](int first, int end, std::initializer_list<art::Ramp> ramps) {
    for (art::Ramp r : ramps) {
      if (first >= r.first && end <= r.end) return true;
    }
    return false;
  };
  int speed = f.Word(field::scroll_speed), glyphs = 0, pushes = 0, copies = 0, changes = 0;
  size_t i = 0;
  for (; text[i] != command::kRestart; ++i) {
    const uint8_t b = text[i];
    if (b == command::kFaster || b == command::kSlower) {
      speed += b == command::kFaster ? 1 : -1;
      ++changes;
    } else if (b == command::kPush) {
      EXPECT_TRUE(within(text[i + 1], text[i + 2], {art::kNeon, art::kBubbles, art::kFontBody})) << "push at " << i;
      ++pushes;
    } else if (b == command::kCopy) {
      // The parameters are first, end and destination, so 10, 14, 200 would overwrite colours 200
      // to 203. The source is only read, so just the destination is checked.
      EXPECT_TRUE(within(text[i + 3], text[i + 3] + text[i + 2] - text[i + 1], {art::kSign, art::kFontBody}))
          << "copy at " << i;
      ++copies;
    } else if (!command::IsCommand(b)) {
      ++glyphs;
      // Speed is judged only where a glyph is loaded, which lets it pass through other values
      // between glyphs.
      EXPECT_TRUE(gapless.count(speed)) << "speed " << speed << " at byte " << i;
    }
    // Skipping the parameters keeps a value that equals some command or glyph code from being
    // counted, or taken for the restart.
    i += size_t(command::Parameters(b));
  }
  EXPECT_EQ(glyphs, 515);
  EXPECT_GT(pushes, 0);
  EXPECT_GT(copies, 0);
  EXPECT_GT(changes, 0);
  // The first ++i steps off the restart itself; the rest of the field must be zero.
  for (++i; i < text.size(); ++i) ASSERT_EQ(text[i], 0);
}

// The end screen names the intro and drunk above the row where DOS's prompt
// comes back (the 23rd).
TEST(ShippedIntro, EndScreen) {
  const auto screen = Shipped().Bytes(field::end_screen, field::kEndScreenBytes);
  std::string above;
  std::set<uint8_t> attributes;
  for (int row = 0; row < 22; ++row) {
    for (int column = 0; column < 80; ++column) {
      // Each cell is a character byte followed by its attribute, so row 1, column 0 is at bytes
      // 160 and 161.
      above += char(screen[size_t(2 * (row * 80 + column))]);
      attributes.insert(screen[size_t(2 * (row * 80 + column) + 1)]);
    }
    // The line break keeps a name from being found across the end of one row and the start of the
    // next.
    above += '\n';
  }
  EXPECT_NE(above.find("drunk"), std::string::npos) << above;
  EXPECT_NE(above.find("LAST CALL"), std::string::npos) << above;
  EXPECT_GE(attributes.size(), 4u) << "a screen in colour";
}

}  // namespace
}  // namespace intro::data
