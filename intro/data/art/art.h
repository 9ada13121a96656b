// The generators of the shipped intro's pictures.
#pragma once

#include "intro/data/art/canvas.h"

namespace intro::art {

// The title picture, in colours 0 to 46 of the shipped palette.
Canvas DrawTitle();

// The font sheet: the 44 characters in 24-pixel cells from (1, 1),
// thirteen to a row, drawn in colours 130 to 136 on 129.
Canvas DrawFontSheet();
inline constexpr const char* kFontRows[] = {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "0123456789!?", "*(),. "};
inline constexpr int kCellSize = 24;
inline constexpr int kCellOrigin = 1;

}  // namespace intro::art
