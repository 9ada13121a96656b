// The display clock: every 400-line VGA mode runs at 25.175 MHz / (800 x 449)
// = 70.086 Hz. A frame begins when its vertical retrace begins.
#pragma once

#include "pc/types.h"

namespace pc {

constexpr int64_t kDotClockHz = 25'175'000;
constexpr int kLinesPerFrame = 449;
constexpr int kDotsPerLine = 800;
constexpr double kFrameRateHz = double(kDotClockHz) / (kDotsPerLine * kLinesPerFrame);
// The vertical retrace pulse of the 400-line modes lasts two lines.
constexpr int kRetraceLines = 2;
constexpr Nanos kLineNs = Nanos(kDotsPerLine * 1e9 / double(kDotClockHz));
constexpr Nanos kRetraceNs = kRetraceLines * kLineNs;

// Start of frame k: k * 800 * 449 / 25.175 MHz, rounded up to the next
// nanosecond, so the clock never drifts and FrameAt(FrameStart(k)) == k.
constexpr Nanos FrameStart(int64_t k) {
  return Nanos((__int128(k) * 14368000000LL + 1006) / 1007);
}
// The frame that contains time t.
constexpr int64_t FrameAt(Nanos t) { return int64_t((__int128(t) * 1007) / 14368000000LL); }

constexpr bool InRetrace(Nanos t) { return t - FrameStart(FrameAt(t)) < kRetraceNs; }

// When the retrace bit next changes after time t.
constexpr Nanos NextRetraceChange(Nanos t) {
  int64_t k = FrameAt(t);
  Nanos start = FrameStart(k);
  return t - start < kRetraceNs ? start + kRetraceNs : FrameStart(k + 1);
}

}  // namespace pc
