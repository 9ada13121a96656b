// The intro's skeleton: the main sequence, the effect dispatch, the
// keyboard filter and the frame clock.
#include <cstdint>

#include "intro/player/player.h"
#include "pc/ports.h"

namespace intro {
namespace {

namespace f = layout::field;
namespace w = layout::work;
using pc::FarPtr;
using pc::Regs;

constexpr uint8_t kVideoInt = 0x10;
constexpr uint8_t kKeyboardInt = 0x16;
constexpr uint8_t kDosInt = 0x21;
constexpr uint16_t kKeyboardVectorAt = 0x0024;  // vector 9 in the table at 0000:0000
constexpr uint8_t kRetraceBit = 0x08;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kAcknowledgeBit = 0x80;

// The presses that may end the intro: Esc, keypad minus, keypad plus.
constexpr bool PassesFilter(uint8_t scanCode) {
  return scanCode == 0x01 || scanCode == 0x4A || scanCode == 0x4E;
}

}  // namespace

void LoadImage(pc::Machine& m, uint16_t imageSegment, std::span<const uint8_t> image) {
  if (image.size() != layout::kImageFileBytes) return;  // the checker sees to it
  pc::Memory& mem = m.memory();
  mem.Write({uint16_t(imageSegment + layout::kFontSheetParagraph), layout::kFontSheetOffset},
            image.data() + layout::kFileFontSheet, layout::kFontSheetBytes);
  uint16_t data = uint16_t(imageSegment + layout::kDataBlockParagraph);
  mem.Write({data, 0}, image.data() + layout::kFileDataBlock, layout::kDataBlockBytes);
  mem.Write({uint16_t(imageSegment + layout::kPictureBlockParagraph), 0},
            image.data() + layout::kFilePictureBlock, layout::kPictureBlockBytes);
  // The work areas start out zero, whatever a file carries there.
  mem.Fill({data, layout::kFontTailBytes}, 0, layout::kWorkRoomEnd - layout::kFontTailBytes);
}

Player::Player(pc::Machine& m, uint16_t imageSegment)
    : m_(m),
      fontSegment_(uint16_t(imageSegment + layout::kFontSheetParagraph)),
      dataSegment_(uint16_t(imageSegment + layout::kDataBlockParagraph)),
      pictureSegment_(uint16_t(imageSegment + layout::kPictureBlockParagraph)) {}

uint8_t Player::Byte(uint16_t at) const { return m_.memory().Read8({dataSegment_, at}); }
uint16_t Player::Word(uint16_t at) const { return m_.memory().Read16({dataSegment_, at}); }
void Player::SetByte(uint16_t at, uint8_t v) { m_.memory().Write8({dataSegment_, at}, v); }
void Player::SetWord(uint16_t at, uint16_t v) { m_.memory().Write16({dataSegment_, at}, v); }

void Player::MainSequence() {
  pc::Memory& mem = m_.memory();
  SetWord(w::text_index, 0xFFFF);  // so that the first byte read is the text's first

  RunPreEffect();
  SetVideoMode(0x13);
  InstallKeyboardFilter();
  mem.Copy({dataSegment_, w::work_palette}, {pictureSegment_, 0}, layout::kPaletteBytes);
  RunInEffect();
  mem.Fill({dataSegment_, w::scroll_buffer}, 0, w::kScrollBufferBytes);
  SetByte(w::column_count, uint8_t(Word(f::glyph_width)));  // the first frame loads a glyph

  for (;;) {
    ScrollerStep();
    CycleStep();
    PresentFrame();
    Regs r;
    r.ax = 0x0100;
    m_.Int(kKeyboardInt, r);
    if (!r.zero) break;
  }
  Regs key;
  key.ax = 0x0000;
  m_.Int(kKeyboardInt, key);  // which key it was does not matter

  RemoveKeyboardFilter();
  RunOutEffect();
  SetVideoMode(0x03);
  mem.Copy({pc::kTextSegment, 0}, {dataSegment_, f::end_screen}, Word(f::end_screen_length));

  Regs print;
  print.ax = 0x0900;
  print.ds = dataSegment_;
  print.dx = f::exit_message;
  m_.Int(kDosInt, print);
  Regs exit;
  exit.ax = 0x4C00;
  m_.Int(kDosInt, exit);
  m_.Exit(0);  // DOS never returns from 4Ch
}

void Player::RunPreEffect() {
  if (Byte(f::pre_effect) == 2) FadeToBlack();
}

void Player::RunInEffect() {
  switch (Byte(f::in_effect)) {
    case 1:
      return InstantShow();
    case 2:
      return FadeIn();
    case 3:
      return TileReveal();
    case 4:
      return SlideIn();
    default:
      return;  // no picture, and the BIOS colours stay
  }
}

void Player::RunOutEffect() {
  switch (Byte(f::out_effect)) {
    case 2:
      return FadeToBlack();
    case 3:
      return TileWipe();
    case 4:
      return SlideOut();
    default:
      return;  // the picture stays until the text mode takes it away
  }
}

void Player::SetVideoMode(uint8_t mode) {
  Regs r;
  r.ax = mode;
  m_.Int(kVideoInt, r);
}

void Player::InstallKeyboardFilter() {
  if (filter_ == FarPtr{}) {
    filter_ = m_.RegisterRoutine([this](pc::Machine&, Regs& r) { KeyboardFilter(r); });
  }
  pc::Memory& mem = m_.memory();
  // With interrupts off, so that no keyboard interrupt finds half a vector.
  m_.Cli();
  mem.WriteFar({dataSegment_, w::saved_keyboard_vector}, mem.ReadFar({0, kKeyboardVectorAt}));
  mem.WriteFar({0, kKeyboardVectorAt}, filter_);
  m_.Sti();
}

void Player::RemoveKeyboardFilter() {
  pc::Memory& mem = m_.memory();
  m_.Cli();
  mem.WriteFar({0, kKeyboardVectorAt}, mem.ReadFar({dataSegment_, w::saved_keyboard_vector}));
  m_.Sti();
}

void Player::KeyboardFilter(Regs& r) {
  uint8_t scanCode = m_.In8(pc::ports::kKeyboardData);
  if (PassesFilter(scanCode)) {
    // The BIOS handler reads the port again and buffers the key, with the
    // registers as they were when the interrupt came.
    m_.CallFar(m_.memory().ReadFar({dataSegment_, w::saved_keyboard_vector}), r);
    return;
  }
  uint8_t portB = m_.In8(pc::ports::kKeyboardPortB);
  m_.Out8(pc::ports::kKeyboardPortB, uint8_t(portB | kAcknowledgeBit));
  m_.Out8(pc::ports::kKeyboardPortB, portB);
  m_.Out8(pc::ports::kPicCommand, kEndOfInterrupt);
}

void Player::WaitForRetrace() {
  // Out of any retrace under way first, so the wait always ends as one begins.
  while (m_.In8(pc::ports::kInputStatus1) & kRetraceBit) {
  }
  while (!(m_.In8(pc::ports::kInputStatus1) & kRetraceBit)) {
  }
}

}  // namespace intro
