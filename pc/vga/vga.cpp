// Placeholder device: chain-4 only, no registers. Replaced by the full VGA.
#include "pc/vga/vga.h"

namespace pc {

Vga::Vga() {}

uint8_t Vga::ReadWindow(uint16_t offset) { return planes_[offset & 3][offset >> 2]; }
void Vga::WriteWindow(uint16_t offset, uint8_t v) {
  planes_[offset & 3][offset >> 2] = v;
  Touch();
}
void Vga::ReadWindowBlock(uint16_t offset, uint8_t* dst, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = ReadWindow(uint16_t(offset + i));
}
void Vga::WriteWindowBlock(uint16_t offset, const uint8_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) WriteWindow(uint16_t(offset + i), src[i]);
}
void Vga::FillWindow(uint16_t offset, uint8_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) WriteWindow(uint16_t(offset + i), v);
}
uint8_t Vga::In(uint16_t port, bool inRetrace) { return port == 0x3DA ? (inRetrace ? 9 : 0) : 0xFF; }
void Vga::Out(uint16_t, uint8_t) {}
uint8_t Vga::SequencerRegister(uint8_t) const { return 0; }
uint8_t Vga::GraphicsRegister(uint8_t) const { return 0; }
uint8_t Vga::AttributeRegister(uint8_t) const { return 0; }
uint8_t Vga::CrtcRegister(uint8_t) const { return 0; }
uint8_t Vga::MiscOutput() const { return 0; }

}  // namespace pc
