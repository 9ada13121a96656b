#include "pc/host/sdl/beep.h"

#include <algorithm>

namespace pc::sdl {

void AppendSquareWave(int frequencyHz, int durationMs, int sampleRate, int16_t amplitude,
                      std::vector<int16_t>& out) {
  if (sampleRate <= 0 || durationMs <= 0) return;
  // Ten seconds is longer than any bell a program means.
  int64_t samples = int64_t(sampleRate) * std::min(durationMs, 10000) / 1000;
  bool audible = frequencyHz >= 20 && frequencyHz * 2 <= sampleRate;
  out.reserve(out.size() + size_t(samples));
  for (int64_t i = 0; i < samples; ++i) {
    if (!audible) {
      out.push_back(0);
      continue;
    }
    // Which half of its period sample i falls in, counted exactly.
    bool high = (i * frequencyHz * 2 / sampleRate) % 2 == 0;
    out.push_back(high ? amplitude : int16_t(-amplitude));
  }
}

}  // namespace pc::sdl
