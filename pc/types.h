// Basic real-mode types shared by every device of the virtual PC.
#pragma once

#include <cstdint>

namespace pc {

// A real-mode address. The linear address is segment * 16 + offset; offsets
// wrap within their segment, as on the 8086.
struct FarPtr {
  uint16_t segment = 0;
  uint16_t offset = 0;

  constexpr uint32_t Linear() const { return (uint32_t(segment) << 4) + offset; }
  constexpr FarPtr operator+(uint16_t n) const { return {segment, uint16_t(offset + n)}; }
  constexpr bool operator==(const FarPtr&) const = default;
};

// The register file that BIOS and DOS services take and return. Programs
// fill it as an assembly program would before an INT instruction.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, bp = 0;
  uint16_t ds = 0, es = 0;
  bool carry = false;
  bool zero = false;

  uint8_t Ah() const { return uint8_t(ax >> 8); }
  uint8_t Al() const { return uint8_t(ax); }
  uint8_t Bh() const { return uint8_t(bx >> 8); }
  uint8_t Bl() const { return uint8_t(bx); }
  uint8_t Ch() const { return uint8_t(cx >> 8); }
  uint8_t Cl() const { return uint8_t(cx); }
  uint8_t Dh() const { return uint8_t(dx >> 8); }
  uint8_t Dl() const { return uint8_t(dx); }
  void SetAh(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
  void SetAl(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void SetBh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
  void SetBl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
  void SetCh(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
  void SetCl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
  void SetDh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }
  void SetDl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
};

// Time on the machine's clock, in nanoseconds since power-on.
using Nanos = int64_t;
constexpr Nanos kForever = INT64_MAX;

}  // namespace pc
