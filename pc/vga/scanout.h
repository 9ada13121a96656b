// The picture a VGA sends to the monitor, computed from its state the way
// the hardware reads memory each frame. Hosts only scale and show it.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/vga/vga.h"

namespace pc {

struct Picture {
  int width = 0;   // 720 (text), 640 (mode 13h doubled, mode 12h)
  int height = 0;  // 400, or 480 for mode 12h
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row after row
};

// The picture shown during frame `frame`; the frame number sets the
// cursor and character blink phases.
void ScanOut(const Vga& vga, int64_t frame, Picture& out);

}  // namespace pc
