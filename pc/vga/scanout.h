// The picture a VGA sends to the monitor, computed from its state the way
// the hardware reads memory each frame. Hosts only scale and show it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/vga/vga.h"

namespace pc {

struct Picture {
  int width = 0;                 // 720 (text), 640 (mode 13h doubled, mode 12h)
  int height = 0;                // 400, or 480 for mode 12h
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row after row
};

// The picture shown during frame `frame`; the frame number sets the
// cursor and character blink phases.
void ScanOut(const Vga& vga, int64_t frame, Picture& out);

// How many pixels of the picture one pixel of video memory covers, across
// and down: 2 by 2 in mode 13h (doubled dots, each row on two lines), 1 by
// 1 in 80-column text and mode 12h. A picture shown smaller by these
// factors loses nothing but where a split line falls between two lines of
// a row.
struct PixelShape {
  int width = 1;
  int height = 1;
  bool operator==(const PixelShape&) const = default;
};
PixelShape PixelShapeOf(const Vga& vga);

// A character that the BIOS wrote into the graphics mode shown and whose
// pixels are still its glyph on colour 0, with where it lies in the
// picture that ScanOut gives and its colours as shown.
struct PictureTextCell {
  int row = 0, column = 0;                  // in the mode's character grid
  uint8_t ch = 0;                           // code page 437
  uint32_t fg = 0, bg = 0;                  // 0x00RRGGBB
  int x = 0, y = 0, width = 0, height = 0;  // picture pixels
  bool operator==(const PictureTextCell&) const = default;
};

// Every such cell, row after row. Empty when the display does not show the
// grid the characters were written in as the mode set left it (a text
// mode, a moved start address, a split screen).
std::vector<PictureTextCell> ReadPictureText(const Vga& vga);

// Keeps the picture of one Vga from frame to frame for a host that shows
// only what changed: each Update brings picture() to what ScanOut would
// give for that frame, scanning again only the display lines that read
// plane pages written since the last Update or show a DAC entry changed
// since then, unless a register, text memory or the blink phase of a text
// mode may have changed anything.
class IncrementalScanOut {
 public:
  // The columns [first, end) of a display line that changed; empty for
  // none.
  struct Span {
    int first = 0, end = 0;
    bool Empty() const { return end <= first; }
    bool operator==(const Span&) const = default;
  };

  void Update(const Vga& vga, int64_t frame);
  const Picture& picture() const { return picture_; }
  // One entry per display line: 1 where the line differs from the picture
  // of the previous Update; every line after a change of size or a Reset.
  const std::vector<uint8_t>& changedLines() const { return changed_; }
  // One entry per display line: the part of it that differs from the
  // previous Update, from its first changed pixel to its last.
  const std::vector<Span>& changedSpans() const { return spans_; }
  // One entry per display line: 1 where the line reads the same memory as
  // the one above it and so is alike (the double-scanned modes' second line).
  const std::vector<uint8_t>& repeatedLines() const { return repeats_; }
  // How many display lines the last Update read from video memory again
  // (lines copied from the one above not counted).
  int linesScanned() const { return linesScanned_; }
  // Forgets the kept picture; the next Update scans everything.
  void Reset();

  // With false, a 256-colour picture is kept as the pixel values each
  // display line shows and the colours they stand for, not as pixels:
  // picture() then has the size but no pixels, and a host draws from
  // values() and colours() (the spans are the same either way).
  void KeepPixels(bool keep);
  // Whether the last Update kept the picture so.
  bool indexed() const { return indexed_; }
  // valuesPerLine() values for each display line, line after line, each
  // dots() pixels wide; what pixel value v shows is colours()[v].
  const std::vector<uint8_t>& values() const { return values_; }
  int valuesPerLine() const { return valuesPerLine_; }
  int dots() const { return dots_; }
  const std::array<uint32_t, 256>& colours() const { return colours_; }

 private:
  Picture picture_;
  std::vector<uint32_t> line_;
  std::vector<uint8_t> changed_;
  std::vector<uint8_t> repeats_;
  bool keepPixels_ = true, indexed_ = false;
  std::vector<uint8_t> values_;
  int valuesPerLine_ = 0, dots_ = 0;
  // The colours the kept values showed at the last Update.
  std::array<uint32_t, 256> colours_{};
  std::vector<Span> spans_;
  // Per display line, the DAC entries it shows (256 bits), worked out the
  // first time a DAC change needs them and kept while the line's memory
  // and the layout stay as they are.
  std::vector<std::array<uint64_t, 4>> entries_;
  std::vector<uint8_t> entriesKnown_;
  const Vga* vga_ = nullptr;
  uint64_t identity_ = 0;
  uint64_t generation_ = 0;
  int blinkPhase_ = 0;
  bool valid_ = false;
  int linesScanned_ = 0;
};

}  // namespace pc
