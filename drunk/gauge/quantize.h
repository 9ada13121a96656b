// Turns a true-colour drawing into 256 palette entries and one index per pixel.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "drunk/gauge/picture.h"

namespace gauge {

// An entry whose colour is decided beforehand. A drawable one may be used by the picture's
// pixels; the others are kept for whoever draws on the picture later.
struct FixedEntry {
  int index = 0;
  Rgb colour;
  bool drawable = false;
};

struct Indexed {
  std::vector<uint8_t> pixels;
  std::array<Rgb, kPaletteSize> palette{};
};

// Every entry that is not fixed gets a colour chosen for the picture (representable by the
// VGA's six-bit registers); every pixel gets the drawable entry nearest to its colour.
// Fixed entries with an index outside 0..255 are ignored.
Indexed Quantize(std::span<const Rgb> pixels, std::span<const FixedEntry> fixed);

}  // namespace gauge
