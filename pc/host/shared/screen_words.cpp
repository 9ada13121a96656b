#include "pc/host/shared/screen_words.h"

#include <algorithm>

#include "pc/cp437.h"
#include "pc/host/shared/text_screen.h"
#include "pc/machine.h"
#include "pc/vga/scanout.h"

namespace pc {
namespace {

constexpr int kRowsWithoutGrid = 25;

// Cells that draw rather than write: box drawing, shades and blocks
// (B0h to DFh) and the small square (FEh), and the two blanks besides 20h.
bool Drawn(uint8_t c) { return (c >= 0xB0 && c <= 0xDF) || c == 0xFE || c == 0x00 || c == 0xFF; }

// The row with every cell that says nothing as a blank, so that two rows
// compare by their words alone.
std::string Words(std::string_view row) {
  std::string out(row);
  for (char& c : out)
    if (Drawn(uint8_t(c))) c = ' ';
  return out;
}

bool Blank(std::string_view row) {
  return std::all_of(row.begin(), row.end(), [](char c) { return c == ' '; });
}

}  // namespace

std::optional<BlankPicture> BlankPictureOf(const Vga& vga) {
  if (ShowsText(vga) || vga.graphicsText().any()) return std::nullopt;
  const GraphicsText& grid = vga.graphicsText();
  return BlankPicture{int(grid.layout()), grid.rows(), grid.columns()};
}

ScreenLines ReadScreenLines(Machine& m) {
  ScreenLines s;
  if (ShowsText(m.vga())) {
    TextScreen t = ReadTextScreen(m);
    s.rows.assign(size_t(t.rows), std::string(size_t(t.columns), ' '));
    for (int r = 0; r < t.rows; ++r)
      for (int c = 0; c < t.columns; ++c) s.rows[size_t(r)][size_t(c)] = char(t.At(r, c).ch);
    if (t.cursorVisible) {
      s.cursorRow = t.cursorRow;
      s.cursorColumn = t.cursorColumn;
    }
    return s;
  }
  s.graphics = true;
  const GraphicsText& grid = m.vga().graphicsText();
  if (grid.layout() == GraphicsText::Layout::kNone || grid.rows() < 1 || grid.columns() < 1) {
    s.rows.assign(kRowsWithoutGrid, std::string());
    return s;
  }
  s.rows.assign(size_t(grid.rows()), std::string(size_t(grid.columns()), ' '));
  for (const PictureTextCell& cell : ReadPictureText(m.vga()))
    s.rows[size_t(cell.row)][size_t(cell.column)] = char(cell.ch);
  return s;
}

std::string SpokenRow(std::string_view row) {
  std::string out;
  bool gap = false;
  for (char c : Words(row)) {
    if (c == ' ') {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    AppendUtf8(out, kCp437[uint8_t(c)]);
  }
  return out;
}

std::vector<std::string> ScreenNews::Since(const ScreenLines& now) {
  const size_t rows = now.rows.size();
  std::vector<std::string> before(rows), after(rows);
  for (size_t r = 0; r < rows; ++r) after[r] = Words(now.rows[r]);
  bool comparable = looked_ && last_.graphics == now.graphics && last_.rows.size() == rows;
  if (comparable)
    for (size_t r = 0; r < rows; ++r) before[r] = Words(last_.rows[r]);
  // A scroll moves every row up by the same count: the one under which
  // most rows with words are found again where they were.
  size_t shift = 0;
  if (comparable) {
    size_t best = 0;
    for (size_t k = 0; k < rows; ++k) {
      size_t found = 0;
      for (size_t r = 0; r + k < rows; ++r)
        if (!Blank(after[r]) && after[r] == before[r + k]) ++found;
      if (found > best) {
        best = found;
        shift = k;
      }
    }
  }
  std::vector<std::string> news;
  for (size_t r = 0; r < rows; ++r) {
    std::string_view was = r + shift < rows ? std::string_view(before[r + shift]) : "";
    const std::string& is = after[r];
    bool gained = false;
    size_t firstChange = is.size();
    for (size_t c = 0; c < is.size(); ++c) {
      char old = c < was.size() ? was[c] : ' ';
      if (is[c] == old) continue;
      firstChange = std::min(firstChange, c);
      if (is[c] != ' ') gained = true;
    }
    // A prompt the cursor has come to is news even where it stands as it
    // stood before: a question asked again after its answer was refused.
    bool arrived = int(r) == now.cursorRow && firstChange < is.size() &&
                   (last_.cursorRow != now.cursorRow || shift != 0);
    if (!gained && !arrived) continue;
    // Typing, erasing or moving within an answer changes its row at the
    // cursor and after it only.
    bool editing = comparable && shift == 0 && int(r) == now.cursorRow &&
                   now.cursorRow == last_.cursorRow &&
                   int(firstChange) >= std::min(now.cursorColumn, last_.cursorColumn);
    if (editing) continue;
    std::string spoken = SpokenRow(is);
    if (!spoken.empty()) news.push_back(std::move(spoken));
  }
  last_ = now;
  looked_ = true;
  return news;
}

}  // namespace pc
