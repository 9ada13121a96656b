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

bool HoldsOnlyBlanks(const TextScreen& screen) {
  for (const TextCell& cell : screen.cells)
    if (!IsBlank(cell.ch) || screen.Background(cell.attr) != 0) return false;
  return true;
}

std::string FinalScreenText(const TextScreen& screen, bool colour, ansi::ColourDepth depth) {
  // Where a row's shown part ends: trailing blanks on black left out.
  auto rowEnd = [&](int r, int end) {
    while (end > 0) {
      TextCell cell = screen.At(r, end - 1);
      if (!IsBlank(cell.ch) || (colour && screen.Background(cell.attr) != 0)) break;
      --end;
    }
    return end;
  };
  int lastShown = -1;  // the last row with anything on it
  for (int r = 0; r < screen.rows; ++r)
    if (rowEnd(r, screen.columns) > 0) lastShown = r;
  int cursorRow = std::clamp(screen.cursorRow, 0, screen.rows);
  // Below everything shown, the cursor's row is where the prompt goes,
  // after what stands left of the cursor on it (a message that did not
  // end its line).
  bool partial = cursorRow > lastShown && cursorRow < screen.rows && screen.cursorColumn > 0;
  int rows = std::max(lastShown + 1, cursorRow) + (partial ? 1 : 0);
  std::string out;
  for (int r = 0; r < rows; ++r) {
    int end = rowEnd(r, r == cursorRow && partial ? std::min(screen.cursorColumn, screen.columns)
                                                  : screen.columns);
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
