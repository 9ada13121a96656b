// Finished rows onto the display: the clip against the window, the three
// line writers on video memory at A000h, and the hardware palette.
#pragma once

#include <cstdint>

#include "drunk/gif/decoder.h"
#include "drunk/gif/work_area.h"
#include "pc/machine.h"

namespace gif {

// The drawing modes, as GifLoad takes them; the mode is also what the work
// area keeps as lineWriter.
constexpr uint16_t kDrawPlanar16 = 0;
constexpr uint16_t kDrawLinear256 = 1;
constexpr uint16_t kDrawFourPlane256 = 2;

constexpr uint16_t kPaletteEga = 0;
constexpr uint16_t kPaletteDac = 1;

// A 16-colour row spans at most one staging row of whole bytes.
constexpr uint16_t kPlanar16MaxX = 8 * region::kStagingRowBytes - 1;

class Screen : public LineSink {
 public:
  // Takes the window, the offsets and the writer from the work area, which
  // the load sequence has filled before decoding starts.
  Screen(pc::Machine& m, WorkArea& w);

  void Rows(const uint8_t* pixels, uint32_t width, const uint16_t* imageRows,
            uint32_t count) override;
  // One row from the work area's line buffer.
  void Row(uint16_t imageRow);

  // The global colour table into the DAC or the EGA palette registers,
  // unless the caller asked for no palette or the file has no table.
  void ProgramPalette();

  // The writers take the screen row and column of the first pixel, the
  // pixels and a count of at least 1 (at most the line buffer's size).
  void WriteLinear(int y, int x, const uint8_t* px, int count);
  void WriteFourPlane(int y, int x, const uint8_t* px, int count);
  void WritePlanar16(int y, int x, const uint8_t* px, int count);

 private:
  uint16_t RowAddress(int y) const;
  void SetMapMask(uint8_t planes);
  void SetBitMask(uint8_t bits);
  // A partial byte of the 16-colour writer: latches loaded by one read,
  // then each plane written under the bit mask.
  void WritePartialByte(uint16_t address, uint8_t bits, const uint8_t planes[4]);

  pc::Machine& m_;
  WorkArea& w_;
  int16_t offsetX_, offsetY_;
  int16_t clipX1_, clipY1_, clipX2_, clipY2_;
  uint16_t writer_;
  uint16_t pageOffset_, bytesPerRow_;
};

}  // namespace gif
