#include "pc/host/terminal/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "pc/cp437.h"
#include "pc/host/shared/final_screen.h"

namespace pc::term {
namespace {

constexpr char16_t kUpperHalfBlock = 0x2580;
constexpr char16_t kLowerHalfBlock = 0x2584;
constexpr char16_t kNoGlyph = 0;
const ansi::Style kBorder{0x000000, 0x000000, false};

uint32_t Average(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  // Two channels at a time: red and blue in one word, green in another.
  uint32_t rb = (a & 0xFF00FF) + (b & 0xFF00FF) + (c & 0xFF00FF) + (d & 0xFF00FF) + 0x020002;
  uint32_t g = (a & 0x00FF00) + (b & 0x00FF00) + (c & 0x00FF00) + (d & 0x00FF00) + 0x000200;
  return ((rb >> 2) & 0xFF00FF) | ((g >> 2) & 0x00FF00);
}

bool IsBlank(uint8_t ch) { return ch == 0x00 || ch == 0x20 || ch == 0xFF; }

// A cell whose two halves are alike is a blank in that colour: fewer bytes
// to send, and the foreground need not change for it.
Cell HalfBlocks(uint32_t top, uint32_t bottom) {
  if (top == bottom) return {' ', {top, top, false}};
  return {kUpperHalfBlock, {top, bottom, false}};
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
  size_t cells = size_t(columns_) * rows_;
  shown_.assign(cells, Cell{});
  next_.assign(cells, Cell{});
  dirty_.assign(size_t(rows_), 1);
  Invalidate();
}

void Renderer::Invalidate() {
  shownValid_ = false;
  pictureValid_ = false;
  atRow_ = atColumn_ = -1;
  styleKnown_ = false;
  cursorState_ = -1;
}

void Renderer::DrawText(const TextScreen& s, std::string& out) {
  pictureValid_ = false;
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
  std::fill(dirty_.begin(), dirty_.end(), 1);
  int row = s.cursorRow - viewTop_, column = s.cursorColumn - viewLeft_;
  bool inView = s.cursorVisible && row >= 0 && row < rows_ && column >= 0 && column < columns_;
  wantCursor_ = inView ? (s.cursorBlock ? 2 : 1) : 0;
  wantRow_ = row;
  wantColumn_ = column;
  Flush(out);
}

void Renderer::Layout(const Picture& p) {
  area_ = FitPicture(p.width, p.height, columns_, rows_);
  pictureWidth_ = p.width;
  pictureHeight_ = p.height;
  // Two samples each way spread over the source pixels that a half-block
  // pixel covers, averaged.
  auto samples = [](int at, int size, int source) -> std::array<int, 2> {
    if (at < 0 || at >= size) return {-1, -1};
    int a = int(int64_t(at) * source / size), b = int(int64_t(at + 1) * source / size);
    return {a + (b - a) / 4, std::min(a + (3 * (b - a)) / 4, source - 1)};
  };
  sampleColumns_.resize(size_t(columns_));
  for (int c = 0; c < columns_; ++c)
    sampleColumns_[size_t(c)] = samples(c - area_.x, area_.width, p.width);
  sampleLines_.resize(size_t(rows_) * 2);
  for (int y = 0; y < rows_ * 2; ++y)
    sampleLines_[size_t(y)] = samples(y - area_.y, area_.height, p.height);
  pictureCells_.assign(next_.size(), Cell{});
  // No colour has bit 31: nothing is known yet.
  shownFrom_.assign(next_.size() * 2, 1u << 31);
  shownAs_.assign(next_.size() * 2, 0);
  overlay_.assign(next_.size(), Cell{kNoGlyph, {}});
}

void Renderer::PictureRow(const Picture& p, int r) {
  Cell* cells = &pictureCells_[size_t(r) * columns_];
  std::array<int, 2> top = sampleLines_[size_t(2 * r)], bottom = sampleLines_[size_t(2 * r + 1)];
  const uint32_t* px = p.pixels.data();
  size_t w = size_t(p.width);
  // Where characters lie, their background.
  auto sample = [&](int x, int y) -> uint32_t {
    if (!textPaper_.empty()) {
      uint32_t paper = textPaper_[size_t(y / paperHeight_) * paperColumns_ + x / paperWidth_];
      if (paper) return paper & 0xFFFFFF;
    }
    return px[size_t(y) * w + x];
  };
  auto pixel = [&](const std::array<int, 2>& line, const std::array<int, 2>& column) -> uint32_t {
    if (line[0] < 0 || column[0] < 0) return 0;
    if (!textPaper_.empty())
      return Average(sample(column[0], line[0]), sample(column[1], line[0]),
                     sample(column[0], line[1]), sample(column[1], line[1])) &
             0xFFFFFF;
    const uint32_t* a = px + size_t(line[0]) * w;
    const uint32_t* b = px + size_t(line[1]) * w;
    return Average(a[column[0]], a[column[1]], b[column[0]], b[column[1]]) & 0xFFFFFF;
  };
  // The top half is the cell's foreground, the bottom its background.
  // Most half-block pixels of a row drawn again are as they were: their
  // colour as shown is kept with the colour it came from.
  uint32_t* from = &shownFrom_[size_t(r) * columns_ * 2];
  uint32_t* shown = &shownAs_[size_t(r) * columns_ * 2];
  bool exact = depth_ == ansi::ColourDepth::k24Bit;
  auto show = [&](uint32_t rgb, int c, int half) {
    if (exact) return rgb;
    size_t k = size_t(c) * 2 + size_t(half);
    if (from[k] != rgb) {
      from[k] = rgb;
      shown[k] = ansi::ShownDithered(rgb, c, 2 * r + half, depth_, half == 1);
    }
    return shown[k];
  };
  for (int c = 0; c < columns_; ++c) {
    const std::array<int, 2>& column = sampleColumns_[size_t(c)];
    cells[c] = HalfBlocks(show(pixel(top, column), c, 0), show(pixel(bottom, column), c, 1));
  }
}

void Renderer::LayTextOver(const Picture& p, const std::vector<PictureTextCell>& text) {
  nextOverlay_.assign(next_.size(), Cell{kNoGlyph, {}});
  nextFree_.assign(size_t(rows_), 0);
  if (p.width <= 0 || p.height <= 0) return;
  for (size_t i = 0; i < text.size();) {
    // A run: cells side by side on one row of the grid, blanks at its ends
    // but one left to the picture.
    size_t end = i + 1;
    while (end < text.size() && text[end].row == text[i].row &&
           text[end].column == text[end - 1].column + 1)
      ++end;
    size_t begin = i, first = i, last = end;
    i = end;
    while (first < last && IsBlank(text[first].ch)) ++first;
    while (last > first && IsBlank(text[last - 1].ch)) --last;
    if (first == last) continue;
    // One blank of the run kept on either side, so that the words stand
    // apart from the picture around them.
    if (first > begin) --first;
    if (last < end) ++last;
    const PictureTextCell& a = text[first];
    const PictureTextCell& b = text[last - 1];
    // On the terminal row over the middle of its cells, centred under the
    // middle of the run.
    double middleY = a.y + a.height / 2.0;
    int row = int(std::floor((area_.y + middleY * area_.height / p.height) / 2));
    if (row < 0 || row >= rows_) continue;
    double middleX = (a.x + b.x + b.width) / 2.0;
    double centre = area_.x + middleX * area_.width / p.width;
    int length = int(last - first);
    int start = int(std::lround(centre - length / 2.0));
    start = std::min(start, columns_ - length);
    start = std::max({start, 0, nextFree_[size_t(row)]});
    for (size_t k = first; k < last; ++k) {
      int column = start + int(k - first);
      if (column >= columns_) break;
      const PictureTextCell& t = text[k];
      uint32_t bg = ShownBackground(t.bg);
      Cell cell =
          IsBlank(t.ch) ? Cell{' ', {bg, bg, false}} : Cell{kCp437[t.ch], {Shown(t.fg), bg, false}};
      nextOverlay_[size_t(row) * columns_ + column] = cell;
    }
    nextFree_[size_t(row)] = start + length + 1;
  }
}

void Renderer::CoverText(const Picture& p, const std::vector<PictureTextCell>& text) {
  textShown_ = text;
  textPaper_.clear();
  if (text.empty() || text[0].width <= 0 || text[0].height <= 0 || p.width <= 0 || p.height <= 0)
    return;
  paperWidth_ = text[0].width;
  paperHeight_ = text[0].height;
  paperColumns_ = (p.width + paperWidth_ - 1) / paperWidth_;
  int paperRows = (p.height + paperHeight_ - 1) / paperHeight_;
  textPaper_.assign(size_t(paperColumns_) * paperRows, 0);
  for (const PictureTextCell& t : text) {
    int column = t.x / paperWidth_, row = t.y / paperHeight_;
    if (column < paperColumns_ && row < paperRows)
      textPaper_[size_t(row) * paperColumns_ + column] = (t.bg & 0xFFFFFF) | 1u << 24;
  }
}

void Renderer::DrawPicture(const Picture& p, const std::vector<uint8_t>* changedLines,
                           const std::vector<PictureTextCell>& text, std::string& out) {
  bool valid = p.width > 0 && p.height > 0 && p.pixels.size() >= size_t(p.width) * p.height;
  Picture empty;
  const Picture& picture = valid ? p : empty;
  bool relayout =
      !pictureValid_ || picture.width != pictureWidth_ || picture.height != pictureHeight_;
  if (relayout) {
    Layout(picture);
    // Laid out for another picture: worked out again below if need be.
    textShown_.clear();
    textPaper_.clear();
  }
  bool whole = relayout || !changedLines || changedLines->size() != size_t(picture.height);
  if (text != textShown_) {
    // Seldom: the picture is drawn again with the pixels of the characters
    // now there taken out.
    CoverText(picture, text);
    whole = true;
  }
  // Most pictures carry no characters, frame after frame.
  bool overlays = !text.empty() || overlayShown_;
  if (overlays) LayTextOver(picture, text);
  overlayShown_ = !text.empty();
  rowsRedrawn_ = 0;
  for (int r = 0; r < rows_; ++r) {
    bool redraw = whole;
    if (!redraw) {
      // Only the four source lines it samples can change a row.
      for (const std::array<int, 2>& line :
           {sampleLines_[size_t(2 * r)], sampleLines_[size_t(2 * r + 1)]})
        for (int y : line) redraw = redraw || (y >= 0 && (*changedLines)[size_t(y)]);
    }
    size_t begin = size_t(r) * columns_, end = begin + size_t(columns_);
    bool overlayChanged =
        overlays && !std::equal(nextOverlay_.begin() + long(begin),
                                nextOverlay_.begin() + long(end), overlay_.begin() + long(begin));
    if (redraw) {
      if (valid) {
        PictureRow(picture, r);
      } else {
        std::fill(pictureCells_.begin() + long(begin), pictureCells_.begin() + long(end),
                  Cell{' ', kBorder});
      }
      ++rowsRedrawn_;
    }
    if (!redraw && !overlayChanged) continue;
    const std::vector<Cell>& over = overlays ? nextOverlay_ : overlay_;
    for (size_t i = begin; i < end; ++i)
      next_[i] = over[i].glyph != kNoGlyph ? over[i] : pictureCells_[i];
    dirty_[size_t(r)] = 1;
  }
  if (overlays) overlay_.swap(nextOverlay_);
  pictureValid_ = true;
  wantCursor_ = 0;
  Flush(out);
}

void Renderer::MoveTo(std::string& out, int row, int column) {
  if (atRow_ == row && atColumn_ >= 0 && atColumn_ < column) {
    // Forward along the row.
    out += "\x1b[";
    if (column - atColumn_ > 1) ansi::AppendNumber(out, column - atColumn_);
    out += 'C';
  } else if (atRow_ >= 0 && row == atRow_ + 1 && column < 4) {
    // To the start of the next row, then on; the last column's pending
    // wrap goes with the carriage return.
    out += "\r\n";
    if (column > 0) {
      out += "\x1b[";
      if (column > 1) ansi::AppendNumber(out, column);
      out += 'C';
    }
  } else {
    out += "\x1b[";
    ansi::AppendNumber(out, row + 1);
    out += ';';
    ansi::AppendNumber(out, column + 1);
    out += 'H';
  }
  atRow_ = row;
  atColumn_ = column;
}

void Renderer::PlanRow(int r) {
  plan_.resize(changed_.size());
  for (size_t k = 0; k < changed_.size(); ++k) {
    const Cell& want = next_[size_t(r) * columns_ + changed_[k]];
    // A blank shows no foreground, so it is left as it is.
    plan_[k] = {want.glyph, want.style, want.glyph != ' '};
  }
  bool blink = !styleKnown_ || style_.blink;
  for (const Written& w : plan_) blink = blink || w.style.blink;
  // Blinking goes through a reset: each cell as it is.
  if (blink) return;
  // Two halves show as well the other way up, with the colours swapped:
  // the cheapest way along the row, over the few colour pairs that the
  // terminal can hold after each cell. Where backgrounds are fewer, only
  // a foreground that can be one goes below.
  std::vector<std::array<PlanState, kPlanStates>>& states = planStates_;
  std::vector<size_t>& counts = planCounts_;
  states.resize(changed_.size());
  counts.resize(changed_.size());
  auto length = [&](uint32_t c, bool fg) { return ansi::ColourLength(c, fg, depth_); };
  for (size_t k = 0; k < plan_.size(); ++k) {
    const Written& w = plan_[k];
    bool canFlip = w.glyph == kUpperHalfBlock &&
                   (depth_ != ansi::ColourDepth::k16DarkBackgrounds ||
                    ShownBackground(w.style.fg) == w.style.fg);
    std::array<PlanState, kPlanStates>& next = states[k];
    size_t& n = counts[k];
    n = 0;
    // What setting each colour costs, either way up.
    int lengths[2][2] = {{length(w.style.fg, true), length(w.style.bg, false)}, {0, 0}};
    if (canFlip) lengths[1][0] = length(w.style.bg, true), lengths[1][1] = length(w.style.fg, false);
    size_t before = k == 0 ? 1 : counts[k - 1];
    for (size_t p = 0; p < before; ++p) {
      PlanState from = k == 0 ? PlanState{style_.fg, style_.bg, 0, -1, false} : states[k - 1][p];
      for (int flip = 0; flip <= (canFlip ? 1 : 0); ++flip) {
        uint32_t fg = flip ? w.style.bg : w.style.fg, bg = flip ? w.style.fg : w.style.bg;
        bool setFg = w.fgMatters && fg != from.fg, setBg = bg != from.bg;
        int cost = from.cost;
        if (setFg || setBg)
          cost += 3 + (setFg ? lengths[flip][0] : 0) + (setBg ? lengths[flip][1] : 0) +
                  (setFg && setBg ? 1 : 0);
        PlanState s{setFg ? fg : from.fg, bg, cost, int(p), flip == 1};
        size_t at = 0;
        while (at < n && !(next[at].fg == s.fg && next[at].bg == s.bg)) ++at;
        if (at < n) {
          if (s.cost < next[at].cost) next[at] = s;
        } else if (n < kPlanStates) {
          next[n++] = s;
        } else {
          size_t worst = 0;
          for (size_t q = 1; q < n; ++q)
            if (next[q].cost > next[worst].cost) worst = q;
          if (s.cost < next[worst].cost) next[worst] = s;
        }
      }
    }
  }
  if (plan_.empty()) return;
  size_t best = 0;
  for (size_t q = 1; q < counts.back(); ++q)
    if (states.back()[q].cost < states.back()[best].cost) best = q;
  for (size_t k = plan_.size(); k-- > 0;) {
    const PlanState& s = states[k][best];
    if (s.flipped) {
      plan_[k].glyph = kLowerHalfBlock;
      std::swap(plan_[k].style.fg, plan_[k].style.bg);
    }
    best = size_t(std::max(s.from, 0));
  }
}

void Renderer::Flush(std::string& out) {
  for (int r = 0; r < rows_; ++r) {
    if (shownValid_ && !dirty_[size_t(r)]) continue;
    dirty_[size_t(r)] = 0;
    changed_.clear();
    for (int c = 0; c < columns_; ++c) {
      size_t i = size_t(r) * columns_ + c;
      if (!shownValid_ || !(shown_[i] == next_[i])) changed_.push_back(c);
    }
    PlanRow(r);
    for (size_t k = 0; k < changed_.size(); ++k) {
      int c = changed_[k];
      size_t i = size_t(r) * columns_ + c;
      if (atRow_ != r || atColumn_ != c) MoveTo(out, r, c);
      const Written& w = plan_[k];
      const ansi::Style& style = w.style;
      if (!styleKnown_) {
        ansi::AppendStyle(out, style, depth_);
        style_ = style;
        styleKnown_ = true;
      } else if (style_.bg != style.bg || style_.blink != style.blink ||
                 (w.fgMatters && style_.fg != style.fg)) {
        ansi::AppendStyleChange(out, style_, style, w.fgMatters, depth_);
        bool reset = style_.blink != style.blink;
        style_.bg = style.bg;
        style_.blink = style.blink;
        if (w.fgMatters || reset) style_.fg = style.fg;
      }
      AppendUtf8(out, w.glyph);
      shown_[i] = next_[i];
      atRow_ = r;
      // The last column leaves the cursor waiting to wrap: better not to guess.
      atColumn_ = c + 1 < columns_ ? c + 1 : -1;
    }
  }
  shownValid_ = true;
  if (wantCursor_ != 0 && (atRow_ != wantRow_ || atColumn_ != wantColumn_)) {
    MoveTo(out, wantRow_, wantColumn_);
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
