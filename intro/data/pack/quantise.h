// Truecolour pictures to a few colour registers: the seam between
// intro-pack and the colour quantiser it is built with. The native
// intro-pack links libimagequant's (quantise_imagequant.cpp); a build
// without one (quantise_none.cpp) refuses truecolour pictures and still
// packs palette PNGs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace intro::pack {

using Rgb = std::array<uint8_t, 3>;

struct QuantiseRequest {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row-major, opaque
  int colours = 0;          // 2 to 256
  // A colour the palette must hold as it is, as its first entry, and that
  // every pixel of exactly that colour takes.
  std::optional<Rgb> fixed;
  // Spread the error over neighbouring pixels (pictures), or give each
  // pixel its nearest colour (glyphs, whose edges stay crisp).
  bool dither = false;
};

struct Quantised {
  std::vector<uint8_t> indices;  // into `palette`, one a pixel
  std::vector<Rgb> palette;      // at most `colours`; each component a six-bit step
};

// Whether truecolour pictures can be packed by this build.
bool HaveQuantiser();

bool Quantise(const QuantiseRequest& request, Quantised& out, std::string& error);

}  // namespace intro::pack
