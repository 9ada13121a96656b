// Colours and attributes for terminals, as the escape sequences of the
// usual emulators (SGR) spell them.
#pragma once

#include <cstdint>
#include <string>

namespace pc::ansi {

enum class ColourDepth {
  k256,    // the 6x6x6 cube and grey ramp of the 256-colour palette
  k24Bit,  // any RGB value
};

// What the terminal says it supports: COLORTERM "truecolor" or "24bit"
// means 24-bit colour; anything else gets the 256-colour palette.
ColourDepth DepthFromColorterm(const char* colorterm);

// The entry of the 256-colour palette (16 to 255; the first sixteen are
// the terminal's own choice, so they are never used) nearest to `rgb`.
int Nearest256(uint32_t rgb);
// The colour that palette entry shows.
uint32_t Palette256(int index);

// Foreground, background and blink of a cell.
struct Style {
  uint32_t fg = 0xAAAAAA;
  uint32_t bg = 0x000000;
  bool blink = false;
  bool operator==(const Style&) const = default;
};

// An SGR sequence that sets every part of `style` from a reset state.
void AppendStyle(std::string& out, const Style& style, ColourDepth depth);

constexpr const char* kReset = "\x1b[0m";

}  // namespace pc::ansi
