// The shipped intro's 256 colours: the picture's 47, the sets that the
// scroll text copies in over them, and the font's. The scroll text
// (last-call/scroll.txt) names these ranges by number, so they stay put.
#pragma once

#include <array>
#include <cstdint>

namespace intro::art {

// Six-bit components, as the VGA's colour registers keep them.
struct Dac {
  uint8_t r = 0, g = 0, b = 0;
};
using Palette = std::array<Dac, 256>;

// A run of palette entries, first to end - 1.
struct Ramp {
  int first;
  int end;
  constexpr int size() const { return end - first; }
  constexpr int at(int i) const { return first + i; }
};

// The picture's colours.
inline constexpr int kBlack = 0;
inline constexpr Ramp kWall{1, 7};      // bricks in the dark, darkest first
inline constexpr Ramp kMortar{7, 9};    // the joints between the bricks
inline constexpr Ramp kWood{9, 15};     // counter and shelves, darkest first
inline constexpr Ramp kGlass{15, 20};   // glass, ice and brass highlights, darkest first
inline constexpr Ramp kBeer{20, 24};    // beer, darkest first
inline constexpr Ramp kFoam{24, 26};
inline constexpr Ramp kBottles{26, 28}; // green bottle glass, dark and lit
inline constexpr Ramp kGlow{28, 31};    // the neon's glow on the wall, faintest first
// Cycled by the scroll text: the neon tubes (light runs along them) and the
// bubbles rising in the beer.
inline constexpr Ramp kNeon{31, 39};
inline constexpr Ramp kBubbles{39, 47};
static_assert(kGlow.end == kNeon.first);
inline constexpr int kPictureColours = 47;

// The sign as a whole, its glow and its tubes side by side, so that one
// copy changes both.
inline constexpr Ramp kSign{kGlow.first, kNeon.end};
// Copied over the sign by the scroll text: the same sign in other colours,
// and switched off.
inline constexpr Ramp kSignGreen{48, 48 + kSign.size()};
inline constexpr Ramp kSignBlue{kSignGreen.end, kSignGreen.end + kSign.size()};
inline constexpr Ramp kSignOff{kSignBlue.end, kSignBlue.end + kSign.size()};

// The font: background, shadow, and the letters' body from top to bottom.
inline constexpr int kFontBackground = 129;
inline constexpr int kFontShadow = 130;
inline constexpr Ramp kFontBody{131, 137};
// Copied over the font's body by the scroll text.
inline constexpr Ramp kFontRed{140, 146};
inline constexpr Ramp kFontGreen{146, 152};
inline constexpr Ramp kFontAmber{152, 158};
inline constexpr Ramp kFontIce{158, 164};

Palette ShippedPalette();

}  // namespace intro::art
