#include "pc/host/shared/ansi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pc::ansi {
namespace {

constexpr int kCubeLevels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

int Channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

int Distance(uint32_t a, uint32_t b) {
  // Weighted as the eye weighs the channels, enough to keep a brown brown.
  int dr = Channel(a, 16) - Channel(b, 16);
  int dg = Channel(a, 8) - Channel(b, 8);
  int db = Channel(a, 0) - Channel(b, 0);
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

void AppendColour(std::string& out, int base, uint32_t rgb, ColourDepth depth) {
  out += std::to_string(base);
  if (depth == ColourDepth::k24Bit) {
    out += ";2;" + std::to_string(Channel(rgb, 16)) + ";" + std::to_string(Channel(rgb, 8)) + ";" +
           std::to_string(Channel(rgb, 0));
  } else {
    out += ";5;" + std::to_string(Nearest256(rgb));
  }
}

}  // namespace

ColourDepth DepthFromColorterm(const char* colorterm) {
  if (colorterm &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return ColourDepth::k24Bit;
  return ColourDepth::k256;
}

uint32_t Palette256(int index) {
  if (index < 16 || index > 255) return 0;
  if (index >= 232) {
    uint32_t v = uint32_t(8 + 10 * (index - 232));
    return v << 16 | v << 8 | v;
  }
  int i = index - 16;
  return uint32_t(kCubeLevels[i / 36]) << 16 | uint32_t(kCubeLevels[(i / 6) % 6]) << 8 |
         uint32_t(kCubeLevels[i % 6]);
}

int NearestCubeLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  return best;
}

int Nearest256(uint32_t rgb) {
  // The distance adds up per channel, so the nearest cube entry takes the
  // nearest level of each channel; the grey ramp has one candidate on
  // either side of the weighted grey.
  int r = Channel(rgb, 16), g = Channel(rgb, 8), b = Channel(rgb, 0);
  int cube = 16 + 36 * NearestCubeLevel(r) + 6 * NearestCubeLevel(g) + NearestCubeLevel(b);
  int best = cube;
  int bestDistance = Distance(rgb, Palette256(cube));
  int grey = (3 * r + 4 * g + 2 * b) / 9;
  int step = std::clamp((grey - 8) / 10, 0, 23);
  for (int i = std::max(0, step - 1); i <= std::min(23, step + 1); ++i) {
    int d = Distance(rgb, Palette256(232 + i));
    if (d < bestDistance) {
      best = 232 + i;
      bestDistance = d;
    }
  }
  return best;
}

void AppendStyle(std::string& out, const Style& style, ColourDepth depth) {
  out += "\x1b[0;";
  if (style.blink) out += "5;";
  AppendColour(out, 38, style.fg, depth);
  out += ';';
  AppendColour(out, 48, style.bg, depth);
  out += 'm';
}

}  // namespace pc::ansi
