#include "pc/memory.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pc/vga/vga.h"

namespace pc {
namespace {

constexpr uint32_t kAddressMask = 0xFFFFF;  // the A20 line is off
constexpr uint32_t kGraphicsBase = 0xA0000;
constexpr uint32_t kGraphicsEnd = 0xB0000;
constexpr uint32_t kTextBase = 0xB8000;
constexpr uint32_t kTextEnd = 0xC0000;

// Region boundaries, so block transfers can be split where the backing store changes.
uint32_t RegionEnd(uint32_t linear) {
  if (linear < kConventionalBytes) return kConventionalBytes;
  if (linear < kGraphicsEnd) return kGraphicsEnd;
  if (linear < kTextBase) return kTextBase;
  if (linear < kTextEnd) return kTextEnd;
  return 0x100000;
}

}  // namespace

Memory::Memory(Vga& vga)
    : vga_(vga), ram_(static_cast<uint8_t*>(std::calloc(kConventionalBytes, 1))) {
  if (!ram_) throw std::bad_alloc();
}

size_t Memory::RunLength(uint32_t linear, uint16_t offset, size_t n) {
  size_t toSegmentEnd = 0x10000 - size_t(offset);
  size_t toRegionEnd = RegionEnd(linear) - linear;
  return std::max<size_t>(1, std::min({n, toSegmentEnd, toRegionEnd}));
}

uint8_t Memory::ReadLinear(uint32_t linear) const {
  linear &= kAddressMask;
  if (linear < kConventionalBytes) return ram_[linear];
  if (linear < kGraphicsEnd) return vga_.ReadWindow(uint16_t(linear - kGraphicsBase));
  if (linear >= kTextBase && linear < kTextEnd) return vga_.TextMemory()[linear - kTextBase];
  return 0xFF;  // nothing decodes these addresses, or it is ROM
}

void Memory::WriteLinear(uint32_t linear, uint8_t v) {
  linear &= kAddressMask;
  if (linear < kConventionalBytes) {
    ram_[linear] = v;
  } else if (linear < kGraphicsEnd) {
    vga_.WriteWindow(uint16_t(linear - kGraphicsBase), v);
  } else if (linear >= kTextBase && linear < kTextEnd) {
    vga_.TextMemory()[linear - kTextBase] = v;
    vga_.Touch();
  }
}

uint8_t Memory::Read8(FarPtr p) const { return ReadLinear(p.Linear()); }
void Memory::Write8(FarPtr p, uint8_t v) { WriteLinear(p.Linear(), v); }

uint16_t Memory::Read16(FarPtr p) const {
  return uint16_t(Read8(p) | (Read8(p + 1) << 8));
}

void Memory::Write16(FarPtr p, uint16_t v) {
  Write8(p, uint8_t(v));
  Write8(p + 1, uint8_t(v >> 8));
}

FarPtr Memory::ReadFar(FarPtr p) const { return {Read16(p + 2), Read16(p)}; }

void Memory::WriteFar(FarPtr p, FarPtr v) {
  Write16(p, v.offset);
  Write16(p + 2, v.segment);
}

void Memory::Read(FarPtr src, void* dst, size_t n) const {
  auto* out = static_cast<uint8_t*>(dst);
  while (n > 0) {
    uint32_t linear = src.Linear() & kAddressMask;
    size_t run = RunLength(linear, src.offset, n);
    if (linear < kConventionalBytes) {
      std::memcpy(out, &ram_[linear], run);
    } else if (linear < kGraphicsEnd) {
      vga_.ReadWindowBlock(uint16_t(linear - kGraphicsBase), out, run);
    } else if (linear >= kTextBase && linear < kTextEnd) {
      std::memcpy(out, vga_.TextMemory() + (linear - kTextBase), run);
    } else {
      std::memset(out, 0xFF, run);
    }
    out += run;
    n -= run;
    src = src + uint16_t(run);
  }
}

void Memory::Write(FarPtr dst, const void* src, size_t n) {
  auto* in = static_cast<const uint8_t*>(src);
  while (n > 0) {
    uint32_t linear = dst.Linear() & kAddressMask;
    size_t run = RunLength(linear, dst.offset, n);
    if (linear < kConventionalBytes) {
      std::memcpy(&ram_[linear], in, run);
    } else if (linear < kGraphicsEnd) {
      vga_.WriteWindowBlock(uint16_t(linear - kGraphicsBase), in, run);
    } else if (linear >= kTextBase && linear < kTextEnd) {
      std::memcpy(vga_.TextMemory() + (linear - kTextBase), in, run);
      vga_.Touch();
    }
    in += run;
    n -= run;
    dst = dst + uint16_t(run);
  }
}

uint8_t* Memory::PlainRun(FarPtr at, size_t n) {
  uint32_t linear = at.Linear() & kAddressMask;
  if (n > 0x10000 - size_t(at.offset) || linear + n > kConventionalBytes) return nullptr;
  return &ram_[linear];
}

void Memory::Copy(FarPtr dst, FarPtr src, size_t n) {
  while (n > 0) {
    uint32_t s = src.Linear() & kAddressMask;
    uint32_t d = dst.Linear() & kAddressMask;
    size_t run = std::min(RunLength(s, src.offset, n), RunLength(d, dst.offset, n));
    bool bothRam = s < kConventionalBytes && d < kConventionalBytes;
    // A forward byte loop over an overlap with the destination above the
    // source replicates bytes; only then is the slow path needed.
    bool replicates = d > s && d < s + run;
    if (bothRam && !replicates) {
      std::memmove(&ram_[d], &ram_[s], run);
    } else if (!replicates && s < kConventionalBytes && d >= kGraphicsBase && d < kGraphicsEnd) {
      vga_.WriteWindowBlock(uint16_t(d - kGraphicsBase), &ram_[s], run);
    } else {
      for (size_t i = 0; i < run; ++i) {
        WriteLinear(d + uint32_t(i), ReadLinear(s + uint32_t(i)));
      }
    }
    n -= run;
    src = src + uint16_t(run);
    dst = dst + uint16_t(run);
  }
}

void Memory::Fill(FarPtr dst, uint8_t v, size_t n) {
  while (n > 0) {
    uint32_t linear = dst.Linear() & kAddressMask;
    size_t run = RunLength(linear, dst.offset, n);
    if (linear < kConventionalBytes) {
      std::memset(&ram_[linear], v, run);
    } else if (linear < kGraphicsEnd) {
      vga_.FillWindow(uint16_t(linear - kGraphicsBase), v, run);
    } else if (linear >= kTextBase && linear < kTextEnd) {
      std::memset(vga_.TextMemory() + (linear - kTextBase), v, run);
      vga_.Touch();
    }
    n -= run;
    dst = dst + uint16_t(run);
  }
}

}  // namespace pc
