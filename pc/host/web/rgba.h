// The VGA's picture as the page's canvas takes it.
#pragma once

#include <cstdint>

#include "pc/vga/scanout.h"

namespace pc::web {

// Canvas rows first to last of `picture` into `rgba` (a canvas as wide as
// the picture over `scale.width`): RGBA, opaque, one pixel for each block
// of `scale` picture pixels. False where a block of these rows holds more
// than one colour (mode 13h always repeats but where a split line falls
// between the two lines of a row), the canvas then needing a pixel for
// each picture pixel; the rows are then left half done.
bool ToRgba(const Picture& picture, PixelShape scale, int first, int last, uint8_t* rgba);

}  // namespace pc::web
