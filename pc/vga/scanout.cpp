// The scan-out follows the CRTC as it walks memory each frame. A 16-bit
// address counter starts each frame at the start address and each row at
// the previous row's address plus twice the offset register; it moves on
// by one every character clock. The counter reaches memory shifted by the
// addressing mode:
//   byte mode        address = counter
//   word mode        address = counter << 1, bit 13 (or 15, with address
//                    wrap) coming round into bit 0
//   doubleword mode  address = counter << 2, bits 14 and 15 coming round
//                    into bits 0 and 1
// so a counter never names the same address twice. In mode 13h that puts
// counters from 4000h on at addresses whose low two bits are not zero,
// which chain-4 writes never reach: a start address of 7FFFh shows memory
// no program wrote, black after the mode set.
//
// At every character clock the four planes give one byte each at the
// address: in 256-colour mode four pixels (planes 0 to 3, two dots each),
// in 16-colour mode eight pixels (bit 7 first, plane p giving colour bit
// p). In text mode the counter is the cell number in the text buffer.
// The display line given by the line compare starts again at address 0
// and row scan 0.
#include "pc/vga/scanout.h"

#include <algorithm>
#include <cstring>

#include "pc/fonts/fonts.h"

namespace pc {
namespace {

constexpr int kMaxWidth = 1440;
constexpr int kMaxHeight = 1024;
constexpr int kCursorBlinkFrames = 8;  // 8 frames on, 8 off
constexpr int kCharBlinkFrames = 16;   // 16 frames on, 16 off
constexpr uint16_t kTextCells = kTextBytes / 2;

enum class Addressing { kByte, kWord13, kWord15, kDoubleword };

inline uint16_t MemoryAddress(uint16_t c, Addressing a) {
  switch (a) {
    case Addressing::kByte:
      return c;
    case Addressing::kWord13:
      return uint16_t(c << 1 | ((c >> 13) & 1));
    case Addressing::kWord15:
      return uint16_t(c << 1 | c >> 15);
    case Addressing::kDoubleword:
      return uint16_t(c << 2 | c >> 14);
  }
  return c;
}

constexpr uint32_t Eight(uint8_t v) { return uint32_t((v & 0x3F) * 255 + 31) / 63; }

uint32_t DacColour(const Vga& vga, uint8_t index) {
  const uint8_t* e = &vga.Dac()[size_t(index & vga.PelMask()) * 3];
  return Eight(e[0]) << 16 | Eight(e[1]) << 8 | Eight(e[2]);
}

// A four-bit colour through the colour plane enable, the palette registers
// and the colour select to a DAC entry.
uint32_t AttributeColour(const Vga& vga, uint8_t v) {
  v &= vga.AttributeRegister(attr::kColorPlaneEnable) & 0x0F;
  uint8_t palette = vga.AttributeRegister(v);
  uint8_t select = vga.AttributeRegister(attr::kColorSelect);
  uint8_t index = (vga.AttributeRegister(attr::kModeControl) & 0x80)
                      ? uint8_t((palette & 0x0F) | (select & 0x03) << 4)
                      : uint8_t(palette & 0x3F);
  index = uint8_t(index | (select & 0x0C) << 4);
  return DacColour(vga, index);
}

// spread[b] holds the eight bits of b as eight bytes, bit 7 in byte 0, so
// four planes combine into eight four-bit pixels with three shifts.
struct Spread {
  uint64_t v[256];
  constexpr Spread() : v() {
    for (int b = 0; b < 256; ++b) {
      uint64_t s = 0;
      for (int i = 0; i < 8; ++i)
        if (b & (0x80 >> i)) s |= uint64_t(1) << (8 * i);
      v[b] = s;
    }
  }
};
constexpr Spread kSpread;

struct Layout {
  int width = 0;
  int height = 0;
  int columns = 0;      // character clocks per line
  int dotsPerChar = 8;  // 9 in text with 9-dot cells
  int dotRepeat = 1;    // 2 with the dot clock halved (40 columns)
  int linesPerRow = 1;
  int scanRepeat = 1;  // 2 with double scan
  uint16_t start = 0;
  uint16_t rowAdvance = 0;
  int lineCompare = 0;
  Addressing addressing = Addressing::kByte;
};

Layout MakeLayout(const Vga& vga, bool graphics) {
  Layout l;
  uint8_t clocking = vga.SequencerRegister(seq::kClockingMode);
  l.dotsPerChar = graphics || (clocking & 0x01) ? 8 : 9;
  l.dotRepeat = (clocking & 0x08) ? 2 : 1;
  l.columns = vga.CrtcRegister(crtc::kHorizontalDisplayEnd) + 1;
  l.columns = std::min(l.columns, kMaxWidth / (l.dotsPerChar * l.dotRepeat));
  l.width = l.columns * l.dotsPerChar * l.dotRepeat;
  uint8_t overflow = vga.CrtcRegister(crtc::kOverflow);
  int displayEnd =
      vga.CrtcRegister(crtc::kVerticalDisplayEnd) | (overflow & 0x02) << 7 | (overflow & 0x40) << 3;
  l.height = std::min(displayEnd + 1, kMaxHeight);
  uint8_t maxScan = vga.CrtcRegister(crtc::kMaxScanLine);
  l.linesPerRow = (maxScan & 0x1F) + 1;
  l.scanRepeat = (maxScan & 0x80) ? 2 : 1;
  l.start = vga.StartAddress();
  l.rowAdvance = uint16_t(vga.CrtcRegister(crtc::kOffset) * 2);
  l.lineCompare = vga.LineCompare();
  uint8_t modeControl = vga.CrtcRegister(crtc::kModeControl);
  if (vga.CrtcRegister(crtc::kUnderline) & 0x40) {
    l.addressing = Addressing::kDoubleword;
  } else if (!(modeControl & 0x40)) {
    l.addressing = (modeControl & 0x20) ? Addressing::kWord15 : Addressing::kWord13;
  } else {
    l.addressing = Addressing::kByte;
  }
  return l;
}

// Where display line y reads: the counter of its row and its row scan.
struct LineSource {
  uint16_t counter;
  int scan;
};

inline LineSource SourceOf(const Layout& l, int y) {
  uint16_t base = l.start;
  int s = y;
  if (y >= l.lineCompare) {
    base = 0;
    s = y - l.lineCompare;
  }
  s /= l.scanRepeat;
  int row = s / l.linesPerRow;
  return {uint16_t(base + row * l.rowAdvance), s % l.linesPerRow};
}

void ScanText(const Vga& vga, int64_t frame, const Layout& l, uint32_t* out) {
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = AttributeColour(vga, uint8_t(i));
  const uint8_t* text = vga.TextMemory();
  uint8_t mode = vga.AttributeRegister(attr::kModeControl);
  bool blinkEnabled = mode & 0x08;
  bool lineGraphics = mode & 0x04;
  bool charsShown = ((frame / kCharBlinkFrames) & 1) == 0;
  uint8_t cursorStart = vga.CrtcRegister(crtc::kCursorStart);
  uint8_t cursorEnd = vga.CrtcRegister(crtc::kCursorEnd) & 0x1F;
  bool cursorOn = !(cursorStart & 0x20) && ((frame / kCursorBlinkFrames) & 1) == 0;
  cursorStart &= 0x1F;
  uint16_t cursorAt = vga.CursorLocation();
  int cellWidth = l.dotsPerChar * l.dotRepeat;

  for (int y = 0; y < l.height; ++y) {
    LineSource src = SourceOf(l, y);
    bool cursorLine = cursorOn && src.scan >= cursorStart && src.scan <= cursorEnd;
    uint32_t* px = out + size_t(y) * l.width;
    for (int col = 0; col < l.columns; ++col, px += cellWidth) {
      uint16_t counter = uint16_t(src.counter + col);
      size_t cell = counter % kTextCells;
      uint8_t ch = text[cell * 2];
      uint8_t at = text[cell * 2 + 1];
      uint32_t fg = colours[at & 0x0F];
      uint32_t bg = colours[blinkEnabled ? (at >> 4) & 0x07 : at >> 4];
      uint8_t bits = src.scan < kFont8x16Height ? kFont8x16[ch * kFont8x16Height + src.scan] : 0;
      if (blinkEnabled && (at & 0x80) && !charsShown) bits = 0;
      // Line-drawing characters C0h-DFh carry their eighth column on into
      // the ninth, so boxes join up; everything else gets background there.
      bool ninth = lineGraphics && (ch & 0xE0) == 0xC0 && (bits & 1);
      if (cursorLine && counter == cursorAt) {
        bits = 0xFF;
        ninth = true;
      }
      if (l.dotRepeat == 1) {
        for (int i = 0; i < 8; ++i) px[i] = (bits & (0x80 >> i)) ? fg : bg;
        if (l.dotsPerChar == 9) px[8] = ninth ? fg : bg;
      } else {
        for (int i = 0; i < 8; ++i) px[2 * i] = px[2 * i + 1] = (bits & (0x80 >> i)) ? fg : bg;
        if (l.dotsPerChar == 9) px[16] = px[17] = ninth ? fg : bg;
      }
    }
  }
}

void ScanPlanar16(const Vga& vga, const Layout& l, uint32_t* out) {
  uint32_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = AttributeColour(vga, uint8_t(i));
  const uint8_t* p0 = vga.Plane(0);
  const uint8_t* p1 = vga.Plane(1);
  const uint8_t* p2 = vga.Plane(2);
  const uint8_t* p3 = vga.Plane(3);
  int charWidth = 8 * l.dotRepeat;
  for (int y = 0; y < l.height; ++y) {
    LineSource src = SourceOf(l, y);
    uint32_t* px = out + size_t(y) * l.width;
    if (y > 0 && SourceOf(l, y - 1).counter == src.counter) {
      std::memcpy(px, px - l.width, sizeof(uint32_t) * size_t(l.width));
      continue;
    }
    for (int col = 0; col < l.columns; ++col, px += charWidth) {
      uint16_t a = MemoryAddress(uint16_t(src.counter + col), l.addressing);
      uint64_t pixels =
          kSpread.v[p0[a]] | kSpread.v[p1[a]] << 1 | kSpread.v[p2[a]] << 2 | kSpread.v[p3[a]] << 3;
      for (int i = 0; i < 8; ++i) {
        uint32_t c = colours[(pixels >> (8 * i)) & 0x0F];
        if (l.dotRepeat == 1) {
          px[i] = c;
        } else {
          px[2 * i] = px[2 * i + 1] = c;
        }
      }
    }
  }
}

void Scan256(const Vga& vga, const Layout& l, uint32_t* out) {
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = DacColour(vga, uint8_t(i));
  const uint8_t* planes[4] = {vga.Plane(0), vga.Plane(1), vga.Plane(2), vga.Plane(3)};
  int dots = 2 * l.dotRepeat;  // per pixel
  for (int y = 0; y < l.height; ++y) {
    LineSource src = SourceOf(l, y);
    uint32_t* px = out + size_t(y) * l.width;
    if (y > 0 && SourceOf(l, y - 1).counter == src.counter) {
      std::memcpy(px, px - l.width, sizeof(uint32_t) * size_t(l.width));
      continue;
    }
    for (int col = 0; col < l.columns; ++col) {
      uint16_t a = MemoryAddress(uint16_t(src.counter + col), l.addressing);
      for (int p = 0; p < 4; ++p) {
        uint32_t c = colours[planes[p][a]];
        for (int d = 0; d < dots; ++d) *px++ = c;
      }
    }
  }
}

}  // namespace

void ScanOut(const Vga& vga, int64_t frame, Picture& out) {
  uint8_t mode = vga.AttributeRegister(attr::kModeControl);
  bool graphics = mode & 0x01;
  Layout l = MakeLayout(vga, graphics);
  out.width = l.width;
  out.height = l.height;
  out.pixels.resize(size_t(l.width) * size_t(l.height));
  bool screenOff = (vga.SequencerRegister(seq::kClockingMode) & 0x20) ||
                   !(vga.AttributeIndex() & attr::kPaletteAddressSource);
  if (screenOff || l.width == 0 || l.height == 0) {
    std::fill(out.pixels.begin(), out.pixels.end(), 0u);
    return;
  }
  if (!graphics) {
    ScanText(vga, frame, l, out.pixels.data());
  } else if (mode & 0x40) {
    Scan256(vga, l, out.pixels.data());
  } else {
    ScanPlanar16(vga, l, out.pixels.data());
  }
}

}  // namespace pc
