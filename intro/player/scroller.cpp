// The scroller: a buffer of glyph_height rows, each the 320 visible columns
// followed by a glyph area, moved left by scroll_speed bytes a frame as one
// block, with the next glyph loaded into the glyph area when the last one
// has moved far enough in.
#include "intro/player/player.h"

namespace intro {
namespace {

namespace f = layout::field;
namespace w = layout::work;
namespace cmd = layout::command;

constexpr uint8_t kMaxSpeed = 255;

}  // namespace

uint8_t Player::ReadTextByte() {
  uint16_t index = uint16_t(Word(w::text_index) + 1);
  SetWord(w::text_index, index);
  return Byte(uint16_t(f::scroll_text + index));
}

void Player::RunCommand(uint8_t command) {
  switch (command) {
    case cmd::kRestart:
      SetWord(w::text_index, 0xFFFF);
      return;
    case cmd::kSlower:
      // Below 0 the scroller would stand still; there it stays.
      if (Word(f::scroll_speed) > 0) SetWord(f::scroll_speed, uint16_t(Word(f::scroll_speed) - 1));
      return;
    case cmd::kFaster:
      if (Word(f::scroll_speed) < kMaxSpeed) {
        SetWord(f::scroll_speed, uint16_t(Word(f::scroll_speed) + 1));
      }
      return;
    case cmd::kPush: {
      uint8_t first = ReadTextByte();
      uint8_t end = ReadTextByte();
      uint8_t delay = ReadTextByte();
      return PushCycleRange(first, end, delay);
    }
    case cmd::kPop:
      return PopCycleRange();
    case cmd::kDrop:
      return DropCycleRange();
    case cmd::kCopy: {
      uint8_t first = ReadTextByte();
      uint8_t end = ReadTextByte();
      uint8_t destination = ReadTextByte();
      return CopyPictureColours(first, end, destination);
    }
    default:
      return;
  }
}

void Player::ScrollerStep() {
  pc::Memory& mem = m_.memory();
  uint16_t width = Word(f::glyph_width);
  uint16_t height = Word(f::glyph_height);
  uint16_t rowBytes = uint16_t(layout::kScreenWidth + width);
  uint8_t lastColumn = uint8_t(uint8_t(width) - 1);

  if (Word(f::scroll_speed) == 0 || Byte(w::column_count) >= lastColumn) {
    uint8_t glyph = ReadTextByte();
    while (cmd::IsCommand(glyph)) {
      RunCommand(glyph);
      glyph = ReadTextByte();
    }
    SetByte(w::column_count, 0);
    uint16_t from = uint16_t(layout::kFontSheetOffset + Entry(f::glyph_offsets, glyph));
    uint16_t to = uint16_t(w::scroll_buffer + layout::kScreenWidth);
    for (uint16_t y = 0; y < height; ++y) {
      mem.Copy({dataSegment_, uint16_t(to + y * rowBytes)},
               {fontSegment_, uint16_t(from + y * layout::kScreenWidth)}, width);
    }
  }

  // Read again: a speed command in this step already counts.
  uint16_t speed = Word(f::scroll_speed);
  uint32_t bufferBytes = uint32_t(rowBytes) * height;
  if (speed < bufferBytes) {
    mem.Copy({dataSegment_, w::scroll_buffer}, {dataSegment_, uint16_t(w::scroll_buffer + speed)},
             bufferBytes - speed);
  }
  SetByte(w::column_count, uint8_t(Byte(w::column_count) + uint8_t(speed)));
}

void Player::PresentFrame() {
  WaitForRetrace();
  pc::Memory& mem = m_.memory();
  uint16_t height = Word(f::glyph_height);
  uint16_t rowBytes = uint16_t(layout::kScreenWidth + Word(f::glyph_width));
  uint16_t band = Word(f::band_offset);
  for (uint16_t y = 0; y < height; ++y) {
    mem.Copy({pc::kGraphicsSegment, uint16_t(band + y * layout::kScreenWidth)},
             {dataSegment_, uint16_t(w::scroll_buffer + y * rowBytes)}, layout::kScreenWidth);
  }
  ProgramRanges();
}

}  // namespace intro
