// The video BIOS, int 10h. Its state lives where a PC BIOS keeps it, in
// the BIOS data area, so a program that peeks there sees the usual values.
// Every call checks its arguments as a VGA BIOS would and does nothing
// with ones it cannot honour; counts are clipped so no call reaches past a
// page, the screen, the DAC or the caller's table.
#include <algorithm>

#include "pc/bios/bios.h"
#include "pc/fonts/fonts.h"
#include "pc/machine.h"
#include "pc/vga/modes.h"

namespace pc::bios {
namespace {

constexpr uint16_t kEquipmentWord = 0x10;
constexpr uint16_t kCgaModeRegister = 0x65;  // what a CGA's mode select register would hold
constexpr uint16_t kCgaPalette = 0x66;
constexpr uint16_t kVideoInfo = 0x87;  // bit 7: the last mode set kept memory
constexpr uint16_t kVideoSwitches = 0x88;
constexpr uint16_t kVgaFlags = 0x89;

constexpr int kScreenWidth13 = 320;
constexpr int kPlanarBytesPerLine = 80;
constexpr int kAttributeTableBytes = 17;  // 16 palette registers and the overscan colour

class VideoBios {
 public:
  explicit VideoBios(Machine& m) : m_(m), mem_(m.memory()), vga_(m.vga()) {}

  void Service(Regs& r);
  void SetMode(uint8_t al);

 private:
  uint8_t Bda8(uint16_t at) const { return mem_.Read8({kBiosDataSegment, at}); }
  uint16_t Bda16(uint16_t at) const { return mem_.Read16({kBiosDataSegment, at}); }
  void SetBda8(uint16_t at, uint8_t v) { mem_.Write8({kBiosDataSegment, at}, v); }
  void SetBda16(uint16_t at, uint16_t v) { mem_.Write16({kBiosDataSegment, at}, v); }

  const VgaModeInfo* Mode() const { return FindVgaMode(Bda8(kVideoMode)); }
  uint8_t ActivePage() const { return Bda8(kActivePage); }
  struct Position {
    int row;
    int col;
  };
  Position CursorOf(uint8_t page) const {
    uint16_t v = Bda16(uint16_t(kCursorPositions + 2 * (page & 7)));
    return {v >> 8, v & 0xFF};
  }

  void SetCursorShape(uint16_t cx);
  void SetCursorPosition(uint8_t page, uint8_t row, uint8_t col);
  void ProgramCursorLocation();
  void SetActivePage(uint8_t page);
  void Scroll(bool up, uint8_t lines, uint8_t fill, int top, int left, int bottom, int right);
  void WriteCharacters(uint8_t ch, uint8_t attribute, uint8_t page, uint16_t count,
                       bool withAttribute);
  void ReadCharacter(Regs& r);
  void Teletype(uint8_t ch, uint8_t colour);
  void Palette(Regs& r);
  void WritePixel(uint8_t colour, uint16_t x, uint16_t y);
  uint8_t ReadPixel(uint16_t x, uint16_t y) const;

  // Text cells and graphics character cells.
  size_t TextOffset(const VgaModeInfo& mode, uint8_t page, int row, int col) const {
    return (size_t(page) * mode.pageBytes + size_t(row * mode.columns + col) * 2) % kTextBytes;
  }
  void PaintCell(const VgaModeInfo& mode, int row, int col, uint8_t ch, uint8_t colour);
  void MoveCellRow(const VgaModeInfo& mode, uint8_t page, int to, int from, int left, int right);
  void FillCellRow(const VgaModeInfo& mode, uint8_t page, int row, int left, int right,
                   uint8_t fill);

  Machine& m_;
  Memory& mem_;
  Vga& vga_;
};

// ---- Mode set ----------------------------------------------------------------

void VideoBios::SetMode(uint8_t al) {
  uint8_t mode = al & 0x7F;
  const VgaModeInfo* info = FindVgaMode(mode);
  if (!info) return;  // not a mode this VGA offers: nothing changes
  LoadVgaMode(vga_, mode);

  if (!(al & 0x80)) {
    // Text and graphics share the same video memory on a VGA, so a mode
    // set leaves nothing of the other kind behind: the text buffer gets
    // blanks in light grey, or zeros, and every plane is cleared whole.
    uint8_t* text = vga_.TextMemory();
    for (size_t i = 0; i < kTextBytes; i += 2) {
      bool isText = info->memory == VgaMemory::kText;
      text[i] = isText ? 0x20 : 0x00;
      text[i + 1] = isText ? 0x07 : 0x00;
    }
    vga_.ClearPlanes();
  }

  // The characters it writes from now on are remembered in its grid.
  GraphicsText::Layout layout = info->memory == VgaMemory::kChain4 ? GraphicsText::Layout::kChain4
                                : info->memory == VgaMemory::kPlanar16
                                    ? GraphicsText::Layout::kPlanar16
                                    : GraphicsText::Layout::kNone;
  vga_.graphicsText().Reset(layout, info->columns, info->rows, info->charHeight);

  SetBda8(kVideoMode, mode);
  SetBda16(kColumns, info->columns);
  SetBda16(kPageSize, info->pageBytes);
  SetBda16(kPageStart, 0);
  for (int p = 0; p < 8; ++p) SetBda16(uint16_t(kCursorPositions + 2 * p), 0);
  SetBda16(kCursorShape, info->cursorShape);
  SetBda8(kActivePage, 0);
  SetBda8(kRows, uint8_t(info->rows - 1));
  SetBda16(kCharHeight, info->charHeight);
  SetBda8(kVideoInfo, uint8_t((Bda8(kVideoInfo) & 0x7F) | (al & 0x80)));
  if (info->memory == VgaMemory::kText) {
    // Mode select as a CGA would have it: 80 columns in bit 0, colour
    // burst off (modes 00h and 02h) in bit 2, video on, blink.
    static constexpr uint8_t kCgaModes[4] = {0x2C, 0x28, 0x2D, 0x29};
    SetBda8(kCgaModeRegister, kCgaModes[mode]);
    SetBda8(kCgaPalette, 0x30);
  }
}

// ---- Cursor --------------------------------------------------------------------

// Programs ask for the cursor in the lines of a CGA's 8-line cell; on the
// 16-line cell a shape in the top half keeps its lines from the top, one
// in the bottom half keeps its distance from the underline row (line 7 of
// the 8 becomes line 14 of the 16), so 0607h, the DOS cursor, becomes
// lines 0Dh-0Eh. Shapes outside the CGA range go to the CRTC as they are.
void VideoBios::SetCursorShape(uint16_t cx) {
  SetBda16(kCursorShape, cx);
  const VgaModeInfo* mode = Mode();
  if (!mode || mode->memory != VgaMemory::kText) return;
  uint8_t start = uint8_t(cx >> 8);
  uint8_t end = uint8_t(cx & 0x1F);
  if (start & 0x20) {
    vga_.SetCrtcRegister(crtc::kCursorStart, 0x20 | (start & 0x1F));
    vga_.SetCrtcRegister(crtc::kCursorEnd, end);
    return;
  }
  start &= 0x1F;
  int h = mode->charHeight;
  if (h > 8 && start <= 7 && end <= 7 && start <= end) {
    // The bottom two lines of the eight-line cell are the underline and
    // stay the second- and third-last of the taller cell; every other line
    // keeps its share of the height, so 0407h stays the lower half.
    auto scale = [h](int line, bool isEnd) {
      if (line >= 6) return line + (h - 9);
      return (isEnd ? (line + 1) * h / 8 - 1 : line * h / 8);
    };
    start = uint8_t(scale(start, false));
    end = uint8_t(scale(end, true));
  }
  vga_.SetCrtcRegister(crtc::kCursorStart, start);
  vga_.SetCrtcRegister(crtc::kCursorEnd, end);
}

void VideoBios::ProgramCursorLocation() {
  const VgaModeInfo* mode = Mode();
  if (!mode) return;
  uint8_t page = ActivePage();
  Position p = CursorOf(page);
  uint16_t location = uint16_t(page * mode->pageBytes / 2 + p.row * mode->columns + p.col);
  vga_.SetCrtcRegister(crtc::kCursorLocationHigh, uint8_t(location >> 8));
  vga_.SetCrtcRegister(crtc::kCursorLocationLow, uint8_t(location));
}

void VideoBios::SetCursorPosition(uint8_t page, uint8_t row, uint8_t col) {
  if (page >= 8) return;
  SetBda16(uint16_t(kCursorPositions + 2 * page), uint16_t(row << 8 | col));
  if (page == ActivePage()) ProgramCursorLocation();
}

void VideoBios::SetActivePage(uint8_t page) {
  const VgaModeInfo* mode = Mode();
  if (!mode || page >= mode->pages) return;
  uint16_t start = uint16_t(page * mode->pageBytes);
  SetBda8(kActivePage, page);
  SetBda16(kPageStart, start);
  // The CRTC counts text in cells: a page of 4096 bytes is 2048 of them.
  uint16_t counter = uint16_t(start / 2);
  vga_.SetCrtcRegister(crtc::kStartAddressHigh, uint8_t(counter >> 8));
  vga_.SetCrtcRegister(crtc::kStartAddressLow, uint8_t(counter));
  ProgramCursorLocation();
}

// ---- Characters ----------------------------------------------------------------

void VideoBios::PaintCell(const VgaModeInfo& mode, int row, int col, uint8_t ch, uint8_t colour) {
  vga_.graphicsText().Wrote(row, col, ch, colour);
  if (mode.memory == VgaMemory::kChain4) {
    // The whole cell: the glyph's dots in the colour, all eight bits of it,
    // the rest in colour 0.
    const uint8_t* glyph = &kFont8x8[ch * kFont8x8Height];
    for (int y = 0; y < kFont8x8Height; ++y) {
      uint16_t at = uint16_t((row * 8 + y) * kScreenWidth13 + col * 8);
      for (int x = 0; x < 8; ++x)
        vga_.SetChain4Byte(uint16_t(at + x), (glyph[y] & (0x80 >> x)) ? colour : 0);
    }
    return;
  }
  // 16 colours: colour bit p goes to plane p; bit 7 draws by exclusive or.
  const uint8_t* glyph = &kFont8x16[ch * kFont8x16Height];
  bool exclusive = colour & 0x80;
  for (int p = 0; p < 4; ++p) {
    auto plane = vga_.MutablePlane(p);
    bool on = (colour >> p) & 1;
    for (int y = 0; y < mode.charHeight; ++y) {
      size_t at = size_t((row * mode.charHeight + y) * kPlanarBytesPerLine + col);
      if (at >= kPlaneBytes) return;
      uint8_t bits = on && y < kFont8x16Height ? glyph[y] : 0;
      plane[at] = exclusive ? uint8_t(plane[at] ^ bits) : bits;
    }
  }
}

void VideoBios::WriteCharacters(uint8_t ch, uint8_t attribute, uint8_t page, uint16_t count,
                                bool withAttribute) {
  const VgaModeInfo* mode = Mode();
  if (!mode) return;
  if (mode->memory == VgaMemory::kText) {
    if (page >= mode->pages) return;
    Position p = CursorOf(page);
    if (p.row >= mode->rows || p.col >= mode->columns) return;
    // Runs on along the page, never past its last cell.
    int first = p.row * mode->columns + p.col;
    int n = std::min<int>(count, mode->rows * mode->columns - first);
    uint8_t* text = vga_.TextMemory();
    for (int i = 0; i < n; ++i) {
      size_t at = TextOffset(*mode, page, 0, first + i);
      text[at] = ch;
      if (withAttribute) text[at + 1] = attribute;
    }
    vga_.Touch();
    return;
  }
  // Graphics modes have one page; the character and its colour together.
  Position p = CursorOf(ActivePage());
  for (int i = 0; i < count; ++i) {
    int col = p.col + i;
    int row = p.row + col / mode->columns;
    col %= mode->columns;
    if (row >= mode->rows) break;
    PaintCell(*mode, row, col, ch, attribute);
  }
}

void VideoBios::ReadCharacter(Regs& r) {
  const VgaModeInfo* mode = Mode();
  if (!mode) return;
  if (mode->memory == VgaMemory::kText) {
    uint8_t page = r.Bh();
    if (page >= mode->pages) return;
    Position p = CursorOf(page);
    size_t at = TextOffset(*mode, page, p.row, p.col);
    r.ax = uint16_t(vga_.TextMemory()[at + 1] << 8 | vga_.TextMemory()[at]);
    return;
  }
  // Graphics: the character whose glyph the cell's lit dots make, else 0.
  Position p = CursorOf(ActivePage());
  int height = mode->memory == VgaMemory::kChain4 ? kFont8x8Height : kFont8x16Height;
  const uint8_t* font = mode->memory == VgaMemory::kChain4 ? kFont8x8 : kFont8x16;
  uint8_t cell[kFont8x16Height] = {};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < 8; ++x) {
      if (ReadPixel(uint16_t(p.col * 8 + x), uint16_t(p.row * height + y)))
        cell[y] |= uint8_t(0x80 >> x);
    }
  }
  r.ax = 0;
  for (int c = 0; c < 256; ++c) {
    if (std::equal(cell, cell + height, font + c * height)) {
      r.ax = uint16_t(c);
      return;
    }
  }
}

// ---- Scrolling -----------------------------------------------------------------

void VideoBios::MoveCellRow(const VgaModeInfo& mode, uint8_t page, int to, int from, int left,
                            int right) {
  vga_.graphicsText().Moved(to, from, left, right);
  if (mode.memory == VgaMemory::kText) {
    uint8_t* text = vga_.TextMemory();
    for (int c = left; c <= right; ++c) {
      size_t d = TextOffset(mode, page, to, c);
      size_t s = TextOffset(mode, page, from, c);
      text[d] = text[s];
      text[d + 1] = text[s + 1];
    }
  } else if (mode.memory == VgaMemory::kChain4) {
    for (int y = 0; y < 8; ++y) {
      for (int x = left * 8; x < (right + 1) * 8; ++x) {
        uint16_t d = uint16_t((to * 8 + y) * kScreenWidth13 + x);
        uint16_t s = uint16_t((from * 8 + y) * kScreenWidth13 + x);
        vga_.SetChain4Byte(d, vga_.Chain4Byte(s));
      }
    }
  } else {
    for (int p = 0; p < 4; ++p) {
      auto plane = vga_.MutablePlane(p);
      for (int y = 0; y < mode.charHeight; ++y) {
        size_t d = size_t((to * mode.charHeight + y) * kPlanarBytesPerLine + left);
        size_t s = size_t((from * mode.charHeight + y) * kPlanarBytesPerLine + left);
        size_t n = size_t(right - left + 1);
        if (d + n > kPlaneBytes || s + n > kPlaneBytes) continue;
        for (size_t i = 0; i < n; ++i) plane[d + i] = plane[s + i];
      }
    }
  }
}

void VideoBios::FillCellRow(const VgaModeInfo& mode, uint8_t page, int row, int left, int right,
                            uint8_t fill) {
  vga_.graphicsText().Cleared(row, left, right);
  if (mode.memory == VgaMemory::kText) {
    uint8_t* text = vga_.TextMemory();
    for (int c = left; c <= right; ++c) {
      size_t d = TextOffset(mode, page, row, c);
      text[d] = 0x20;
      text[d + 1] = fill;
    }
  } else if (mode.memory == VgaMemory::kChain4) {
    for (int y = 0; y < 8; ++y) {
      for (int x = left * 8; x < (right + 1) * 8; ++x)
        vga_.SetChain4Byte(uint16_t((row * 8 + y) * kScreenWidth13 + x), fill);
    }
  } else {
    for (int p = 0; p < 4; ++p) {
      auto plane = vga_.MutablePlane(p);
      uint8_t v = (fill >> p) & 1 ? 0xFF : 0x00;
      for (int y = 0; y < mode.charHeight; ++y) {
        size_t d = size_t((row * mode.charHeight + y) * kPlanarBytesPerLine + left);
        size_t n = size_t(right - left + 1);
        if (d + n > kPlaneBytes) continue;
        for (size_t i = 0; i < n; ++i) plane[d + i] = v;
      }
    }
  }
}

void VideoBios::Scroll(bool up, uint8_t lines, uint8_t fill, int top, int left, int bottom,
                       int right) {
  const VgaModeInfo* mode = Mode();
  if (!mode) return;
  bottom = std::min(bottom, mode->rows - 1);
  right = std::min(right, mode->columns - 1);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  int n = (lines == 0 || lines > height) ? height : lines;
  uint8_t page = mode->memory == VgaMemory::kText ? ActivePage() : 0;
  if (up) {
    for (int r = top; r + n <= bottom; ++r) MoveCellRow(*mode, page, r, r + n, left, right);
    for (int r = bottom - n + 1; r <= bottom; ++r) FillCellRow(*mode, page, r, left, right, fill);
  } else {
    for (int r = bottom; r - n >= top; --r) MoveCellRow(*mode, page, r, r - n, left, right);
    for (int r = top; r < top + n; ++r) FillCellRow(*mode, page, r, left, right, fill);
  }
  vga_.Touch();
}

void VideoBios::Teletype(uint8_t ch, uint8_t colour) {
  const VgaModeInfo* mode = Mode();
  if (!mode) return;
  uint8_t page = ActivePage();
  Position p = CursorOf(page);
  switch (ch) {
    case 0x07:
      m_.Beep();
      return;
    case 0x08:
      if (p.col > 0) --p.col;
      break;
    case 0x0D:
      p.col = 0;
      break;
    case 0x0A:
      ++p.row;
      break;
    default:
      if (p.row < mode->rows && p.col < mode->columns) {
        if (mode->memory == VgaMemory::kText) {
          vga_.TextMemory()[TextOffset(*mode, page, p.row, p.col)] = ch;
          vga_.Touch();
        } else {
          PaintCell(*mode, p.row, p.col, ch, colour);
        }
      }
      if (++p.col >= mode->columns) {
        p.col = 0;
        ++p.row;
      }
      break;
  }
  if (p.row >= mode->rows) {
    p.row = mode->rows - 1;
    // The new line takes the attribute found at the cursor, as the BIOS
    // does; graphics modes scroll in colour 0.
    uint8_t fill = 0;
    if (mode->memory == VgaMemory::kText)
      fill =
          vga_.TextMemory()[TextOffset(*mode, page, p.row, std::min(p.col, mode->columns - 1)) + 1];
    Scroll(true, 1, fill, 0, 0, mode->rows - 1, mode->columns - 1);
  }
  SetCursorPosition(page, uint8_t(p.row), uint8_t(p.col));
}

// ---- Pixels --------------------------------------------------------------------

void VideoBios::WritePixel(uint8_t colour, uint16_t x, uint16_t y) {
  const VgaModeInfo* mode = Mode();
  if (!mode || mode->memory == VgaMemory::kText) return;
  if (mode->memory == VgaMemory::kChain4) {
    if (x < kScreenWidth13 && y < 200) vga_.SetChain4Byte(uint16_t(y * kScreenWidth13 + x), colour);
    return;
  }
  if (x >= 640 || y >= 480) return;
  size_t at = size_t(y) * kPlanarBytesPerLine + x / 8;
  uint8_t bit = uint8_t(0x80 >> (x & 7));
  for (int p = 0; p < 4; ++p) {
    auto plane = vga_.MutablePlane(p);
    bool on = (colour >> p) & 1;
    if (colour & 0x80) {
      if (on) plane[at] ^= bit;
    } else {
      plane[at] = on ? uint8_t(plane[at] | bit) : uint8_t(plane[at] & ~bit);
    }
  }
}

uint8_t VideoBios::ReadPixel(uint16_t x, uint16_t y) const {
  const VgaModeInfo* mode = Mode();
  if (!mode || mode->memory == VgaMemory::kText) return 0;
  if (mode->memory == VgaMemory::kChain4) {
    return x < kScreenWidth13 && y < 200 ? vga_.Chain4Byte(uint16_t(y * kScreenWidth13 + x)) : 0;
  }
  if (x >= 640 || y >= 480) return 0;
  size_t at = size_t(y) * kPlanarBytesPerLine + x / 8;
  uint8_t v = 0;
  for (int p = 0; p < 4; ++p)
    if (vga_.Plane(p)[at] & (0x80 >> (x & 7))) v |= uint8_t(1 << p);
  return v;
}

// ---- Palette -------------------------------------------------------------------

void VideoBios::Palette(Regs& r) {
  // Registers 0-15 change only while the screen is dark; the BIOS blanks
  // it for the moment of the write and turns it back on.
  auto setAttribute = [this](uint8_t index, uint8_t v) {
    vga_.SetAttributeIndex(0x00);
    vga_.SetAttributeRegister(index, v);
    vga_.SetAttributeIndex(attr::kPaletteAddressSource);
  };
  FarPtr table{r.es, r.dx};
  switch (r.Al()) {
    case 0x00:
      if (r.Bl() < kAttributeRegisters) setAttribute(r.Bl(), r.Bh());
      return;
    case 0x01:
      setAttribute(attr::kOverscan, r.Bh());
      return;
    case 0x02: {
      uint8_t values[kAttributeTableBytes];
      mem_.Read(table, values, sizeof values);
      for (int i = 0; i < 16; ++i) setAttribute(uint8_t(i), values[i]);
      setAttribute(attr::kOverscan, values[16]);
      return;
    }
    case 0x03: {
      if (r.Bl() > 1) return;
      uint8_t mode = vga_.AttributeRegister(attr::kModeControl);
      setAttribute(attr::kModeControl, r.Bl() ? uint8_t(mode | 0x08) : uint8_t(mode & ~0x08));
      return;
    }
    case 0x07:
      if (r.Bl() < kAttributeRegisters) r.SetBh(vga_.AttributeRegister(r.Bl()));
      return;
    case 0x08:
      r.SetBh(vga_.AttributeRegister(attr::kOverscan));
      return;
    case 0x09: {
      uint8_t values[kAttributeTableBytes];
      for (int i = 0; i < 16; ++i) values[i] = vga_.AttributeRegister(uint8_t(i));
      values[16] = vga_.AttributeRegister(attr::kOverscan);
      mem_.Write(table, values, sizeof values);
      return;
    }
    case 0x10:
      if (r.bx < 256) vga_.SetDacEntry(uint8_t(r.bx), r.Dh(), r.Ch(), r.Cl());
      return;
    case 0x12: {
      if (r.bx >= 256) return;
      size_t count = std::min<size_t>(r.cx, 256 - r.bx);
      uint8_t values[768];
      mem_.Read(table, values, count * 3);
      vga_.SetDacBlock(uint8_t(r.bx), values, count);
      // A VGA BIOS takes its time over a block: the call lasts until the
      // next frame begins, which paces fades by the display.
      m_.WaitForNextFrame();
      return;
    }
    case 0x13: {
      uint8_t mode = vga_.AttributeRegister(attr::kModeControl);
      if (r.Bl() == 0) {
        setAttribute(attr::kModeControl, uint8_t((mode & 0x7F) | (r.Bh() & 1) << 7));
      } else if (r.Bl() == 1) {
        // Sixteen pages of 16 colours, or four of 64.
        uint8_t select = (mode & 0x80) ? uint8_t(r.Bh() & 0x0F) : uint8_t((r.Bh() & 0x03) << 2);
        setAttribute(attr::kColorSelect, select);
      }
      return;
    }
    case 0x15:
      if (r.bx < 256) {
        const uint8_t* e = &vga_.Dac()[size_t(r.bx) * 3];
        r.SetDh(e[0]);
        r.SetCh(e[1]);
        r.SetCl(e[2]);
      }
      return;
    case 0x17: {
      if (r.bx >= 256) return;
      size_t count = std::min<size_t>(r.cx, 256 - r.bx);
      mem_.Write(table, &vga_.Dac()[size_t(r.bx) * 3], count * 3);
      m_.WaitForNextFrame();
      return;
    }
    case 0x18:
      vga_.SetPelMask(r.Bl());
      return;
    case 0x19:
      r.SetBl(vga_.PelMask());
      return;
    case 0x1A: {
      uint8_t mode = vga_.AttributeRegister(attr::kModeControl);
      uint8_t select = vga_.AttributeRegister(attr::kColorSelect);
      r.SetBl(mode >> 7);
      r.SetBh((mode & 0x80) ? uint8_t(select & 0x0F) : uint8_t((select >> 2) & 0x03));
      return;
    }
    case 0x1B: {
      // Grey-scale summing: 30% red, 59% green, 11% blue.
      if (r.bx >= 256) return;
      size_t count = std::min<size_t>(r.cx, 256 - r.bx);
      for (size_t i = 0; i < count; ++i) {
        uint8_t index = uint8_t(r.bx + i);
        const uint8_t* e = &vga_.Dac()[size_t(index) * 3];
        uint8_t grey = uint8_t(std::min(63, (30 * e[0] + 59 * e[1] + 11 * e[2] + 50) / 100));
        vga_.SetDacEntry(index, grey, grey, grey);
      }
      return;
    }
    default:
      return;
  }
}

// ---- Dispatch ------------------------------------------------------------------

void VideoBios::Service(Regs& r) {
  switch (r.Ah()) {
    case 0x00:
      SetMode(r.Al());
      return;
    case 0x01:
      SetCursorShape(r.cx);
      return;
    case 0x02:
      SetCursorPosition(r.Bh(), r.Dh(), r.Dl());
      return;
    case 0x03: {
      Position p = CursorOf(r.Bh());
      r.dx = uint16_t(p.row << 8 | p.col);
      r.cx = Bda16(kCursorShape);
      return;
    }
    case 0x05:
      SetActivePage(r.Al());
      return;
    case 0x06:
    case 0x07:
      Scroll(r.Ah() == 0x06, r.Al(), r.Bh(), r.Ch(), r.Cl(), r.Dh(), r.Dl());
      return;
    case 0x08:
      ReadCharacter(r);
      return;
    case 0x09:
    case 0x0A:
      // In graphics modes both write the character in colour BL.
      WriteCharacters(r.Al(), r.Bl(), r.Bh(), r.cx, r.Ah() == 0x09);
      return;
    case 0x0C:
      WritePixel(r.Al(), r.cx, r.dx);
      return;
    case 0x0D:
      r.SetAl(ReadPixel(r.cx, r.dx));
      return;
    case 0x0E:
      Teletype(r.Al(), r.Bl());
      return;
    case 0x0F:
      r.SetAl(uint8_t(Bda8(kVideoMode) | (Bda8(kVideoInfo) & 0x80)));
      r.SetAh(uint8_t(Bda16(kColumns)));
      r.SetBh(ActivePage());
      return;
    case 0x10:
      Palette(r);
      return;
    case 0x11:
      // The character generator: only the font information query; fonts
      // cannot be loaded into this VGA.
      if (r.Al() == 0x30) {
        r.cx = Bda16(kCharHeight);
        r.SetDl(Bda8(kRows));
      }
      return;
    case 0x12:
      if (r.Bl() == 0x10) {  // EGA information: colour, 256 KiB, switches 9
        r.SetBh(0x00);
        r.SetBl(0x03);
        r.cx = 0x0009;
      }
      return;
    case 0x1A:
      if (r.Al() <= 0x01) {
        if (r.Al() == 0x00) r.bx = 0x0008;  // VGA with colour display, no second display
        r.SetAl(0x1A);
      }
      return;
    default:
      return;
  }
}

}  // namespace

void InstallVideo(Machine& m) {
  m.SetVector(kVectorVideo,
              m.RegisterRoutine([](Machine& mm, Regs& r) { VideoBios(mm).Service(r); }));
  Memory& mem = m.memory();
  // An 80x25 colour display in the equipment word; a VGA in the EGA and
  // VGA information bytes, with 400-line text.
  uint16_t equipment = mem.Read16({kBiosDataSegment, kEquipmentWord});
  mem.Write16({kBiosDataSegment, kEquipmentWord}, uint16_t((equipment & ~0x30) | 0x20));
  mem.Write8({kBiosDataSegment, kVideoInfo}, 0x60);
  mem.Write8({kBiosDataSegment, kVideoSwitches}, 0x09);
  mem.Write8({kBiosDataSegment, kVgaFlags}, 0x11);
  VideoBios(m).SetMode(0x03);
}

}  // namespace pc::bios
