#include "drunk/console/line_drawing.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace console {
namespace {

// num / den rounded to the nearest integer, halves to even; den != 0.
int64_t RoundDiv(int64_t num, int64_t den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  int64_t q = num / den;
  int64_t r = num % den;
  if (r < 0) {
    --q;
    r += den;
  }
  if (2 * r > den || (2 * r == den && (q & 1) != 0)) ++q;
  return q;
}

enum Side : unsigned { kLeft = 1, kRight = 2, kAbove = 4, kBelow = 8 };

unsigned Outside(Point p, const Viewport& v) {
  unsigned code = 0;
  if (p.x < v.x1) code |= kLeft;
  if (p.x > v.x2) code |= kRight;
  if (p.y < v.y1) code |= kAbove;
  if (p.y > v.y2) code |= kBelow;
  return code;
}

// Moves the outside point along the line to the edge it crosses, one edge
// at a time; false when the line misses the viewport.
bool Clip(Point& a, Point& b, const Viewport& v) {
  // Each pass settles one side of one point for good, so four passes per
  // point always suffice.
  for (int pass = 0; pass < 8; ++pass) {
    unsigned ca = Outside(a, v);
    unsigned cb = Outside(b, v);
    if ((ca | cb) == 0) return true;
    if ((ca & cb) != 0) return false;
    Point& p = ca != 0 ? a : b;
    const Point& q = ca != 0 ? b : a;
    unsigned code = ca != 0 ? ca : cb;
    int64_t dx = int64_t(q.x) - p.x;
    int64_t dy = int64_t(q.y) - p.y;
    if (code & (kLeft | kRight)) {
      int edge = (code & kLeft) ? v.x1 : v.x2;
      p.y = int(p.y + RoundDiv(dy * (edge - p.x), dx));
      p.x = edge;
    } else {
      int edge = (code & kAbove) ? v.y1 : v.y2;
      p.x = int(p.x + RoundDiv(dx * (edge - p.y), dy));
      p.y = edge;
    }
  }
  return (Outside(a, v) | Outside(b, v)) == 0;
}

}  // namespace

bool RoundToInt16(float v, int& out) {
  if (!(v >= -32768.5f && v <= 32767.5f)) return false;
  double f = std::floor(double(v));
  double frac = double(v) - f;
  if (frac > 0.5 || (frac == 0.5 && std::fmod(f, 2.0) != 0)) f += 1;
  if (f < -32768 || f > 32767) return false;
  out = int(f);
  return true;
}

std::vector<Point> LinePixels(Point from, Point to, const Viewport& viewport, uint16_t pattern) {
  std::vector<Point> pixels;
  if (!Clip(from, to, viewport)) return pixels;
  if (to.x < from.x) std::swap(from, to);

  const int dx = to.x - from.x;
  const int ady = std::abs(to.y - from.y);
  const int sy = to.y < from.y ? -1 : 1;
  int x = from.x;
  int y = from.y;
  int step = 0;
  auto plot = [&] {
    if (pattern & (0x8000u >> (step++ % 16))) pixels.push_back({x, y});
  };

  if (dx == 0) {
    for (int i = 0; i <= ady; ++i, y += sy) plot();
  } else if (ady < dx) {
    int e = 4 * ady - dx;
    for (int i = 0; i <= dx; ++i) {
      plot();
      if (e < 0) {
        e += 4 * ady;
      } else {
        e += 4 * (ady - dx);
        y += sy;
      }
      ++x;
    }
  } else {
    int e = 4 * dx - ady;
    for (int i = 0; i <= ady; ++i) {
      plot();
      if (e < 0) {
        e += 4 * dx;
      } else {
        e += 4 * (dx - ady);
        ++x;
      }
      y += sy;
    }
  }
  return pixels;
}

}  // namespace console
