#include "pc/host/sdl/presenter.h"

#include <gtest/gtest.h>

#include <random>

namespace pc::sdl {
namespace {

// Two images and a window as copies of a picture of numbers, the server
// done with a sent image at random: whenever an image goes out, the window
// must show the picture, whichever image it came from and however many
// frames it skipped.
TEST(Ledger, EveryImageSentBringsTheWindowToThePicture) {
  constexpr int kHeight = 40, kWidth = 64;
  std::mt19937 rng(7);
  std::vector<int> picture(kHeight * kWidth), window(picture.size(), -1);
  std::vector<int> images[2] = {std::vector<int>(picture.size(), -1),
                                std::vector<int>(picture.size(), -1)};
  auto copy = [](const std::vector<Rect>& rects, const std::vector<int>& from,
                 std::vector<int>& to) {
    for (const Rect& r : rects)
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
          to[size_t(y * kWidth + x)] = from[size_t(y * kWidth + x)];
  };
  Ledger ledger;
  bool busy[2] = {false, false};
  int last = -1, version = 0, sent = 0, switches = 0;
  for (int step = 0; step < 3000; ++step) {
    Spans changed(kHeight);
    bool all = step == 0 || rng() % 60 == 0;
    for (int n = int(rng() % 4); n > 0; --n) {
      int y = int(rng() % kHeight), a = int(rng() % kWidth);
      int b = a + 1 + int(rng() % unsigned(kWidth - a));
      for (int x = a; x < b; ++x) picture[size_t(y * kWidth + x)] = ++version;
      IncrementalScanOut::Span& s = changed[size_t(y)];
      s = s.Empty() ? IncrementalScanOut::Span{a, b}
                    : IncrementalScanOut::Span{std::min(s.first, a), std::max(s.end, b)};
    }
    for (bool& b : busy) b = b && rng() % 3 == 0;
    ledger.Add(changed, all);
    if (!ledger.WindowLacksAny()) {
      ASSERT_EQ(window, picture) << "step " << step;
      continue;
    }
    // As the presenter takes them: the image sent last when it is free.
    int k = last >= 0 && !busy[last] ? last : !busy[0] ? 0 : !busy[1] ? 1 : -1;
    if (k < 0) continue;  // kept for the next frame
    switches += k != last;
    if (ledger.imageLacksAll(k)) {
      images[k] = picture;
    } else {
      copy(ChangedAreas(ledger.imageLacks(k), ledger.imageLines(k)), picture, images[k]);
    }
    if (ledger.windowLacksAll()) {
      window = images[k];
    } else {
      copy(ChangedAreas(ledger.windowLacks(), ledger.windowLines()), images[k], window);
    }
    ledger.Sent(k);
    busy[k] = true;
    last = k;
    ++sent;
    ASSERT_EQ(window, picture) << "step " << step;
  }
  // Both ways were taken often: frames kept back, and images taken in turn.
  EXPECT_GT(sent, 1000);
  EXPECT_GT(switches, 100);
  EXPECT_LT(sent, 3000);
}

}  // namespace
}  // namespace pc::sdl
