// The VGA: four 64 KiB planes behind the A000h window, the colour text
// buffer at B800h, and the register files behind ports 3C0h to 3DAh.
//
// How CPU addresses reach the planes:
//  - Chain-4 (sequencer memory mode bit 3, mode 13h): the two low address
//    bits pick the plane and the byte lands at the address with those two
//    bits cleared, so bytes 4k..4k+3 sit side by side at address 4k of
//    planes 0..3 and every fourth byte of each plane is used. The CRTC in
//    doubleword mode reads exactly these addresses.
//  - Otherwise (planar: mode 12h and the unchained 256-colour layout) the
//    address goes to every plane enabled by the map mask, through the
//    graphics controller's logic; reads come from the read map plane.
// Text memory is kept apart from the planes in CPU byte order (character,
// attribute, ...), as the odd/even interleave would show it to the CPU.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/types.h"
#include "pc/vga/graphics_text.h"

namespace pc {

constexpr size_t kPlaneBytes = 0x10000;
constexpr size_t kTextBytes = 0x8000;

// Register counts of the four register files.
constexpr int kSequencerRegisters = 5;
constexpr int kGraphicsRegisters = 9;
constexpr int kAttributeRegisters = 0x15;
constexpr int kCrtcRegisters = 0x19;

// Register indices, named as the hardware names them.
namespace seq {
constexpr uint8_t kReset = 0x00;
// Clocking mode: bit 0 8-dot cells, bit 3 dot clock / 2, bit 5 screen off.
constexpr uint8_t kClockingMode = 0x01;
constexpr uint8_t kMapMask = 0x02;
constexpr uint8_t kCharacterMap = 0x03;
constexpr uint8_t kMemoryMode = 0x04;  // bit 3: chain-4
}  // namespace seq
namespace gc {
constexpr uint8_t kSetReset = 0x00;
constexpr uint8_t kEnableSetReset = 0x01;
constexpr uint8_t kColorCompare = 0x02;
constexpr uint8_t kDataRotate = 0x03;  // bits 0-2 rotate count, bits 3-4 function
constexpr uint8_t kReadMap = 0x04;
constexpr uint8_t kMode = 0x05;  // bits 0-1 write mode, bit 3 read mode
constexpr uint8_t kMisc = 0x06;
constexpr uint8_t kColorDontCare = 0x07;
constexpr uint8_t kBitMask = 0x08;
}  // namespace gc
namespace attr {
// Mode control: bit 0 graphics, 2 line graphics, 3 blink, 6 8-bit
// pixels, 7 colour select bits 5-4.
constexpr uint8_t kModeControl = 0x10;
constexpr uint8_t kOverscan = 0x11;
constexpr uint8_t kColorPlaneEnable = 0x12;
constexpr uint8_t kPanning = 0x13;
constexpr uint8_t kColorSelect = 0x14;
constexpr uint8_t kPaletteAddressSource = 0x20;  // in the index: the screen shows
}  // namespace attr
namespace crtc {
constexpr uint8_t kHorizontalDisplayEnd = 0x01;
// Overflow: bit 1 vertical display end bit 8, bit 4 line compare bit 8,
// bit 6 vertical display end bit 9.
constexpr uint8_t kOverflow = 0x07;
constexpr uint8_t kPresetRowScan = 0x08;
// Maximum scan line: bits 0-4 lines per row - 1, bit 6 line compare bit 9,
// bit 7 double scan.
constexpr uint8_t kMaxScanLine = 0x09;
constexpr uint8_t kCursorStart = 0x0A;  // bit 5 hides the cursor
constexpr uint8_t kCursorEnd = 0x0B;
constexpr uint8_t kStartAddressHigh = 0x0C;
constexpr uint8_t kStartAddressLow = 0x0D;
constexpr uint8_t kCursorLocationHigh = 0x0E;
constexpr uint8_t kCursorLocationLow = 0x0F;
constexpr uint8_t kVerticalRetraceEnd = 0x11;  // bit 7 protects registers 0-7
constexpr uint8_t kVerticalDisplayEnd = 0x12;
constexpr uint8_t kOffset = 0x13;
constexpr uint8_t kUnderline = 0x14;    // bit 6: doubleword addressing
constexpr uint8_t kModeControl = 0x17;  // bit 6: byte mode, bit 5: address wrap
constexpr uint8_t kLineCompare = 0x18;
}  // namespace crtc

class Vga {
 public:
  Vga();

  // The CPU's view of A000:0000 to A000:FFFF, through the sequencer's
  // memory mode (chain-4 or planar), map mask, read map and the graphics
  // controller's bit mask and latches. Every read loads the latches.
  uint8_t ReadWindow(uint16_t offset);
  void WriteWindow(uint16_t offset, uint8_t v);
  void ReadWindowBlock(uint16_t offset, uint8_t* dst, size_t n);
  void WriteWindowBlock(uint16_t offset, const uint8_t* src, size_t n);
  void FillWindow(uint16_t offset, uint8_t v, size_t n);

  // B800:0000, 32 KiB of character and attribute bytes. Whoever writes
  // through the pointer calls Touch().
  uint8_t* TextMemory() { return text_.data(); }
  const uint8_t* TextMemory() const { return text_.data(); }

  // Port access for 3C0h..3DFh. `inRetrace` feeds input status 1 (3DAh),
  // whose read also puts the attribute flip-flop back to index.
  uint8_t In(uint16_t port, bool inRetrace);
  void Out(uint16_t port, uint8_t v);

  // Register files, for the BIOS, the scan-out and tests.
  uint8_t SequencerRegister(uint8_t index) const;
  uint8_t GraphicsRegister(uint8_t index) const;
  uint8_t AttributeRegister(uint8_t index) const;
  uint8_t CrtcRegister(uint8_t index) const;
  uint8_t MiscOutput() const;
  // The attribute index as port 3C0h holds it, with the palette address
  // source bit: while it is clear the palette may change and the screen
  // shows nothing.
  uint8_t AttributeIndex() const { return attrIndex_; }
  uint8_t PelMask() const { return pelMask_; }

  // Register writes as the BIOS makes them: the same effect as the port
  // sequence, without the index traffic. The CRTC keeps its write
  // protection; palette registers 0-15 take a value whatever the
  // attribute index says, as the BIOS blanks the screen around them.
  void SetSequencerRegister(uint8_t index, uint8_t v);
  void SetGraphicsRegister(uint8_t index, uint8_t v);
  void SetAttributeRegister(uint8_t index, uint8_t v);
  void SetCrtcRegister(uint8_t index, uint8_t v);
  void SetMiscOutput(uint8_t v);
  // Sets the attribute index (its palette address source bit included)
  // and puts the flip-flop on index.
  void SetAttributeIndex(uint8_t v);
  void SetPelMask(uint8_t v);
  void SetDacEntry(uint8_t index, uint8_t r, uint8_t g, uint8_t b);
  // `count` entries from `first` on (at most to entry 255), from red, green
  // and blue bytes in turn: as that many SetDacEntry calls.
  void SetDacBlock(uint8_t first, const uint8_t* rgb, size_t count);

  // Values the CRTC composes from several registers.
  uint16_t StartAddress() const;
  uint16_t CursorLocation() const;
  uint16_t LineCompare() const;  // ten bits

  // 256 entries of red, green and blue, six bits each.
  const std::array<uint8_t, 768>& Dac() const { return dac_; }

  // Where plane memory keeps the byte of `plane` at `address`. The planes
  // are stored in four banks of 64 KiB by the address's two low bits, and
  // inside a bank the four planes' bytes of one address lie side by side.
  // So under chain-4 bank 0 holds the screen in CPU order, and one address
  // of all four planes, as the CRTC and the latches take it, is four
  // adjacent bytes.
  static constexpr size_t PlaneIndex(int plane, uint16_t address) {
    return size_t(address & 3) << 16 | size_t(address & 0xFFFC) | size_t(plane & 3);
  }
  uint8_t PlaneByte(int plane, uint16_t address) const {
    return memory_[PlaneIndex(plane, address)];
  }
  // The bytes of planes 0 to 3 at `address`, in that order.
  const uint8_t* Planes(uint16_t address) const { return &memory_[PlaneIndex(0, address)]; }

  // One plane, indexed by address; Byte is const for a read-only view.
  template <class Byte>
  class BasicPlaneView {
   public:
    BasicPlaneView(Byte* memory, int plane) : memory_(memory), plane_(plane) {}
    Byte& operator[](size_t address) const {
      return memory_[PlaneIndex(plane_, uint16_t(address))];
    }

   private:
    Byte* memory_;
    int plane_;
  };
  using PlaneView = BasicPlaneView<const uint8_t>;
  using MutablePlaneView = BasicPlaneView<uint8_t>;
  PlaneView Plane(int p) const { return {memory_.data(), p & 3}; }
  // Direct plane access for the BIOS, past the graphics controller. Handing
  // out the view counts as a change of the picture.
  MutablePlaneView MutablePlane(int p) {
    Touch();
    return {memory_.data(), p & 3};
  }
  // Every plane zero, as a mode set leaves them.
  void ClearPlanes() {
    memory_.fill(0);
    Touch();
  }

  // The mode 13h view: CPU offset to plane and plane address under chain-4.
  static constexpr int Chain4Plane(uint16_t offset) { return offset & 3; }
  static constexpr uint16_t Chain4Address(uint16_t offset) { return uint16_t(offset & 0xFFFC); }
  uint8_t Chain4Byte(uint16_t offset) const { return memory_[offset]; }
  void SetChain4Byte(uint16_t offset, uint8_t v) {
    memory_[offset] = v;
    Written(Chain4Address(offset), 1);
  }

  // Counts every change that can alter the picture, so a host can skip
  // frames that would look the same.
  uint64_t Generation() const { return generation_; }
  // A change that may alter any part of the picture: registers, the pel
  // mask, text memory, planes written past the window.
  void Touch() { wholeGeneration_ = ++generation_; }

  // Where the changes went, so a host can scan out again only the display
  // lines that read changed memory or show a changed colour. Plane memory is split into pages of
  // kPageBytes addresses (all four planes together, as the CRTC reads them
  // together); each page remembers the generation of its last write
  // through the window, and WholeGeneration() that of the last change
  // that may have altered anything.
  static constexpr int kPageShift = 8;
  static constexpr size_t kPageBytes = size_t(1) << kPageShift;
  static constexpr int kPages = int(kPlaneBytes / kPageBytes);
  uint64_t PageGeneration(int page) const { return pageGeneration_[size_t(page) & (kPages - 1)]; }
  uint64_t WholeGeneration() const { return wholeGeneration_; }
  // The DAC entries remember theirs too: a colour that changes alters only
  // the pixels that show it, so it counts in Generation() alone.
  uint64_t DacGeneration(uint8_t index) const { return dacGeneration_[index]; }
  // Tells this state from any other Vga's, even one assigned over it:
  // every constructed Vga gets its own.
  uint64_t Identity() const { return identity_; }

  // The characters the BIOS wrote into a graphics mode, for hosts.
  GraphicsText& graphicsText() { return graphicsText_; }
  const GraphicsText& graphicsText() const { return graphicsText_; }

 private:
  bool Chain4() const { return seq_[seq::kMemoryMode] & 0x08; }
  void LoadLatches(uint16_t address);
  void WritePlanes(uint16_t address, uint8_t planeMask, uint8_t v);
  void UpdateWritePath();
  // Plane addresses first..first+count-1 (wrapping at 64 KiB) were written.
  void Written(uint16_t first, size_t count);
  void WriteCrtc(uint8_t index, uint8_t v);
  void WriteDacData(uint8_t v);
  uint8_t ReadDacData();

  std::array<uint8_t, 4 * kPlaneBytes> memory_{};  // the four planes, as PlaneIndex lays them out
  std::array<uint8_t, kTextBytes> text_{};
  std::array<uint8_t, 768> dac_{};
  uint64_t generation_ = 0;
  uint64_t wholeGeneration_ = 0;
  uint64_t identity_;
  std::array<uint64_t, kPages> pageGeneration_{};
  std::array<uint64_t, 256> dacGeneration_{};
  GraphicsText graphicsText_;

  std::array<uint8_t, 8> seq_{};
  std::array<uint8_t, 16> gc_{};
  std::array<uint8_t, 32> attr_{};
  std::array<uint8_t, 32> crtc_{};
  uint8_t miscOutput_ = 0;
  uint8_t seqIndex_ = 0;
  uint8_t gcIndex_ = 0;
  uint8_t crtcIndex_ = 0;
  uint8_t attrIndex_ = 0;
  bool attrFlipFlopData_ = false;

  std::array<uint8_t, 4> latch_{};
  // Write mode 0 with no set/reset, rotation or logic and a full bit mask:
  // the common case, written straight through.
  bool plainWrites_ = true;

  uint8_t pelMask_ = 0xFF;
  uint8_t dacWriteIndex_ = 0;
  uint8_t dacWriteComponent_ = 0;
  std::array<uint8_t, 3> dacWriteLatch_{};
  uint8_t dacReadIndex_ = 0;
  uint8_t dacReadComponent_ = 0;
  // 3C7h read: 0 after a write index was set, 3 after a read index.
  uint8_t dacState_ = 0;
};

// Chain-4 writes land in bank 0 at their CPU offset.
static_assert(Vga::PlaneIndex(Vga::Chain4Plane(0x1235), Vga::Chain4Address(0x1235)) == 0x1235);

}  // namespace pc
