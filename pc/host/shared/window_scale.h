// The steps a window's size comes in, shared by the window host and the
// command line that asks for one.
#pragma once

namespace pc {

// The window's size is this many times 320x240, the 4:3 frame of the
// 320x200 screen; the default window is three times that where it fits.
inline constexpr int kScaleWidth = 320;
inline constexpr int kScaleHeight = 240;
inline constexpr int kMaxScale = 8;

// The whole scale nearest to a window of this size, from 1 to kMaxScale.
constexpr int NearestScale(int width, int height) {
  // The smaller of the two ratios, rounded: a window never counts as
  // bigger than it is across or down.
  int across = (width + kScaleWidth / 2) / kScaleWidth;
  int down = (height + kScaleHeight / 2) / kScaleHeight;
  int n = across < down ? across : down;
  return n < 1 ? 1 : n > kMaxScale ? kMaxScale : n;
}

}  // namespace pc
