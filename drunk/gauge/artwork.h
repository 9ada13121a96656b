// The gauge picture that drunk shows its result on.
#pragma once

#include "drunk/gauge/picture.h"

namespace gauge {

// The colours drunk draws in on top of the picture: the level word, the level as a number,
// and the needle. Each stands out against everything the picture puts under it.
inline constexpr Rgb kWordLineColour = Dac(63, 53, 12);    // warm gold
inline constexpr Rgb kNumberLineColour = Dac(14, 48, 63);  // sky blue
inline constexpr Rgb kNeedleColour = Dac(63, 20, 6);       // signal orange

// Draws the whole dial: backdrop, chrome housing, dark face, the green-to-red band, scale
// marks and labels at every .05 up to .40, and the hub at the needle's pivot. Always the same
// picture for the same program.
Picture DrawGauge();

}  // namespace gauge
