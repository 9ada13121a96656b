// The font sheet, grown from the machine's 8x8 font: each letter tripled
// with the corners rounded (the Scale3x rule), shaded from a bright top to a
// dark foot with a bright edge at its upper left, and a drop shadow.
#include <array>
#include <cstring>

#include "intro/data/art/art.h"
#include "pc/fonts/fonts.h"

namespace intro::art {
namespace {

constexpr int kScale = 3;
constexpr int kBig = 8 * kScale;

using Mask = std::array<std::array<bool, kBig>, kBig>;

bool Dot(const uint8_t* glyph, int x, int y) {
  if (x < 0 || y < 0 || x >= 8 || y >= 8) return false;
  return (glyph[y] >> (7 - x)) & 1;
}

// Scale3x: each dot becomes 3x3, its corners filled or cut where the
// neighbours make a diagonal.
Mask Scale3x(const uint8_t* glyph) {
  Mask m{};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool A = Dot(glyph, x - 1, y - 1), B = Dot(glyph, x, y - 1), C = Dot(glyph, x + 1, y - 1);
      const bool D = Dot(glyph, x - 1, y), E = Dot(glyph, x, y), F = Dot(glyph, x + 1, y);
      const bool G = Dot(glyph, x - 1, y + 1), H = Dot(glyph, x, y + 1), I = Dot(glyph, x + 1, y + 1);
      bool out[9];
      if (B != H && D != F) {
        out[0] = D == B ? D : E;
        out[1] = (D == B && E != C) || (B == F && E != A) ? B : E;
        out[2] = B == F ? F : E;
        out[3] = (D == B && E != G) || (D == H && E != A) ? D : E;
        out[4] = E;
        out[5] = (B == F && E != I) || (H == F && E != C) ? F : E;
        out[6] = D == H ? D : E;
        out[7] = (D == H && E != I) || (H == F && E != G) ? H : E;
        out[8] = H == F ? F : E;
      } else {
        for (bool& o : out) o = E;
      }
      for (int k = 0; k < 9; ++k) m[size_t(y * kScale + k / 3)][size_t(x * kScale + k % 3)] = out[k];
    }
  }
  return m;
}

void DrawGlyph(Canvas& c, char ch, int cellX, int cellY) {
  const uint8_t* glyph = &pc::kFont8x8[size_t(uint8_t(ch)) * pc::kFont8x8Height];
  const Mask m = Scale3x(glyph);
  // Where the letter's dots lie, to centre it in the cell.
  int minX = kBig, maxX = -1, minY = kBig, maxY = -1;
  for (int y = 0; y < kBig; ++y) {
    for (int x = 0; x < kBig; ++x) {
      if (!m[size_t(y)][size_t(x)]) continue;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  if (maxX < 0) return;  // the blank
  // The letters stand on one line; the shadow takes two more pixels, and the
  // cell's first column stays background for the glyph on its left.
  constexpr int kRoom = kCellSize - 1 - 2;
  const int dx = cellX + 1 + (kRoom - (maxX - minX + 1)) / 2 - minX;
  const int dy = cellY + 1 - std::min(minY, 0);
  auto body = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < kBig && y < kBig && m[size_t(y)][size_t(x)];
  };
  for (int y = 0; y < kBig + 2; ++y) {
    for (int x = 0; x < kBig + 2; ++x) {
      const int sx = x + dx, sy = y + dy;
      if (sx <= cellX || sx >= cellX + kCellSize || sy < cellY || sy >= cellY + kCellSize) continue;
      if (body(x, y)) {
        const bool edge = !body(x - 1, y) || !body(x, y - 1);
        const int row = std::clamp(y - minY, 0, 20);
        const int shade = edge && row < 18 ? 0 : 1 + row * (kFontBody.size() - 1) / 21;
        c.Set(sx, sy, kFontBody.at(shade));
      } else if (body(x - 1, y - 1) || body(x - 2, y - 2)) {
        c.Set(sx, sy, kFontShadow);
      }
    }
  }
}

}  // namespace

Canvas DrawFontSheet() {
  Canvas c;
  std::fill(c.pixels.begin(), c.pixels.end(), uint8_t(kFontBackground));
  for (int row = 0; row < 4; ++row) {
    const char* chars = kFontRows[row];
    for (int i = 0; chars[i]; ++i) {
      DrawGlyph(c, chars[i], kCellOrigin + i * kCellSize, kCellOrigin + row * kCellSize);
    }
  }
  return c;
}

}  // namespace intro::art
