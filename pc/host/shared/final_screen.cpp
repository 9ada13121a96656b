#include "pc/host/shared/final_screen.h"

#include <algorithm>

#include "pc/cp437.h"

namespace pc {
namespace {

bool IsBlank(uint8_t ch) { return ch == 0x00 || ch == 0x20 || ch == 0xFF; }

}  // namespace

ansi::Style CellStyle(const TextScreen& screen, TextCell cell) {
  return {screen.Foreground(cell.attr), screen.Background(cell.attr), screen.Blinks(cell.attr)};
}

std::string FinalScreenText(const TextScreen& screen, bool colour, ansi::ColourDepth depth) {
  std::string out;
  int lastRow = std::min(screen.cursorRow, screen.rows);
  bool partial = screen.cursorRow < screen.rows && screen.cursorColumn > 0;
  for (int r = 0; r < lastRow + (partial ? 1 : 0); ++r) {
    int end = r < lastRow ? screen.columns : std::min(screen.cursorColumn, screen.columns);
    while (end > 0) {
      TextCell cell = screen.At(r, end - 1);
      if (!IsBlank(cell.ch) || (colour && screen.Background(cell.attr) != 0)) break;
      --end;
    }
    bool styled = false;
    ansi::Style current;
    for (int c = 0; c < end; ++c) {
      TextCell cell = screen.At(r, c);
      if (colour) {
        ansi::Style style = CellStyle(screen, cell);
        if (!styled || style != current) ansi::AppendStyle(out, style, depth);
        styled = true;
        current = style;
      }
      AppendUtf8(out, kCp437[cell.ch]);
    }
    if (styled) out += ansi::kReset;
    out += '\n';
  }
  return out;
}

}  // namespace pc
