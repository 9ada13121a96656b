#include "pc/vga/graphics_text.h"

#include <algorithm>

namespace pc {

void GraphicsText::Reset(Layout layout, int columns, int rows, int cellHeight) {
  layout_ = layout;
  bool usable = layout != Layout::kNone && columns > 0 && rows > 0 && cellHeight > 0;
  columns_ = usable ? columns : 0;
  rows_ = usable ? rows : 0;
  cellHeight_ = usable ? cellHeight : 0;
  if (!usable) layout_ = Layout::kNone;
  cells_.assign(size_t(columns_) * rows_, Cell{});
  any_ = false;
}

void GraphicsText::Wrote(int row, int column, uint8_t ch, uint8_t colour) {
  if (!Inside(row, column)) return;
  // In 16 colours bit 7 asks for exclusive or; in 256 it is colour.
  if (layout_ == Layout::kPlanar16) colour &= 0x0F;
  cells_[size_t(row) * columns_ + column] = {ch, colour, true};
  any_ = true;
}

void GraphicsText::Moved(int to, int from, int left, int right) {
  left = std::max(left, 0);
  right = std::min(right, columns_ - 1);
  if (to == from || to < 0 || to >= rows_ || from < 0 || from >= rows_) return;
  for (int c = left; c <= right; ++c)
    cells_[size_t(to) * columns_ + c] = cells_[size_t(from) * columns_ + c];
}

void GraphicsText::Cleared(int row, int left, int right) {
  if (row < 0 || row >= rows_) return;
  left = std::max(left, 0);
  right = std::min(right, columns_ - 1);
  for (int c = left; c <= right; ++c) cells_[size_t(row) * columns_ + c] = Cell{};
}

}  // namespace pc
