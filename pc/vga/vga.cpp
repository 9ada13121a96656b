/*
 * Emulates a VGA adapter: the CPU's window onto four-plane video memory, the register files, the
 * colour DAC and the I/O ports that reach them. Out decodes a port write into a register setter,
 * which masks the value and stores it. Window writes pass through the map mask and chain-4
 * addressing to WritePlanes, which may mix the CPU byte with the latches left by the most recent
 * window read, so the order of reads and writes matters. Written then stamps the affected pages
 * with a new generation number, a counter that DAC changes also advance.
 */
#include "pc/vga/vga.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "pc/ports.h"

namespace pc {
namespace {

constexpr uint8_t kDacComponentMask = 0x3F;

// Bits shifted out on the right re-enter on the left: 0x81 rotated by 1 gives 0xC0. Only the low
// three bits of the count matter.
uint8_t RotateRight(uint8_t v, int n) {
  n &= 7;
  return n ? uint8_t((v >> n) | (v << (8 - n))) : v;
}

// Spreads one plane's bit over a whole byte, so that eight pixels are handled at once: for bits
// 0x05, planes 0 and 2 give 0xFF and planes 1 and 3 give 0x00.
uint8_t Expand(uint8_t bits, int plane) { return (bits >> plane) & 1 ? 0xFF : 0x00; }

// Bits of each register that exist; the rest read back as 0.
constexpr uint8_t kSequencerBits[8] = {0x03, 0x3D, 0x0F, 0x3F, 0x0E, 0, 0, 0};
// Entries past the ninth are zero, so a write to those indices stores 0.
constexpr uint8_t kGraphicsBits[16] = {0x0F, 0x0F, 0x0F, 0x1F, 0x03, 0x7B, 0x0F, 0x0F, 0xFF};

// The counter is atomic so that objects constructed on different threads still get distinct
// numbers. The first is 1.
uint64_t NextIdentity() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

}  // namespace

Vga::Vga() : identity_(NextIdentity()) {
  // Power-on state before any BIOS mode set: all planes writable, a full
  // bit mask, 3FFh in the line compare (no split) and the screen on.
  seq_[seq::kMapMask] = 0x0F;
  gc_[gc::kBitMask] = 0xFF;
  crtc_[crtc::kLineCompare] = 0xFF;
  crtc_[crtc::kOverflow] = 0x10;
  crtc_[crtc::kMaxScanLine] = 0x40;
  attr_[attr::kColorPlaneEnable] = 0x0F;
  attrIndex_ = attr::kPaletteAddressSource;
  // The registers above were stored directly, not through the setters, so the cached write path
  // has to be derived here.
  UpdateWritePath();
}

// ---- CPU window ------------------------------------------------------------

void Vga::LoadLatches(uint16_t address) { std::memcpy(latch_.data(), Planes(address), 4); }

// A read has a side effect: it loads the latches from all four planes, even though only one byte
// is returned. Later writes that use the latches depend on this.
uint8_t Vga::ReadWindow(uint16_t offset) {
  if (Chain4()) {
    uint16_t address = Chain4Address(offset);
    LoadLatches(address);
    return latch_[Chain4Plane(offset)];
  }
  LoadLatches(offset);
  // With compare 0x05 and all four planes counted, a result bit is 1 where planes 0 and 2 hold 1
  // and planes 1 and 3 hold 0. If no plane counts, nothing can differ and the result is 0xFF.
  if (gc_[gc::kMode] & 0x08) {
    // Read mode 1: a bit is set where every plane that counts matches the
    // colour compare value.
    uint8_t dontCare = gc_[gc::kColorDontCare];
    uint8_t compare = gc_[gc::kColorCompare];
    uint8_t differ = 0;
    for (int p = 0; p < 4; ++p) {
      if (dontCare & (1 << p)) differ |= uint8_t(latch_[p] ^ Expand(compare, p));
    }
    return uint8_t(~differ);
  }
  return latch_[gc_[gc::kReadMap] & 3];
}

// Stores one CPU byte into the planes selected by planeMask, at a single plane address. It does
// not record the change, so callers must follow up with Written, once for a whole block if they
// like.
void Vga::WritePlanes(uint16_t address, uint8_t planeMask, uint8_t v) {
  uint8_t* planes = &memory_[PlaneIndex(0, address)];
  // When plainWrites_ holds, the full path below would yield v for each selected plane, so the
  // latches and registers need not be consulted.
  if (plainWrites_) {
    for (int p = 0; p < 4; ++p)
      if (planeMask & (1 << p)) planes[p] = v;
    return;
  }
  uint8_t mode = gc_[gc::kMode] & 3;
  uint8_t rotated = RotateRight(v, gc_[gc::kDataRotate] & 7);
  uint8_t function = (gc_[gc::kDataRotate] >> 3) & 3;
  uint8_t setReset = gc_[gc::kSetReset];
  uint8_t enableSetReset = gc_[gc::kEnableSetReset];
  uint8_t bitMask = gc_[gc::kBitMask];
  // In write mode 3 the rotated CPU byte serves as a further bit mask, while the data comes from
  // set/reset whatever the enable register says.
  if (mode == 3) bitMask &= rotated;
  for (int p = 0; p < 4; ++p) {
    if (!(planeMask & (1 << p))) continue;
    uint8_t latch = latch_[p];
    if (mode == 1) {  // the latches as they are, bit mask or not
      planes[p] = latch;
      continue;
    }
    uint8_t data;
    if (mode == 0) {
      data = (enableSetReset >> p) & 1 ? Expand(setReset, p) : rotated;
    } else if (mode == 2) {
      // In write mode 2 the low four bits of the CPU byte are a colour, one bit per plane, and are
      // not rotated.
      data = Expand(v, p);
    } else {
      data = Expand(setReset, p);
    }
    switch (function) {
      case 1:
        data &= latch;
        break;
      case 2:
        data |= latch;
        break;
      case 3:
        data ^= latch;
        break;
      default:
        break;
    }
    // The bit mask applies after the logical function; masked-out bits come from the latch, not
    // from current memory. Data 0xFF, mask 0x0F and latch 0xA0 store 0xAF.
    planes[p] = uint8_t((data & bitMask) | (latch & ~bitMask));
  }
}

void Vga::WriteWindow(uint16_t offset, uint8_t v) {
  uint8_t mask = seq_[seq::kMapMask] & 0x0F;
  uint16_t address = offset;
  if (Chain4()) {
    // In chain-4 the low-level plane choice comes from the offset, and the map mask can still veto
    // it.
    mask &= uint8_t(1 << Chain4Plane(offset));
    address = Chain4Address(offset);
  }
  // A write that reaches no plane leaves the generation as it was.
  if (!mask) return;
  WritePlanes(address, mask, v);
  Written(address, 1);
}

// Stamps each page touched by count bytes from first with a new generation. A count of 0 advances
// the generation without stamping a page.
void Vga::Written(uint16_t first, size_t count) {
  ++generation_;
  if (count == 0) return;
  // Limits the loop to about one lap of the plane, since a longer run could only stamp the same
  // pages again.
  count = std::min(count, kPlaneBytes);
  size_t firstPage = first >> kPageShift;
  // The offset within the first page is added before dividing, so a short run that crosses a page
  // boundary stamps both pages. One byte gives lastPage equal to firstPage.
  size_t lastPage = firstPage + ((first & (kPageBytes - 1)) + count - 1) / kPageBytes;
  // The page number is masked because a run may wrap past the end of the plane to its start.
  for (size_t page = firstPage; page <= lastPage; ++page)
    pageGeneration_[page & (kPages - 1)] = generation_;
}

void Vga::ReadWindowBlock(uint16_t offset, uint8_t* dst, size_t n) {
  if (Chain4() && n > 0) {
    // Bank 0 holds the bytes in CPU order.
    for (size_t done = 0; done < n;) {
      size_t at = uint16_t(offset + done);
      // Each copy stops at the end of the plane and the next resumes at offset 0, matching the
      // 16-bit wrap of single reads.
      size_t k = std::min(n - done, kPlaneBytes - at);
      std::memcpy(dst + done, &memory_[at], k);
      done += k;
    }
    // Leaves the latches as a byte-by-byte read would, holding the planes behind the last byte.
    // The n > 0 test keeps an empty read from disturbing them.
    LoadLatches(Chain4Address(uint16_t(offset + n - 1)));
    return;
  }
  for (size_t i = 0; i < n; ++i) dst[i] = ReadWindow(uint16_t(offset + i));
}

// Stores the same bytes as repeated WriteWindow calls, but advances the generation once for the
// block. The latches are not reloaded between bytes, so latched writes reuse the same four values
// throughout.
void Vga::WriteWindowBlock(uint16_t offset, const uint8_t* src, size_t n) {
  if (n == 0) return;
  uint8_t mask = seq_[seq::kMapMask] & 0x0F;
  if (Chain4() && plainWrites_ && mask == 0x0F) {
    // Every plane enabled: the bytes go to bank 0 in CPU order.
    for (size_t done = 0; done < n;) {
      size_t at = uint16_t(offset + done);
      size_t k = std::min(n - done, kPlaneBytes - at);
      std::memmove(&memory_[at], src + done, k);
      done += k;
    }
  } else if (Chain4() && plainWrites_) {
    for (size_t i = 0; i < n; ++i) {
      uint16_t o = uint16_t(offset + i);
      // With plain writes a chain-4 byte sits in memory at its CPU offset, so only the map mask
      // needs checking.
      if (mask & (1 << Chain4Plane(o))) memory_[o] = src[i];
    }
  } else if (Chain4()) {
    for (size_t i = 0; i < n; ++i) {
      uint16_t o = uint16_t(offset + i);
      uint8_t m = mask & uint8_t(1 << Chain4Plane(o));
      if (m) WritePlanes(Chain4Address(o), m, src[i]);
    }
  } else if (mask) {
    for (size_t i = 0; i < n; ++i) WritePlanes(uint16_t(offset + i), mask, src[i]);
  }
  if (mask) Written(offset, n);  // chain-4 keeps each byte in its page
}

void Vga::FillWindow(uint16_t offset, uint8_t v, size_t n) {
  if (n == 0) return;
  uint8_t mask = seq_[seq::kMapMask] & 0x0F;
  // This path requires a range that does not wrap; wrapping fills, chain-4 and latch or register
  // effects go to the general loop below.
  if (!Chain4() && plainWrites_ && size_t(offset) + n <= kPlaneBytes) {
    for (size_t i = 0; i < n; ++i) {
      uint8_t* planes = &memory_[PlaneIndex(0, uint16_t(offset + i))];
      for (int p = 0; p < 4; ++p)
        if (mask & (1 << p)) planes[p] = v;
    }
    if (mask) Written(offset, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    uint16_t o = uint16_t(offset + i);
    uint16_t address = o;
    uint8_t m = mask;
    if (Chain4()) {
      m &= uint8_t(1 << Chain4Plane(o));
      address = Chain4Address(o);
    }
    if (m) WritePlanes(address, m, v);
  }
  if (mask) Written(offset, n);  // chain-4 keeps each byte in its page
}

// Caches whether a write stores the CPU byte unchanged: write mode 0, no set/reset, no rotation or
// logical function, and a full bit mask. It must run after any change to these graphics registers,
// or WritePlanes takes the wrong path.
void Vga::UpdateWritePath() {
  plainWrites_ = (gc_[gc::kMode] & 3) == 0 && (gc_[gc::kEnableSetReset] & 0x0F) == 0 &&
                 gc_[gc::kDataRotate] == 0 && gc_[gc::kBitMask] == 0xFF;
}

// ---- Registers -------------------------------------------------------------

uint8_t Vga::SequencerRegister(uint8_t index) const { return seq_[index & 7]; }
uint8_t Vga::GraphicsRegister(uint8_t index) const { return gc_[index & 0x0F]; }
uint8_t Vga::AttributeRegister(uint8_t index) const { return attr_[index & 0x1F]; }
uint8_t Vga::CrtcRegister(uint8_t index) const { return crtc_[index & 0x1F]; }
uint8_t Vga::MiscOutput() const { return miscOutput_; }

void Vga::SetSequencerRegister(uint8_t index, uint8_t v) {
  index &= 7;
  v &= kSequencerBits[index];
  if (seq_[index] == v) return;
  seq_[index] = v;
  // Only the clocking mode changes what the screen shows; the map mask and
  // memory mode steer the CPU alone.
  if (index == seq::kClockingMode || index == seq::kCharacterMap) Touch();
}

void Vga::SetGraphicsRegister(uint8_t index, uint8_t v) {
  index &= 0x0F;
  gc_[index] = v & kGraphicsBits[index];
  UpdateWritePath();
}

void Vga::SetAttributeRegister(uint8_t index, uint8_t v) {
  index &= 0x1F;
  if (index >= kAttributeRegisters) return;
  if (index < 0x10 || index == attr::kColorSelect) {
    v &= index < 0x10 ? 0x3F : 0x0F;
  } else if (index == attr::kColorPlaneEnable) {
    v &= 0x3F;
  }
  if (attr_[index] == v) return;
  attr_[index] = v;
  Touch();
}

void Vga::SetAttributeIndex(uint8_t v) {
  v &= 0x3F;
  // Compared before the new index is stored: only a flip of the palette address source bit calls
  // for Touch, not the choice of another register.
  if ((v ^ attrIndex_) & attr::kPaletteAddressSource) Touch();
  attrIndex_ = v;
  attrFlipFlopData_ = false;
}

void Vga::WriteCrtc(uint8_t index, uint8_t v) {
  index &= 0x1F;
  if (index >= kCrtcRegisters) return;
  // With the protect bit set, registers 0-7 keep their values; only the
  // line compare's bit 8 in the overflow register stays writable.
  if (index <= crtc::kOverflow && (crtc_[crtc::kVerticalRetraceEnd] & 0x80)) {
    if (index != crtc::kOverflow) return;
    // Merges the new bit 4 into the old value: a stored 0x1F with 0x00 written becomes 0x0F.
    v = uint8_t((crtc_[index] & ~0x10) | (v & 0x10));
  }
  if (crtc_[index] == v) return;
  crtc_[index] = v;
  Touch();
}

// Goes through the same protection as a port write, so registers 0-7 may refuse a value here too.
void Vga::SetCrtcRegister(uint8_t index, uint8_t v) { WriteCrtc(index, v); }

void Vga::SetMiscOutput(uint8_t v) {
  if (miscOutput_ == v) return;
  miscOutput_ = v;
  Touch();
}

void Vga::SetPelMask(uint8_t v) {
  if (pelMask_ == v) return;
  pelMask_ = v;
  Touch();
}

void Vga::SetDacEntry(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* e = &dac_[size_t(index) * 3];
  uint8_t v[3] = {uint8_t(r & kDacComponentMask), uint8_t(g & kDacComponentMask),
                  uint8_t(b & kDacComponentMask)};
  if (e[0] == v[0] && e[1] == v[1] && e[2] == v[2]) return;
  std::copy(v, v + 3, e);
  // The entry gets its own stamp, and setting the colour it already holds advances nothing.
  dacGeneration_[index] = ++generation_;
}

void Vga::SetDacBlock(uint8_t first, const uint8_t* rgb, size_t count) {
  // Stops at entry 255 instead of wrapping: starting at 250, at most 6 entries are loaded.
  count = std::min<size_t>(count, 256 - size_t(first));
  // Loading the palette a picture already shows, the common case, changes
  // nothing: one pass over the bytes, and entries are set only from the
  // first that differs.
  const uint8_t* e = &dac_[size_t(first) * 3];
  size_t same = 0;
  while (same < 3 * count && e[same] == (rgb[same] & kDacComponentMask)) ++same;
  // Rounds down to the entry holding the first differing byte: 7 equal bytes skip entries 0 and 1
  // and resume at entry 2.
  for (size_t i = same / 3; i < count; ++i)
    SetDacEntry(uint8_t(first + i), rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

uint16_t Vga::StartAddress() const {
  return uint16_t(crtc_[crtc::kStartAddressHigh] << 8 | crtc_[crtc::kStartAddressLow]);
}

uint16_t Vga::CursorLocation() const {
  return uint16_t(crtc_[crtc::kCursorLocationHigh] << 8 | crtc_[crtc::kCursorLocationLow]);
}

// Gathers a 10-bit line number from three registers: overflow bit 4 becomes bit 8, and bit 6 of
// the maximum scan line register becomes bit 9. The power-on values give 0xFF + 0x100 + 0x200 =
// 0x3FF.
uint16_t Vga::LineCompare() const {
  return uint16_t(crtc_[crtc::kLineCompare] | (crtc_[crtc::kOverflow] & 0x10) << 4 |
                  (crtc_[crtc::kMaxScanLine] & 0x40) << 3);
}

// ---- DAC -------------------------------------------------------------------

// A colour goes in after its third component, as the DAC latches red and
// green until blue arrives; then the write position moves on.
void Vga::WriteDacData(uint8_t v) {
  dacWriteLatch_[dacWriteComponent_] = v;
  if (++dacWriteComponent_ < 3) return;
  dacWriteComponent_ = 0;
  SetDacEntry(dacWriteIndex_, dacWriteLatch_[0], dacWriteLatch_[1], dacWriteLatch_[2]);
  ++dacWriteIndex_;
}

// Reading keeps its own index and component, separate from those for writing, and moves to the
// next entry after the third component.
uint8_t Vga::ReadDacData() {
  uint8_t v = dac_[size_t(dacReadIndex_) * 3 + dacReadComponent_];
  if (++dacReadComponent_ == 3) {
    dacReadComponent_ = 0;
    ++dacReadIndex_;
  }
  return v;
}

// ---- Ports -----------------------------------------------------------------

uint8_t Vga::In(uint16_t port, bool inRetrace) {
  // Two of these reads change state: DAC data advances the read position, and input status 1
  // resets the attribute flip-flop.
  switch (port) {
    case ports::kAttributeIndex:
      return attrIndex_;
    case ports::kAttributeRead:
      return AttributeRegister(attrIndex_ & 0x1F);
    case ports::kMiscOutputWrite:  // input status 0
      return 0x00;
    case ports::kSequencerIndex:
      return seqIndex_;
    case ports::kSequencerData:
      return seq_[seqIndex_ & 7];
    case ports::kDacPelMask:
      return pelMask_;
    case ports::kDacReadIndex:
      return dacState_;
    case ports::kDacWriteIndex:
      return dacWriteIndex_;
    case ports::kDacData:
      return ReadDacData();
    case ports::kMiscOutputRead:
      return miscOutput_;
    case ports::kGraphicsIndex:
      return gcIndex_;
    case ports::kGraphicsData:
      return gc_[gcIndex_ & 0x0F];
    case ports::kCrtcIndex:
      return crtcIndex_;
    case ports::kCrtcData:
      return crtc_[crtcIndex_ & 0x1F];
    case ports::kInputStatus1:
      // The next write to the attribute port is then taken as an index, which gives software a
      // known starting point.
      attrFlipFlopData_ = false;
      // Bit 3: vertical retrace; bit 0: the display is not drawing, which
      // holds during the retrace too.
      return inRetrace ? 0x09 : 0x00;
    default:
      return 0xFF;
  }
}

void Vga::Out(uint16_t port, uint8_t v) {
  switch (port) {
    case ports::kAttributeIndex:
      if (!attrFlipFlopData_) {
        SetAttributeIndex(v);
        // Must follow SetAttributeIndex, which clears the flip-flop; otherwise the next write
        // would be taken as another index.
        attrFlipFlopData_ = true;
      } else {
        uint8_t index = attrIndex_ & 0x1F;
        // The palette registers only take a value while the palette
        // address source bit is clear and the screen is dark.
        if (index >= 0x10 || !(attrIndex_ & attr::kPaletteAddressSource))
          SetAttributeRegister(index, v);
        // The port returns to expecting an index even when the value was refused.
        attrFlipFlopData_ = false;
      }
      return;
    case ports::kMiscOutputWrite:
      SetMiscOutput(v);
      return;
    case ports::kSequencerIndex:
      seqIndex_ = v & 7;
      return;
    case ports::kSequencerData:
      SetSequencerRegister(seqIndex_, v);
      return;
    case ports::kDacPelMask:
      SetPelMask(v);
      return;
    case ports::kDacReadIndex:
      dacReadIndex_ = v;
      // Choosing an entry restarts at red, dropping any partly read colour.
      dacReadComponent_ = 0;
      dacState_ = 3;
      return;
    case ports::kDacWriteIndex:
      dacWriteIndex_ = v;
      dacWriteComponent_ = 0;
      dacState_ = 0;
      return;
    case ports::kDacData:
      WriteDacData(v);
      return;
    case ports::kGraphicsIndex:
      gcIndex_ = v & 0x0F;
      return;
    case ports::kGraphicsData:
      SetGraphicsRegister(gcIndex_, v);
      return;
    case ports::kCrtcIndex:
      crtcIndex_ = v & 0x1F;
      return;
    case ports::kCrtcData:
      WriteCrtc(crtcIndex_, v);
      return;
    default:
      return;  // feature control and unused ports
  }
}

}  // namespace pc
