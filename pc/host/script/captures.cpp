#include "pc/host/script/captures.h"

#include <algorithm>
#include <cstdio>

#include "pc/bios/bios.h"
#include "pc/clock.h"
#include "pc/cp437.h"
#include "pc/host/png.h"
#include "pc/host/shared/screen_words.h"
#include "pc/host/shared/text_screen.h"
#include "pc/machine.h"
#include "pc/vga/scanout.h"

namespace pc::capture {
namespace {

constexpr uint8_t kCursorDisabled = 0x20;        // in the cursor start register
constexpr uint8_t kGraphicsModeSelected = 0x01;  // in the graphics controller's misc register

constexpr size_t kVramBytes = 64000;
// No mode has more columns than this; a wider layout is a program's
// garbage, of which we show the start of each row.
constexpr int kMaxShownColumns = 256;

void AppendHex(std::string& out, uint8_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += kHex[v >> 4];
  out += kHex[v & 15];
}

struct TextLayout {
  int rows;
  int columns;     // cells from one row to the next
  int shown;       // cells of each row we write out
  uint16_t start;  // in cells
};

TextLayout Layout(Machine& m) {
  const Memory& mem = m.memory();
  int columns = mem.Read16({kBiosDataSegment, bios::kColumns});
  return {mem.Read8({kBiosDataSegment, bios::kRows}) + 1, columns,
          std::min(columns, kMaxShownColumns), m.vga().StartAddress()};
}

// Character (plane 0) or attribute (plane 1) byte of a cell; the address
// wraps within the text buffer as the display's counter does.
uint8_t CellByte(const Vga& vga, const TextLayout& t, int row, int column, int which) {
  size_t cell = size_t(t.start) + size_t(row) * size_t(t.columns) + size_t(column);
  return vga.TextMemory()[(cell * 2 + size_t(which)) % kTextBytes];
}

}  // namespace

std::string Text(Machine& m) {
  std::string out;
  if (!ShowsText(m.vga())) {
    for (const std::string& row : ReadScreenLines(m).rows) {
      std::string line;
      for (char c : row) AppendUtf8(line, kCp437[uint8_t(c)]);
      line.erase(line.find_last_not_of(' ') + 1);
      out += line;
      out += '\n';
    }
    return out;
  }
  TextLayout t = Layout(m);
  for (int r = 0; r < t.rows; ++r) {
    std::string line;
    for (int c = 0; c < t.shown; ++c) AppendUtf8(line, kCp437[CellByte(m.vga(), t, r, c, 0)]);
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
  }
  return out;
}

std::string Attrs(Machine& m) {
  TextLayout t = Layout(m);
  std::string out;
  for (int r = 0; r < t.rows; ++r) {
    for (int c = 0; c < t.shown; ++c) AppendHex(out, CellByte(m.vga(), t, r, c, 1));
    out += '\n';
  }
  return out;
}

std::string Cursor(Machine& m) {
  const Vga& vga = m.vga();
  // A graphics mode draws no hardware cursor; the BIOS keeps its position.
  if (vga.GraphicsRegister(gc::kMisc) & kGraphicsModeSelected) {
    const Memory& mem = m.memory();
    int column = mem.Read8({kBiosDataSegment, bios::kCursorPositions});
    int row = mem.Read8({kBiosDataSegment, uint16_t(bios::kCursorPositions + 1)});
    return std::to_string(row + 1) + " " + std::to_string(column + 1) + " 0\n";
  }
  TextLayout t = Layout(m);
  int columns = std::max(1, t.columns);
  int cell = uint16_t(vga.CursorLocation() - t.start);
  uint8_t start = vga.CrtcRegister(crtc::kCursorStart);
  uint8_t end = vga.CrtcRegister(crtc::kCursorEnd);
  bool visible = !(start & kCursorDisabled) && (start & 0x1F) <= (end & 0x1F);
  return std::to_string(cell / columns + 1) + " " + std::to_string(cell % columns + 1) + " " +
         (visible ? "1" : "0") + "\n";
}

std::string Vram(Machine& m) {
  std::string out(kVramBytes, '\0');
  m.memory().Read({kGraphicsSegment, 0}, out.data(), out.size());
  return out;
}

std::string Dac(Machine& m) {
  const auto& dac = m.vga().Dac();
  return std::string(dac.begin(), dac.end());
}

std::string Crtc(Machine& m) {
  const Vga& vga = m.vga();
  char head[96];
  std::snprintf(head, sizeof head, "start=%04X line_compare=%u r07=%02X r09=%02X r18=%02X regs=",
                unsigned(vga.StartAddress()), unsigned(vga.LineCompare()),
                unsigned(vga.CrtcRegister(crtc::kOverflow)),
                unsigned(vga.CrtcRegister(crtc::kMaxScanLine)),
                unsigned(vga.CrtcRegister(crtc::kLineCompare)));
  std::string out = head;
  for (int i = 0; i < kCrtcRegisters; ++i) AppendHex(out, vga.CrtcRegister(uint8_t(i)));
  out += '\n';
  return out;
}

bool Shot(Machine& m, std::vector<uint8_t>& png, std::string& error) {
  Picture picture;
  ScanOut(m.vga(), FrameAt(m.Now()), picture);
  return EncodePng(picture, png, error);
}

}  // namespace pc::capture
