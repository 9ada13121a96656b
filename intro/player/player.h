// The intro player: one fixed sequence from start to exit, driven entirely
// by the data image in the machine's memory. Every operation takes no
// arguments and works on the image's fields and the work areas at their
// fixed offsets, reached through the machine as the CPU would reach them.
#pragma once

#include <cstdint>
#include <span>

#include "intro/data/layout.h"
#include "pc/machine.h"

namespace intro {

// Writes an image file's bytes (layout::kImageFileBytes) into a zeroed load
// image at `imageSegment`, each block in its place, the work areas zero.
void LoadImage(pc::Machine& m, uint16_t imageSegment, std::span<const uint8_t> image);

class Player {
 public:
  Player(pc::Machine& m, uint16_t imageSegment);

  // The whole intro; ends the program with exit code 0.
  [[noreturn]] void MainSequence();

  // The frame clock: returns at the start of the next vertical retrace.
  void WaitForRetrace();

  void InstallKeyboardFilter();
  void RemoveKeyboardFilter();

  // The frame loop's three steps.
  void ScrollerStep();
  void CycleStep();
  void PresentFrame();

  // Effects, as the effect fields choose them.
  void RunPreEffect();
  void RunInEffect();
  void RunOutEffect();

  // Palette effects.
  void SetPicturePalette();
  void FadeToBlack();
  void FadeIn();
  void PushCycleRange(uint8_t first, uint8_t end, uint8_t delay);
  void PopCycleRange();
  void DropCycleRange();
  void CopyPictureColours(uint8_t first, uint8_t end, uint8_t destination);
  void ProgramRanges();

  // Screen transitions.
  void InstantShow();
  void TileReveal();
  void TileWipe();
  void SlideIn();
  void SlideOut();

 private:
  void KeyboardFilter(pc::Regs& r);
  void TileSequence(uint16_t orderTable, uint8_t mode);
  void SetStartAddress();
  void SetLineCompare(uint16_t v);
  void CopyPictureToScreen();
  void DacBlock(uint16_t function, uint16_t table);
  void SetDacBlock(uint16_t table);
  void ReadDacBlock(uint16_t table);
  void SetVideoMode(uint8_t mode);
  uint8_t ReadTextByte();
  void RunCommand(uint8_t command);
  void WriteDacRange(uint8_t first, uint16_t fromByte, uint16_t bytes);

  // The data block's bytes and words.
  uint8_t Byte(uint16_t at) const;
  uint16_t Word(uint16_t at) const;
  void SetByte(uint16_t at, uint8_t v);
  void SetWord(uint16_t at, uint16_t v);
  uint16_t Entry(uint16_t table, int i) const { return Word(uint16_t(table + 2 * i)); }
  void SetEntry(uint16_t table, int i, uint16_t v) { SetWord(uint16_t(table + 2 * i), v); }

  pc::Machine& m_;
  uint16_t fontSegment_;     // font sheet at offset layout::kFontSheetOffset
  uint16_t dataSegment_;     // data block at offset 0
  uint16_t pictureSegment_;  // picture palette at 0, pixels at layout::kPixelsOffset
  pc::FarPtr filter_{};
};

}  // namespace intro
