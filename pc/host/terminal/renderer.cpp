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
  // A character is sent as the program wrote it, never turned over.
  turnHalves_ = false;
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
      shown[k] = Dithered(rgb, c, 2 * r + half, half == 1);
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
  turnHalves_ = true;
  Flush(out);
}

namespace {

int Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : 5; }

// The bytes of a control sequence that takes one count, left out when 1.
int CountedLength(int n) { return n == 1 ? 3 : 3 + Digits(n); }

// Sequences are put together in a buffer of their own, then appended.
char* PutNumber(char* at, int n) {
  if (n >= 100) {
    if (n >= 1000)
      at = PutNumber(at, n / 1000), n %= 1000, *at++ = char('0' + n / 100);
    else
      *at++ = char('0' + n / 100);
    n %= 100;
    *at++ = char('0' + n / 10);
  } else if (n >= 10) {
    *at++ = char('0' + n / 10);
  }
  *at++ = char('0' + n % 10);
  return at;
}

char* PutCounted(char* at, int n, char final) {
  *at++ = '\x1b';
  *at++ = '[';
  if (n != 1) at = PutNumber(at, n);
  *at++ = final;
  return at;
}

// Along a row from a column known (or -1) to another: the bytes, and the
// way. Back a few columns goes by backspaces, to the left edge by a
// carriage return.
enum class Across { kNone, kForward, kBackspaces, kBack, kReturn };

Across WayAcross(int from, int to, int& length) {
  int home = 1 + (to > 0 ? CountedLength(to) : 0);
  if (from < 0) {
    length = home;
    return Across::kReturn;
  }
  if (to == from) {
    length = 0;
    return Across::kNone;
  }
  if (to > from) {
    length = CountedLength(to - from);
    return Across::kForward;
  }
  int k = from - to;
  Across way = Across::kBackspaces;
  length = k;
  if (CountedLength(k) < length) way = Across::kBack, length = CountedLength(k);
  if (home < length) way = Across::kReturn, length = home;
  return way;
}

char* PutAcross(char* at, Across way, int from, int to) {
  switch (way) {
    case Across::kNone:
      break;
    case Across::kForward:
      at = PutCounted(at, to - from, 'C');
      break;
    case Across::kBackspaces:
      for (int k = from - to; k > 0; --k) *at++ = '\b';
      break;
    case Across::kBack:
      at = PutCounted(at, from - to, 'D');
      break;
    case Across::kReturn:
      *at++ = '\r';
      if (to > 0) at = PutCounted(at, to, 'C');
      break;
  }
  return at;
}

// Line feeds go down a row each (the column stays), a count of rows in one
// sequence when that is shorter.
int DownLength(int n) { return std::min(n, CountedLength(n)); }

uint32_t Hash(uint32_t v) {
  v *= 0x9E3779B1u;
  return v ^ v >> 15;
}

}  // namespace

void Renderer::MoveTo(std::string& out, int row, int column) {
  char buffer[64];
  if (row == atRow_ && atColumn_ >= 0 && column > atColumn_) {
    // Forward along the row, the most common move by far.
    out.append(buffer, size_t(PutCounted(buffer, column - atColumn_, 'C') - buffer));
    atColumn_ = column;
    return;
  }
  int absolute = 3 + Digits(row + 1) + (column > 0 ? 1 + Digits(column + 1) : 0);
  int relative = absolute + 1, acrossLength = 0, rows = row - atRow_;
  Across across = Across::kNone;
  if (atRow_ >= 0) {
    across = WayAcross(atColumn_, column, acrossLength);
    relative = acrossLength + (rows > 0 ? DownLength(rows) : rows < 0 ? CountedLength(-rows) : 0);
  }
  char* at = buffer;
  if (relative < absolute) {
    if (rows > 0 && rows <= CountedLength(rows)) {
      for (int k = 0; k < rows; ++k) *at++ = '\n';
    } else if (rows > 0) {
      at = PutCounted(at, rows, 'B');
    } else if (rows < 0) {
      at = PutCounted(at, -rows, 'A');
    }
    at = PutAcross(at, across, atColumn_, column);
  } else {
    *at++ = '\x1b';
    *at++ = '[';
    at = PutNumber(at, row + 1);
    if (column > 0) {
      *at++ = ';';
      at = PutNumber(at, column + 1);
    }
    *at++ = 'H';
  }
  out.append(buffer, size_t(at - buffer));
  atRow_ = row;
  atColumn_ = column;
}

size_t Renderer::ColourSlot(uint32_t rgb) const {
  size_t mask = colourSlots_.size() - 1;
  size_t at = Hash(rgb) & mask;
  while (colourSlots_[at] >= 0 && colours_[size_t(colourSlots_[at])].rgb != rgb)
    at = (at + 1) & mask;
  return at;
}

int Renderer::FindColour(uint32_t rgb) const { return colourSlots_[ColourSlot(rgb)]; }

int Renderer::ColourOf(uint32_t rgb) {
  size_t at = ColourSlot(rgb);
  if (colourSlots_[at] >= 0) return colourSlots_[at];
  int id = int(colours_.size());
  colourSlots_[at] = id;
  colours_.push_back(
      {rgb, ansi::ColourLength(rgb, true, depth_), ansi::ColourLength(rgb, false, depth_), -1});
  return id;
}

uint32_t Renderer::Dithered(uint32_t rgb, int x, int y, bool background) {
  uint64_t& kept = ditherKept_[(background ? 256 : 0) + (Hash(rgb) >> 24)];
  uint64_t key = uint64_t(rgb | 1u << 24) << 32;
  if ((kept & ~uint64_t(0xFFFFFFFF)) != key) kept = key | ansi::DitherOf(rgb, depth_, background);
  return ansi::DitherAt(uint32_t(kept), rgb, x, y, depth_);
}

size_t Renderer::GroupSlot(Kind kind, bool blink, uint32_t a, uint32_t b) const {
  size_t mask = groupSlots_.size() - 1;
  uint32_t h = Hash(a + b * 0x85EBCA6Bu + (uint32_t(kind) << 1 | blink) * 0xC2B2AE35u);
  size_t at = h & mask;
  for (; groupSlots_[at] >= 0; at = (at + 1) & mask) {
    const Group& g = groups_[size_t(groupSlots_[at])];
    if (g.kind == kind && g.blink == blink && g.a == a && g.b == b) break;
  }
  return at;
}

int Renderer::FindGroup(Kind kind, bool blink, uint32_t a, uint32_t b) const {
  return groupSlots_[GroupSlot(kind, blink, a, b)];
}

int Renderer::GroupOf(Kind kind, bool blink, uint32_t a, uint32_t b) {
  size_t at = GroupSlot(kind, blink, a, b);
  if (groupSlots_[at] >= 0) return groupSlots_[at];
  int id = int(groups_.size());
  groupSlots_[at] = id;
  Group g{kind,     blink, a,  b,    {ColourOf(a), kind == Kind::kBlank ? -1 : ColourOf(b)},
          {-1, -1}, -1,    -1, false};
  // In each colour's list once.
  if (g.colours[1] == g.colours[0]) g.colours[1] = -1;
  for (int k = 0; k < 2; ++k) {
    if (g.colours[k] < 0) continue;
    Colour& c = colours_[size_t(g.colours[k])];
    g.nextWith[k] = c.groups;
    c.groups = id;
  }
  groups_.push_back(g);
  return id;
}

void Renderer::GatherChanges() {
  pending_.clear();
  groups_.clear();
  colours_.clear();
  for (int r = 0; r < rows_; ++r) {
    if (shownValid_ && !dirty_[size_t(r)]) continue;
    dirty_[size_t(r)] = 0;
    const Cell* shown = &shown_[size_t(r) * columns_];
    const Cell* next = &next_[size_t(r) * columns_];
    for (int c = 0; c < columns_; ++c)
      if (!shownValid_ || !(shown[c] == next[c])) pending_.push_back({r, c, 0, 0, -1});
  }
  if (pending_.empty()) return;
  size_t slots = 64;
  while (slots < 2 * pending_.size()) slots *= 2;
  groupSlots_.assign(slots, -1);
  colourSlots_.assign(2 * slots, -1);
  int before = -1;  // the group of the cell before, if just to its left
  for (size_t k = 0; k < pending_.size(); ++k) {
    Pending& p = pending_[k];
    const Cell& want = next_[size_t(p.row) * columns_ + p.column];
    const ansi::Style& s = want.style;
    p.glyph = want.glyph;
    p.top = s.fg;
    Kind kind = Kind::kGlyph;
    uint32_t a = s.fg, b = s.bg;
    if (k > 0 && (pending_[k - 1].row != p.row || pending_[k - 1].column + 1 != p.column))
      before = -1;
    const Group* left = before >= 0 ? &groups_[size_t(before)] : nullptr;
    if (want.glyph == ' ' && left && left->kind == Kind::kGlyph && left->b == s.bg &&
        left->blink == s.blink) {
      // A blank after characters goes with them, so that words and the
      // spaces between them go out as they read.
      a = left->a;
    } else if (want.glyph == ' ') {
      kind = Kind::kBlank;
      a = s.bg;
      b = 0;
    } else if (turnHalves_ && want.glyph == kUpperHalfBlock && s.fg != s.bg &&
               (depth_ != ansi::ColourDepth::k16DarkBackgrounds || ShownBackground(s.fg) == s.fg)) {
      kind = Kind::kHalves;
      a = std::min(s.fg, s.bg);
      b = std::max(s.fg, s.bg);
    }
    before = GroupOf(kind, s.blink, a, b);
    Group& g = groups_[size_t(before)];
    if (g.last >= 0) {
      pending_[size_t(g.last)].next = int(k);
    } else {
      g.first = int(k);
    }
    g.last = int(k);
  }
}

namespace {

// What setting the colours for a group costs from those the terminal
// holds, and which it sets: the group's first colour as the foreground,
// else its second.
struct Choice {
  int cost;
  bool upright;
};

int SgrLength(int fg, int bg) { return fg || bg ? 3 + fg + bg + (fg && bg ? 1 : 0) : 0; }

}  // namespace

void Renderer::SetStyle(std::string& out, const ansi::Style& to) {
  if (!styleKnown_ || style_.blink != to.blink) {
    ansi::AppendStyle(out, to, depth_);
  } else if (style_.fg != to.fg || style_.bg != to.bg) {
    ansi::AppendStyleChange(out, style_, to, true, depth_);
  }
  style_ = to;
  styleKnown_ = true;
}

void Renderer::WriteChanges(std::string& out) {
  if (pending_.empty()) return;
  size_t fresh = 0;
  auto cost = [&](const Group& g) -> Choice {
    const Colour& a = colours_[size_t(g.colours[0])];
    const Colour& b = g.colours[1] >= 0 ? colours_[size_t(g.colours[1])] : a;
    if (!styleKnown_ || style_.blink != g.blink)
      // From a reset: "\x1b[0;", blink, both colours.
      return {6 + (g.blink ? 2 : 0) + a.fgLength + b.bgLength, true};
    switch (g.kind) {
      case Kind::kGlyph:
        return {SgrLength(style_.fg != g.a ? a.fgLength : 0, style_.bg != g.b ? b.bgLength : 0),
                true};
      case Kind::kBlank:
        return {SgrLength(0, style_.bg != g.a ? a.bgLength : 0), true};
      case Kind::kHalves: {
        int upright =
            SgrLength(style_.fg != g.a ? a.fgLength : 0, style_.bg != g.b ? b.bgLength : 0);
        int over = SgrLength(style_.fg != g.b ? b.fgLength : 0, style_.bg != g.a ? a.bgLength : 0);
        return over < upright ? Choice{over, false} : Choice{upright, true};
      }
    }
    return {0, true};
  };
  // The first group of a colour not yet written, those written taken out
  // of its list on the way; -1 for none.
  auto firstWith = [&](uint32_t rgb) {
    int id = FindColour(rgb);
    if (id < 0) return -1;
    int* link = &colours_[size_t(id)].groups;
    while (*link >= 0) {
      Group& g = groups_[size_t(*link)];
      if (!g.done) break;
      *link = g.nextWith[g.colours[0] == id ? 0 : 1];
    }
    return *link;
  };
  for (;;) {
    int best = -1;
    Choice chosen{};
    auto consider = [&](int id) {
      if (id < 0) return;
      Choice c = cost(groups_[size_t(id)]);
      if (best < 0 || c.cost < chosen.cost) best = id, chosen = c;
    };
    // A group that shares a colour with what the terminal holds costs one
    // colour; else the first left. (Weighing every group that shares one
    // saved no bytes over the first of each colour.)
    if (styleKnown_) {
      consider(firstWith(style_.fg));
      if (style_.bg != style_.fg) consider(firstWith(style_.bg));
    }
    if (best < 0) {
      while (fresh < groups_.size() && groups_[fresh].done) ++fresh;
      if (fresh == groups_.size()) break;
      consider(int(fresh));
    }
    const Group& g = groups_[size_t(best)];
    if (g.kind == Kind::kBlank) {
      // Only the background counts; from a reset the foreground is the same.
      bool reset = !styleKnown_ || style_.blink != g.blink;
      SetStyle(out, {reset ? g.a : style_.fg, g.a, g.blink});
    } else if (chosen.upright) {
      SetStyle(out, {g.a, g.b, g.blink});
    } else {
      SetStyle(out, {g.b, g.a, g.blink});
    }
    // Every group these colours draw, its cells merged in grid order: at
    // most a blank, a glyph and a half block group.
    drawing_.clear();
    auto draws = [&](Kind kind, uint32_t a, uint32_t b) {
      int id = FindGroup(kind, style_.blink, a, b);
      if (id >= 0 && !groups_[size_t(id)].done) {
        groups_[size_t(id)].done = true;
        drawing_.push_back(id);
      }
    };
    draws(Kind::kBlank, style_.bg, 0);
    draws(Kind::kGlyph, style_.fg, style_.bg);
    if (style_.fg != style_.bg)
      draws(Kind::kHalves, std::min(style_.fg, style_.bg), std::max(style_.fg, style_.bg));
    if (drawing_.empty()) {
      // Cannot be: the colours just set draw the group chosen. Were it so,
      // its cells go out as they are rather than never.
      groups_[size_t(best)].done = true;
      drawing_.push_back(best);
    }
    for (;;) {
      int from = -1, head = -1;
      for (int id : drawing_) {
        int first = groups_[size_t(id)].first;
        if (first >= 0 && (head < 0 || first < head)) from = id, head = first;
      }
      if (from < 0) break;
      Group& d = groups_[size_t(from)];
      const Pending& p = pending_[size_t(head)];
      d.first = p.next;
      if (atRow_ != p.row || atColumn_ != p.column) MoveTo(out, p.row, p.column);
      char16_t glyph = p.glyph;
      if (d.kind == Kind::kHalves && p.top != style_.fg) glyph = kLowerHalfBlock;
      AppendUtf8(out, glyph);
      size_t i = size_t(p.row) * columns_ + p.column;
      shown_[i] = next_[i];
      atRow_ = p.row;
      // The last column leaves the cursor waiting to wrap: better not to guess.
      atColumn_ = p.column + 1 < columns_ ? p.column + 1 : -1;
    }
  }
}

void Renderer::Flush(std::string& out) {
  GatherChanges();
  WriteChanges(out);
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
