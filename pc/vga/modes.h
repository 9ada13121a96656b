// The display modes the machine's VGA BIOS offers, with the register sets
// and default palettes it loads for them: 00h-03h (40 and 80 column colour
// text; 00h and 02h are the colour-burst-off twins, shown in the same
// colours on a VGA), 12h (640x480, 16 colours, planar) and 13h (320x200,
// 256 colours, chain-4).
#pragma once

#include <array>
#include <cstdint>

#include "pc/vga/vga.h"

namespace pc {

enum class VgaMemory { kText, kPlanar16, kChain4 };

struct VgaModeInfo {
  uint8_t mode;
  VgaMemory memory;
  uint8_t columns;  // character grid
  uint8_t rows;
  uint8_t charHeight;  // dot rows per character
  uint16_t pageBytes;  // one display page, in bytes of its buffer
  uint8_t pages;
  uint16_t cursorShape;  // the BIOS cursor shape the mode starts with (start << 8 | end)
};

// Null for a mode the VGA BIOS does not offer. Only bits 0-6 count.
const VgaModeInfo* FindVgaMode(uint8_t mode);

// Programs every register of the mode and loads its default palette into
// the DAC (pel mask FFh), as the BIOS does on a mode set; memory is left
// alone. False, and nothing changed, for a mode FindVgaMode does not know.
bool LoadVgaMode(Vga& vga, uint8_t mode);

// The 64 EGA colours of the text and 16-colour modes in entries 0-63
// (rgbRGB: each component 42 for its primary bit plus 21 for its
// secondary bit), the rest black.
std::array<uint8_t, 768> DefaultEgaPalette();
// Mode 13h's 256 entries: the 16 text colours, 16 greys, nine rings of 24
// hues (three intensities by three saturations) and 8 blacks.
std::array<uint8_t, 768> DefaultMode13Palette();

}  // namespace pc
