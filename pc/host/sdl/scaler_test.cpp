#include "pc/host/sdl/scaler.h"

#include <gtest/gtest.h>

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

TEST(Scaler, FrameIs43CentredOrWholeMultiplesNearest43) {
  struct Case {
    int pw, ph, ww, wh;
    bool integer;
    Rect want;
  } cases[] = {
      // Every mode fills the same 4:3 area, as on a VGA monitor.
      {720, 400, 960, 720, false, {0, 0, 960, 720}},
      {640, 400, 960, 720, false, {0, 0, 960, 720}},
      {640, 480, 1280, 720, false, {160, 0, 960, 720}},
      {640, 400, 800, 800, false, {0, 100, 800, 600}},
      // Whole multiples: the pair nearest 4:3, the larger on a tie.
      {640, 400, 960, 720, true, {160, 160, 640, 400}},
      {640, 400, 1920, 1080, true, {320, 140, 1280, 800}},
      {720, 400, 2560, 1440, true, {560, 120, 1440, 1200}},
      {640, 480, 1920, 1080, true, {320, 60, 1280, 960}},
      // Too small for even one window pixel a picture pixel: 4:3 as usual.
      {640, 400, 500, 400, true, {0, 12, 500, 375}},
      {640, 400, 0, 0, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Show(FitFrame(c.pw, c.ph, c.ww, c.wh, c.integer)), Show(c.want))
        << c.pw << "x" << c.ph << " in " << c.ww << "x" << c.wh << (c.integer ? " integer" : "");
}

std::vector<RowSignature> Signatures(const Picture& p) {
  std::vector<RowSignature> s;
  RowSignatures(p, s);
  return s;
}

TEST(Scaler, AnySinglePixelChangeChangesItsRowAlone) {
  Picture a = Make(720, 3);
  for (size_t i = 0; i < a.pixels.size(); ++i) a.pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
  std::vector<RowSignature> before = Signatures(a);
  for (int x = 0; x < 720; ++x) {
    for (uint32_t flip : {0x000001u, 0x800000u, 0xFFFFFFu, 0x010101u}) {
      Picture b = a;
      b.pixels[size_t(720) + x] ^= flip;
      std::vector<RowSignature> after = Signatures(b);
      ASSERT_EQ(before[0], after[0]);
      ASSERT_NE(before[1], after[1]) << "column " << x << " flip " << flip;
      ASSERT_EQ(before[2], after[2]);
    }
  }
  // Two pixels swapped in a row are a change too (the mix sees it).
  Picture b = a;
  std::swap(b.pixels[720 + 10], b.pixels[720 + 11]);
  EXPECT_NE(Signatures(b)[1], before[1]);
}

TEST(Scaler, ChangedRowsAreRunsAsWideAsThePicture) {
  Picture a = Make(40, 30);
  EXPECT_TRUE(ChangedRows(Signatures(a), Signatures(a), 40).empty());
  Picture b = a;
  b.pixels[size_t(5) * 40 + 7] = 1;
  b.pixels[size_t(6) * 40 + 2] = 1;
  b.pixels[size_t(20) * 40 + 39] = 1;
  EXPECT_EQ(ChangedRows(Signatures(a), Signatures(b), 40),
            (std::vector<Rect>{{0, 5, 40, 2}, {0, 20, 40, 1}}));
  EXPECT_EQ(ChangedRows(Signatures(Make(40, 20)), Signatures(b), 40),
            (std::vector<Rect>{{0, 0, 40, 30}}));
  // Every other row changed: one rect rather than a flood of them.
  Picture tall = Make(40, 100);
  Picture striped = tall;
  for (int y = 0; y < 100; y += 2) striped.pixels[size_t(y) * 40] = 1;
  EXPECT_EQ(ChangedRows(Signatures(tall), Signatures(striped), 40),
            (std::vector<Rect>{{0, 0, 40, 99}}));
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
    bool integer;
  } cases[] = {{640, 400, 960, 720, false},
               {720, 400, 1000, 700, false},
               {640, 480, 1333, 999, false},
               {640, 400, 1920, 1080, true}};
  for (const Case& c : cases) {
    Picture before = Make(c.pw, c.ph);
    for (size_t i = 0; i < before.pixels.size(); ++i)
      before.pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    Picture after = before;
    // A band, a single pixel at the edge, a corner.
    for (int y = 100; y < 140; ++y)
      for (int x = 0; x < c.pw; ++x) after.pixels[size_t(y) * c.pw + x] ^= 0x123456;
    after.pixels[size_t(c.ph - 1) * c.pw + c.pw - 1] ^= 0xFFFFFF;
    after.pixels[3] ^= 0xFF;
    Rect frame = FitFrame(c.pw, c.ph, c.ww, c.wh, c.integer);
    std::vector<uint32_t> partial(size_t(c.ww) * c.wh, 0), full(size_t(c.ww) * c.wh, 0);
    Scaler s;
    s.Draw(before, frame, {0, 0, c.ww, c.wh}, partial.data(), c.ww);
    for (Rect r : ChangedRows(Signatures(before), Signatures(after), c.pw))
      s.Draw(after, frame, WindowRect(r, frame, c.pw, c.ph), partial.data(), c.ww);
    s.Draw(after, frame, {0, 0, c.ww, c.wh}, full.data(), c.ww);
    EXPECT_TRUE(partial == full) << c.pw << "x" << c.ph << " in " << c.ww << "x" << c.wh;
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
