// Straight lines on the 320x200 screen: clipping to the viewport and the
// pixel steps, apart from any frame buffer.
#pragma once

#include <cstdint>
#include <vector>

namespace console {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// Inclusive pixel rectangle.
struct Viewport {
  int x1 = 0, y1 = 0, x2 = 319, y2 = 199;
};

// Rounds to the nearest integer, halves to the even one (22.5 gives 22).
// Values beyond the 16-bit range, and NaN, are reported as not fitting.
bool RoundToInt16(float v, int& out);

// The pixels of the line from (x1, y1) to (x2, y2), in the order they are
// drawn (left to right), after clipping; those whose bit of the 16-bit
// `pattern`, read from the top bit down and repeated, is 0 are left out.
std::vector<Point> LinePixels(Point from, Point to, const Viewport& viewport, uint16_t pattern);

}  // namespace console
