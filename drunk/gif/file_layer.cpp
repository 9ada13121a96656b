#include "drunk/gif/file_layer.h"

#include <algorithm>
#include <cstring>

#include "drunk/gif/errors.h"

namespace gif {

using namespace field;
using namespace region;

bool FileLayer::Fill() {
  uint16_t got = 0;
  if (!source_.Read(kFileBuffer, kFileBufferBytes, got)) return false;
  got = std::min(got, kFileBufferBytes);
  w_.Set16(kReadPos, kFileBuffer);
  w_.Set16(kBytesLeft, got);
  w_.Set8(kEndOfFile, got == 0 ? 0xFF : 0);
  validEnd_ = uint16_t(kFileBuffer + got);
  return true;
}

bool FileLayer::ReadByte(uint8_t& b) {
  uint16_t pos = w_.Get16(kReadPos);
  // Only after a fill that delivered nothing does the count run past the
  // buffer's end without a refill; the buffer is then used up for good.
  if (pos >= kFileBufferEnd) {
    lastError_ = err::kEndOfFile;
    return false;
  }
  b = w_.Get8(pos);
  w_.Set16(kReadPos, uint16_t(pos + 1));
  uint16_t left = uint16_t(w_.Get16(kBytesLeft) - 1);
  w_.Set16(kBytesLeft, left);
  if (left == 0) return Fill();
  return true;
}

bool FileLayer::ReadWord(uint16_t& v) {
  uint8_t lo = 0, hi = 0;
  if (!ReadByte(lo) || !ReadByte(hi)) return false;
  v = uint16_t(lo | (hi << 8));
  return true;
}

bool FileLayer::ReadBytes(uint8_t* out, uint16_t count) {
  while (count > 0) {
    uint16_t pos = w_.Get16(kReadPos);
    if (pos >= kFileBufferEnd) {
      lastError_ = err::kEndOfFile;
      return false;
    }
    uint16_t left = w_.Get16(kBytesLeft);
    // Up to the byte whose read empties the count (and refills), or the
    // buffer's end; a count already run out (a fill that delivered
    // nothing) only wraps and never refills within the buffer.
    size_t n = std::min<size_t>(count, size_t(kFileBufferEnd - pos));
    if (left != 0) n = std::min<size_t>(n, left);
    std::memcpy(out, w_.at(pos), n);
    out += n;
    count = uint16_t(count - n);
    w_.Set16(kReadPos, uint16_t(pos + n));
    left = uint16_t(left - n);
    w_.Set16(kBytesLeft, left);
    if (left == 0 && !Fill()) return false;
  }
  return true;
}

bool FileLayer::TopUp() {
  uint16_t pos = std::clamp<uint16_t>(w_.Get16(kReadPos), kFileBuffer, kFileBufferEnd);
  uint16_t moved = uint16_t(kFileBufferEnd - pos);
  uint16_t validMoved = validEnd_ > pos ? std::min<uint16_t>(uint16_t(validEnd_ - pos), moved) : 0;
  // The partly read byte before readPos goes to the slot just before the
  // buffer, so that it still stands right before readPos afterwards.
  w_.Set8(kCurrentByte, w_.Get8(uint16_t(pos - 1)));
  std::memmove(w_.at(kFileBuffer), w_.at(pos), moved);
  uint16_t want = uint16_t(kFileBufferBytes - moved);
  uint16_t got = 0;
  if (!source_.Read(uint16_t(kFileBuffer + moved), want, got)) return false;
  got = std::min(got, want);
  uint16_t left = uint16_t(moved + got);
  w_.Set16(kReadPos, kFileBuffer);
  w_.Set16(kBytesLeft, left);
  w_.Set8(kEndOfFile, left == 0 ? 0xFF : 0);
  // New bytes follow on from the file only when everything moved was file
  // data; otherwise the file had ended already and they cannot exist.
  validEnd_ = uint16_t(kFileBuffer + validMoved + (validMoved == moved ? got : 0));
  if (left == 0) {
    lastError_ = err::kEndOfFile;
    return false;
  }
  return true;
}

}  // namespace gif
