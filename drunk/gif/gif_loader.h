// drunk's picture loader: draws the first image of a GIF file into a window
// of a 16- or 256-colour screen, programs the palette from the file's
// global colour table and hands that table to the caller. It allocates
// nothing; every table and buffer lies in a work area the caller provides.
#pragma once

#include <cstdint>

#include "pc/machine.h"
#include "pc/types.h"

namespace gif {

class WorkArea;

class GifLoader {
 public:
  // `stackSegment` is the caller's SS, where colourCountAddress points.
  GifLoader(pc::Machine& m, uint16_t stackSegment);
  GifLoader(const GifLoader&) = delete;
  GifLoader& operator=(const GifLoader&) = delete;

  // The work area's size in 16-byte paragraphs.
  uint16_t GifWorkSize() const;

  // 0 on success, -1 on failure with the reason kept for GifLastError.
  // Coordinates and offsets are signed; far addresses come segment first.
  int16_t GifLoad(uint16_t workSegment, uint16_t fileNameSegment, uint16_t fileNameOffset,
                  uint16_t drawMode, uint16_t pageOffset, uint16_t bytesPerRow, uint16_t maxX,
                  uint16_t maxY, uint16_t winX1, uint16_t winY1, uint16_t winX2, uint16_t winY2,
                  uint16_t offsetX, uint16_t offsetY, uint16_t paletteKind, uint16_t noPalette,
                  uint16_t paletteSegment, uint16_t paletteOffset, uint16_t colourCountAddress);

  // 0 after a load that met no error; else the code of the last one met:
  // -1 to -7 the loader's own, 1 to 15 a critical error, 100 + n DOS error n.
  int16_t GifLastError() const { return lastError_; }

 private:
  class DosFile;
  struct Arguments;

  int16_t Load(WorkArea& w, const Arguments& a);
  // After every open, read and close: a pending critical error, else DOS's
  // carry flag with the extended error code.
  bool DosCallSucceeded(const pc::Regs& r);
  void Close(uint16_t handle);

  pc::Machine& m_;
  uint16_t stackSegment_;
  pc::FarPtr criticalErrorHandler_;
  pc::FarPtr savedCriticalErrorVector_{};
  uint16_t criticalErrorRecord_ = 0;
  int16_t lastError_ = 0;
};

}  // namespace gif
