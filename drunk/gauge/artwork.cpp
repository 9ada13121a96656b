#include "drunk/gauge/artwork.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "drunk/gauge/quantize.h"

namespace gauge {
namespace {

// Where drunk puts its needle: it pivots here and its tip runs along an ellipse of these radii,
// from 155 degrees at level 0 to 23 degrees at level .4.
constexpr float kPivotX = 160;
constexpr float kPivotY = 138;
constexpr float kScaleRadiusX = 108;
constexpr float kScaleRadiusY = 80;
constexpr float kMaxLevel = 0.4f;
constexpr float kDegreesAtZero = 155;
constexpr float kDegreesPerLevel = 330;
constexpr float kPi = 3.14159265f;

// The caption rows cover these pixel rows; the picture leaves them black.
constexpr int kTopStripEnd = 8;
constexpr int kBottomStripBegin = 192;

// Mode 13h pixels are taller than wide on a 4:3 screen. Shapes meant to look round are laid
// out in a squared-up space where one unit is a pixel's height both ways.
constexpr float kAspect = (4.0f / 3.0f) / (320.0f / 200.0f);

constexpr int kSamples = 6;  // per axis and pixel; edges get 36 shades of coverage

struct Colour {
  float r = 0, g = 0, b = 0;
};
Colour operator+(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Colour operator*(Colour a, float k) { return {a.r * k, a.g * k, a.b * k}; }
Colour Mix(Colour a, Colour b, float t) { return a * (1 - t) + b * t; }

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Also runs downhill when edge0 > edge1.
float Smooth(float edge0, float edge1, float x) {
  const float t = Clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

struct Vec3 {
  float x, y, z;
};
Vec3 Normalised(Vec3 v) {
  const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / n, v.y / n, v.z / n};
}
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Light comes from the upper left and in front; y grows downwards as on the screen.
const Vec3 kLight = Normalised({-0.5f, -0.75f, 0.6f});

float AngleRadians(float level) { return (kDegreesAtZero - kDegreesPerLevel * level) * kPi / 180; }

// A point on the needle's ellipse scaled by s about the pivot (s = 1: where the tip ends).
struct Point {
  float x, y;
};
Point ScalePoint(float level, float s) {
  const float a = AngleRadians(level);
  return {kPivotX + std::cos(a) * kScaleRadiusX * s, kPivotY - std::sin(a) * kScaleRadiusY * s};
}

// ---- shapes, in squared-up space centred on the pivot ----

constexpr float kHousingRadiusX = 128;  // about 154 pixels across each way
constexpr float kHousingRadiusY = 112;
constexpr float kHousingBottom = 47;  // the flat base, 185 on the screen
constexpr float kHousingCorner = 14;
constexpr float kBezelWidth = 7;

float EllipseDistance(float x, float y, float rx, float ry) {
  const float gx = x / rx, gy = y / ry;
  const float g = std::sqrt(gx * gx + gy * gy);
  const float slope = std::sqrt(gx * gx / (rx * rx) + gy * gy / (ry * ry));
  if (slope < 1e-6f) return -std::min(rx, ry);
  return (g - 1) * g / slope;
}

// The housing: the top of an ellipse around the pivot standing on a flat base, its two
// corners rounded.
float HousingDistance(float x, float y) {
  const float ellipse = EllipseDistance(x, y, kHousingRadiusX, kHousingRadiusY);
  const float base = y - kHousingBottom;
  const float r = kHousingCorner;
  const float ux = std::max(ellipse + r, 0.0f), uy = std::max(base + r, 0.0f);
  return std::min(-r, std::max(ellipse, base)) + std::sqrt(ux * ux + uy * uy);
}

// Polished metal: it mirrors a bright sky above a dark floor, plus the light's highlight.
Colour Chrome(Vec3 n, float tint) {
  const Vec3 r{2 * n.z * n.x, 2 * n.z * n.y, 2 * n.z * n.z - 1};
  const float sky = Smooth(-0.25f, 0.45f, -r.y - 0.35f * r.x);
  Colour c = Mix(Colour{34, 36, 44}, Colour{206, 212, 224}, sky);
  c = c * (0.75f + 0.25f * Clamp01(Dot(n, kLight))) * tint;
  const float highlight = std::pow(Clamp01(Dot(r, kLight)), 36.0f);
  return c + Colour{255, 255, 255} * (0.85f * highlight);
}

Colour Backdrop(float px, float py) {
  const float dx = (px - 160) / 205, dy = (py - 104) / 132;
  const float rr = std::sqrt(dx * dx + dy * dy);
  Colour c = Mix(Colour{50, 56, 72}, Colour{7, 8, 12}, Smooth(0.2f, 1.1f, rr));
  // Fade into the black of the caption strips so they sit on the picture as if meant.
  return c * (Smooth(kTopStripEnd - 0.5f, 24, py) * Smooth(kBottomStripBegin - 0.5f, 180, py));
}

Colour Bezel(float x, float y, float depth) {
  constexpr float e = 0.25f;
  float nx = HousingDistance(x + e, y) - HousingDistance(x - e, y);
  float ny = HousingDistance(x, y + e) - HousingDistance(x, y - e);
  const float n = std::sqrt(nx * nx + ny * ny);
  if (n > 0) nx /= n, ny /= n;
  // A rounded rim: rising from the outer edge, falling again towards the face.
  const float slope = 1.3f * std::cos(kPi * depth / kBezelWidth);
  return Chrome(Normalised({nx * slope, ny * slope, 1}), 1.0f);
}

Colour BandColour(float level) {
  struct Stop {
    float level;
    Colour colour;
  };
  static constexpr Stop kStops[] = {
      {0.00f, {30, 178, 72}},  {0.04f, {104, 196, 46}}, {0.08f, {236, 212, 40}},
      {0.12f, {246, 152, 30}}, {0.20f, {228, 60, 34}},  {0.30f, {190, 28, 32}},
      {0.40f, {136, 12, 30}},
  };
  if (level <= kStops[0].level) return kStops[0].colour;
  for (size_t i = 1; i < std::size(kStops); ++i) {
    if (level <= kStops[i].level) {
      const float t = (level - kStops[i - 1].level) / (kStops[i].level - kStops[i - 1].level);
      return Mix(kStops[i - 1].colour, kStops[i].colour, t);
    }
  }
  return kStops[std::size(kStops) - 1].colour;
}

// Scale layout in needle units: 1 is where the needle's tip ends, so the tip always meets the
// inner part of a mark.
constexpr float kBandInner = 1.065f;
constexpr float kBandOuter = 1.145f;
constexpr float kMajorInner = 0.895f;
constexpr float kMinorInner = 0.955f;
constexpr float kMarkOuter = 1.035f;
constexpr float kMinorStep = 0.01f;
constexpr int kMinorsPerMajor = 5;
const Colour kIvory{238, 234, 218};

constexpr float kHubRadius = 11;

Colour Face(float x, float y, float depth) {
  const float dx = x / 118, dy = (y + 36) / 104;
  Colour c =
      Mix(Colour{40, 46, 64}, Colour{11, 13, 20}, Smooth(0.0f, 1.0f, std::sqrt(dx * dx + dy * dy)));
  // The rim throws a little shadow onto the face.
  c = c * (0.5f + 0.5f * Smooth(0, 9, depth));

  const float px = x / kAspect + kPivotX, py = y + kPivotY;
  const float sx = (px - kPivotX) / kScaleRadiusX, sy = (kPivotY - py) / kScaleRadiusY;
  const float s = std::sqrt(sx * sx + sy * sy);
  const float level = (kDegreesAtZero - std::atan2(sy, sx) * 180 / kPi) / kDegreesPerLevel;

  if (s >= kBandInner && s <= kBandOuter && level >= 0 && level <= kMaxLevel && sy > -0.5f) {
    const float across = (s - kBandInner) / (kBandOuter - kBandInner);
    c = BandColour(level) * (0.78f + 0.22f * std::sin(kPi * across));
  }

  // Marks stand along the needle's own direction for their level.
  const long mark = std::lround(level / kMinorStep);
  if (mark >= 0 && mark <= std::lround(kMaxLevel / kMinorStep) && sy > -0.5f) {
    const float a = AngleRadians(static_cast<float>(mark) * kMinorStep);
    const float ex = std::cos(a) * kScaleRadiusX * kAspect, ey = -std::sin(a) * kScaleRadiusY;
    const float length = std::sqrt(ex * ex + ey * ey);
    const float along = (x * ex + y * ey) / (length * length);
    const float across = std::fabs(x * ey - y * ex) / length;
    const bool major = mark % kMinorsPerMajor == 0;
    const float inner = major ? kMajorInner : kMinorInner;
    const float halfWidth = major ? 0.95f : 0.55f;
    if (along >= inner && along <= kMarkOuter && across <= halfWidth) c = kIvory;
  }

  // The hub's shadow, cast down and to the right.
  const float hx = x - 2.5f, hy = y - 3.5f;
  c = c * (1 - 0.55f * Smooth(kHubRadius + 4, kHubRadius - 1, std::sqrt(hx * hx + hy * hy)));

  // A faint crescent of sheen on the glass over the upper left of the face.
  const float ax = x + 30, ay = y + 62, bx = x + 2, by = y + 18;
  const float inside = Smooth(104, 88, std::sqrt(ax * ax + ay * ay));
  const float outside = Smooth(98, 116, std::sqrt(bx * bx + by * by));
  return c + Colour{16, 18, 24} * (inside * outside);
}

constexpr float kHubCap = 0.7f;  // the dark cap inside the chrome ring, as part of the radius

Colour Hub(float x, float y) {
  const float r = std::sqrt(x * x + y * y) / kHubRadius;
  const float ox = r > 0 ? x / (r * kHubRadius) : 0, oy = r > 0 ? y / (r * kHubRadius) : 0;
  if (r >= kHubCap) {
    const float u = (r - kHubCap) / (1 - kHubCap);
    const float slope = -1.6f * std::cos(kPi * u);
    return Chrome(Normalised({ox * slope, oy * slope, 1}), 0.95f);
  }
  const float q = r / kHubCap;
  const Vec3 n{ox * q * 0.8f, oy * q * 0.8f, std::sqrt(1 - 0.64f * q * q)};
  const Vec3 reflected{2 * n.z * n.x, 2 * n.z * n.y, 2 * n.z * n.z - 1};
  const Colour gunmetal = Colour{58, 62, 72} * (0.45f + 0.55f * Clamp01(Dot(n, kLight)));
  return gunmetal +
         Colour{220, 224, 236} * (0.7f * std::pow(Clamp01(Dot(reflected, kLight)), 18.0f));
}

Colour Shade(float px, float py) {
  const float x = (px - kPivotX) * kAspect, y = py - kPivotY;
  const float d = HousingDistance(x, y);
  if (d > 0) {
    const float shadow = 1 - Smooth(-2, 11, HousingDistance(x - 3, y - 4));
    return Backdrop(px, py) * (1 - 0.65f * shadow);
  }
  if (d > -kBezelWidth) return Bezel(x, y, -d);
  if (x * x + y * y < kHubRadius * kHubRadius) return Hub(x, y);
  return Face(x, y, -d - kBezelWidth);
}

// ---- a small pixel font of our own for the labels: 5x7 digits and the legend's capitals ----

struct Glyph {
  char c;
  int width;
  const char* rows[7];
};

constexpr Glyph kFont[] = {
    {'0', 5, {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'1', 5, {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', 5, {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', 5, {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', 5, {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', 5, {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', 5, {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', 5, {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', 5, {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', 5, {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'.', 2, {"..", "..", "..", "..", "..", "##", "##"}},
    {'A', 5, {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', 5, {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', 5, {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', 5, {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."}},
    {'H', 5, {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'L', 5, {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'O', 5, {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {' ', 3, {"...", "...", "...", "...", "...", "...", "..."}},
};
constexpr int kGlyphHeight = 7;

const Glyph* FindGlyph(char c) {
  for (const Glyph& g : kFont) {
    if (g.c == c) return &g;
  }
  return nullptr;
}

int TextWidth(std::string_view text) {
  int width = 0;
  for (char c : text) {
    if (const Glyph* g = FindGlyph(c)) width += g->width + 1;
  }
  return width > 0 ? width - 1 : 0;
}

using Canvas = std::vector<Colour>;

void Stamp(Canvas& canvas, int left, int top, std::string_view text, Colour colour) {
  for (char c : text) {
    const Glyph* g = FindGlyph(c);
    if (!g) continue;
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int col = 0; col < g->width; ++col) {
        const int x = left + col, y = top + row;
        if (g->rows[row][col] != '#' || x < 0 || x >= kWidth || y < 0 || y >= kHeight) continue;
        canvas[static_cast<size_t>(y * kWidth + x)] = colour;
      }
    }
    left += g->width + 1;
  }
}

// ".00" to ".40", each just outside the band on its mark's line.
void StampLabels(Canvas& canvas) {
  constexpr float kGap = 3.5f;
  for (int step = 0; step * 0.05f <= kMaxLevel + 1e-4f; ++step) {
    const float level = step * 0.05f;
    char text[4] = {'.', static_cast<char>('0' + step / 2), static_cast<char>(step % 2 ? '5' : '0'),
                    0};
    const int width = TextWidth(text);
    const Point edge = ScalePoint(level, kBandOuter);
    float ux = edge.x - kPivotX, uy = edge.y - kPivotY;
    const float n = std::sqrt(ux * ux + uy * uy);
    ux /= n, uy /= n;
    // Push the label out until its box clears the band, whichever way it faces.
    const float reach =
        kGap + std::fabs(ux) * (width / 2.0f) + std::fabs(uy) * (kGlyphHeight / 2.0f);
    const float cx = edge.x + ux * reach, cy = edge.y + uy * reach;
    const int left = static_cast<int>(std::lround(cx - (width - 1) / 2.0f));
    const int top = static_cast<int>(std::lround(cy - (kGlyphHeight - 1) / 2.0f));
    Stamp(canvas, left, top, text, kIvory);
  }
}

void StampLegend(Canvas& canvas) {
  constexpr std::string_view kLegend = "BLOOD ALCOHOL";
  const int left = static_cast<int>(kPivotX) - TextWidth(kLegend) / 2;
  Stamp(canvas, left, 158, kLegend, Colour{150, 158, 178});
}

Rgb ToRgb(Colour c) {
  auto channel = [](float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f)));
  };
  return {channel(c.r), channel(c.g), channel(c.b)};
}

}  // namespace

Picture DrawGauge() {
  Canvas canvas(static_cast<size_t>(kWidth * kHeight));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      Colour sum;
      if (y >= kTopStripEnd && y < kBottomStripBegin) {
        // Pixel (x, y) is centred on the point (x, y), as drunk's line drawing rounds.
        for (int sy = 0; sy < kSamples; ++sy) {
          for (int sx = 0; sx < kSamples; ++sx) {
            const float fx = x + (sx + 0.5f) / kSamples - 0.5f;
            const float fy = y + (sy + 0.5f) / kSamples - 0.5f;
            sum = sum + Shade(fx, fy);
          }
        }
        sum = sum * (1.0f / (kSamples * kSamples));
      }
      canvas[static_cast<size_t>(y * kWidth + x)] = sum;
    }
  }
  StampLabels(canvas);
  StampLegend(canvas);

  std::vector<Rgb> rgb(canvas.size());
  std::transform(canvas.begin(), canvas.end(), rgb.begin(), ToRgb);
  const FixedEntry fixed[] = {
      {kStripIndex, Rgb{0, 0, 0}, true},
      {kNeedleIndex, kNeedleColour, false},
      {kNumberLineIndex, kNumberLineColour, false},
      {kWordLineIndex, kWordLineColour, false},
  };
  const Indexed indexed = Quantize(rgb, fixed);
  Picture picture;
  std::copy(indexed.pixels.begin(), indexed.pixels.end(), picture.pixels.begin());
  picture.palette = indexed.palette;
  return picture;
}

}  // namespace gauge
