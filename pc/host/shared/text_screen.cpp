#include "pc/host/shared/text_screen.h"

#include <algorithm>

#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/vga/vga.h"

namespace pc {
namespace {

constexpr uint8_t kModeGraphics = 0x01;
constexpr uint8_t kModeBlink = 0x08;
constexpr uint8_t kModePaletteBits54 = 0x80;
constexpr uint8_t kCursorDisable = 0x20;

constexpr size_t kTextCells = kTextBytes / 2;

struct Geometry {
  int columns, rows, stride, charHeight;
  uint32_t start;
};

Geometry ReadGeometry(const Vga& vga) {
  Geometry g;
  g.columns = std::clamp(vga.CrtcRegister(crtc::kHorizontalDisplayEnd) + 1, 1, 132);
  int overflow = vga.CrtcRegister(crtc::kOverflow);
  int displayEnd = vga.CrtcRegister(crtc::kVerticalDisplayEnd) | ((overflow & 0x02) << 7) |
                   ((overflow & 0x40) << 3);
  g.charHeight = (vga.CrtcRegister(crtc::kMaxScanLine) & 0x1F) + 1;
  g.rows = std::clamp((displayEnd + 1) / g.charHeight, 1, 60);
  g.stride = std::max(g.columns, vga.CrtcRegister(crtc::kOffset) * 2);
  g.start = vga.StartAddress();
  return g;
}

uint8_t DacIndex(const Vga& vga, int colour) {
  uint8_t mode = vga.AttributeRegister(attr::kModeControl);
  uint8_t select = vga.AttributeRegister(attr::kColorSelect);
  uint8_t p = vga.AttributeRegister(uint8_t(colour)) & 0x3F;
  if (mode & kModePaletteBits54) p = uint8_t((p & 0x0F) | ((select & 0x03) << 4));
  return uint8_t((p | ((select & 0x0C) << 4)) & vga.PelMask());
}

}  // namespace

bool ShowsText(const Vga& vga) {
  return !(vga.AttributeRegister(attr::kModeControl) & kModeGraphics);
}

TextScreen ReadTextScreen(Machine& m) {
  const Vga& vga = m.vga();
  Geometry g = ReadGeometry(vga);
  TextScreen s;
  s.columns = g.columns;
  s.rows = g.rows;
  s.cells.resize(size_t(g.columns) * g.rows);
  const uint8_t* text = vga.TextMemory();
  for (int r = 0; r < g.rows; ++r) {
    for (int c = 0; c < g.columns; ++c) {
      // The character counter wraps within the text buffer, as it does on the card.
      size_t at = (g.start + size_t(r) * g.stride + c) % kTextCells;
      s.cells[size_t(r) * g.columns + c] = {text[2 * at], text[2 * at + 1]};
    }
  }
  uint32_t cursor = vga.CursorLocation();
  int cursorStart = vga.CrtcRegister(crtc::kCursorStart);
  int cursorEnd = vga.CrtcRegister(crtc::kCursorEnd) & 0x1F;
  int64_t offset = int64_t(cursor) - int64_t(g.start);
  s.cursorVisible = !(cursorStart & kCursorDisable) && (cursorStart & 0x1F) <= cursorEnd &&
                    (cursorStart & 0x1F) < g.charHeight && offset >= 0;
  if (offset >= 0) {
    s.cursorRow = int(offset / g.stride);
    s.cursorColumn = int(offset % g.stride);
  }
  if (s.cursorRow >= g.rows || s.cursorColumn >= g.columns) s.cursorVisible = false;
  // The usual underline spans the last two lines of the cell; anything
  // taller than half a cell looks like a block.
  s.cursorBlock =
      std::min(cursorEnd, g.charHeight - 1) - (cursorStart & 0x1F) + 1 > g.charHeight / 2;
  s.blinkEnabled = vga.AttributeRegister(attr::kModeControl) & kModeBlink;
  const auto& dac = vga.Dac();
  // While the palette is being loaded the attribute controller sends black.
  bool blanked = !(vga.AttributeIndex() & attr::kPaletteAddressSource);
  for (int i = 0; i < 16 && !blanked; ++i) {
    size_t d = size_t(DacIndex(vga, i)) * 3;
    s.palette[i] = uint32_t(DacToByte(dac[d])) << 16 | uint32_t(DacToByte(dac[d + 1])) << 8 |
                   DacToByte(dac[d + 2]);
  }
  return s;
}

bool BlinkCanChangePicture(Machine& m) {
  if (!ShowsText(m.vga())) return false;
  TextScreen s = ReadTextScreen(m);
  if (s.cursorVisible) return true;
  if (!s.blinkEnabled) return false;
  for (const TextCell& cell : s.cells) {
    // A blinking blank in a colour the same as its background shows no change,
    // but telling that apart costs more than the wake it saves.
    if (cell.attr & 0x80) return true;
  }
  return false;
}

Nanos NextBlinkStep(Nanos now) {
  return FrameStart(((FrameAt(now) >> kBlinkStepShift) + 1) << kBlinkStepShift);
}

bool BlinkWatch::Matters(Machine& m) {
  uint64_t g = m.vga().Generation();
  if (!known_ || g != generation_) {
    matters_ = BlinkCanChangePicture(m);
    generation_ = g;
    known_ = true;
  }
  return matters_;
}

}  // namespace pc
