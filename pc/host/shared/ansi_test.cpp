/*
 * Checks three steps in turn: choosing a colour depth from environment strings or a name, mapping
 * RGB values onto the fallback palettes, and writing colours as terminal escape sequences. The
 * palette test judges most results by hue through Family, so a mapping may shift a shade but not
 * turn brown into grey. The sequence test compares exact strings, and Sgr gives it the text of one
 * style change on its own.
 */
#include "pc/host/shared/ansi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace pc::ansi {
namespace {

// COLORTERM outranks TERM when it names 24-bit colour, so "truecolor" with "linux" is still
// 24-bit. An unset, empty or unknown value such as "yes" leaves the choice to TERM. With neither
// set the answer is 256 colours, and "direct" alone does not count as a direct-colour terminal.
TEST(Ansi, ColourDepthComesFromColortermOrTerm) {
  struct Case {
    const char* colorterm;
    const char* term;
    ColourDepth depth;
  } cases[] = {{"truecolor", "xterm-256color", ColourDepth::k24Bit},
               {"24bit", nullptr, ColourDepth::k24Bit},
               {nullptr, "xterm-direct", ColourDepth::k24Bit},
               {"", "tmux-direct", ColourDepth::k24Bit},
               {nullptr, "tmux-256color", ColourDepth::k256},
               {nullptr, "direct", ColourDepth::k256},
               {nullptr, nullptr, ColourDepth::k256},
               {"yes", "screen", ColourDepth::k256},
               {nullptr, "linux", ColourDepth::k16DarkBackgrounds},
               {nullptr, "cons25", ColourDepth::k16DarkBackgrounds},
               {nullptr, "xterm-color", ColourDepth::k16DarkBackgrounds},
               {nullptr, "rxvt-8color", ColourDepth::k16DarkBackgrounds},
               {nullptr, "xterm-16color", ColourDepth::k16},
               {"truecolor", "linux", ColourDepth::k24Bit}};
  for (const Case& c : cases)
    EXPECT_EQ(DetectColourDepth(c.colorterm, c.term), c.depth)
        << (c.colorterm ? c.colorterm : "(unset)") << " " << (c.term ? c.term : "(unset)");
}

TEST(Ansi, ColourDepthByName) {
  struct Case {
    const char* text;
    bool ok;
    ColourDepth depth;
  } cases[] = {{"16", true, ColourDepth::k16},           {"256", true, ColourDepth::k256},
               {"truecolor", true, ColourDepth::k24Bit}, {"24bit", true, ColourDepth::k24Bit},
               {"8", false, ColourDepth::k256},          {"", false, ColourDepth::k256},
               {nullptr, false, ColourDepth::k256}};
  for (const Case& c : cases) {
    // Starts at the depth the refused rows expect, so a refused name that stored another depth
    // would fail the second check.
    ColourDepth d = ColourDepth::k256;
    EXPECT_EQ(ParseColourDepth(c.text, d), c.ok) << (c.text ? c.text : "(null)");
    EXPECT_EQ(d, c.depth) << (c.text ? c.text : "(null)");
  }
}

// The family a colour reads as: grey, or the name of its hue.
std::string Family(uint32_t rgb) {
  int r = int(rgb >> 16 & 255), g = int(rgb >> 8 & 255), b = int(rgb & 255);
  int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  // A spread under 24 reads as grey, which also keeps d above zero for the divisions below.
  if (hi - lo < 24) return "grey";
  float d = float(hi - lo), h;
  if (hi == r) {
    // Hue in degrees, measured from the strongest channel. 0x8B5A2B is 139, 90, 43: 60 * 47 / 96
    // is about 29, so brown.
    h = 60.0f * float(g - b) / d;
  } else if (hi == g) {
    h = 120.0f + 60.0f * float(b - r) / d;
  } else {
    h = 240.0f + 60.0f * float(r - g) / d;
  }
  // Red with more blue than green comes out negative; wrapping it puts it just below 360, where
  // red or purple is decided.
  if (h < 0) h += 360.0f;
  if (h < 15 || h >= 340) return "red";
  if (h < 50) return "brown";  // orange, dark or light
  if (h < 70) return "yellow";
  if (h < 160) return "green";
  if (h < 200) return "cyan";
  if (h < 255) return "blue";
  return "purple";  // to magenta
}

TEST(Ansi, TheFallbackPalettesKeepHue) {
  struct Case {
    uint32_t rgb;
    const char* family;
  } cases[] = {
      // The shipped intro's brick wall and its wood, in their own colours.
      {0x311849, "purple"}, {0x412059, "purple"}, {0x55286D, "purple"}, {0x794520, "brown"},
      {0xA26531, "brown"},  {0x8B5A2B, "brown"},  {0x6A3D82, "purple"}, {0x6E4A30, "brown"},
      {0xA07850, "brown"},  {0xAA5500, "brown"},  {0x2A3F8F, "blue"},   {0x2E6B2E, "green"},
      {0x8C1C1C, "red"},    {0x808080, "grey"},   {0x303030, "grey"},   {0xE0E0E0, "grey"},
      {0x2A7F7F, "cyan"},   {0xC8C032, "yellow"},
  };
  for (const Case& c : cases) {
    int i = Nearest256(c.rgb);
    // Entries 0 to 15 are the ones terminals let users recolour, so the result must come from the
    // fixed entries.
    EXPECT_GE(i, 16) << std::hex << c.rgb;
    EXPECT_EQ(Family(Palette256(i)), c.family)
        << std::hex << c.rgb << " became " << Palette256(i) << " (" << std::dec << i << ")";
  }
  // Black and white land on the colour cube's corners: 16, and 16 + 36 * 5 + 6 * 5 + 5 = 231.
  EXPECT_EQ(Nearest256(0x000000), 16);
  EXPECT_EQ(Nearest256(0xFFFFFF), 231);
  EXPECT_EQ(Palette256(Nearest256(0x808080)), 0x808080u);
  EXPECT_EQ(Palette256(Nearest256(0x5F0087)), 0x5F0087u);  // an entry maps to itself
  // Sixteen colours keep the main hues too.
  struct Case16 {
    uint32_t rgb;
    int index;
  } cases16[] = {{0x000000, 0}, {0xFFFFFF, 15}, {0x6A3D82, 5}, {0x8B5A2B, 3},
                 {0x2A3F8F, 4}, {0x9A9A9A, 7},  {0xFF5050, 9}};
  // Indices follow the terminal's order, not the DOS one: blue is 4 and brown 3, where DOS has 1
  // and 6. From 8 up they are the bright colours.
  for (const Case16& c : cases16) EXPECT_EQ(Nearest16(c.rgb), c.index) << std::hex << c.rgb;
}

std::string Sgr(const Style& from, const Style& to, bool fgMatters, ColourDepth depth) {
  std::string s;
  AppendStyleChange(s, from, to, fgMatters, depth);
  return s;
}

TEST(Ansi, StyleSequences) {
  std::string s;
  // A full style opens with 0, a reset, so nothing of an earlier style lingers; 5 after it turns
  // on blinking.
  AppendStyle(s, {0xAAAAAA, 0x0000AA, false}, ColourDepth::k24Bit);
  EXPECT_EQ(s, "\x1b[0;38;2;170;170;170;48;2;0;0;170m");
  s.clear();
  AppendStyle(s, {0xFFFFFF, 0x000000, true}, ColourDepth::k256);
  EXPECT_EQ(s, "\x1b[0;5;38;5;231;48;5;16m");
  s.clear();
  // With sixteen colours the index is added to a base: bright yellow is 90 + 3, red background 40
  // + 1.
  AppendStyle(s, {0xFFFF55, 0xAA0000, false}, ColourDepth::k16);
  EXPECT_EQ(s, "\x1b[0;93;41m");
  // A change names only what changes.
  Style a{0xFFFFFF, 0x000000, false};
  EXPECT_EQ(Sgr(a, {0xFFFFFF, 0x0000FF, false}, true, ColourDepth::k256), "\x1b[48;5;21m");
  EXPECT_EQ(Sgr(a, {0xFF0000, 0x000000, false}, true, ColourDepth::k256), "\x1b[38;5;196m");
  // With fgMatters false the new red is left out and only the background is sent.
  EXPECT_EQ(Sgr(a, {0xFF0000, 0x0000FF, false}, false, ColourDepth::k256), "\x1b[48;5;21m");
  EXPECT_EQ(Sgr(a, {0xFF0000, 0x0000FF, false}, true, ColourDepth::k256), "\x1b[38;5;196;48;5;21m");
  EXPECT_EQ(Sgr(a, a, true, ColourDepth::k256), "");
  // A change of blinking sends the whole style again from a reset, colours included, though both
  // colours stay the same.
  EXPECT_EQ(Sgr(a, {0xFFFFFF, 0x000000, true}, true, ColourDepth::k256),
            "\x1b[0;5;38;5;231;48;5;16m");
}

}  // namespace
}  // namespace pc::ansi
