// Placeholder: a black 640x400 picture. Replaced by the real scan-out.
#include "pc/vga/scanout.h"

namespace pc {
void ScanOut(const Vga&, int64_t, Picture& out) {
  out.width = 640;
  out.height = 400;
  out.pixels.assign(size_t(out.width) * out.height, 0);
}
}  // namespace pc
