// What the script host writes for its captures, read from the machine the
// way the display and the CPU see it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc {
class Machine;
}

namespace pc::capture {

// The text screen from the display's start address: rows and columns as
// the BIOS keeps them, code page 437 as UTF-8, one line per row, trailing
// blanks removed. In a graphics mode, the rows of the BIOS's character
// grid with the characters it wrote that still show on the picture.
std::string Text(Machine& m);
// The attribute bytes of the same cells, two upper-case hex digits each.
std::string Attrs(Machine& m);
// "ROW COLUMN VISIBLE" of the hardware cursor, 1-based, and a newline.
std::string Cursor(Machine& m);
// The 64,000 bytes at A000:0000 as the CPU reads them.
std::string Vram(Machine& m);
// The 256 DAC entries, red, green and blue, six bits each.
std::string Dac(Machine& m);
// The CRTC's display registers on one line: the start address and the
// ten-bit line compare as the CRTC composes them, the three registers the
// line compare is made of, and the whole register file (see
// tests/e2e/README.md for the layout).
std::string Crtc(Machine& m);
// The picture of the current frame as a PNG.
bool Shot(Machine& m, std::vector<uint8_t>& png, std::string& error);

}  // namespace pc::capture
