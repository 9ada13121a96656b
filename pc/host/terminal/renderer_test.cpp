#include "pc/host/terminal/renderer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <utility>

namespace pc::term {
namespace {

// Just enough of a terminal to replay what the renderer writes: cursor
// moves, SGR colours and blink, cursor visibility and shape, UTF-8 text.
struct ModelTerminal {
  struct Shown {
    char32_t glyph = ' ';
    ansi::Style style{0, 0, false};
  };
  int columns, rows;
  std::vector<Shown> cells;
  int row = 0, column = 0;
  ansi::Style style{0, 0, false};
  bool cursorShown = true;
  int cursorShape = 0;
  int glyphsWritten = 0;

  ModelTerminal(int c, int r) : columns(c), rows(r), cells(size_t(c) * r) {}
  const Shown& At(int r, int c) const { return cells[size_t(r) * columns + c]; }
  // The colours of a half-block cell as seen, top and bottom: a blank is
  // its background all over.
  std::pair<uint32_t, uint32_t> Looks(int r, int c) const {
    const Shown& s = At(r, c);
    if (s.glyph == U' ') return {s.style.bg, s.style.bg};
    if (s.glyph == U'▄') return {s.style.bg, s.style.fg};
    EXPECT_EQ(s.glyph, U'▀') << r << "," << c;
    return {s.style.fg, s.style.bg};
  }

  void Sgr(const std::vector<int>& p) {
    for (size_t i = 0; i < p.size(); ++i) {
      if (p[i] == 0) {
        style = {0, 0, false};
      } else if (p[i] == 5) {
        style.blink = true;
      } else if ((p[i] >= 30 && p[i] <= 37) || (p[i] >= 90 && p[i] <= 97)) {
        style.fg = ansi::Palette16((p[i] % 10) + (p[i] >= 90 ? 8 : 0));
      } else if ((p[i] >= 40 && p[i] <= 47) || (p[i] >= 100 && p[i] <= 107)) {
        style.bg = ansi::Palette16((p[i] % 10) + (p[i] >= 100 ? 8 : 0));
      } else if ((p[i] == 38 || p[i] == 48) && i + 1 < p.size()) {
        uint32_t& target = p[i] == 38 ? style.fg : style.bg;
        if (p[i + 1] == 2 && i + 4 < p.size()) {
          target = uint32_t(p[i + 2]) << 16 | uint32_t(p[i + 3]) << 8 | uint32_t(p[i + 4]);
          i += 4;
        } else if (p[i + 1] == 5 && i + 2 < p.size()) {
          target = ansi::Palette256(p[i + 2]);
          i += 2;
        }
      }
    }
  }

  void Apply(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      if (s[i] == '\x1b') {
        ASSERT_EQ(s[i + 1], '[') << "only control sequences are expected";
        size_t j = i + 2;
        bool priv = s[j] == '?';
        if (priv) ++j;
        std::vector<int> params{0};
        while (std::isdigit(uint8_t(s[j])) || s[j] == ';' || s[j] == ' ') {
          if (s[j] == ';')
            params.push_back(0);
          else if (s[j] != ' ')
            params.back() = params.back() * 10 + (s[j] - '0');
          ++j;
        }
        char f = s[j];
        int count = std::max(params[0], 1);
        if (f == 'C') {
          column = std::min(column + count, columns - 1);
        } else if (f == 'D') {
          column = std::max(column - count, 0);
        } else if (f == 'A') {
          row = std::max(row - count, 0);
        } else if (f == 'B') {
          row = std::min(row + count, rows - 1);
        } else if (f == 'G') {
          column = std::min(count, columns) - 1;
        } else if (f == 'H') {
          row = params[0] - 1;
          column = params.size() > 1 ? params[1] - 1 : 0;
        } else if (f == 'm') {
          Sgr(params);
        } else if (priv && params[0] == 25) {
          cursorShown = f == 'h';
        } else if (f == 'q') {
          cursorShape = params[0];
        } else {
          ADD_FAILURE() << "unexpected sequence ending in " << f;
        }
        i = j + 1;
        continue;
      }
      if (s[i] == '\r' || s[i] == '\n' || s[i] == '\b') {
        if (s[i] == '\r') column = 0;
        if (s[i] == '\b') column = std::max(column - 1, 0);
        if (s[i] == '\n') {
          ASSERT_LT(++row, rows) << "a line feed at the bottom scrolls";
        }
        ++i;
        continue;
      }
      uint8_t b = uint8_t(s[i]);
      char32_t c = b;
      size_t n = b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (n > 1) c = b & (n == 3 ? 0x0F : 0x1F);
      for (size_t k = 1; k < n; ++k) c = (c << 6) | (uint8_t(s[i + k]) & 0x3F);
      i += n;
      ASSERT_TRUE(row >= 0 && row < rows && column >= 0 && column < columns)
          << row << "," << column;
      cells[size_t(row) * columns + column] = {c, style};
      ++glyphsWritten;
      if (column + 1 < columns) ++column;
    }
  }
};

TextScreen Text(int columns, int rows) {
  TextScreen s;
  s.columns = columns;
  s.rows = rows;
  s.cells.assign(size_t(columns) * rows, TextCell{' ', 0x07});
  s.palette = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
               0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  return s;
}

void Put(TextScreen& s, int row, int column, const char* text, uint8_t attr) {
  for (int i = 0; text[i]; ++i)
    s.cells[size_t(row) * s.columns + column + i] = {uint8_t(text[i]), attr};
}

TEST(Renderer, TextArrivesCellForCellThenOnlyChangesAreSent) {
  Renderer r(ansi::ColourDepth::k24Bit);
  r.Resize(80, 25);
  ModelTerminal t(80, 25);
  TextScreen s = Text(80, 25);
  Put(s, 0, 0, "Hello", 0x1E);
  Put(s, 24, 75, "\xC9\xCD\xBB", 0x8C);
  s.cursorRow = 3;
  s.cursorColumn = 4;
  std::string out;
  r.DrawText(s, out);
  t.Apply(out);
  EXPECT_EQ(t.glyphsWritten, 80 * 25);
  EXPECT_EQ(t.At(0, 0).glyph, U'H');
  EXPECT_EQ(t.At(0, 0).style, (ansi::Style{0xFFFF55, 0x0000AA, false}));
  EXPECT_EQ(t.At(24, 75).glyph, U'╔');
  EXPECT_EQ(t.At(24, 77).glyph, U'╗');
  EXPECT_EQ(t.At(24, 77).style, (ansi::Style{0xFF5555, 0x000000, true}));
  EXPECT_EQ(t.At(10, 10).glyph, U' ');  // its foreground shows nowhere
  EXPECT_EQ(t.At(10, 10).style.bg, 0x000000u);
  EXPECT_TRUE(t.cursorShown);
  EXPECT_EQ(t.cursorShape, 3);  // an underline
  EXPECT_EQ(t.row, 3);
  EXPECT_EQ(t.column, 4);

  // The same screen again: nothing to send.
  out.clear();
  r.DrawText(s, out);
  EXPECT_EQ(out, "");

  // One cell and the cursor change: one glyph goes out.
  Put(s, 12, 40, "x", 0x0A);
  s.cursorRow = 12;
  s.cursorColumn = 41;
  s.cursorBlock = true;
  out.clear();
  r.DrawText(s, out);
  t.glyphsWritten = 0;
  t.Apply(out);
  EXPECT_EQ(t.glyphsWritten, 1);
  EXPECT_EQ(t.At(12, 40).glyph, U'x');
  EXPECT_EQ(t.At(12, 40).style.fg, 0x55FF55u);
  EXPECT_EQ(t.row, 12);
  EXPECT_EQ(t.column, 41);
  EXPECT_EQ(t.cursorShape, 1);

  // A hidden cursor is hidden.
  s.cursorVisible = false;
  out.clear();
  r.DrawText(s, out);
  t.Apply(out);
  EXPECT_FALSE(t.cursorShown);
}

TEST(Renderer, ASmallTerminalShowsThePartAroundTheCursor) {
  Renderer r(ansi::ColourDepth::k24Bit);
  r.Resize(40, 10);
  ModelTerminal t(40, 10);
  TextScreen s = Text(80, 25);
  Put(s, 0, 0, "top", 0x07);
  Put(s, 20, 68, "here", 0x07);
  s.cursorRow = 20;
  s.cursorColumn = 72;
  std::string out;
  r.DrawText(s, out);
  t.Apply(out);
  EXPECT_EQ(r.viewTop(), 11);
  EXPECT_EQ(r.viewLeft(), 33);
  EXPECT_EQ(t.At(9, 35).glyph, U'h');
  EXPECT_EQ(t.row, 9);
  EXPECT_EQ(t.column, 39);
  EXPECT_TRUE(t.cursorShown);
  // Back to the top left: the view follows, no further than it must.
  s.cursorRow = 0;
  s.cursorColumn = 5;
  out.clear();
  r.DrawText(s, out);
  t.Apply(out);
  EXPECT_EQ(r.viewLeft(), 5);
  s.cursorColumn = 0;
  out.clear();
  r.DrawText(s, out);
  t.Apply(out);
  EXPECT_EQ(r.viewTop(), 0);
  EXPECT_EQ(r.viewLeft(), 0);
  EXPECT_EQ(t.At(0, 0).glyph, U't');
}

TEST(Renderer, PicturesBecomeHalfBlocksInA43AreaThenOnlyChangesAreSent) {
  Picture p;
  p.width = 640;
  p.height = 400;
  p.pixels.assign(size_t(640) * 400, 0xFF0000);
  for (size_t i = size_t(640) * 200; i < p.pixels.size(); ++i) p.pixels[i] = 0x0000FF;
  Renderer r(ansi::ColourDepth::k24Bit);
  r.Resize(80, 25);
  ModelTerminal t(80, 25);
  std::string out;
  r.DrawPicture(p, out);
  t.Apply(out);
  // 66 by 50 half-block pixels, centred across.
  PictureArea a = FitPicture(640, 400, 80, 25);
  EXPECT_EQ(a.x, 7);
  EXPECT_EQ(a.width, 66);
  EXPECT_EQ(a.height, 50);
  EXPECT_FALSE(t.cursorShown);
  using Colours = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(t.Looks(0, 7), Colours(0xFF0000, 0xFF0000));
  EXPECT_EQ(t.Looks(12, 7), Colours(0xFF0000, 0x0000FF));
  EXPECT_EQ(t.Looks(24, 72), Colours(0x0000FF, 0x0000FF));
  EXPECT_EQ(t.Looks(0, 6), Colours(0, 0));  // the border
  EXPECT_EQ(t.Looks(0, 73), Colours(0, 0));

  out.clear();
  r.DrawPicture(p, out);
  EXPECT_EQ(out, "");

  // A white square at the top left of the picture changes only its cells.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) p.pixels[size_t(y) * 640 + x] = 0xFFFFFF;
  out.clear();
  r.DrawPicture(p, out);
  t.glyphsWritten = 0;
  t.Apply(out);
  EXPECT_GT(t.glyphsWritten, 0);
  EXPECT_LE(t.glyphsWritten, 6);
  EXPECT_EQ(t.Looks(0, 7), Colours(0xFFFFFF, 0xFFFFFF));
}

TEST(Renderer, FitPictureKeeps43AndNeverGrowsPastThePicture) {
  struct Case {
    int pw, ph, columns, rows;
    PictureArea want;
  } cases[] = {
      {640, 400, 80, 25, {7, 0, 66, 50}},     {640, 400, 80, 60, {0, 30, 80, 60}},
      {640, 480, 200, 60, {20, 0, 160, 120}}, {320, 200, 1000, 400, {366, 300, 267, 200}},
      {640, 400, 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    PictureArea a = FitPicture(c.pw, c.ph, c.columns, c.rows);
    EXPECT_EQ((std::vector<int>{a.x, a.y, a.width, a.height}),
              (std::vector<int>{c.want.x, c.want.y, c.want.width, c.want.height}))
        << c.pw << "x" << c.ph << " in " << c.columns << "x" << c.rows;
  }
}

TEST(Renderer, With256ColoursChangesTheTerminalCannotShowAreNotSent) {
  Renderer r(ansi::ColourDepth::k256);
  r.Resize(10, 2);
  TextScreen s = Text(10, 2);
  Put(s, 0, 0, "x", 0x07);
  std::string out;
  r.DrawText(s, out);
  EXPECT_NE(out.find("38;5;248"), std::string::npos);  // AAAAAAh as the nearest grey
  s.palette[7] = 0xABABAB;                             // a shade the palette shows the same
  out.clear();
  r.DrawText(s, out);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace pc::term

namespace pc::term {
namespace {

// The glyphs of a model terminal's row, blanks trimmed at the ends.
std::string RowText(const ModelTerminal& t, int row) {
  std::string s;
  for (int c = 0; c < t.columns; ++c) {
    char32_t g = t.At(row, c).glyph;
    s += g < 0x80 ? char(g) : '#';
  }
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Characters on a 320x200 picture doubled to 640x400: a grid row of 40
// cells of 16x16 picture pixels, blanks around `text` from `column`.
void Caption(std::vector<PictureTextCell>& cells, int row, int column, const std::string& text) {
  for (int c = 0; c < 40; ++c) {
    PictureTextCell t;
    t.row = row;
    t.column = c;
    int i = c - column;
    t.ch = i >= 0 && i < int(text.size()) ? uint8_t(text[size_t(i)]) : ' ';
    t.fg = 0xFFFF00;
    t.bg = 0x000000;
    t.x = 16 * c;
    t.y = 16 * row;
    t.width = t.height = 16;
    cells.push_back(t);
  }
}

Picture Flat(int w, int h, uint32_t rgb) {
  Picture p;
  p.width = w;
  p.height = h;
  p.pixels.assign(size_t(w) * h, rgb);
  return p;
}

TEST(Renderer, CharactersOnThePictureReadAsWordsAtEverySize) {
  std::vector<PictureTextCell> text;
  Caption(text, 0, 13, "You are buzzed.");
  Caption(text, 24, 3, "Your blood alcohol level is .02376");
  Caption(text, 10, 0, "L");  // at the left edge of the picture
  Picture p = Flat(640, 400, 0x336699);
  struct Case {
    int columns, rows;
  } cases[] = {{80, 24}, {100, 30}, {120, 40}, {200, 60}, {40, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
    Renderer r(ansi::ColourDepth::k24Bit);
    r.Resize(c.columns, c.rows);
    ModelTerminal t(c.columns, c.rows);
    std::string out;
    r.DrawPicture(p, nullptr, text, out);
    t.Apply(out);
    PictureArea a = FitPicture(640, 400, c.columns, c.rows);
    // On the terminal row over the middle of the grid row.
    auto rowOf = [&](int gridRow) {
      return int((a.y + (16 * gridRow + 8) * a.height / 400.0) / 2);
    };
    int top = rowOf(0), bottom = rowOf(24), middle = rowOf(10);
    EXPECT_NE(RowText(t, top).find("You are buzzed."), std::string::npos) << RowText(t, top);
    EXPECT_NE(RowText(t, bottom).find("Your blood alcohol level is .02376"), std::string::npos)
        << RowText(t, bottom);
    // Centred where the caption's middle is (cell 20.5 of 40), in its colours.
    int at = 0;
    while (at < c.columns && t.At(top, at).glyph != U'Y') ++at;
    double centre = a.x + 20.5 / 40 * a.width;
    EXPECT_LE(std::abs(at + 7.5 - centre), 1.0);
    EXPECT_EQ(t.At(top, at).style.fg, 0xFFFF00u);
    EXPECT_EQ(t.At(top, at + 3).style.bg, 0x000000u);
    // The pixels of the characters are not drawn again as half blocks
    // beside them: the caption's row shows their background.
    if (c.rows >= 24) {
      for (int col = a.x; col < a.x + a.width; ++col) {
        char32_t g = t.At(top, col).glyph;
        if (g == U' ' || g == U'▀' || g == U'▄') {
          EXPECT_EQ(t.Looks(top, col), (std::pair<uint32_t, uint32_t>(0, 0))) << col;
        }
      }
    }
    // A character at the picture's left edge stays over its own cell.
    at = 0;
    while (at < c.columns && t.At(middle, at).glyph != U'L') ++at;
    EXPECT_GE(at, a.x) << RowText(t, middle);
    EXPECT_LE(at, a.x + std::max(2, a.width / 40)) << RowText(t, middle);
    // A picture of another size, without characters (another mode): no
    // trace of them, in the picture or over it.
    out.clear();
    Picture wide = Flat(640, 480, 0x000000);
    r.DrawPicture(wide, nullptr, {}, out);
    t.Apply(out);
    for (int row = 0; row < c.rows; ++row) EXPECT_EQ(RowText(t, row), "") << row;
  }
}

// A fresh renderer draws `p`; the terminal `t` must look the same.
void ExpectDrawnWhole(const ModelTerminal& t, const Picture& p, ansi::ColourDepth depth,
                      int frame) {
  Renderer fresh(depth);
  fresh.Resize(t.columns, t.rows);
  ModelTerminal whole(t.columns, t.rows);
  std::string out;
  fresh.DrawPicture(p, out);
  whole.Apply(out);
  for (int row = 0; row < t.rows; ++row)
    for (int c = 0; c < t.columns; ++c)
      ASSERT_EQ(t.Looks(row, c), whole.Looks(row, c)) << frame << ": " << row << "," << c;
}

TEST(Renderer, OnlyTheRowsOverChangedLinesAreWorkedOutAgain) {
  // A colour of the palette: no dither.
  Picture p = Flat(640, 400, 0x005F87);
  std::vector<uint8_t> changed(400, 0);
  std::vector<PictureTextCell> text;
  Caption(text, 24, 10, "level");
  Renderer r(ansi::ColourDepth::k256);
  r.Resize(80, 24);
  ModelTerminal t(80, 24);
  std::string out;
  r.DrawPicture(p, &changed, text, out);
  t.Apply(out);
  EXPECT_EQ(r.rowsRedrawn(), 24);
  // Nothing changed: nothing worked out, nothing sent.
  out.clear();
  r.DrawPicture(p, &changed, text, out);
  EXPECT_EQ(r.rowsRedrawn(), 0);
  EXPECT_EQ(out, "");
  // A band of 40 lines changes: the rows over it and no others, and the
  // terminal ends up as a fresh renderer draws the whole picture.
  for (int y = 160; y < 200; ++y) {
    changed[size_t(y)] = 1;
    for (int x = 0; x < 640; ++x) p.pixels[size_t(y) * 640 + x] = uint32_t(x * 0x010203);
  }
  out.clear();
  r.DrawPicture(p, &changed, text, out);
  t.Apply(out);
  EXPECT_GE(r.rowsRedrawn(), 2);
  EXPECT_LE(r.rowsRedrawn(), 4);
  // The text goes away: its row is drawn again from the picture.
  std::fill(changed.begin(), changed.end(), 0);
  out.clear();
  r.DrawPicture(p, &changed, {}, out);
  t.Apply(out);
  EXPECT_EQ(RowText(t, 23), "");
  ExpectDrawnWhole(t, p, ansi::ColourDepth::k256, 0);
}

TEST(Renderer, SixteenColoursDrawWithTheBaseColours) {
  Picture p = Flat(640, 400, 0xAA0000);
  Renderer r(ansi::ColourDepth::k16);
  r.Resize(20, 6);
  ModelTerminal t(20, 6);
  std::string out;
  r.DrawPicture(p, out);
  EXPECT_EQ(out.find("38;5"), std::string::npos);
  EXPECT_EQ(out.find("48;5"), std::string::npos);
  t.Apply(out);
  EXPECT_EQ(t.Looks(3, 10), (std::pair<uint32_t, uint32_t>(0xAA0000, 0xAA0000)));
}

}  // namespace
}  // namespace pc::term

namespace pc::term {
namespace {

// Frames of few colours, so that cells share them in every way, changed a
// patch at a time: the terminal must end up as a fresh renderer draws each
// frame, whatever order the cells went out in and however the cursor got
// there.
TEST(Renderer, CellsSentInAnyOrderLeaveTheFrameAsDrawnWhole) {
  const ansi::ColourDepth depths[] = {ansi::ColourDepth::k24Bit, ansi::ColourDepth::k256,
                                      ansi::ColourDepth::k16,
                                      ansi::ColourDepth::k16DarkBackgrounds};
  const uint32_t colours[] = {0x000000, 0xFFFFFF, 0xAA0000, 0x0000AA, 0x5FAF87, 0x808080, 0x123456};
  for (ansi::ColourDepth depth : depths) {
    SCOPED_TRACE(int(depth));
    srand(7);
    Picture p = Flat(160, 100, 0x000000);
    Renderer r(depth);
    r.Resize(43, 17);
    ModelTerminal t(43, 17);
    for (int frame = 0; frame < 40; ++frame) {
      for (int patch = 0; patch < 6; ++patch) {
        int x0 = rand() % 160, y0 = rand() % 100, w = 1 + rand() % 40, h = 1 + rand() % 12;
        for (int y = y0; y < std::min(y0 + h, 100); ++y)
          for (int x = x0; x < std::min(x0 + w, 160); ++x)
            p.pixels[size_t(y) * 160 + x] = colours[rand() % 7];
      }
      std::string out;
      r.DrawPicture(p, out);
      t.Apply(out);
      ExpectDrawnWhole(t, p, depth, frame);
    }
  }
}

// In true colour a whole frame may bring two colours of its own to every
// cell.
TEST(Renderer, FramesOfThousandsOfNewColoursEndAsDrawnWhole) {
  Picture p = Flat(200, 120, 0);
  Renderer r(ansi::ColourDepth::k24Bit);
  r.Resize(100, 30);
  ModelTerminal t(100, 30);
  for (int frame = 0; frame < 4; ++frame) {
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 200; ++x)
        p.pixels[size_t(y) * 200 + x] = uint32_t((frame * 24000 + y * 200 + x) * 37) & 0xFFFFFF;
    std::string out;
    r.DrawPicture(p, out);
    t.Apply(out);
    ExpectDrawnWhole(t, p, ansi::ColourDepth::k24Bit, frame);
  }
}

// Text in many attributes, blinking among them, changed a few cells at a
// time: each cell shows its glyph, blink and background, and its
// foreground where it has one.
TEST(Renderer, TextInEveryAttributeEndsAsDrawnWhole) {
  srand(11);
  TextScreen s = Text(30, 8);
  Renderer r(ansi::ColourDepth::k256);
  r.Resize(30, 8);
  ModelTerminal t(30, 8);
  const uint8_t attrs[] = {0x07, 0x1E, 0x9E, 0x70, 0xF1, 0x17, 0x8C};
  for (int frame = 0; frame < 30; ++frame) {
    for (int k = 0; k < 25; ++k) {
      const char* glyphs = " x#\xDF\xDC";
      s.cells[size_t(rand() % (30 * 8))] = {uint8_t(glyphs[rand() % 5]), attrs[rand() % 7]};
    }
    s.cursorRow = rand() % 8;
    s.cursorColumn = rand() % 30;
    std::string out;
    r.DrawText(s, out);
    t.Apply(out);
    Renderer fresh(ansi::ColourDepth::k256);
    fresh.Resize(30, 8);
    ModelTerminal whole(30, 8);
    out.clear();
    fresh.DrawText(s, out);
    whole.Apply(out);
    EXPECT_EQ(t.row, s.cursorRow);
    EXPECT_EQ(t.column, s.cursorColumn);
    for (int row = 0; row < 8; ++row) {
      for (int c = 0; c < 30; ++c) {
        const ModelTerminal::Shown &got = t.At(row, c), &want = whole.At(row, c);
        ASSERT_EQ(got.glyph, want.glyph) << frame << ": " << row << "," << c;
        ASSERT_EQ(got.style.bg, want.style.bg) << frame << ": " << row << "," << c;
        ASSERT_EQ(got.style.blink, want.style.blink) << frame << ": " << row << "," << c;
        if (got.glyph != U' ') {
          ASSERT_EQ(got.style.fg, want.style.fg) << row << "," << c;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pc::term
