// The text screen as a person sees it on the monitor: the visible page of
// character and attribute cells, the cursor, and the sixteen attribute
// colours as they come out of the palette registers and the DAC. The
// terminal host draws it as character cells and the final screen is
// written from it; both read it here, the way the scan-out would.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/types.h"

namespace pc {

class Machine;
class Vga;

struct TextCell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const TextCell&) const = default;
};

struct TextScreen {
  int columns = 80;
  int rows = 25;
  std::vector<TextCell> cells;  // rows * columns, row after row
  int cursorRow = 0;            // 0-based
  int cursorColumn = 0;
  bool cursorVisible = true;
  // A thin cursor (an underline) or a tall one (a block), from its shape.
  bool cursorBlock = false;
  // Attribute bit 7 blinks the character; otherwise it brightens the background.
  bool blinkEnabled = true;
  // Attribute colour 0 to 15 as 0x00RRGGBB.
  std::array<uint32_t, 16> palette{};

  const TextCell& At(int row, int column) const { return cells[size_t(row) * columns + column]; }
  uint32_t Foreground(uint8_t attr) const { return palette[attr & 0x0F]; }
  uint32_t Background(uint8_t attr) const {
    return palette[blinkEnabled ? (attr >> 4) & 0x07 : attr >> 4];
  }
  bool Blinks(uint8_t attr) const { return blinkEnabled && (attr & 0x80); }
};

// Whether the display shows text (an alphanumeric mode) rather than pixels.
bool ShowsText(const Vga& vga);

// The screen as the display shows it now.
TextScreen ReadTextScreen(Machine& m);

// Whether the picture changes with the blink phases alone: a visible
// cursor, or a blinking character on the visible page.
bool BlinkCanChangePicture(Machine& m);

// Cursor and character blink change only on frames that are a multiple of
// 1 << kBlinkStepShift.
constexpr int kBlinkStepShift = 3;
// The start of the next frame on which the blink can change after `now`.
Nanos NextBlinkStep(Nanos now);

// BlinkCanChangePicture as a host asks it at every frame: worked out again
// only once the VGA has changed.
class BlinkWatch {
 public:
  bool Matters(Machine& m);

 private:
  uint64_t generation_ = 0;
  bool known_ = false;
  bool matters_ = false;
};

// A six-bit DAC component as eight bits, 3Fh giving FFh.
constexpr uint8_t DacToByte(uint8_t v) { return uint8_t(((v & 0x3F) << 2) | ((v & 0x3F) >> 4)); }

}  // namespace pc
