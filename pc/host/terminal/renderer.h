// Draws the display into a terminal's character grid and keeps what the
// terminal shows, so that each update writes only the cells that changed.
// Text is drawn as character cells; pixels as half-block cells, two
// pixel rows to a cell, scaled down to fit, with the characters that the
// BIOS wrote on the picture drawn over them as characters.
#pragma once

#include <array>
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
  bool operator==(const PictureArea&) const = default;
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
  // The picture, with `text` (characters on it, as ReadPictureText gives
  // them) drawn as characters. `changedLines`, one entry per picture line
  // as IncrementalScanOut gives them, says which lines differ from the
  // picture of the last call; null: any may.
  //
  // Each run of characters on a row of the grid is written one character
  // to a terminal column, centred where the run lies in the picture, so
  // that words read as words even where the picture has fewer columns
  // than the grid, or more than enough for one a cell.
  void DrawPicture(const Picture& picture, const std::vector<uint8_t>* changedLines,
                   const std::vector<PictureTextCell>& text, std::string& out);
  void DrawPicture(const Picture& picture, std::string& out) {
    DrawPicture(picture, nullptr, {}, out);
  }

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // The first text row and column in view.
  int viewTop() const { return viewTop_; }
  int viewLeft() const { return viewLeft_; }
  // The cell rows the last DrawPicture worked out again.
  int rowsRedrawn() const { return rowsRedrawn_; }

 private:
  uint32_t Shown(uint32_t rgb) const { return ansi::Shown(rgb, depth_); }
  uint32_t ShownBackground(uint32_t rgb) const { return ansi::ShownBackground(rgb, depth_); }
  void Layout(const Picture& picture);
  void PictureRow(const Picture& picture, int row);
  void LayTextOver(const Picture& picture, const std::vector<PictureTextCell>& text);
  void CoverText(const Picture& picture, const std::vector<PictureTextCell>& text);
  void MoveTo(std::string& out, int row, int column);
  void Flush(std::string& out);
  // The changed cells of the dirty rows, in grid order, sorted into
  // groups that one setting of the colours draws.
  void GatherChanges();
  // Writes the groups, choosing each time the group whose colours cost
  // the fewest bytes to set from what the terminal holds; the cells of
  // every group those colours draw go out together, in grid order.
  void WriteChanges(std::string& out);
  // How a group's cells may be written: each with its own glyph in the
  // group's foreground and background; blanks, for which only the
  // background counts; half blocks either way up, the two colours
  // swapped.
  enum class Kind : uint8_t { kGlyph, kBlank, kHalves };
  struct Pending {
    int row, column;
    char16_t glyph;
    uint32_t top;  // of a half block: the colour of its upper half
    int next;      // the next cell of its group, -1 at the end
  };
  struct Group {
    Kind kind;
    bool blink;
    uint32_t a, b;    // foreground and background; of halves, the lower first
    int colours[2];   // a's and b's entries in colours_ (b's -1 for a blank)
    int nextWith[2];  // the next group in each colour's list
    int first, last;  // its cells
    bool done;
  };
  // Each colour of this frame's groups: its parameters' bytes in an SGR
  // sequence, and the groups that hold it.
  struct Colour {
    uint32_t rgb;
    int fgLength, bgLength;
    int groups;
  };
  // Where a colour or a group is in its table, or the free slot where it
  // would go; its entry, -1 for none; its entry, made if need be.
  size_t ColourSlot(uint32_t rgb) const;
  int FindColour(uint32_t rgb) const;
  int ColourOf(uint32_t rgb);
  size_t GroupSlot(Kind kind, bool blink, uint32_t a, uint32_t b) const;
  int FindGroup(Kind kind, bool blink, uint32_t a, uint32_t b) const;
  int GroupOf(Kind kind, bool blink, uint32_t a, uint32_t b);
  // Sets the terminal's colours to `to`.
  void SetStyle(std::string& out, const ansi::Style& to);
  // The dithered colour at a half-block pixel, the pattern's colours for
  // `rgb` kept in a small table: a picture has few colours, and the
  // whole table of them is large.
  uint32_t Dithered(uint32_t rgb, int x, int y, bool background);
  std::array<uint64_t, 512> ditherKept_{};
  std::vector<Pending> pending_;
  std::vector<Group> groups_;
  std::vector<Colour> colours_;
  std::vector<int> groupSlots_, colourSlots_;  // open addressing, -1 empty
  // Whether half blocks may go out the other way up (pictures' may).
  bool turnHalves_ = true;
  std::vector<int> drawing_;

  ansi::ColourDepth depth_;
  int columns_ = 0, rows_ = 0;
  std::vector<Cell> shown_, next_;
  // Rows of next_ that may differ from shown_.
  std::vector<uint8_t> dirty_;
  bool shownValid_ = false;
  // The terminal's cursor: where it is (-1: not known) and how it looks.
  int atRow_ = -1, atColumn_ = -1;
  bool styleKnown_ = false;
  ansi::Style style_;
  int cursorState_ = -1;  // -1 not known, 0 hidden, 1 underline, 2 block
  int wantRow_ = 0, wantColumn_ = 0, wantCursor_ = 0;
  int viewTop_ = 0, viewLeft_ = 0;

  // The picture as last drawn: its size and where it lands, the source
  // pixels each half-block pixel samples (two columns, two lines, -1 for
  // the border around it), the half-block cells, and the characters
  // laid over them (glyph 0 where there are none).
  bool pictureValid_ = false;
  int pictureWidth_ = 0, pictureHeight_ = 0;
  PictureArea area_;
  std::vector<std::array<int, 2>> sampleColumns_, sampleLines_;
  std::vector<Cell> pictureCells_, overlay_, nextOverlay_;
  // Per half-block pixel, the colour last worked out and how it was shown.
  std::vector<uint32_t> shownFrom_, shownAs_;
  std::vector<int> nextFree_;
  bool overlayShown_ = false;
  // The characters as last laid over the picture, and the cells of their
  // grid that they cover: their pixels are text, so the half blocks show
  // the text's background there instead (one entry per cell, 0 for none,
  // else the colour with bit 24 set).
  std::vector<PictureTextCell> textShown_;
  std::vector<uint32_t> textPaper_;
  int paperWidth_ = 1, paperHeight_ = 1, paperColumns_ = 0;
  int rowsRedrawn_ = 0;
};

}  // namespace pc::term
