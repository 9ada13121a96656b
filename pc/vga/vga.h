// The VGA: four 64 KiB planes behind the A000h window, the colour text
// buffer at B800h, and the register files behind ports 3C0h to 3DAh.
//
// The machine relies on the members below; the rest of the device is free
// to grow as it needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/types.h"

namespace pc {

constexpr size_t kPlaneBytes = 0x10000;
constexpr size_t kTextBytes = 0x8000;

class Vga {
 public:
  Vga();

  // The CPU's view of A000:0000 to A000:FFFF, through the sequencer's
  // memory mode (chain-4 or planar), map mask, read map and the graphics
  // controller's bit mask and latches.
  uint8_t ReadWindow(uint16_t offset);
  void WriteWindow(uint16_t offset, uint8_t v);
  void ReadWindowBlock(uint16_t offset, uint8_t* dst, size_t n);
  void WriteWindowBlock(uint16_t offset, const uint8_t* src, size_t n);
  void FillWindow(uint16_t offset, uint8_t v, size_t n);

  // B800:0000, 32 KiB of character and attribute bytes.
  uint8_t* TextMemory() { return text_.data(); }
  const uint8_t* TextMemory() const { return text_.data(); }

  // Port access for 3C0h..3DFh. `now` feeds the input status register.
  uint8_t In(uint16_t port, bool inRetrace);
  void Out(uint16_t port, uint8_t v);

  // Register files, for the BIOS, the scan-out and tests.
  uint8_t SequencerRegister(uint8_t index) const;
  uint8_t GraphicsRegister(uint8_t index) const;
  uint8_t AttributeRegister(uint8_t index) const;
  uint8_t CrtcRegister(uint8_t index) const;
  uint8_t MiscOutput() const;
  // 256 entries of red, green and blue, six bits each.
  const std::array<uint8_t, 768>& Dac() const { return dac_; }
  const uint8_t* Plane(int p) const { return planes_[p & 3].data(); }

  // Counts every change that can alter the picture, so a host can skip
  // frames that would look the same.
  uint64_t Generation() const { return generation_; }
  void Touch() { ++generation_; }

 private:
  std::array<std::array<uint8_t, kPlaneBytes>, 4> planes_{};
  std::array<uint8_t, kTextBytes> text_{};
  std::array<uint8_t, 768> dac_{};
  uint64_t generation_ = 0;
};

}  // namespace pc
