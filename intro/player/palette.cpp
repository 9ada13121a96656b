// Every change the intro makes to the DAC: the picture palette and the
// fades through the BIOS block services, the colour-cycle stack driven by
// the scroll text, and the cycling ranges written by port every frame.
#include <array>

#include "intro/player/player.h"
#include "pc/ports.h"

namespace intro {
namespace {

namespace f = layout::field;
namespace w = layout::work;

constexpr uint8_t kVideoInt = 0x10;
constexpr uint16_t kSetDacBlock = 0x1012;
constexpr uint16_t kReadDacBlock = 0x1017;
constexpr int kFadeSteps = 64;
constexpr int kColourBytes = 3;
constexpr int kDacEntries = 256;

}  // namespace

void Player::DacBlock(uint16_t function, uint16_t table) {
  // Always all 256 registers, from a table in the data segment.
  pc::Regs r;
  r.ax = function;
  r.bx = 0;
  r.cx = kDacEntries;
  r.es = dataSegment_;
  r.dx = table;
  m_.Int(kVideoInt, r);
}

void Player::SetDacBlock(uint16_t table) { DacBlock(kSetDacBlock, table); }
void Player::ReadDacBlock(uint16_t table) { DacBlock(kReadDacBlock, table); }

void Player::SetPicturePalette() {
  // The palette lies in the picture block, which the data segment reaches
  // at a fixed distance.
  SetDacBlock(layout::kPictureFromDataBlock);
}

void Player::FadeToBlack() {
  pc::Memory& mem = m_.memory();
  ReadDacBlock(w::fade_palette);
  std::array<uint8_t, layout::kPaletteBytes> fade;
  for (int step = 0; step < kFadeSteps; ++step) {
    mem.Read({dataSegment_, w::fade_palette}, fade.data(), fade.size());
    for (uint8_t& b : fade) {
      if (b != 0) --b;
    }
    mem.Write({dataSegment_, w::fade_palette}, fade.data(), fade.size());
    SetDacBlock(w::fade_palette);
  }
}

void Player::FadeIn() {
  pc::Memory& mem = m_.memory();
  mem.Fill({dataSegment_, w::fade_palette}, 0, layout::kPaletteBytes);
  mem.Copy({dataSegment_, w::fade_target}, {pictureSegment_, 0}, layout::kPaletteBytes);
  SetDacBlock(w::fade_palette);
  // Drawn while every colour is black, so it shows only as the colours come up.
  CopyPictureToScreen();
  std::array<uint8_t, layout::kPaletteBytes> fade, target;
  for (int step = 0; step < kFadeSteps; ++step) {
    mem.Read({dataSegment_, w::fade_palette}, fade.data(), fade.size());
    mem.Read({dataSegment_, w::fade_target}, target.data(), target.size());
    for (size_t i = 0; i < fade.size(); ++i) {
      if (fade[i] != target[i]) ++fade[i];
    }
    mem.Write({dataSegment_, w::fade_palette}, fade.data(), fade.size());
    SetDacBlock(w::fade_palette);
  }
}

void Player::WriteDacRange(uint8_t first, uint16_t fromByte, uint16_t bytes) {
  m_.Out8(pc::ports::kDacWriteIndex, first);
  for (uint16_t i = 0; i < bytes; ++i) {
    m_.Out8(pc::ports::kDacData, Byte(uint16_t(w::work_palette + fromByte + i)));
  }
}

void Player::PushCycleRange(uint8_t first, uint8_t end, uint8_t delay) {
  int16_t top = int16_t(Word(f::cycle_top));
  // A full stack or an empty range takes nothing.
  if (top >= f::kCycleRanges - 1 || first >= end) return;
  int i = top + 1;
  SetWord(f::cycle_top, uint16_t(i));
  SetEntry(f::cycle_first, i, first);
  SetEntry(f::cycle_first_byte, i, uint16_t(kColourBytes * first));
  SetEntry(f::cycle_end_byte, i, uint16_t(kColourBytes * end));
  SetEntry(f::cycle_length_bytes, i, uint16_t(kColourBytes * (end - first)));
  SetEntry(f::cycle_delay, i, delay);
  SetEntry(w::cycle_countdown, i, 0);
}

void Player::PopCycleRange() {
  int16_t top = int16_t(Word(f::cycle_top));
  if (top < 0) return;
  uint16_t from = Entry(f::cycle_first_byte, top);
  uint16_t bytes = Entry(f::cycle_length_bytes, top);
  m_.memory().Copy({dataSegment_, uint16_t(w::work_palette + from)},
                   {pictureSegment_, from}, bytes);
  WriteDacRange(uint8_t(Entry(f::cycle_first, top)), from, bytes);
  SetWord(f::cycle_top, uint16_t(top - 1));
}

void Player::DropCycleRange() {
  int16_t top = int16_t(Word(f::cycle_top));
  if (top < 0) return;
  SetWord(f::cycle_top, uint16_t(top - 1));
}

void Player::CopyPictureColours(uint8_t first, uint8_t end, uint8_t destination) {
  if (first >= end || destination + (end - first) > kDacEntries) return;
  uint16_t bytes = uint16_t(kColourBytes * (end - first));
  uint16_t to = uint16_t(kColourBytes * destination);
  m_.memory().Copy({dataSegment_, uint16_t(w::work_palette + to)},
                   {pictureSegment_, uint16_t(kColourBytes * first)}, bytes);
  WriteDacRange(destination, to, bytes);
}

void Player::CycleStep() {
  pc::Memory& mem = m_.memory();
  int16_t top = int16_t(Word(f::cycle_top));
  for (int i = 0; i <= top; ++i) {
    uint16_t delay = Entry(f::cycle_delay, i);
    uint16_t countdown = Entry(w::cycle_countdown, i);
    if (delay != 0 && countdown != 0) {
      SetEntry(w::cycle_countdown, i, uint16_t(countdown - 1));
      continue;
    }
    SetEntry(w::cycle_countdown, i, delay);
    // Each colour moves one place down; the first goes round to the end.
    uint16_t first = uint16_t(w::work_palette + Entry(f::cycle_first_byte, i));
    uint16_t last = uint16_t(w::work_palette + Entry(f::cycle_end_byte, i) - kColourBytes);
    uint16_t bytes = Entry(f::cycle_length_bytes, i);
    mem.Copy({dataSegment_, w::rotation_scratch}, {dataSegment_, first}, kColourBytes);
    mem.Copy({dataSegment_, first}, {dataSegment_, uint16_t(first + kColourBytes)},
             uint16_t(bytes - kColourBytes));
    mem.Copy({dataSegment_, last}, {dataSegment_, w::rotation_scratch}, kColourBytes);
  }
}

void Player::ProgramRanges() {
  int16_t top = int16_t(Word(f::cycle_top));
  for (int i = 0; i <= top; ++i) {
    WriteDacRange(uint8_t(Entry(f::cycle_first, i)), Entry(f::cycle_first_byte, i),
                  Entry(f::cycle_length_bytes, i));
  }
}

}  // namespace intro
