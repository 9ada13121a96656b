// What each picture of an animated GIF becomes: the rectangle that differs
// from what the frames before left, its colours as a table (a power of two
// of them, two at least) and an index a pixel, with the pixels left as
// they were made transparent where a table index is left for that. The
// GIF writers take it from here to the file.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pc {

using GifColour = std::array<uint8_t, 3>;

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<GifColour> table;
  std::vector<uint8_t> pixels;  // width x height indices into `table`
  int transparent = -1;         // the transparent index, or -1
};

class GifFramer {
 public:
  GifFramer(int width, int height) : width_(width), height_(height) {}

  // The frame for `pixels` (width x height, 0x00RRGGBB) drawn over the
  // frames so far. A picture of more than 256 colours is written with the
  // nearest of 256 spread evenly over the colour cube.
  GifFrame Next(const std::vector<uint32_t>& pixels);

 private:
  int width_;
  int height_;
  std::vector<uint32_t> previous_;  // the picture as the frames so far leave it
};

}  // namespace pc
