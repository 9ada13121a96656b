// The PC character set as the VGA's character generator shows it: 256
// glyphs of 8x16 dots for the text modes and 8x8 dots for the graphics-mode
// character writer, one byte per dot row, the leftmost dot in bit 7.
//
// The bitmaps are converted at build time from Debian's console fonts by
// font_gen; nothing of them is kept in the source tree.
#pragma once

#include <cstdint>

namespace pc {

constexpr int kFontGlyphs = 256;
constexpr int kFont8x16Height = 16;
constexpr int kFont8x8Height = 8;

extern const uint8_t kFont8x16[kFontGlyphs * kFont8x16Height];
extern const uint8_t kFont8x8[kFontGlyphs * kFont8x8Height];

}  // namespace pc
