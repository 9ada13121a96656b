// What the BIOS wrote as characters in a graphics mode: for each cell of
// the mode's character grid, the character and colour it painted there.
// The pixels stay the truth: a cell counts as text only while its pixels
// are still that glyph on colour 0 (see ReadPictureText in scanout.h), so
// a line or a picture drawn over a letter turns the cell back into
// picture without anyone telling this record. Programs never see it; a
// host that can show characters better than pixels (a terminal) reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

class GraphicsText {
 public:
  enum class Layout : uint8_t {
    kNone,      // a text mode, or a layout the BIOS does not write characters in
    kChain4,    // 256 colours, one byte a pixel, 8x8 cells
    kPlanar16,  // 16 colours, four planes, 8 dots wide cells
  };

  struct Cell {
    uint8_t ch = 0;
    uint8_t colour = 0;
    bool written = false;
    bool operator==(const Cell&) const = default;
  };

  // A mode set: forgets everything and takes the new grid.
  void Reset(Layout layout, int columns, int rows, int cellHeight);
  // The BIOS painted `ch` in `colour` into the cell. In the 16-colour
  // layout bit 7 (exclusive or) is not part of the colour.
  void Wrote(int row, int column, uint8_t ch, uint8_t colour);
  // Cells left..right of row `from` were copied to row `to` (a scroll).
  void Moved(int to, int from, int left, int right);
  // Cells left..right of `row` were filled with one colour.
  void Cleared(int row, int left, int right);

  Layout layout() const { return layout_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int cellHeight() const { return cellHeight_; }
  // Whether any cell has been written since the mode set: most pictures
  // never carry a character, and cost nothing to ask.
  bool any() const { return any_; }
  const Cell& At(int row, int column) const { return cells_[size_t(row) * columns_ + column]; }

 private:
  bool Inside(int row, int column) const {
    return row >= 0 && row < rows_ && column >= 0 && column < columns_;
  }

  Layout layout_ = Layout::kNone;
  int columns_ = 0, rows_ = 0, cellHeight_ = 0;
  bool any_ = false;
  std::vector<Cell> cells_;
};

}  // namespace pc
