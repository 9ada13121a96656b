// The window host's picture work, free of SDL: where the 4:3 frame sits in
// the window, the runs of rows that changed since the last frame, and
// nearest-neighbour scaling of those parts into the window's pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/vga/scanout.h"

namespace pc::sdl {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
  bool Empty() const { return w <= 0 || h <= 0; }
};

// The frame a picture fills in a window: the largest 4:3 area, centred,
// as a VGA monitor shows every mode. With `integerLines` (the lines the
// mode has, before any double scan: 200 in mode 13h, 400 in text) it is
// the largest 4:3 area whose height is a whole multiple of them, so that
// every line is as tall as every other; across, picture pixels may then
// differ by one window pixel, which nobody sees at these sizes. A window
// lower than the lines themselves gets the 4:3 area all the same.
Rect FitFrame(int pictureWidth, int pictureHeight, int windowWidth, int windowHeight,
              int integerLines);

// The runs of picture rows marked in `changed` (one entry per row, as
// IncrementalScanOut gives them), each as wide as the picture.
std::vector<Rect> ChangedRows(const std::vector<uint8_t>& changed, int width);

// Display lines [first, end).
struct LineRange {
  int first = 0, end = 0;
  bool Empty() const { return end <= first; }
  bool operator==(const LineRange&) const = default;
};

// The runs of display lines with a change (one span per line, as
// IncrementalScanOut gives them), each as wide as the changes in it;
// with `lines`, only among those.
std::vector<Rect> ChangedAreas(const std::vector<IncrementalScanOut::Span>& spans);
std::vector<Rect> ChangedAreas(const std::vector<IncrementalScanOut::Span>& spans, LineRange lines);

// The window pixels of `frame` that show picture pixels `area`.
Rect WindowRect(Rect area, Rect frame, int pictureWidth, int pictureHeight);

// A 256-colour picture as IncrementalScanOut keeps it without its pixels:
// `perLine` pixel values for each display line, line after line, each
// value `dots` picture pixels wide and showing colours[value].
struct IndexedPicture {
  int width = 0, height = 0;
  int perLine = 0, dots = 1;
  const uint8_t* values = nullptr;
  const uint32_t* colours = nullptr;
};

// Writes the window pixels `target` (inside `frame`) from the picture,
// each window pixel taking the picture pixel that it falls on.
// `pixels` is the window's 0x00RRGGBB buffer of `pitch` pixels a row.
class Scaler {
 public:
  // `repeated`, where given, marks the picture rows known to be the row
  // above (IncrementalScanOut::repeatedLines), which then go uncompared.
  void Draw(const Picture& picture, Rect frame, Rect target, uint32_t* pixels, int pitch,
            const std::vector<uint8_t>* repeated = nullptr);
  // The same from the pixel values, looked up as they are scaled: the
  // window's pixels come straight from what the display lines show.
  void Draw(const IndexedPicture& picture, Rect frame, Rect target, uint32_t* pixels, int pitch,
            const std::vector<uint8_t>* repeated = nullptr);

 private:
  // Draws from `rows`, which says whether two picture rows are alike over
  // picture columns [first, end) and draws frame columns of one.
  template <class Rows>
  void DrawRows(const Rows& rows, int pw, int ph, Rect frame, Rect target, uint32_t* pixels,
                int pitch, const std::vector<uint8_t>* repeated);
  void Map(int frameWidth, int pictureWidth);
  // Frame columns [c, c1) of one window row from a line's pixel values.
  void DrawValues(const uint8_t* values, const uint32_t* colours, int dots, int pw, uint32_t* out,
                  int c, int c1, int fw) const;
  // Frame columns [c, c1) of one window row (`out` at the frame's left
  // edge) from picture row `src`, `pw` pixels wide, in a frame `fw` wide.
  void DrawRow(const uint32_t* src, int pw, uint32_t* out, int c, int c1, int fw) const;

  // Picture column for each frame column, kept while the frame stays.
  std::vector<int> columns_;
  int mappedWidth_ = -1, mappedPicture_ = -1;
};

// Fills `r` of the window with one colour (the border).
void FillRect(Rect r, uint32_t colour, uint32_t* pixels, int pitch);

}  // namespace pc::sdl
