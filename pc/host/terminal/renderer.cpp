#include "pc/host/terminal/renderer.h"

#include <algorithm>
#include <array>

#include "pc/cp437.h"
#include "pc/host/shared/final_screen.h"

namespace pc::term {
namespace {

constexpr char16_t kUpperHalfBlock = 0x2580;
const ansi::Style kBorder{0x000000, 0x000000, false};

uint32_t Average(const uint32_t* p[4]) {
  uint32_t r = 0, g = 0, b = 0;
  for (int i = 0; i < 4; ++i) {
    r += (*p[i] >> 16) & 0xFF;
    g += (*p[i] >> 8) & 0xFF;
    b += *p[i] & 0xFF;
  }
  return ((r + 2) / 4) << 16 | ((g + 2) / 4) << 8 | (b + 2) / 4;
}

void MoveTo(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

}  // namespace

PictureArea FitPicture(int pictureWidth, int pictureHeight, int columns, int rows) {
  PictureArea a;
  int gridW = std::max(columns, 0), gridH = std::max(rows, 0) * 2;
  a.width = std::min({gridW, gridH * 4 / 3, pictureWidth});
  a.height = std::min({gridH, (a.width * 3 + 2) / 4, pictureHeight});
  a.width = std::min(a.width, (a.height * 4 + 1) / 3);
  a.x = (gridW - a.width) / 2;
  a.y = (gridH - a.height) / 2;
  return a;
}

void Renderer::Resize(int columns, int rows) {
  columns_ = std::max(columns, 0);
  rows_ = std::max(rows, 0);
  shown_.assign(size_t(columns_) * rows_, Cell{});
  next_.assign(size_t(columns_) * rows_, Cell{});
  Invalidate();
}

void Renderer::Invalidate() {
  shownValid_ = false;
  atRow_ = atColumn_ = -1;
  styleKnown_ = false;
  cursorState_ = -1;
}

uint32_t Renderer::Shown(uint32_t rgb) const {
  // Compare colours as the terminal will show them, so a change it cannot
  // show is not sent.
  return depth_ == ansi::ColourDepth::k24Bit ? rgb : ansi::Palette256(ansi::Nearest256(rgb));
}

void Renderer::DrawText(const TextScreen& s, std::string& out) {
  if (s.cursorVisible) {
    if (s.cursorRow < viewTop_) viewTop_ = s.cursorRow;
    if (s.cursorRow >= viewTop_ + rows_) viewTop_ = s.cursorRow - rows_ + 1;
    if (s.cursorColumn < viewLeft_) viewLeft_ = s.cursorColumn;
    if (s.cursorColumn >= viewLeft_ + columns_) viewLeft_ = s.cursorColumn - columns_ + 1;
  }
  viewTop_ = std::clamp(viewTop_, 0, std::max(0, s.rows - rows_));
  viewLeft_ = std::clamp(viewLeft_, 0, std::max(0, s.columns - columns_));
  // Sixteen colours at most: work out once how the terminal shows them.
  std::array<uint32_t, 16> palette;
  for (int i = 0; i < 16; ++i) palette[i] = Shown(s.palette[i]);
  TextScreen shown;
  shown.blinkEnabled = s.blinkEnabled;
  shown.palette = palette;
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < columns_; ++c) {
      int tr = r + viewTop_, tc = c + viewLeft_;
      Cell& cell = next_[size_t(r) * columns_ + c];
      if (tr >= s.rows || tc >= s.columns) {
        cell = {' ', kBorder};
      } else {
        TextCell t = s.At(tr, tc);
        cell = {kCp437[t.ch], CellStyle(shown, t)};
      }
    }
  }
  int row = s.cursorRow - viewTop_, column = s.cursorColumn - viewLeft_;
  bool inView = s.cursorVisible && row >= 0 && row < rows_ && column >= 0 && column < columns_;
  wantCursor_ = inView ? (s.cursorBlock ? 2 : 1) : 0;
  wantRow_ = row;
  wantColumn_ = column;
  Flush(out);
}

void Renderer::DrawPicture(const Picture& p, std::string& out) {
  PictureArea a = FitPicture(p.width, p.height, columns_, rows_);
  bool valid = p.width > 0 && p.height > 0 && p.pixels.size() >= size_t(p.width) * p.height;
  auto pixel = [&](int x, int y) -> uint32_t {
    x -= a.x;
    y -= a.y;
    if (!valid || x < 0 || y < 0 || x >= a.width || y >= a.height) return 0;
    // Four samples spread over the source pixels that this one covers.
    int x0 = int(int64_t(x) * p.width / a.width), x1 = int(int64_t(x + 1) * p.width / a.width);
    int y0 = int(int64_t(y) * p.height / a.height), y1 = int(int64_t(y + 1) * p.height / a.height);
    int xa = x0 + (x1 - x0) / 4, xb = x0 + (3 * (x1 - x0)) / 4;
    int ya = y0 + (y1 - y0) / 4, yb = y0 + (3 * (y1 - y0)) / 4;
    xb = std::min(xb, p.width - 1);
    yb = std::min(yb, p.height - 1);
    const uint32_t* s[4] = {
        &p.pixels[size_t(ya) * p.width + xa], &p.pixels[size_t(ya) * p.width + xb],
        &p.pixels[size_t(yb) * p.width + xa], &p.pixels[size_t(yb) * p.width + xb]};
    return Average(s) & 0xFFFFFF;
  };
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < columns_; ++c) {
      ansi::Style style{Shown(pixel(c, 2 * r)), Shown(pixel(c, 2 * r + 1)), false};
      next_[size_t(r) * columns_ + c] = {kUpperHalfBlock, style};
    }
  }
  wantCursor_ = 0;
  Flush(out);
}

void Renderer::Flush(std::string& out) {
  for (int r = 0; r < rows_; ++r) {
    for (int c = 0; c < columns_; ++c) {
      size_t i = size_t(r) * columns_ + c;
      const Cell& want = next_[i];
      if (shownValid_ && shown_[i] == want) continue;
      if (atRow_ != r || atColumn_ != c) MoveTo(out, r, c);
      if (!styleKnown_ || style_ != want.style) {
        ansi::AppendStyle(out, want.style, depth_);
        style_ = want.style;
        styleKnown_ = true;
      }
      AppendUtf8(out, want.glyph);
      shown_[i] = want;
      atRow_ = r;
      // The last column leaves the cursor waiting to wrap: better not to guess.
      atColumn_ = c + 1 < columns_ ? c + 1 : -1;
    }
  }
  shownValid_ = true;
  if (wantCursor_ != 0 && (atRow_ != wantRow_ || atColumn_ != wantColumn_)) {
    MoveTo(out, wantRow_, wantColumn_);
    atRow_ = wantRow_;
    atColumn_ = wantColumn_;
  }
  if (wantCursor_ != cursorState_) {
    if (wantCursor_ == 0) {
      out += "\x1b[?25l";
    } else {
      out += wantCursor_ == 2 ? "\x1b[1 q" : "\x1b[3 q";
      out += "\x1b[?25h";
    }
    cursorState_ = wantCursor_;
  }
}

}  // namespace pc::term
