// The GIF stream: header, global colour table, blocks and the first image
// descriptor, then that image's LZW data, row by row.
#pragma once

#include <cstdint>

#include "drunk/gif/file_layer.h"
#include "drunk/gif/work_area.h"
#include "pc/memory.h"

namespace gif {

// Takes the finished rows a block at a time, in the order the file holds
// them: `count` rows of the image's `width`, row i (the pixels of columns
// lineStart to lineEnd - 1) at pixels + i * width and drawn as image row
// imageRows[i].
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void Rows(const uint8_t* pixels, uint32_t width, const uint16_t* imageRows,
                    uint32_t count) = 0;
};

// Where the header parse hands the colour table and its size to the caller.
struct CallerBuffers {
  pc::Memory& memory;
  uint16_t paletteSegment = 0;  // 0: the caller wants no copy of the table
  uint16_t paletteOffset = 0;
  uint16_t stackSegment = 0;
  uint16_t colourCountAddress = 0;
};

// Reads through the first image descriptor. Expects maxColours set in the
// work area and the file buffer filled once.
bool ParseHeader(WorkArea& w, FileLayer& file, const CallerBuffers& caller, int16_t& lastError);

// Decodes the image the header parse described and hands every finished
// row to `sink`. Ends at the end code, once a plain image has passed the
// window's bottom edge (clipY2, offsetY), or where the data runs out after
// the image's last row.
bool DecodeImage(WorkArea& w, FileLayer& file, LineSink& sink, int16_t& lastError);

}  // namespace gif
