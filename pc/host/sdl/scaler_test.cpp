#include "pc/host/sdl/scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace pc::sdl {
namespace {

Picture Make(int w, int h, uint32_t colour = 0) {
  Picture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(size_t(w) * h, colour);
  return p;
}

std::string Show(Rect r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
         std::to_string(r.h);
}

TEST(Scaler, FrameIs43CentredOrAWholeMultipleOfTheLinesHigh) {
  struct Case {
    int pw, ph, ww, wh;
    int lines;  // 0: the plain 4:3 fill
    Rect want;
  } cases[] = {
      // Every mode fills the same 4:3 area, as on a VGA monitor.
      {720, 400, 960, 720, 0, {0, 0, 960, 720}},
      {640, 400, 960, 720, 0, {0, 0, 960, 720}},
      {640, 480, 1280, 720, 0, {160, 0, 960, 720}},
      {640, 400, 800, 800, 0, {0, 100, 800, 600}},
      // A whole number of window rows to each line, as wide as 4:3 says.
      {640, 400, 960, 720, 200, {80, 60, 800, 600}},
      {640, 400, 1280, 1024, 200, {106, 112, 1067, 800}},
      {720, 400, 960, 720, 400, {213, 160, 533, 400}},
      {720, 400, 1280, 1024, 400, {106, 112, 1067, 800}},
      {640, 480, 1920, 1080, 480, {320, 60, 1280, 960}},
      // A narrow window: the width decides.
      {640, 400, 500, 900, 200, {116, 350, 267, 200}},
      // Lower than the lines: 4:3 as usual.
      {640, 400, 500, 150, 200, {150, 0, 200, 150}},
      {640, 400, 0, 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Show(FitFrame(c.pw, c.ph, c.ww, c.wh, c.lines)), Show(c.want))
        << c.pw << "x" << c.ph << " in " << c.ww << "x" << c.wh << " lines " << c.lines;
}

// Which rows differ between two pictures of one size.
std::vector<uint8_t> Differing(const Picture& a, const Picture& b) {
  std::vector<uint8_t> changed(size_t(a.height));
  for (int y = 0; y < a.height; ++y)
    changed[size_t(y)] =
        !std::equal(a.pixels.begin() + y * a.width, a.pixels.begin() + (y + 1) * a.width,
                    b.pixels.begin() + y * b.width);
  return changed;
}

// The part of each row that differs between two pictures of one size.
std::vector<IncrementalScanOut::Span> DifferingSpans(const Picture& a, const Picture& b) {
  std::vector<IncrementalScanOut::Span> spans(size_t(a.height));
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.pixels[size_t(y) * a.width + x] == b.pixels[size_t(y) * a.width + x]) continue;
      IncrementalScanOut::Span& s = spans[size_t(y)];
      if (s.Empty()) s.first = x;
      s.end = x + 1;
    }
  }
  return spans;
}

TEST(Scaler, ChangedRowsAreRunsAsWideAsThePicture) {
  const struct {
    std::vector<int> rows;
    int height;
    std::vector<Rect> want;
  } cases[] = {
      {{}, 30, {}},
      {{5, 6, 20}, 30, {{0, 5, 40, 2}, {0, 20, 40, 1}}},
      {{0, 29}, 30, {{0, 0, 40, 1}, {0, 29, 40, 1}}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> changed(size_t(c.height));
    for (int y : c.rows) changed[size_t(y)] = 1;
    EXPECT_EQ(ChangedRows(changed, 40), c.want);
  }
  // Every other row changed: one rect rather than a flood of them.
  std::vector<uint8_t> striped(100);
  for (int y = 0; y < 100; y += 2) striped[size_t(y)] = 1;
  EXPECT_EQ(ChangedRows(striped, 40), (std::vector<Rect>{{0, 0, 40, 99}}));
}

TEST(Scaler, ChangedAreasAreRunsOfLinesAsWideAsTheirChanges) {
  using Span = IncrementalScanOut::Span;
  const struct {
    std::vector<Span> spans;
    std::vector<Rect> want;
  } cases[] = {
      {{{}, {}, {}}, {}},
      // A run takes the union of its lines' spans; an unchanged line ends it.
      {{{}, {5, 9}, {2, 7}, {}, {30, 40}}, {{2, 1, 7, 2}, {30, 4, 10, 1}}},
      {{{0, 1}, {39, 40}}, {{0, 0, 40, 2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ChangedAreas(c.spans), c.want);
  // Scattered changes: one rect around them all rather than a flood.
  std::vector<Span> striped(100);
  for (int y = 0; y < 100; y += 2) striped[size_t(y)] = {10 + y / 10, 20 + y / 10};
  EXPECT_EQ(ChangedAreas(striped), (std::vector<Rect>{{10, 0, 19, 99}}));
}

TEST(Scaler, NearestNeighbourGivesEveryWindowPixelThePixelItFallsOn) {
  Picture p = Make(2, 2);
  p.pixels = {1, 2, 3, 4};
  std::vector<uint32_t> window(size_t(6) * 5, 9);
  Scaler s;
  Rect frame{1, 1, 4, 3};
  s.Draw(p, frame, {0, 0, 6, 5}, window.data(), 6);
  std::vector<uint32_t> want = {
      9, 9, 9, 9, 9, 9,  //
      9, 1, 1, 2, 2, 9,  //
      9, 1, 1, 2, 2, 9,  //
      9, 3, 3, 4, 4, 9,  //
      9, 9, 9, 9, 9, 9,
  };
  EXPECT_EQ(window, want);
}

TEST(Scaler, RedrawingOnlyChangedRectsMatchesAFullRedraw) {
  struct Case {
    int pw, ph, ww, wh;
    int lines;     // for integer scaling, 0 for none
    bool doubled;  // rows in equal pairs, as double-scanned modes give them
  } cases[] = {{640, 400, 960, 720, 0, false},
               {720, 400, 1000, 700, 0, false},
               {640, 480, 1333, 999, 0, false},
               {640, 400, 1920, 1080, 200, false},
               {640, 400, 960, 720, 200, true},
               {640, 400, 960, 720, 0, true},
               {640, 400, 500, 300, 0, true},
               // The widths drawn by whole runs: 3 to 2, 4 to 3, 2 to 1.
               {720, 400, 960, 720, 0, false},
               {640, 480, 1280, 960, 0, false},
               {720, 400, 1920, 1080, 0, true}};
  for (const Case& c : cases) {
    Picture before = Make(c.pw, c.ph);
    for (size_t i = 0; i < before.pixels.size(); ++i) {
      size_t row = i / size_t(c.pw), column = i % size_t(c.pw);
      if (c.doubled) row &= ~size_t(1);
      before.pixels[i] = uint32_t((row * size_t(c.pw) + column) * 2654435761u) & 0xFFFFFF;
    }
    Picture after = before;
    // A band, a single pixel at the edge, a corner.
    for (int y = 100; y < 140; ++y)
      for (int x = 0; x < c.pw; ++x) after.pixels[size_t(y) * c.pw + x] ^= 0x123456;
    after.pixels[size_t(c.ph - 1) * c.pw + c.pw - 1] ^= 0xFFFFFF;
    after.pixels[3] ^= 0xFF;
    for (int y = 200; y < 204; ++y)
      for (int x = 50 + y; x < 70 + y; ++x) after.pixels[size_t(y) * c.pw + x] ^= 0x0F0F0F;
    Rect frame = FitFrame(c.pw, c.ph, c.ww, c.wh, c.lines);
    std::vector<uint32_t> partial(size_t(c.ww) * c.wh, 0), full(size_t(c.ww) * c.wh, 0);
    Scaler s;
    s.Draw(after, frame, {0, 0, c.ww, c.wh}, full.data(), c.ww);
    // Whole changed rows, and only the changed part of each row.
    for (bool spans : {false, true}) {
      s.Draw(before, frame, {0, 0, c.ww, c.wh}, partial.data(), c.ww);
      for (Rect r : spans ? ChangedAreas(DifferingSpans(before, after))
                          : ChangedRows(Differing(before, after), c.pw))
        s.Draw(after, frame, WindowRect(r, frame, c.pw, c.ph), partial.data(), c.ww);
      EXPECT_TRUE(partial == full) << c.pw << "x" << c.ph << " in " << c.ww << "x" << c.wh
                                   << (c.doubled ? " doubled" : "") << (spans ? " spans" : "");
    }
    // The full redraw shows each pixel where it falls, pairs or not.
    for (int y = 0; y < c.wh; y += 7) {
      for (int x = 0; x < c.ww; x += 13) {
        if (x < frame.x || x >= frame.x + frame.w || y < frame.y || y >= frame.y + frame.h)
          continue;
        int sx = int(int64_t(x - frame.x) * c.pw / frame.w);
        int sy = int(int64_t(y - frame.y) * c.ph / frame.h);
        ASSERT_EQ(full[size_t(y) * c.ww + x], after.pixels[size_t(sy) * c.pw + sx])
            << x << "," << y;
      }
    }
  }
}

// Drawn from pixel values, the window must be what drawing the picture
// they stand for gives, in any frame and from any part of it.
TEST(Scaler, PixelValuesDrawAsThePictureTheyShow) {
  const struct {
    int perLine, dots, ph, ww, wh, lines;
  } cases[] = {{320, 2, 400, 960, 720, 0},   {320, 2, 400, 640, 480, 0},
               {320, 2, 400, 1280, 960, 0},  {320, 2, 400, 1920, 1080, 200},
               {320, 2, 480, 1333, 999, 0},  {160, 4, 400, 960, 720, 0},
               {320, 2, 400, 500, 300, 0},   {360, 2, 400, 1000, 700, 0}};
  std::mt19937 rng(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.perLine << "x" << c.ph << " by " << c.dots << " in "
                                    << c.ww << "x" << c.wh);
    std::vector<uint32_t> colours(256);
    for (uint32_t& v : colours) v = rng() & 0xFFFFFF;
    std::vector<uint8_t> values(size_t(c.perLine) * c.ph);
    for (size_t i = 0; i < values.size(); ++i) values[i] = uint8_t(rng() % 7 == 0 ? 0 : rng());
    // Rows in pairs, as the double-scanned modes show them, and marked so.
    std::vector<uint8_t> repeated(size_t(c.ph), 0);
    for (int y = 1; y < c.ph; y += 2) {
      std::copy_n(&values[size_t(y - 1) * c.perLine], c.perLine, &values[size_t(y) * c.perLine]);
      repeated[size_t(y)] = 1;
    }
    IndexedPicture indexed{c.perLine * c.dots, c.ph, c.perLine, c.dots, values.data(),
                           colours.data()};
    Picture p = Make(c.perLine * c.dots, c.ph);
    for (size_t i = 0; i < p.pixels.size(); ++i)
      p.pixels[i] = colours[values[i / size_t(p.width) * c.perLine + i % size_t(p.width) / c.dots]];
    Rect frame = FitFrame(p.width, p.height, c.ww, c.wh, c.lines);
    std::vector<uint32_t> want(size_t(c.ww) * c.wh, 0), got(want.size(), 0);
    Scaler s;
    s.Draw(p, frame, {0, 0, c.ww, c.wh}, want.data(), c.ww);
    s.Draw(indexed, frame, {0, 0, c.ww, c.wh}, got.data(), c.ww, &repeated);
    ASSERT_TRUE(got == want);
    // Parts, starting and ending anywhere, drawn over the same window.
    std::fill(want.begin(), want.end(), 0);
    std::fill(got.begin(), got.end(), 0);
    for (int n = 0; n < 20; ++n) {
      int x = int(rng() % unsigned(p.width)), y = int(rng() % unsigned(p.height));
      Rect area{x, y, 1 + int(rng() % unsigned(p.width - x)),
                1 + int(rng() % unsigned(p.height - y))};
      Rect t = WindowRect(area, frame, p.width, p.height);
      s.Draw(p, frame, t, want.data(), c.ww);
      s.Draw(indexed, frame, t, got.data(), c.ww, n % 2 ? &repeated : nullptr);
      ASSERT_TRUE(got == want) << "part " << n;
    }
  }
}

TEST(Scaler, WindowRectCoversExactlyTheWindowPixelsOfAnArea) {
  Rect frame{10, 20, 960, 720};
  // 1.5 window pixels a picture pixel across, 1.8 down: each window pixel
  // shows the picture pixel it falls on.
  EXPECT_EQ(Show(WindowRect({0, 0, 640, 2}, frame, 640, 400)), Show({10, 20, 960, 4}));
  EXPECT_EQ(Show(WindowRect({639, 399, 1, 1}, frame, 640, 400)), Show({10 + 959, 20 + 719, 1, 1}));
  EXPECT_TRUE(WindowRect({0, 0, 0, 5}, frame, 640, 400).Empty());
}

}  // namespace
}  // namespace pc::sdl
