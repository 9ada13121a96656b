#include "drunk/console/line_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace console {
namespace {

using Pixels = std::vector<Point>;
constexpr uint16_t kSolid = 0xFFFF;

TEST(LineDrawingTest, FollowsTheErrorSteps) {
  struct StepCase {
    Point from, to;
    Pixels pixels;
  };
  const StepCase cases[] = {
      // Mainly horizontal: e starts at 4*2-3 = 5 and steps y twice.
      {{0, 0}, {3, 2}, {{0, 0}, {1, 1}, {2, 2}, {3, 2}}},
      // The same line given right to left is drawn left to right.
      {{3, 2}, {0, 0}, {{0, 0}, {1, 1}, {2, 2}, {3, 2}}},
      // Upwards.
      {{0, 2}, {3, 0}, {{0, 2}, {1, 1}, {2, 0}, {3, 0}}},
      // Mainly vertical: e starts at 4*2-5 = 3.
      {{0, 0}, {2, 5}, {{0, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
      // dx = 10, ady = 1: y steps once e reaches 0, at the third pixel.
      {{0, 0},
       {10, 1},
       {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}},
      // Vertical lines keep the given order of their points.
      {{5, 7}, {5, 4}, {{5, 7}, {5, 6}, {5, 5}, {5, 4}}},
      {{5, 5}, {5, 5}, {{5, 5}}},
  };
  for (const StepCase& c : cases) {
    EXPECT_EQ(LinePixels(c.from, c.to, Viewport{}, kSolid), c.pixels)
        << c.from.x << "," << c.from.y << " to " << c.to.x << "," << c.to.y;
  }
}

TEST(LineDrawingTest, DrawsOnePixelPerStepOfTheLongerAxis) {
  // The needle from the pivot to (60, 100): one pixel in each column.
  Pixels needle = LinePixels({160, 138}, {60, 100}, Viewport{}, kSolid);
  ASSERT_EQ(needle.size(), 101u);
  for (size_t i = 0; i < needle.size(); ++i) EXPECT_EQ(needle[i].x, 60 + int(i));
  EXPECT_EQ(needle.front(), (Point{60, 100}));
  EXPECT_EQ(needle.back(), (Point{160, 138}));

  Pixels upright = LinePixels({160, 138}, {160, 58}, Viewport{}, kSolid);
  ASSERT_EQ(upright.size(), 81u);
  EXPECT_EQ(upright.front(), (Point{160, 138}));
  EXPECT_EQ(upright.back(), (Point{160, 58}));

  // Every line of any slope ends exactly on its end points, in order.
  for (int dx = 0; dx <= 40; ++dx) {
    for (int dy = -40; dy <= 40; ++dy) {
      Pixels p = LinePixels({100, 100}, {100 + dx, 100 + dy}, Viewport{}, kSolid);
      ASSERT_EQ(p.size(), size_t(std::max(dx, std::abs(dy)) + 1));
      EXPECT_EQ(p.front(), (Point{100, 100}));
      EXPECT_EQ(p.back(), (Point{100 + dx, 100 + dy}));
    }
  }
}

TEST(LineDrawingTest, PatternIsReadFromTheTopBitAndRepeats) {
  Pixels dotted = LinePixels({0, 0}, {5, 0}, Viewport{}, 0xAAAA);
  EXPECT_EQ(dotted, (Pixels{{0, 0}, {2, 0}, {4, 0}}));
  Pixels sparse = LinePixels({0, 0}, {20, 0}, Viewport{}, 0x8000);
  EXPECT_EQ(sparse, (Pixels{{0, 0}, {16, 0}}));
  EXPECT_TRUE(LinePixels({0, 0}, {20, 0}, Viewport{}, 0).empty());
}

TEST(LineDrawingTest, ClipsToTheViewport) {
  struct ClipCase {
    const char* what;
    Point from, to;
    Point first, last;
    size_t count;  // 0: nothing drawn
  };
  const ClipCase cases[] = {
      {"both left of x = 0", {-10, 5}, {-1, 100}, {}, {}, 0},
      {"both below the screen", {0, 200}, {319, 250}, {}, {}, 0},
      {"crossing the corner region only", {-10, 5}, {5, -10}, {}, {}, 0},
      {"from the left edge", {-10, 0}, {10, 20}, {0, 10}, {10, 20}, 11},
      {"through a corner", {-10, -10}, {10, 10}, {0, 0}, {10, 10}, 11},
      {"out at the bottom right", {310, 190}, {330, 210}, {310, 190}, {319, 199}, 10},
      {"right to left across the screen", {400, 100}, {-80, 100}, {0, 100}, {319, 100}, 320},
      {"a half rounds to even", {-1, 0}, {1, 1}, {0, 0}, {1, 1}, 2},
      {"three quarters rounds up", {-3, 0}, {1, 1}, {0, 1}, {1, 1}, 2},
  };
  for (const ClipCase& c : cases) {
    Pixels p = LinePixels(c.from, c.to, Viewport{}, kSolid);
    ASSERT_EQ(p.size(), c.count) << c.what;
    if (c.count == 0) continue;
    EXPECT_EQ(p.front(), c.first) << c.what;
    EXPECT_EQ(p.back(), c.last) << c.what;
    for (Point q : p) {
      EXPECT_TRUE(q.x >= 0 && q.x <= 319 && q.y >= 0 && q.y <= 199) << c.what;
    }
  }
}

TEST(LineDrawingTest, RoundsEndPointsHalfToEven) {
  struct RoundCase {
    float value;
    bool fits;
    int rounded;
  };
  const RoundCase cases[] = {
      {267.5f, true, 268},  {266.5f, true, 266}, {-0.5f, true, 0},          {-1.5f, true, -2},
      {2.49f, true, 2},     {2.51f, true, 3},    {-32768.5f, true, -32768}, {32767.5f, false, 0},
      {40000.0f, false, 0}, {NAN, false, 0},     {INFINITY, false, 0},
  };
  for (const RoundCase& c : cases) {
    int out = 12345;
    EXPECT_EQ(RoundToInt16(c.value, out), c.fits) << c.value;
    if (c.fits) {
      EXPECT_EQ(out, c.rounded) << c.value;
    }
  }
}

}  // namespace
}  // namespace console
