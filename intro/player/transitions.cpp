// How the picture comes and goes: at once, a tile a frame in the order of
// a table, or sliding under the split screen, where the CRTC's line
// compare moves the picture one register write a frame.
#include "intro/player/player.h"
#include "pc/ports.h"

namespace intro {
namespace {

namespace f = layout::field;
namespace w = layout::work;

constexpr uint8_t kCopyTiles = 0;
constexpr uint8_t kClearTiles = 1;
constexpr uint16_t kTileRowBytes = layout::kTileSize * layout::kScreenWidth;  // 6,400

// CRTC registers and the line compare's high bits in them.
constexpr uint8_t kOverflow = 0x07;
constexpr uint8_t kMaxScanLine = 0x09;
constexpr uint8_t kLineCompare = 0x18;
constexpr uint8_t kLineCompareBit8 = 0x10;  // in the overflow register
constexpr uint8_t kLineCompareBit9 = 0x40;  // in the maximum scan line register
// Index in the low byte, value in the high: start address 7FFFh lies past
// the picture, in video memory the intro never writes.
constexpr uint16_t kStartAddressHigh = 0x7F0C;
constexpr uint16_t kStartAddressLow = 0xFF0D;

constexpr uint16_t kSlideInFrom = 400;
constexpr int32_t kSlideOutPast = 401;

}  // namespace

void Player::CopyPictureToScreen() {
  m_.memory().Copy({pc::kGraphicsSegment, 0}, {pictureSegment_, layout::kPixelsOffset},
                   layout::kPixelBytes);
}

void Player::InstantShow() {
  SetPicturePalette();
  CopyPictureToScreen();
}

void Player::TileSequence(uint16_t orderTable, uint8_t mode) {
  pc::Memory& mem = m_.memory();
  SetByte(w::tile_mode, mode);
  for (SetWord(w::tile_index, 0); Word(w::tile_index) < layout::kTiles;
       SetWord(w::tile_index, uint16_t(Word(w::tile_index) + 1))) {
    uint8_t code = Byte(uint16_t(orderTable + Word(w::tile_index)));
    uint16_t at = uint16_t((code >> 4) * kTileRowBytes + (code & 0x0F) * layout::kTileSize);
    for (int y = 0; y < layout::kTileSize; ++y) {
      uint16_t row = uint16_t(at + y * layout::kScreenWidth);
      if (Byte(w::tile_mode) == kCopyTiles) {
        mem.Copy({pc::kGraphicsSegment, row},
                 {pictureSegment_, uint16_t(layout::kPixelsOffset + row)}, layout::kTileSize);
      } else {
        mem.Fill({pc::kGraphicsSegment, row}, 0, layout::kTileSize);
      }
    }
    WaitForRetrace();
  }
}

void Player::TileReveal() {
  SetPicturePalette();
  TileSequence(f::reveal_order, kCopyTiles);
}

void Player::TileWipe() { TileSequence(f::wipe_order, kClearTiles); }

void Player::SetStartAddress() {
  m_.Cli();
  m_.Out16(pc::ports::kCrtcIndex, kStartAddressHigh);
  m_.Out16(pc::ports::kCrtcIndex, kStartAddressLow);
  m_.Sti();
}

void Player::SetLineCompare(uint16_t v) {
  WaitForRetrace();
  m_.Out8(pc::ports::kCrtcIndex, kLineCompare);
  m_.Out8(pc::ports::kCrtcData, uint8_t(v));
  m_.Out8(pc::ports::kCrtcIndex, kOverflow);
  uint8_t overflow = m_.In8(pc::ports::kCrtcData);
  overflow = uint8_t((overflow & ~kLineCompareBit8) | ((v & 0x100) ? kLineCompareBit8 : 0));
  m_.Out8(pc::ports::kCrtcData, overflow);
  m_.Out8(pc::ports::kCrtcIndex, kMaxScanLine);
  uint8_t maxScan = m_.In8(pc::ports::kCrtcData);
  m_.Out8(pc::ports::kCrtcData, uint8_t(maxScan & ~kLineCompareBit9));
}

void Player::SlideIn() {
  SetPicturePalette();
  WaitForRetrace();
  SetStartAddress();
  WaitForRetrace();
  CopyPictureToScreen();
  uint16_t speed = Word(f::slide_in_speed);
  SetWord(w::split_line, kSlideInFrom);
  for (;;) {
    uint16_t split = Word(w::split_line);
    SetLineCompare(split);
    if (split == 0) break;
    // A speed that does not divide 400 (or 0) would step past the top or
    // never get there: the last step lands the picture in place instead.
    SetWord(w::split_line, speed == 0 || speed > split ? 0 : uint16_t(split - speed));
  }
}

void Player::SlideOut() {
  WaitForRetrace();
  SetStartAddress();
  uint16_t speed = Word(f::slide_out_speed);
  if (speed == 0) return;  // it could never leave; it leaves at once
  // Counted wide, so no speed wraps round to a value that never passes 401.
  int32_t split = 0;
  SetWord(w::split_line, 0);
  do {
    split += speed;
    SetWord(w::split_line, uint16_t(split));
    SetLineCompare(uint16_t(split));
  } while (split <= kSlideOutPast);
}

}  // namespace intro
