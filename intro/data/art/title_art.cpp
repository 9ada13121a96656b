// The title picture: a bar at closing time. A brick wall in the dark under a
// pink neon "DRUNK", shelves of bottles, and on the counter a beer with its
// bubbles, a martini and a whisky on the rocks. The scroll band runs below
// the counter, over black.
#include "intro/data/art/art.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "intro/data/art/canvas.h"
#include "pc/fonts/fonts.h"

namespace intro::art {
namespace {

constexpr float kPi = 3.14159265f;
// A mode 13h pixel is taller than wide on a 4:3 screen; shapes meant round
// are this much wider in pixels than tall.
constexpr float kAspect = 1.2f;

constexpr int kBandTop = 160;
constexpr int kBandEnd = 184;
constexpr int kCounterTop = 128;  // the counter's surface starts here
constexpr int kCounterFront = 136;

struct P {
  float x, y;
};

// ---- the wall ----

void DrawWall(Canvas& c) {
  constexpr int kBrickW = 20, kBrickH = 8;
  for (int y = 0; y < kCounterTop; ++y) {
    const int row = y / kBrickH;
    const int shift = (row & 1) ? kBrickW / 2 : 0;
    for (int x = 0; x < kWidth; ++x) {
      const int bx = (x + shift) / kBrickW;
      const bool joint = y % kBrickH == kBrickH - 1 || (x + shift) % kBrickW == kBrickW - 1;
      // Light falls from the sign above the middle, and the corners sink into the night.
      const float dx = (float(x) - 160) / 170, dy = (float(y) - 30) / 120;
      const float light = 0.85f * std::exp(-(dx * dx + dy * dy) * 2.2f) + 0.1f;
      if (joint) {
        c.Set(x, y, Shade(kMortar, light * 1.3f, x, y));
        continue;
      }
      const float brick = Noise(bx, row) * 0.3f - 0.15f;
      const float grain = (Noise(x, y) - 0.5f) * 0.12f;
      // The top edge of each brick catches a little more light.
      const float edge = y % kBrickH == 0 ? 0.08f : 0.0f;
      c.Set(x, y, Shade(kWall, light + brick + grain + edge, x, y));
    }
  }
}

// ---- the neon sign ----

struct Stroke {
  std::vector<P> points;
};

// Half an ellipse (or any arc) from angle a0 to a1, degrees, y downwards.
void Arc(std::vector<P>& out, P centre, float rx, float ry, float a0, float a1) {
  const int n = 24;
  for (int i = 0; i <= n; ++i) {
    const float a = (a0 + (a1 - a0) * float(i) / float(n)) * kPi / 180;
    out.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
  }
}

// The letters of DRUNK, each one continuous tube where a sign maker would
// bend one, in a box 10 units wide and 14 tall.
std::vector<Stroke> Letter(char letter) {
  std::vector<Stroke> s;
  switch (letter) {
    case 'D': {
      Stroke t{{{0, 14}, {0, 0}, {4, 0}}};
      Arc(t.points, {4, 7}, 6, 7, -90, 90);
      t.points.push_back({0, 14});
      s.push_back(t);
      break;
    }
    case 'R': {
      Stroke t{{{0, 14}, {0, 0}, {5.5f, 0}}};
      Arc(t.points, {5.5f, 3.6f}, 4.5f, 3.6f, -90, 90);
      t.points.push_back({0, 7.2f});
      s.push_back(t);
      s.push_back({{{4, 7.2f}, {10, 14}}});
      break;
    }
    case 'U': {
      Stroke t{{{0, 0}, {0, 9}}};
      Arc(t.points, {5, 9}, 5, 5, 180, 0);
      t.points.push_back({10, 0});
      s.push_back(t);
      break;
    }
    case 'N':
      s.push_back({{{0, 14}, {0, 0}, {10, 14}, {10, 0}}});
      break;
    case 'K':
      s.push_back({{{0, 0}, {0, 14}}});
      s.push_back({{{10, 0}, {0, 8.5f}}});
      s.push_back({{{3.2f, 5.8f}, {10, 14}}});
      break;
  }
  return s;
}

// A martini glass in tubes, beside the word.
std::vector<Stroke> Cocktail() {
  std::vector<Stroke> s;
  s.push_back({{{0, 1}, {12, 1}, {6, 8}, {0, 1}}});
  s.push_back({{{6, 8}, {6, 13}}});
  s.push_back({{{3, 14}, {9, 14}}});
  Stroke olive;
  Arc(olive.points, {4.2f, 3.4f}, 1.3f, 1.1f, 0, 360);
  s.push_back(olive);
  s.push_back({{{5.2f, 2.6f}, {9.5f, -1.5f}}});
  return s;
}

struct Sample {
  P p;
  float along;  // length along its tube, pixels
};

void AddStrokes(std::vector<Sample>& out, const std::vector<Stroke>& strokes, P origin, float sx, float sy,
                float& along) {
  for (const Stroke& s : strokes) {
    for (size_t i = 1; i < s.points.size(); ++i) {
      const P a{origin.x + s.points[i - 1].x * sx, origin.y + s.points[i - 1].y * sy};
      const P b{origin.x + s.points[i].x * sx, origin.y + s.points[i].y * sy};
      const float len = std::hypot((b.x - a.x) / kAspect, b.y - a.y);
      const int n = std::max(1, int(len * 4));
      for (int k = 0; k < n; ++k) {
        const float t = float(k) / float(n);
        out.push_back({{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}, along + len * t});
      }
      along += len;
    }
    // Each tube starts its light afresh a little further on, so the tubes do
    // not pulse in step.
    along += 5;
  }
}

void DrawSign(Canvas& c) {
  std::vector<Sample> tubes;
  float along = 0;
  const float sx = 2.3f, sy = 1.9f;  // letters 23 pixels wide, 27 tall
  const char* word = "DRUNK";
  const float letterW = 10 * sx, gap = 9;
  const float width = 5 * letterW + 4 * gap;
  const float x0 = 160 - width / 2 + 14, y0 = 10;
  for (int i = 0; i < 5; ++i) {
    AddStrokes(tubes, Letter(word[i]), {x0 + float(i) * (letterW + gap), y0}, sx, sy, along);
  }
  AddStrokes(tubes, Cocktail(), {x0 - 40, y0 + 1}, 2.1f, 1.8f, along);

  // Distance to the nearest tube for every pixel near the sign.
  const int top = 0, bottom = 50, left = 40, right = 280;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      float best = 1e9f, bestAlong = 0;
      for (const Sample& s : tubes) {
        const float dx = (float(x) + 0.5f - s.p.x) / kAspect, dy = float(y) + 0.5f - s.p.y;
        const float d = dx * dx + dy * dy;
        if (d < best) best = d, bestAlong = s.along;
      }
      const float d = std::sqrt(best);
      if (d < 1.25f) {
        c.Set(x, y, kNeon.at(int(bestAlong / 3.0f) % kNeon.size()));
      } else if (d < 9) {
        // The glow on the bricks; joints stay dark.
        const int under = c.Get(x, y);
        const bool joint = under >= kMortar.first && under < kMortar.end;
        const float glow = std::pow(1 - (d - 1.25f) / 7.75f, 2.2f) * (joint ? 0.6f : 1.0f);
        if (glow > Bayer(x, y) * 0.9f + 0.05f) c.Set(x, y, Shade(kGlow, glow * 1.4f - 0.2f, x, y));
      }
    }
  }
}

// ---- shelves and bottles ----

void FillEllipse(Canvas& c, P centre, float rx, float ry, int colour) {
  for (int y = int(centre.y - ry) - 1; y <= int(centre.y + ry) + 1; ++y) {
    for (int x = int(centre.x - rx) - 1; x <= int(centre.x + rx) + 1; ++x) {
      const float dx = (float(x) + 0.5f - centre.x) / rx, dy = (float(y) + 0.5f - centre.y) / ry;
      if (dx * dx + dy * dy <= 1) c.Set(x, y, colour);
    }
  }
}

enum class Shape { kWine, kSpirit, kLiqueur };

struct Bottle {
  int x;       // left edge
  int width;   // body
  int height;  // body and neck
  Ramp glass;  // from the dark side to the lit one
  Shape shape;
  bool label;
};

// Half the bottle's width at a height v from its foot (0) to its cork (1),
// as a part of half the body's width.
float Profile(Shape shape, float v) {
  switch (shape) {
    case Shape::kWine:  // long neck, sloping shoulders
      return v < 0.55f ? 1.0f : v < 0.72f ? 1.0f - 0.65f * Smooth(0.55f, 0.72f, v) : 0.35f;
    case Shape::kSpirit:  // square shoulders, a short neck
      return v < 0.72f ? 1.0f : v < 0.78f ? 0.6f : 0.32f;
    case Shape::kLiqueur:  // round belly
      return v < 0.6f ? 0.75f + 0.25f * std::sin(v / 0.6f * kPi) : v < 0.7f ? 0.45f : 0.3f;
  }
  return 1;
}

void DrawBottle(Canvas& c, const Bottle& b, int base) {
  const float half = float(b.width) / 2, cx = float(b.x) + half;
  for (int y = base - b.height; y < base; ++y) {
    const float v = float(base - 1 - y) / float(b.height - 1);
    const float w = std::max(1.0f, half * Profile(b.shape, v));
    for (int x = int(cx - w); x < int(std::ceil(cx + w)); ++x) {
      const float u = (float(x) + 0.5f - (cx - w)) / (2 * w);
      // Round glass: dark at the edges, lit from the sign above, a streak of
      // reflection left of the middle.
      int colour = Shade(b.glass, 0.15f + 0.75f * std::sin(u * kPi) + 0.2f * v, x, y);
      if (std::abs(u - 0.3f) < 0.1f && v > 0.08f) colour = kGlass.at(v > 0.6f ? 3 : 4);
      if (y == base - b.height) colour = kWood.at(4);  // the cork or cap
      if (b.label && v > 0.15f && v < 0.45f && w > 2) {
        colour = Shade(kFoam, 0.15f + 0.7f * std::sin(u * kPi), x, y);
        if (std::abs(v - 0.3f) < 0.04f && u > 0.25f && u < 0.75f) colour = kWood.at(2);
      }
      c.Set(x, y, colour);
    }
  }
}

void DrawShelf(Canvas& c, int x0, int x1, int y) {
  for (int x = x0; x < x1; ++x) {
    c.Set(x, y, kWood.at(5));
    c.Set(x, y + 1, kWood.at(4));
    c.Set(x, y + 2, kWood.at(2));
    c.Set(x, y + 3, kWood.at(1));
    // Its shadow on the wall.
    for (int k = 4; k < 7; ++k) {
      if (Bayer(x, y + k) < 0.75f - 0.2f * float(k - 4)) c.Set(x, y + k, kMortar.first);
    }
  }
}

void DrawShelves(Canvas& c) {
  struct Row {
    int y;
    int x0, x1;
  };
  const Row rows[] = {{74, 4, 112}, {106, 4, 96}, {74, 208, 316}, {106, 224, 316}};
  // Green, brown, clear and amber glass, each from its dark side to its lit one.
  const Ramp kinds[] = {kBottles, {kWood.first + 1, kWood.first + 4}, {kGlass.first, kGlass.first + 3},
                        {kBeer.first, kBeer.first + 3}};
  int seed = 11;
  for (const Row& r : rows) {
    int x = r.x0 + 3;
    while (true) {
      const Shape shape = Shape(int(Noise(seed, 6) * 3) % 3);
      const int w = (shape == Shape::kSpirit ? 9 : 7) + int(Noise(seed, 1) * 3);
      const int h = (shape == Shape::kWine ? 26 : 19) + int(Noise(seed, 2) * 7);
      if (x + w > r.x1 - 3) break;
      DrawBottle(c, {x, w, h, kinds[int(Noise(seed, 3) * 4) % 4], shape, Noise(seed, 4) > 0.35f}, r.y);
      x += w + 1 + int(Noise(seed, 5) * 4);
      ++seed;
    }
    DrawShelf(c, r.x0, r.x1, r.y);
  }
}

// The slate between the shelves, in chalk: what the bartender has to say.
void DrawChalkboard(Canvas& c) {
  constexpr int kLeft = 113, kRight = 207, kTop = 50, kBottom = 88;
  for (int y = kTop; y < kBottom; ++y) {
    for (int x = kLeft; x < kRight; ++x) {
      const bool frame = x < kLeft + 3 || x >= kRight - 3 || y < kTop + 3 || y >= kBottom - 3;
      if (frame) {
        const bool lit = x < kLeft + 1 || y < kTop + 1;
        c.Set(x, y, Shade(kWood, lit ? 0.9f : 0.45f + 0.2f * Noise(x, y / 3), x, y));
      } else {
        // Slate, with the smudges of wiped-off chalk.
        const float smudge = Noise(x / 7, y / 5) * 0.5f + Noise(x, y) * 0.3f;
        c.Set(x, y, smudge > 0.62f ? kWall.at(1) : kMortar.first);
      }
    }
  }
  const char* lines[] = {"LAST CALL", "HAPPY HOUR", "IS OVER"};
  const int tops[] = {56, 68, 77};
  for (int l = 0; l < 3; ++l) {
    const int n = int(std::strlen(lines[l]));
    const int x0 = (kLeft + kRight) / 2 - n * 4;
    for (int i = 0; i < n; ++i) {
      const uint8_t* glyph = &pc::kFont8x8[size_t(uint8_t(lines[l][i])) * pc::kFont8x8Height];
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 8; ++x) {
          if (!((glyph[y] >> (7 - x)) & 1)) continue;
          const int px = x0 + i * 8 + x, py = tops[l] + y;
          // Chalk is never quite solid.
          const float grain = Noise(px * 3, py * 5);
          if (grain < 0.12f) continue;
          c.Set(px, py, l == 0 ? (grain < 0.5f ? kFoam.at(1) : kGlass.at(4)) : (grain < 0.45f ? kGlass.at(2) : kGlass.at(3)));
        }
      }
    }
  }
  // A line under the first.
  for (int x = 132; x < 188; ++x) {
    if (Noise(x, 3) > 0.2f) c.Set(x, 65 + (x > 160 ? 1 : 0), kGlass.at(2));
  }
}

// ---- the counter ----

void DrawCounter(Canvas& c) {
  for (int y = kCounterTop; y < kBandTop; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      float t;
      if (y < kCounterFront) {
        // The polished top: the sign's light runs along it.
        const float v = float(y - kCounterTop) / float(kCounterFront - kCounterTop);
        const float sheen = std::exp(-std::pow((float(x) - 160) / 120, 2.0f)) * 0.35f;
        t = 0.95f - 0.55f * v + sheen - (Noise(x / 6, y) - 0.5f) * 0.1f;
      } else if (y == kCounterFront) {
        t = 1.0f;  // the edge catches the light
      } else {
        // The front, in panels with a bevel at each side.
        const int px = x % 64;
        const float bevel = px < 2 ? 0.55f : (px > 61 ? 0.05f : 0.0f);
        const float grain = std::sin(float(y) * 0.9f + std::sin(float(x) * 0.05f) * 3) * 0.06f;
        t = 0.42f - 0.3f * float(y - kCounterFront) / float(kBandTop - kCounterFront) + bevel + grain;
      }
      c.Set(x, y, Shade(kWood, t, x, y));
    }
  }
}

void DrawFloor(Canvas& c) {
  for (int y = kBandEnd; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) c.Set(x, y, Shade(kWood, 0.25f - 0.2f * float(y - kBandEnd) / 16, x, y));
  }
  // The brass foot rail.
  const int rail = kBandEnd + 6;
  const float shades[] = {0.35f, 0.8f, 1.0f, 0.55f, 0.2f};
  for (int k = 0; k < 5; ++k) {
    for (int x = 0; x < kWidth; ++x) c.Set(x, rail + k, Shade(kBeer, shades[k], x, rail + k));
  }
  for (int x = 30; x < kWidth; x += 80) {
    for (int y = rail + 5; y < kHeight; ++y) {
      c.Set(x, y, kBeer.at(1));
      c.Set(x + 1, y, kBeer.at(2));
      c.Set(x + 2, y, kBeer.at(0));
    }
  }
}

// ---- glasses ----

// A beer mug: glass walls, beer with rising bubbles, a head of foam and a handle.
void DrawBeer(Canvas& c, int left, int right, int top, int base) {
  const int foamBottom = top + 9;
  // The handle, behind the glass's right side.
  for (int y = top + 12; y < base - 8; ++y) {
    for (int x = right - 2; x < right + 14; ++x) {
      const float dx = (float(x) - float(right)) / 12.0f, dy = (float(y) - float(top + base) / 2 - 2) / 12.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      if (r > 0.62f && r < 1.0f && x >= right) {
        c.Set(x, y, Shade(kGlass, 0.25f + 0.6f * (1 - std::abs(r - 0.81f) * 5), x, y));
      }
    }
  }
  for (int y = top; y < base; ++y) {
    for (int x = left; x < right; ++x) {
      const float u = (float(x - left) + 0.5f) / float(right - left);
      const bool wall = x == left || x == right - 1 || y == base - 1 || y == base - 2;
      int colour;
      if (wall) {
        colour = Shade(kGlass, u < 0.5f ? 0.9f : 0.45f, x, y);
      } else if (y < foamBottom - 2 + int(2 * std::sin(float(x) * 0.8f))) {
        colour = Shade(kFoam, 0.9f - 0.6f * float(y - top) / 9 + (u < 0.3f ? 0.2f : 0), x, y);
      } else {
        const float depth = float(y - foamBottom) / float(base - foamBottom);
        colour = Shade(kBeer, 0.95f - 0.7f * depth - 0.35f * std::abs(u - 0.4f), x, y);
        if (std::abs(u - 0.18f) < 0.05f) colour = kBeer.at(3);  // the light through the glass
      }
      c.Set(x, y, colour);
    }
  }
  // The foam spills over the rim.
  for (int x = left - 1; x <= right; ++x) {
    const int bump = int(2.5f + 2.2f * std::sin(float(x) * 0.55f) + 1.2f * std::sin(float(x) * 1.7f));
    for (int y = top - bump; y < top + 1; ++y) {
      c.Set(x, y, Shade(kFoam, 0.4f + 0.6f * float(top - y) / float(bump + 1) + (x < left + 8 ? 0.2f : 0), x, y));
    }
  }
  // Bubbles: columns of cycle colours. Each column counts its rows from its
  // own start, so the bubbles of different columns rise at different
  // heights; rotating the range moves every bubble up one row.
  const int columns[] = {left + 5, left + 9, left + 14, left + 19, left + 24, left + 28};
  for (size_t i = 0; i < std::size(columns); ++i) {
    const int phase = int(Noise(int(i), 7) * 8);
    for (int y = foamBottom + 1; y < base - 3; ++y) {
      c.Set(columns[i], y, kBubbles.at((y + phase) % kBubbles.size()));
    }
  }
}

// Glass in front of something: what lies behind shows through, a little
// lighter.
void Tint(Canvas& c, int x, int y, int steps) {
  const int colour = c.Get(x, y);
  for (Ramp r : {kWall, kMortar, kWood, kGlass, kBeer, kFoam, kGlow, kBottles}) {
    if (colour >= r.first && colour < r.end) {
      c.Set(x, y, std::min(colour + steps, r.end - 1));
      return;
    }
  }
}

// A martini: a cone of clear gin with an olive on a pick, on a thin stem.
void DrawMartini(Canvas& c, float cx, int top, int base) {
  const int coneH = 20;
  for (int y = top; y < top + coneH; ++y) {
    const float half = 18.0f * (1 - float(y - top) / float(coneH));
    const int x0 = int(cx - half), x1 = int(cx + half);
    for (int x = x0; x <= x1; ++x) {
      const float u = float(x - x0) / float(std::max(1, x1 - x0));
      if (x == x0 || x == x1 || y == top) {
        c.Set(x, y, kGlass.at(u > 0.5f && y != top ? 2 : 4));
      } else if (y <= top + 3) {
        Tint(c, x, y, 1);  // the empty rim
      } else {
        Tint(c, x, y, 2);  // the gin
        if (y == top + 4) c.Set(x, y, kGlass.at(3));
        if (std::abs(u - 0.25f) < 0.05f) c.Set(x, y, kGlass.at(4));
      }
    }
  }
  for (int y = top + coneH; y < base - 2; ++y) {
    c.Set(int(cx), y, kGlass.at(3));
    c.Set(int(cx) + 1, y, kGlass.at(1));
  }
  for (int x = int(cx) - 9; x <= int(cx) + 10; ++x) {
    c.Set(x, base - 2, kGlass.at(x < int(cx) ? 4 : 2));
    c.Set(x, base - 1, kGlass.at(1));
  }
  // The pick and the olive.
  for (int k = 0; k < 16; ++k) c.Set(int(cx) + 2 + k / 2, top + 11 - k, kWood.at(5));
  FillEllipse(c, {cx - 1.5f, float(top + 11)}, 4.2f, 3.4f, kBottles.at(1));
  c.Set(int(cx) - 3, top + 9, kGlass.at(3));
  c.Set(int(cx) - 4, top + 10, kBottles.at(1));
  c.Set(int(cx) - 1, top + 12, kBottles.at(0));
  c.Set(int(cx), top + 12, kBottles.at(0));
  c.Set(int(cx), top + 11, kBeer.at(0));  // the pimento
  c.Set(int(cx) + 1, top + 11, kBeer.at(0));
}

// A whisky on the rocks: a heavy tumbler, two cubes of ice in amber.
void DrawWhisky(Canvas& c, int left, int right, int top, int base) {
  const int liquidTop = top + 9, bottom = base - 4;
  for (int y = top; y < base; ++y) {
    for (int x = left; x < right; ++x) {
      const float u = (float(x - left) + 0.5f) / float(right - left);
      if (x == left || x == right - 1) {
        c.Set(x, y, kGlass.at(u < 0.5f ? 4 : 2));
      } else if (y >= bottom) {
        c.Set(x, y, Shade(kGlass, 0.3f + 0.5f * (1 - u) - 0.1f * float(y - bottom), x, y));  // the thick base
      } else if (y < liquidTop) {
        Tint(c, x, y, 1);
        if (std::abs(u - 0.18f) < 0.05f) c.Set(x, y, kGlass.at(3));
      } else {
        const float depth = float(y - liquidTop) / float(bottom - liquidTop);
        c.Set(x, y, Shade(kBeer, 0.62f - 0.55f * depth + (u < 0.22f ? 0.3f : 0.0f), x, y));
        if (y == liquidTop) c.Set(x, y, kBeer.at(3));
      }
    }
  }
  struct Cube {
    int x, y, w, h;
  };
  for (const Cube& k : {Cube{left + 3, liquidTop - 5, 9, 9}, Cube{left + 12, liquidTop - 3, 9, 8}}) {
    for (int y = k.y; y < k.y + k.h; ++y) {
      for (int x = k.x; x < std::min(k.x + k.w, right - 1); ++x) {
        const bool rim = y == k.y || x == k.x;
        if (y < liquidTop) {
          c.Set(x, y, rim ? kGlass.at(4) : Shade(kGlass, 0.5f + 0.35f * Noise(x, y), x, y));
        } else {
          c.Set(x, y, rim ? kBeer.at(3) : Shade(kBeer, 0.75f + 0.2f * Noise(x, y), x, y));
        }
      }
    }
  }
  for (int x = left; x < right; ++x) c.Set(x, top, kGlass.at(3));
}

// Glasses leave a reflection in the polished counter top.
void DrawReflection(Canvas& c, int left, int right) {
  for (int y = kCounterTop + 1; y < kCounterFront - 1; ++y) {
    for (int x = left; x < right; ++x) {
      if (Bayer(x, y) < 0.4f) c.Set(x, y, kWood.at(std::min(5, c.Get(x, y) - kWood.first + 1)));
    }
  }
}

}  // namespace

Canvas DrawTitle() {
  Canvas c;
  DrawWall(c);
  DrawShelves(c);
  DrawChalkboard(c);
  DrawSign(c);
  DrawCounter(c);
  DrawFloor(c);
  DrawReflection(c, 170, 206);
  DrawReflection(c, 101, 121);
  DrawReflection(c, 250, 276);
  DrawBeer(c, 172, 204, 94, kCounterTop + 3);
  DrawMartini(c, 110, 104, kCounterTop + 3);
  DrawWhisky(c, 250, 276, 108, kCounterTop + 3);
  // The band runs over black.
  for (int y = kBandTop; y < kBandEnd; ++y) {
    for (int x = 0; x < kWidth; ++x) c.Set(x, y, kBlack);
  }
  return c;
}

}  // namespace intro::art
