#include "drunk/gif/screen.h"

#include <algorithm>
#include <cstring>

#include "pc/ports.h"

namespace gif {

using namespace field;
using namespace region;

namespace {

constexpr uint8_t kMapMaskRegister = 2;  // sequencer
constexpr uint8_t kBitMaskRegister = 8;  // graphics controller
constexpr uint8_t kAllPlanes = 0x0F;

// Int 10h, AH 10h: palette registers and DAC.
constexpr uint16_t kSetPaletteRegister = 0x1000;
constexpr uint16_t kSetDacBlock = 0x1012;

pc::FarPtr Video(uint16_t address) { return {pc::kGraphicsSegment, address}; }

// Bit p of each pixel goes to plane p, at the pixel's bit position.
void AddToPlanes(uint8_t pixel, uint8_t bit, uint8_t planes[4]) {
  for (int p = 0; p < 4; ++p) {
    if (pixel & (1 << p)) planes[p] |= bit;
  }
}

// Eight pixels, the first in bit 7, as one byte per plane.
void EightToPlanes(const uint8_t* px, uint8_t planes[4]) {
  uint32_t packed = 0;  // plane p's byte in bits 8p..8p+7
  for (int i = 0; i < 8; ++i) {
    uint32_t v = px[i];
    // Spread the four low bits of the pixel to bit 0 of each byte lane.
    uint32_t lanes = (v & 1) | ((v & 2) << 7) | ((v & 4) << 14) | ((v & 8) << 21);
    packed |= lanes << (7 - i);
  }
  for (int p = 0; p < 4; ++p) planes[p] = uint8_t(packed >> (8 * p));
}

// The EGA colour byte: the top bit of each component is the strong
// primary (blue 0, green 1, red 2), the next bit the weak one (3, 4, 5).
uint8_t EgaColour(uint8_t red, uint8_t green, uint8_t blue) {
  return uint8_t(((blue >> 7) & 1) | (((green >> 7) & 1) << 1) | (((red >> 7) & 1) << 2) |
                 (((blue >> 6) & 1) << 3) | (((green >> 6) & 1) << 4) | (((red >> 6) & 1) << 5));
}

}  // namespace

Screen::Screen(pc::Machine& m, WorkArea& w)
    : m_(m),
      w_(w),
      offsetX_(w.GetSigned(kOffsetX)),
      offsetY_(w.GetSigned(kOffsetY)),
      clipX1_(w.GetSigned(kClipX1)),
      clipY1_(w.GetSigned(kClipY1)),
      clipX2_(w.GetSigned(kClipX2)),
      clipY2_(w.GetSigned(kClipY2)),
      writer_(w.Get16(kLineWriter)),
      pageOffset_(w.Get16(kPageOffset)),
      bytesPerRow_(w.Get16(kBytesPerRow)) {}

void Screen::Rows(const uint8_t* pixels, uint32_t width, const uint16_t* imageRows,
                  uint32_t count) {
  // The columns are the same for every row of the image.
  uint16_t lineStart = w_.Get16(kLineStart);
  uint16_t lineEnd = w_.Get16(kLineEnd);
  int x1 = int16_t(lineStart + offsetX_);
  int x2 = int16_t(lineEnd - 1 + offsetX_);
  if (x1 > clipX2_ || x2 < clipX1_) return;
  uint32_t skip = 0;
  if (x1 < clipX1_) {
    skip = uint32_t(clipX1_ - x1);
    x1 = clipX1_;
  }
  if (x2 > clipX2_) x2 = clipX2_;
  int n = x2 - x1 + 1;
  // Short only for a window that a negative maxX left empty, or a row whose
  // screen columns wrapped round: nothing of either is on the screen.
  if (n <= 0 || lineStart + skip + uint32_t(n) > lineEnd) return;
  // Whole rows as wide as the screen's lie end to end in video memory as
  // they do in the block: consecutive ones go in one copy.
  const bool joins = writer_ == kDrawLinear256 && uint32_t(n) == width && n == bytesPerRow_;
  for (uint32_t i = 0; i < count; ++i) {
    int y = int16_t(imageRows[i] + offsetY_);
    if (y < clipY1_ || y > clipY2_) continue;
    const uint8_t* px = pixels + size_t(i) * width + skip;
    switch (writer_) {
      case kDrawPlanar16:
        WritePlanar16(y, x1, px, n);
        break;
      case kDrawLinear256: {
        uint32_t run = 1;
        while (joins && i + run < count && imageRows[i + run] == uint16_t(imageRows[i] + run) &&
               y + int(run) <= clipY2_) {
          ++run;
        }
        m_.memory().Write(Video(uint16_t(RowAddress(y) + x1)), px, size_t(n) * run);
        i += run - 1;
        break;
      }
      default:
        WriteFourPlane(y, x1, px, n);
        break;
    }
  }
}

void Screen::Row(uint16_t imageRow) {
  uint16_t lineStart = w_.Get16(kLineStart);
  uint16_t lineEnd = w_.Get16(kLineEnd);
  if (lineEnd <= lineStart || lineEnd > kLineBufferBytes) return;
  Rows(w_.at(uint16_t(kLineBuffer + lineStart)), uint32_t(lineEnd - lineStart), &imageRow, 1);
}

uint16_t Screen::RowAddress(int y) const {
  return uint16_t(uint32_t(y) * bytesPerRow_ + pageOffset_);
}

void Screen::SetMapMask(uint8_t planes) { m_.Out8(pc::ports::kSequencerData, planes); }
void Screen::SetBitMask(uint8_t bits) { m_.Out8(pc::ports::kGraphicsData, bits); }

void Screen::WriteLinear(int y, int x, const uint8_t* px, int count) {
  m_.memory().Write(Video(uint16_t(RowAddress(y) + x)), px, size_t(count));
}

void Screen::WriteFourPlane(int y, int x, const uint8_t* px, int count) {
  uint16_t address = uint16_t(RowAddress(y) + x / 4);
  int plane = x & 3;
  m_.Out8(pc::ports::kSequencerIndex, kMapMaskRegister);
  uint8_t gathered[kLineBufferBytes / 4];
  int remaining = std::min<int>(count, kLineBufferBytes);
  for (int pass = 0; pass < 4 && remaining > 0; ++pass) {
    SetMapMask(uint8_t(1 << plane));
    int n = (remaining + 3) / 4;
    for (int i = 0; i < n; ++i) gathered[i] = px[4 * i];
    m_.memory().Write(Video(address), gathered, size_t(n));
    ++px;
    --remaining;
    if (++plane == 4) {
      plane = 0;
      ++address;
    }
  }
}

void Screen::WritePartialByte(uint16_t address, uint8_t bits, const uint8_t planes[4]) {
  SetBitMask(bits);
  (void)m_.memory().Read8(Video(address));  // loads the latches with the bits to keep
  for (int p = 0; p < 4; ++p) {
    SetMapMask(uint8_t(1 << p));
    m_.memory().Write8(Video(address), planes[p]);
  }
  SetBitMask(0xFF);
}

void Screen::WritePlanar16(int y, int x, const uint8_t* line, int count) {
  uint16_t address = uint16_t(RowAddress(y) + x / 8);
  int remaining = count;
  int src = 0;
  m_.Out8(pc::ports::kSequencerIndex, kMapMaskRegister);
  m_.Out8(pc::ports::kGraphicsIndex, kBitMaskRegister);
  w_.Set16(kPixelsLeft, uint16_t(remaining));

  int lead = x & 7;
  if (lead != 0) {
    int n = std::min(8 - lead, remaining);
    uint8_t planes[4] = {};
    uint8_t bits = 0;
    for (int i = 0; i < n; ++i) {
      uint8_t bit = uint8_t(0x80 >> (lead + i));
      bits |= bit;
      AddToPlanes(line[src + i], bit, planes);
    }
    WritePartialByte(address, bits, planes);
    ++address;
    src += n;
    remaining -= n;
    w_.Set16(kPixelsLeft, uint16_t(remaining));
  }

  // The load refuses screens wider than a staging row; a direct call with
  // a longer row is cut to what one holds.
  int groups = remaining / 8;
  if (groups > kStagingRowBytes) {
    groups = kStagingRowBytes;
    remaining = 8 * groups;
  }
  if (groups > 0) {
    uint8_t* staging = w_.at(kPlaneStaging);
    for (int g = 0; g < groups; ++g) {
      uint8_t planes[4];
      EightToPlanes(line + src + 8 * g, planes);
      for (int p = 0; p < 4; ++p) staging[p * kStagingRowBytes + g] = planes[p];
    }
    for (int p = 0; p < 4; ++p) {
      SetMapMask(uint8_t(1 << p));
      m_.memory().Write(Video(address), staging + p * kStagingRowBytes, size_t(groups));
    }
    address = uint16_t(address + groups);
    src += 8 * groups;
    remaining -= 8 * groups;
    w_.Set16(kPixelsLeft, uint16_t(remaining));
  }

  if (remaining > 0) {
    uint8_t planes[4] = {};
    uint8_t bits = 0;
    for (int i = 0; i < remaining; ++i) {
      uint8_t bit = uint8_t(0x80 >> i);
      bits |= bit;
      AddToPlanes(line[src + i], bit, planes);
    }
    WritePartialByte(address, bits, planes);
    w_.Set16(kPixelsLeft, 0);
  }
  SetMapMask(kAllPlanes);
}

void Screen::ProgramPalette() {
  if (w_.Get8(kNoPalette) != 0 || w_.Get8(kNoGlobalTable) != 0) return;
  uint16_t colours = w_.Get16(kTableColours);
  uint8_t* table = w_.at(kColourTable);
  if (w_.Get8(kPaletteKind) == kPaletteDac) {
    // The DAC takes six bits per component; the caller's copy of the table
    // was made before, so it keeps the file's eight.
    uint16_t bytes = uint16_t(colours * 3);
    uint16_t i = 0;
    for (; i + 8 <= bytes; i += 8) {  // eight at a time, each byte's top bits cut
      uint64_t eight;
      std::memcpy(&eight, table + i, 8);
      eight = (eight >> 2) & 0x3F3F3F3F3F3F3F3Full;
      std::memcpy(table + i, &eight, 8);
    }
    for (; i < bytes; ++i) table[i] = uint8_t(table[i] >> 2);
    w_.Push(kColourTable, bytes);
    pc::Regs r;
    r.ax = kSetDacBlock;
    r.bx = 0;
    r.cx = colours;
    r.es = w_.segment();
    r.dx = kColourTable;
    m_.Int(pc::kVectorVideo, r);
    return;
  }
  for (uint16_t i = 0; i < colours; ++i) {
    const uint8_t* entry = table + 3 * i;
    pc::Regs r;
    r.ax = kSetPaletteRegister;
    r.bx = uint16_t((EgaColour(entry[0], entry[1], entry[2]) << 8) | i);
    m_.Int(pc::kVectorVideo, r);
  }
}

}  // namespace gif
