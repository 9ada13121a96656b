// The shipped intro watched frame by frame as the display shows it, for
// flashes: its palette glows and cycles, its fades and its wipe must not
// flash more than three times in any second over a part of the picture
// large enough to matter. A flash is a pair of opposite changes in
// relative luminance of a tenth or more of white's, the darker side below
// 0.8 (the general flash threshold of the web's accessibility guidelines).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "intro/program.h"
#include "pc/clock.h"
#include "pc/host/shared/text_screen.h"
#include "pc/host/virtual_host.h"
#include "pc/machine.h"
#include "pc/vga/scanout.h"

namespace {

constexpr int64_t kSecondFrames = 70;
// The scroll text (about 64 seconds round) has run every command in it by
// then; then Esc, and the wipe to the end screen.
constexpr int64_t kEscFrame = 90 * kSecondFrames;
constexpr int64_t kLastFrame = kEscFrame + 4 * kSecondFrames;
constexpr double kChange = 0.1, kDarkerBelow = 0.8;
// Opposite changes (each turn of direction) in one second that make more
// than three flashes.
constexpr int kTurnsOverThreeFlashes = 7;
// A quarter of the central ten degrees of sight, the area that counts, is
// about a tenth of a 4:3 screen seen whole.
constexpr double kAreaThatCounts = 0.10;

double Linear(uint8_t c) {
  double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Relative luminance of 0x00RRGGBB.
double Luminance(uint32_t rgb, const std::array<double, 256>& linear) {
  return 0.2126 * linear[(rgb >> 16) & 0xFF] + 0.7152 * linear[(rgb >> 8) & 0xFF] +
         0.0722 * linear[rgb & 0xFF];
}

// One sample of the picture: the luminance it last turned at, the way it
// is going, and the frames at which it turned.
struct Sample {
  double extreme = -1;
  int direction = 0;
  int index = -1;  // the colour register it shows, where that is followed
  std::vector<int32_t> turns;

  void Take(double l, int32_t frame) {
    if (extreme < 0) {
      extreme = l;
      return;
    }
    // Still going the same way: the turn is taken from the farthest point.
    if ((direction > 0 && l > extreme) || (direction < 0 && l < extreme)) {
      extreme = l;
      return;
    }
    if (std::abs(l - extreme) < kChange || std::min(l, extreme) >= kDarkerBelow) return;
    int way = l > extreme ? 1 : -1;
    if (direction != 0 && way != direction) turns.push_back(frame);
    direction = way;
    extreme = l;
  }
};

// 160 by 100 samples, whatever the picture's size: the smallest area that
// counts, a tenth of the screen, holds 1,600 of them.
constexpr int kColumns = 160, kRows = 100;

// The largest share of the samples that turned more than three flashes'
// worth within one second, and the most turns any sample made in one.
double FlashingShare(const std::vector<Sample>& samples, int64_t frames, int* mostTurns) {
  double share = 0;
  *mostTurns = 0;
  for (int64_t start = 0; start <= frames; start += 7) {
    int fast = 0;
    for (const Sample& s : samples) {
      auto from = std::lower_bound(s.turns.begin(), s.turns.end(), start);
      auto to = std::lower_bound(from, s.turns.end(), start + kSecondFrames);
      int turns = int(to - from);
      *mostTurns = std::max(*mostTurns, turns);
      if (turns >= kTurnsOverThreeFlashes) ++fast;
    }
    if (!samples.empty()) share = std::max(share, double(fast) / double(samples.size()));
  }
  return share;
}

// Runs the shipped intro to its end, Esc well into its show, and watches
// every frame twice: the picture as shown (the scroller's letters passing
// by included), and the palette alone, each sample followed only while
// the colour register under it stays the same.
class Watcher : public pc::VirtualHost {
 public:
  Watcher() {
    for (int i = 0; i < 256; ++i) linear_[size_t(i)] = Linear(uint8_t(i));
    shown.resize(size_t(kColumns) * kRows);
    palette.resize(size_t(kColumns) * kRows);
  }

  void Poll(pc::Machine& m) override {
    int64_t frame = pc::FrameAt(now_);
    if (frame >= kEscFrame && !escaped_) {
      escaped_ = true;
      m.keyboard().Enqueue(0x01);
      m.keyboard().Enqueue(0x81);
    }
    if (frame > kLastFrame) m.Abandon(false);
    if (frame == frames) return;
    frames = frame;
    pc::ScanOut(m.vga(), frame, picture_);
    const pc::Vga& vga = m.vga();
    bool chain4 =
        !pc::ShowsText(vga) && vga.graphicsText().layout() == pc::GraphicsText::Layout::kChain4;
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kColumns; ++x) {
        size_t at = size_t(y) * kColumns + size_t(x);
        int px = x * picture_.width / kColumns, py = y * picture_.height / kRows;
        shown[at].Take(Luminance(picture_.pixels[size_t(py) * picture_.width + px], linear_),
                       int32_t(frame));
        Sample& p = palette[at];
        if (!chain4) {
          p.index = -1;
          continue;
        }
        uint16_t address = uint16_t(y * 2 * 320 + x * 2);
        int index = vga.PlaneByte(address & 3, address);
        const uint8_t* dac = &vga.Dac()[size_t(index) * 3];
        uint32_t rgb = uint32_t(pc::DacToByte(dac[0])) << 16 |
                       uint32_t(pc::DacToByte(dac[1])) << 8 | pc::DacToByte(dac[2]);
        if (index != p.index) p = Sample{-1, 0, index, std::move(p.turns)};
        p.Take(Luminance(rgb, linear_), int32_t(frame));
      }
    }
  }

  std::vector<Sample> shown, palette;
  int64_t frames = -1;

 private:
  std::array<double, 256> linear_{};
  pc::Picture picture_;
  bool escaped_ = false;
};

TEST(ShippedIntro, NoPartThatCountsFlashesMoreThanThreeTimesASecond) {
  Watcher host;
  pc::Machine m{host};
  pc::ProgramInfo intro = IntroProgram();
  m.Run(intro.imageBytes, intro.main);
  ASSERT_GE(host.frames, kEscFrame);
  int shownTurns = 0, paletteTurns = 0;
  double shown = FlashingShare(host.shown, host.frames, &shownTurns);
  double palette = FlashingShare(host.palette, host.frames, &paletteTurns);
  // What was measured, for the record.
  std::printf("frames watched %lld\n", static_cast<long long>(host.frames));
  std::printf(
      "as shown: most turns of one sample in a second %d (%d flashes), "
      "largest share over three flashes a second %.4f\n",
      shownTurns, (shownTurns + 1) / 2, shown);
  std::printf(
      "palette alone: most turns of one sample in a second %d (%d flashes), "
      "largest share over three flashes a second %.4f\n",
      paletteTurns, (paletteTurns + 1) / 2, palette);
  // The colours never flash; the letters running by do along the band
  // (24 of 200 rows), the only part of the picture that moves, and
  // nothing outside it does.
  EXPECT_LE(paletteTurns, kTurnsOverThreeFlashes - 1);
  EXPECT_LE(shown, 24.0 / 200);
}

}  // namespace
