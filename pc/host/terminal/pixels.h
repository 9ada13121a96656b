// Draws the picture as real pixels in a terminal that can show them:
// through sixel, the VGA's colours as the sixel palette and only the bands
// of six rows that changed sent again, or through the kitty graphics
// protocol, the whole picture in full colour whenever it changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/host/terminal/query.h"
#include "pc/vga/scanout.h"

namespace pc::term {

// Where the picture lands on the terminal, in its pixels: at a whole
// multiple (or, where even once is too big, a whole fraction) of its 4:3
// size, the largest that fits, centred. A picture starts at a cell, so the
// image sent is the picture with the part of its first cells before it.
struct PixelLayout {
  int cellWidth = 0, cellHeight = 0;
  int row = 0, column = 0;  // the cell the image starts at
  int padX = 0, padY = 0;   // where the picture starts in the image
  int width = 0, height = 0;  // the picture as shown
  bool operator==(const PixelLayout&) const = default;
};
// `baseWidth` x `baseHeight` is the picture at its 4:3 size once; the
// picture may take `usableRows` of the terminal's `rows`.
PixelLayout FitPixels(int baseWidth, int baseHeight, int pixelWidth, int pixelHeight, int columns,
                      int rows, int usableRows);

// One sixel image of `height` rows of `width` palette indices (row after
// row, `stride` apart), each index below `colours`, with the palette
// entries it uses defined from `palette` (0x00RRGGBB).
void EncodeSixel(const uint8_t* indices, int width, int height, int stride,
                 const uint32_t* palette, int colours, std::string& out);

class PixelPainter {
 public:
  explicit PixelPainter(Graphics graphics) : graphics_(graphics) {}

  // The terminal's size in cells and in pixels.
  void Resize(int columns, int rows, int pixelWidth, int pixelHeight);
  // What the terminal shows is no longer known.
  void Invalidate() { valid_ = false; }

  // Appends what brings the terminal's picture to `picture`, whose pixels
  // are `shape` of the VGA's. `changedLines` (one entry per picture line)
  // says which lines differ from the picture of the last call; null: any
  // may. Nothing at all when nothing changed.
  void Draw(const Picture& picture, PixelShape shape, const std::vector<uint8_t>* changedLines,
            std::string& out);
  // Takes the picture off the screen, for text to be drawn.
  void Clear(std::string& out);

  const PixelLayout& layout() const { return layout_; }

 private:
  void Layout(const Picture& picture, PixelShape shape);
  // The image's rows [top, end) into rows_ as palette indices.
  void IndexRows(const Picture& picture, int top, int end);
  void SendSixel(const Picture& picture, int top, int end, std::string& out);
  void SendKitty(const Picture& picture, std::string& out);
  void MoveTo(std::string& out, int row, int column);

  Graphics graphics_;
  int columns_ = 0, rows_ = 0, pixelWidth_ = 0, pixelHeight_ = 0;
  bool valid_ = false;
  int pictureWidth_ = 0, pictureHeight_ = 0;
  PixelShape shape_;
  PixelLayout layout_;
  // For each column and row of the image, the picture's pixel it shows
  // (-1: outside the picture).
  std::vector<int> sourceColumn_, sourceLine_;
  // The image's rows as palette indices, and the palette they index.
  std::vector<uint8_t> indices_;
  std::vector<uint32_t> palette_;
  // The kitty image as sent, raw, compressed and in base64: kept from
  // frame to frame, as the picture's size is.
  std::vector<uint8_t> rgb_, packed_;
  std::string encoded_;
};

}  // namespace pc::term
