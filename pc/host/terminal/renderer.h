// Draws the display into a terminal's character grid and keeps what the
// terminal shows, so that each update writes only the cells that changed.
// Text is drawn as character cells; pixels as half-block cells, two
// pixel rows to a cell, scaled down to fit.
#pragma once

#include <string>
#include <vector>

#include "pc/host/shared/ansi.h"
#include "pc/host/shared/text_screen.h"
#include "pc/vga/scanout.h"

namespace pc::term {

struct Cell {
  char16_t glyph = ' ';
  ansi::Style style;
  bool operator==(const Cell&) const = default;
};

// Where the picture lands in a grid of half-block pixels (two to a cell):
// the largest 4:3 area that fits, centred, never larger than the picture.
struct PictureArea {
  int x = 0, y = 0, width = 0, height = 0;  // in half-block pixels
};
PictureArea FitPicture(int pictureWidth, int pictureHeight, int columns, int rows);

class Renderer {
 public:
  explicit Renderer(ansi::ColourDepth depth) : depth_(depth) {}

  // The terminal's size changed, or what it shows is no longer known.
  void Resize(int columns, int rows);
  void Invalidate();

  // Appends what brings the terminal from what it shows to the screen.
  // A text screen larger than the terminal is shown in part, the part
  // moving with the cursor so that the cursor is always in view.
  void DrawText(const TextScreen& screen, std::string& out);
  void DrawPicture(const Picture& picture, std::string& out);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // The first text row and column in view.
  int viewTop() const { return viewTop_; }
  int viewLeft() const { return viewLeft_; }

 private:
  uint32_t Shown(uint32_t rgb) const;
  void Flush(std::string& out);

  ansi::ColourDepth depth_;
  int columns_ = 0, rows_ = 0;
  std::vector<Cell> shown_, next_;
  bool shownValid_ = false;
  // The terminal's cursor: where it is (-1: not known) and how it looks.
  int atRow_ = -1, atColumn_ = -1;
  bool styleKnown_ = false;
  ansi::Style style_;
  int cursorState_ = -1;  // -1 not known, 0 hidden, 1 underline, 2 block
  int wantRow_ = 0, wantColumn_ = 0, wantCursor_ = 0;
  int viewTop_ = 0, viewLeft_ = 0;
};

}  // namespace pc::term
