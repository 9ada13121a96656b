#include "intro/data/art/palette.h"

#include <cstddef>
#include <initializer_list>

namespace intro::art {
namespace {

void Fill(Palette& p, Ramp ramp, std::initializer_list<Dac> colours) {
  int i = ramp.first;
  for (const Dac& c : colours) p[std::size_t(i++)] = c;
}

// The sign in one colour: its glow on the wall, faintest first, then its
// tubes, where the light runs along: a bright spot and its halo among steady
// colour, in the order the entries rotate through the tube.
void Sign(Palette& p, int first, std::initializer_list<Dac> glow, Dac steady, Dac halo, Dac spot, Dac dim) {
  Fill(p, {first, first + 3}, glow);
  Fill(p, {first + 3, first + 11}, {steady, halo, spot, halo, steady, dim, dim, steady});
}

}  // namespace

Palette ShippedPalette() {
  Palette p{};
  Fill(p, kWall, {{4, 2, 8}, {6, 3, 11}, {9, 4, 14}, {12, 6, 18}, {16, 8, 22}, {21, 10, 27}});
  Fill(p, kMortar, {{1, 1, 3}, {3, 2, 6}});
  Fill(p, kWood, {{7, 3, 2}, {11, 5, 3}, {16, 8, 4}, {22, 12, 6}, {30, 17, 8}, {40, 25, 12}});
  Fill(p, kGlass, {{12, 13, 18}, {22, 24, 31}, {34, 37, 45}, {48, 51, 58}, {61, 62, 63}});
  Fill(p, kBeer, {{30, 13, 1}, {41, 21, 2}, {51, 31, 5}, {59, 42, 11}});
  Fill(p, kFoam, {{47, 44, 38}, {62, 61, 55}});
  Fill(p, kBottles, {{3, 14, 7}, {10, 30, 14}});
  Sign(p, kSign.first, {{12, 4, 15}, {20, 6, 21}, {30, 9, 28}}, {62, 18, 48}, {63, 32, 56}, {63, 52, 63},
       {52, 10, 40});
  const Dac beer = p[std::size_t(kBeer.at(2))];
  Fill(p, kBubbles, {beer, beer, beer, beer, beer, {57, 44, 22}, {63, 59, 42}, {57, 44, 22}});
  Sign(p, kSignGreen.first, {{4, 10, 10}, {6, 17, 12}, {8, 26, 16}}, {16, 60, 24}, {32, 63, 40},
       {54, 63, 58}, {10, 48, 18});
  Sign(p, kSignBlue.first, {{4, 4, 16}, {6, 8, 24}, {9, 13, 34}}, {14, 30, 63}, {30, 44, 63}, {52, 58, 63},
       {8, 20, 52});
  // Off: the glow gone into the wall's own colours, the tubes dull glass.
  Sign(p, kSignOff.first, {p[std::size_t(kWall.at(1))], p[std::size_t(kWall.at(2))], p[std::size_t(kWall.at(3))]},
       {14, 7, 13}, {15, 8, 14}, {16, 9, 15}, {15, 8, 14});
  p[kFontBackground] = {0, 0, 0};
  p[kFontShadow] = {8, 2, 12};
  Fill(p, kFontBody, {{63, 62, 46}, {63, 54, 24}, {61, 42, 10}, {48, 28, 4}, {37, 18, 2}, {55, 34, 8}});
  Fill(p, kFontRed, {{63, 46, 46}, {63, 26, 24}, {55, 9, 10}, {41, 3, 6}, {30, 0, 4}, {49, 7, 10}});
  Fill(p, kFontGreen, {{50, 63, 46}, {28, 63, 24}, {10, 52, 12}, {4, 38, 8}, {2, 28, 4}, {8, 46, 10}});
  Fill(p, kFontAmber, {{63, 60, 40}, {63, 48, 14}, {58, 36, 4}, {46, 24, 2}, {36, 16, 1}, {52, 30, 4}});
  Fill(p, kFontIce, {{58, 63, 63}, {40, 56, 63}, {20, 40, 60}, {8, 24, 48}, {4, 14, 36}, {14, 32, 54}});
  return p;
}

}  // namespace intro::art
