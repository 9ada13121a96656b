#include "pc/host/sdl/beep.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pc::sdl {
namespace {

TEST(Beep, SquareWaveHasThePitchAndLength) {
  struct Case {
    int hz, ms, rate;
  } cases[] = {{896, 330, 44100}, {440, 1000, 48000}, {1000, 10, 8000}};
  for (const Case& c : cases) {
    std::vector<int16_t> s;
    AppendSquareWave(c.hz, c.ms, c.rate, 1000, s);
    ASSERT_EQ(s.size(), size_t(int64_t(c.rate) * c.ms / 1000)) << c.hz;
    int flips = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      ASSERT_TRUE(s[i] == 1000 || s[i] == -1000);
      if (i && s[i] != s[i - 1]) ++flips;
    }
    // Two flips a period.
    int want = 2 * c.hz * c.ms / 1000;
    EXPECT_NEAR(flips, want, 1) << c.hz << " Hz";
  }
}

TEST(Beep, InaudiblePitchesAreSilenceOfTheSameLength) {
  for (int hz : {0, 10, 30000}) {
    std::vector<int16_t> s{7};
    AppendSquareWave(hz, 100, 44100, 1000, s);
    ASSERT_EQ(s.size(), 1u + 4410u) << hz;
    EXPECT_EQ(std::count(s.begin() + 1, s.end(), 0), 4410) << hz;
  }
  std::vector<int16_t> s;
  AppendSquareWave(896, -5, 44100, 1000, s);
  AppendSquareWave(896, 100000000, 44100, 1000, s);  // capped, not a gigabyte
  EXPECT_LE(s.size(), size_t(44100) * 10);
}

}  // namespace
}  // namespace pc::sdl
