// The loader's work area: one block of the caller's memory at workSegment:0
// that holds every table and buffer of a load. The layout is fixed, so the
// offsets below are the whole contract between the file layer, the decoder
// and the line writers.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "pc/memory.h"

namespace gif {

// What GifWorkSize promises, in 16-byte paragraphs.
constexpr uint16_t kWorkParagraphs = 1972;
// Every load starts by zeroing this many bytes; all fields start from zero.
constexpr uint16_t kClearBytes = 31526;

namespace field {
// The control block, 16 bits per field unless the next one follows a byte on.
constexpr uint16_t kReadPos = 0;  // a work-area offset inside the file buffer
constexpr uint16_t kBytesLeft = kReadPos + 2;
constexpr uint16_t kFileHandle = kBytesLeft + 2;
constexpr uint16_t kEndOfFile = kFileHandle + 2;  // 8 bits
constexpr uint16_t kLogicalWidth = kEndOfFile + 1;
constexpr uint16_t kLogicalHeight = kLogicalWidth + 2;
constexpr uint16_t kTableColours = kLogicalHeight + 2;
constexpr uint16_t kLineStart = kTableColours + 2;
constexpr uint16_t kImageTop = kLineStart + 2;
constexpr uint16_t kImageWidth = kImageTop + 2;
constexpr uint16_t kImageHeight = kImageWidth + 2;
constexpr uint16_t kLineEnd = kImageHeight + 2;
constexpr uint16_t kImageBottom = kLineEnd + 2;
constexpr uint16_t kLinePos = kImageBottom + 2;
constexpr uint16_t kImageRow = kLinePos + 2;
constexpr uint16_t kOffsetX = kImageRow + 2;  // signed
constexpr uint16_t kOffsetY = kOffsetX + 2;   // signed
constexpr uint16_t kClipX1 = kOffsetY + 2;    // the four clip fields are signed
constexpr uint16_t kClipY1 = kClipX1 + 2;
constexpr uint16_t kClipX2 = kClipY1 + 2;
constexpr uint16_t kClipY2 = kClipX2 + 2;
constexpr uint16_t kMaxColours = kClipY2 + 2;
constexpr uint16_t kLineWriter = kMaxColours + 2;  // the drawing mode that chose it
constexpr uint16_t kPageOffset = kLineWriter + 2;
constexpr uint16_t kBytesPerRow = kPageOffset + 2;
constexpr uint16_t kMaxX = kBytesPerRow + 2;
constexpr uint16_t kMaxY = kMaxX + 2;
constexpr uint16_t kPixelsLeft = kMaxY + 2;
constexpr uint16_t kPaletteKind = kPixelsLeft + 2;  // 8 bits
constexpr uint16_t kNoPalette = kPaletteKind + 1;   // 8 bits
constexpr uint16_t kInterlacePass = kNoPalette + 1;
constexpr uint16_t kRowStep = kInterlacePass + 2;          // 8 bits
constexpr uint16_t kBackgroundIndex = kRowStep + 1;        // 8 bits
constexpr uint16_t kNoGlobalTable = kBackgroundIndex + 1;  // 8 bits
constexpr uint16_t kInterlaced = kNoGlobalTable + 1;       // 8 bits
constexpr uint16_t kFirstFree = kInterlaced + 1;
constexpr uint16_t kInitialLimit = kFirstFree + 2;
constexpr uint16_t kNextFree = kInitialLimit + 2;
constexpr uint16_t kPrevCode = kNextFree + 2;
constexpr uint16_t kFirstChar = kPrevCode + 2;
constexpr uint16_t kInitialMask = kFirstChar + 2;
constexpr uint16_t kInitialCodeSize = kInitialMask + 2;  // 8 bits
constexpr uint16_t kControlBlockEnd = kInitialCodeSize + 1;
}  // namespace field

namespace region {
constexpr uint16_t kLineBufferBytes = 1536;
constexpr uint16_t kTableCodes = 4096;
constexpr uint16_t kStringStackBytes = 4096;
constexpr uint16_t kColourTableBytes = 768;
constexpr uint16_t kFileBufferBytes = 8192;
constexpr uint16_t kStagingRowBytes = 80;

constexpr uint16_t kLineBuffer = field::kControlBlockEnd;
constexpr uint16_t kSuffixTable = kLineBuffer + kLineBufferBytes;
constexpr uint16_t kPrefixTable = kSuffixTable + 2 * kTableCodes;
constexpr uint16_t kStringStack = kPrefixTable + 2 * kTableCodes;
constexpr uint16_t kStringStackEnd = kStringStack + kStringStackBytes;
constexpr uint16_t kColourTable = kStringStackEnd + 128;                  // after a reserve
constexpr uint16_t kCurrentByte = kColourTable + kColourTableBytes + 15;  // after a reserve
constexpr uint16_t kFileBuffer = kCurrentByte + 1;
constexpr uint16_t kFileBufferEnd = kFileBuffer + kFileBufferBytes;
constexpr uint16_t kPlaneStaging = kFileBufferEnd;  // four rows, one per plane
constexpr uint16_t kLayoutEnd = kPlaneStaging + 4 * kStagingRowBytes;
}  // namespace region

static_assert(field::kControlBlockEnd == 76);
static_assert(region::kCurrentByte + 1 == region::kFileBuffer);
static_assert(region::kLayoutEnd <= kClearBytes);
static_assert(uint32_t(kClearBytes) <= uint32_t(kWorkParagraphs) * 16);

// The work area as the loader sees it: plain bytes. When the caller's block
// lies in conventional memory (the normal case) these are the machine's own
// bytes; anywhere else (video memory, or wrapping past the top of the
// address space) a host copy stands in for them and is exchanged with the
// machine's memory wherever BIOS or DOS reach into the block, and once at
// the end of the load.
class WorkArea {
 public:
  WorkArea(pc::Memory& memory, uint16_t segment) : memory_(memory), segment_(segment) {
    uint32_t linear = uint32_t(segment) << 4;
    if (linear + kClearBytes <= pc::kConventionalBytes) {
      bytes_ = memory.Conventional() + linear;
    } else {
      copy_.assign(kClearBytes, 0);
      bytes_ = copy_.data();
    }
  }
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  uint16_t segment() const { return segment_; }
  uint8_t* bytes() { return bytes_; }
  const uint8_t* bytes() const { return bytes_; }
  uint8_t* at(uint16_t offset) { return bytes_ + offset; }

  uint8_t Get8(uint16_t f) const { return bytes_[f]; }
  void Set8(uint16_t f, uint8_t v) { bytes_[f] = v; }
  uint16_t Get16(uint16_t f) const { return uint16_t(bytes_[f] | (bytes_[f + 1] << 8)); }
  int16_t GetSigned(uint16_t f) const { return int16_t(Get16(f)); }
  void Set16(uint16_t f, uint16_t v) {
    bytes_[f] = uint8_t(v);
    bytes_[f + 1] = uint8_t(v >> 8);
  }

  // Zeroes the first kClearBytes, in the machine's memory as well.
  void Clear() {
    std::memset(bytes_, 0, kClearBytes);
    if (!copy_.empty()) memory_.Fill({segment_, 0}, 0, kClearBytes);
  }
  // DOS has just written [offset, offset + n) of the block in the machine.
  void Pull(uint16_t offset, uint16_t n) {
    if (!copy_.empty()) memory_.Read({segment_, offset}, bytes_ + offset, n);
  }
  // A service is about to read [offset, offset + n) of the block in the machine.
  void Push(uint16_t offset, uint16_t n) {
    if (!copy_.empty()) memory_.Write({segment_, offset}, bytes_ + offset, n);
  }
  // The end of a load: the machine's block gets the final bytes.
  void Flush() { Push(0, kClearBytes); }

 private:
  pc::Memory& memory_;
  uint16_t segment_;
  uint8_t* bytes_ = nullptr;
  std::vector<uint8_t> copy_;
};

}  // namespace gif
