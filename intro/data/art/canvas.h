// What the intro's generators draw on: one palette index a pixel, with
// shading done the period way, by ordered dithering between the entries of
// a ramp.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "intro/data/art/palette.h"

namespace intro::art {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 200;

struct Canvas {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight, 0);

  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < kWidth && y < kHeight; }
  void Set(int x, int y, int colour) {
    if (Inside(x, y)) pixels[size_t(y * kWidth + x)] = uint8_t(colour);
  }
  int Get(int x, int y) const { return Inside(x, y) ? pixels[size_t(y * kWidth + x)] : 0; }
};

// The 4x4 Bayer threshold for a pixel, from 1/32 to 31/32.
inline float Bayer(int x, int y) {
  static constexpr int kMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  return (float(kMatrix[y & 3][x & 3]) + 0.5f) / 16.0f;
}

// The ramp entry for a shade t from 0 (first entry) to 1 (last), dithered.
inline int Shade(Ramp ramp, float t, int x, int y) {
  const float v = std::clamp(t, 0.0f, 1.0f) * float(ramp.size() - 1);
  const int low = int(v);
  const int step = (v - float(low)) > Bayer(x, y) ? 1 : 0;
  return ramp.at(std::min(low + step, ramp.size() - 1));
}

inline float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float Smooth(float edge0, float edge1, float x) {
  const float t = Clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

// A small, fixed noise for texture: the same picture every build.
inline float Noise(int x, int y) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

}  // namespace intro::art
