// The gauge picture as the generator hands it to the file writer: one byte per pixel and
// the 256 colours those bytes stand for.
#pragma once

#include <array>
#include <cstdint>

namespace gauge {

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;
inline constexpr int kPaletteSize = 256;

// drunk writes its two caption lines and draws the needle in these entries after the
// picture is up, so the picture never paints a pixel in them.
inline constexpr int kWordLineIndex = 190;
inline constexpr int kNumberLineIndex = 152;
inline constexpr int kNeedleIndex = 129;
// Blank caption cells are painted in entry 0, so it is the black of the caption strips.
inline constexpr int kStripIndex = 0;

struct Picture {
  std::array<uint8_t, kWidth * kHeight> pixels{};
  std::array<Rgb, kPaletteSize> palette{};
};

// The VGA's colour registers keep six bits a component; an eight-bit value chosen from
// these loses nothing on its way to the screen.
constexpr uint8_t FromDac(int sixBits) {
  return static_cast<uint8_t>((sixBits << 2) | (sixBits >> 4));
}
constexpr Rgb Dac(int r, int g, int b) { return {FromDac(r), FromDac(g), FromDac(b)}; }

}  // namespace gauge
