// One megabyte of real-mode address space. Conventional memory is plain
// bytes; the window at A000h goes through the VGA's CPU interface and B800h
// is the colour text buffer. Everything is reached by segment and offset,
// and offsets wrap within their segment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "pc/types.h"

namespace pc {

class Vga;

constexpr uint32_t kConventionalBytes = 0xA0000;  // 640 KiB
constexpr uint16_t kGraphicsSegment = 0xA000;
constexpr uint16_t kTextSegment = 0xB800;
constexpr uint16_t kBiosDataSegment = 0x0040;

class Memory {
 public:
  explicit Memory(Vga& vga);

  uint8_t Read8(FarPtr p) const;
  void Write8(FarPtr p, uint8_t v);
  // Little-endian; the second byte is at offset + 1 within the same segment.
  uint16_t Read16(FarPtr p) const;
  void Write16(FarPtr p, uint16_t v);
  FarPtr ReadFar(FarPtr p) const;  // offset word, then segment word
  void WriteFar(FarPtr p, FarPtr v);

  // Block transfers between the address space and host buffers; the
  // offset wraps within the segment, exactly as a byte loop would.
  void Read(FarPtr src, void* dst, size_t n) const;
  void Write(FarPtr dst, const void* src, size_t n);
  // Copies as REP MOVSB does: byte by byte in ascending order, so an
  // overlapping copy to a higher address repeats the first bytes.
  void Copy(FarPtr dst, FarPtr src, size_t n);
  void Fill(FarPtr dst, uint8_t v, size_t n);

  // Conventional memory as plain bytes, for devices that own parts of it
  // (the BIOS data area, DOS) and for tests.
  uint8_t* Conventional() { return ram_.get(); }
  const uint8_t* Conventional() const { return ram_.get(); }

  // The `n` bytes at `at` as one stretch of conventional memory, for a
  // service that fills or scans them in place; nullptr when they wrap
  // within their segment or do not lie wholly in conventional memory.
  uint8_t* PlainRun(FarPtr at, size_t n);

 private:
  // Bytes from linear address `linear` that lie in one region and do not
  // cross the end of the segment starting at `offset`; at least 1.
  static size_t RunLength(uint32_t linear, uint16_t offset, size_t n);

  uint8_t ReadLinear(uint32_t linear) const;
  void WriteLinear(uint32_t linear, uint8_t v);

  struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
  };

  Vga& vga_;
  // Zeroed by the system as each page is first touched, so the memory a
  // program never reaches costs the process none.
  std::unique_ptr<uint8_t[], FreeBytes> ram_;
};

}  // namespace pc
