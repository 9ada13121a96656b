// What a real host has done, for measurements: frames sent to the screen,
// and when the last key reached it and the last frame went out.
#pragma once

#include <cstdint>

#include "pc/types.h"

namespace pc {

struct HostStats {
  uint64_t framesShown = 0;
  uint64_t keyEvents = 0;
  Nanos lastKeyAt = -1;
  Nanos lastShownAt = -1;
  // The VGA generation of the picture last shown: a change the program
  // made is on the screen once this has reached the generation after it.
  uint64_t shownGeneration = 0;
};

}  // namespace pc
