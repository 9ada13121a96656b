// All file data of a load passes through the work area's 8192-byte file
// buffer: whole-buffer fills while the header is read, top-ups between the
// sub-blocks of the image data.
#pragma once

#include <cstdint>

#include "drunk/gif/work_area.h"

namespace gif {

// The one thing the file layer needs from below: a read of up to `count`
// bytes into the work area at `offset`. On failure it sets the last-error
// code itself and returns false.
class FileSource {
 public:
  virtual ~FileSource() = default;
  virtual bool Read(uint16_t offset, uint16_t count, uint16_t& got) = 0;
};

class FileLayer {
 public:
  FileLayer(WorkArea& work, FileSource& source, int16_t& lastError)
      : w_(work), source_(source), lastError_(lastError) {}

  // One read of a whole buffer to its start.
  bool Fill();
  // The byte at readPos; refills the moment the buffer is used up, so that
  // readPos always stands on a byte not yet read.
  bool ReadByte(uint8_t& b);
  bool ReadWord(uint16_t& v);
  // `count` bytes into `out`, as that many ReadByte calls would take them
  // (refills, errors and all), a run of the buffer at a time.
  bool ReadBytes(uint8_t* out, uint16_t count);
  // Moves the unread tail of the buffer to its start, with the current
  // image-data byte just before it, and reads behind the tail.
  bool TopUp();

  // End of the bytes the file has really delivered. Bytes of the buffer at
  // or after it are left over from earlier reads (or the zeros of the
  // clearing), and the decoder never takes image data from them.
  uint16_t validEnd() const { return validEnd_; }

 private:
  WorkArea& w_;
  FileSource& source_;
  int16_t& lastError_;
  uint16_t validEnd_ = region::kFileBuffer;
};

}  // namespace gif
