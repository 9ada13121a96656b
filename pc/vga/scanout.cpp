// The scan-out follows the CRTC as it walks memory each frame. A 16-bit
// address counter starts each frame at the start address and each row at
// the previous row's address plus twice the offset register; it moves on
// by one every character clock. The counter reaches memory shifted by the
// addressing mode:
//   byte mode        address = counter
//   word mode        address = counter << 1, bit 13 (or 15, with address
//                    wrap) coming round into bit 0
//   doubleword mode  address = counter << 2, bits 14 and 15 coming round
//                    into bits 0 and 1
// so a counter never names the same address twice. In mode 13h that puts
// counters from 4000h on at addresses whose low two bits are not zero,
// which chain-4 writes never reach: a start address of 7FFFh shows memory
// no program wrote, black after the mode set.
//
// At every character clock the four planes give one byte each at the
// address: in 256-colour mode four pixels (planes 0 to 3, two dots each),
// in 16-colour mode eight pixels (bit 7 first, plane p giving colour bit
// p). In text mode the counter is the cell number in the text buffer.
// The display line given by the line compare starts again at address 0
// and row scan 0.
#include "pc/vga/scanout.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "pc/fonts/fonts.h"

namespace pc {
namespace {

constexpr int kMaxWidth = 1440;
constexpr int kMaxHeight = 1024;
constexpr int kCursorBlinkFrames = 8;  // 8 frames on, 8 off
constexpr int kCharBlinkFrames = 16;   // 16 frames on, 16 off
constexpr uint16_t kTextCells = kTextBytes / 2;

enum class Addressing { kByte, kWord13, kWord15, kDoubleword };

inline uint16_t MemoryAddress(uint16_t c, Addressing a) {
  switch (a) {
    case Addressing::kByte:
      return c;
    case Addressing::kWord13:
      return uint16_t(c << 1 | ((c >> 13) & 1));
    case Addressing::kWord15:
      return uint16_t(c << 1 | c >> 15);
    case Addressing::kDoubleword:
      return uint16_t(c << 2 | c >> 14);
  }
  return c;
}

constexpr uint32_t Eight(uint8_t v) { return uint32_t((v & 0x3F) * 255 + 31) / 63; }

// The six-bit DAC levels as eight-bit ones, looked up: every frame's
// colour tables take 768 of them, and a division each is dear.
struct EightBit {
  uint8_t v[64];
  constexpr EightBit() : v() {
    for (int i = 0; i < 64; ++i) v[i] = uint8_t(Eight(uint8_t(i)));
  }
};
constexpr EightBit kEight;

uint32_t EntryColour(const Vga& vga, uint8_t entry) {
  const uint8_t* e = &vga.Dac()[size_t(entry) * 3];
  return uint32_t(kEight.v[e[0] & 0x3F]) << 16 | uint32_t(kEight.v[e[1] & 0x3F]) << 8 |
         kEight.v[e[2] & 0x3F];
}

// A four-bit colour through the colour plane enable, the palette registers
// and the colour select to a DAC index.
uint8_t AttributeIndex(const Vga& vga, uint8_t v) {
  v &= vga.AttributeRegister(attr::kColorPlaneEnable) & 0x0F;
  uint8_t palette = vga.AttributeRegister(v);
  uint8_t select = vga.AttributeRegister(attr::kColorSelect);
  uint8_t index = (vga.AttributeRegister(attr::kModeControl) & 0x80)
                      ? uint8_t((palette & 0x0F) | (select & 0x03) << 4)
                      : uint8_t(palette & 0x3F);
  return uint8_t(index | (select & 0x0C) << 4);
}

inline void AddEntry(uint64_t* set, uint8_t entry) {
  set[entry >> 6] |= uint64_t(1) << (entry & 63);
}

// spread[b] holds the eight bits of b as eight bytes, bit 7 in byte 0, so
// four planes combine into eight four-bit pixels with three shifts.
struct Spread {
  uint64_t v[256];
  constexpr Spread() : v() {
    for (int b = 0; b < 256; ++b) {
      uint64_t s = 0;
      for (int i = 0; i < 8; ++i)
        if (b & (0x80 >> i)) s |= uint64_t(1) << (8 * i);
      v[b] = s;
    }
  }
};
constexpr Spread kSpread;

struct Layout {
  int width = 0;
  int height = 0;
  int columns = 0;      // character clocks per line
  int dotsPerChar = 8;  // 9 in text with 9-dot cells
  int dotRepeat = 1;    // 2 with the dot clock halved (40 columns)
  int linesPerRow = 1;
  int scanRepeat = 1;  // 2 with double scan
  uint16_t start = 0;
  uint16_t rowAdvance = 0;
  int lineCompare = 0;
  Addressing addressing = Addressing::kByte;
};

Layout MakeLayout(const Vga& vga, bool graphics) {
  Layout l;
  uint8_t clocking = vga.SequencerRegister(seq::kClockingMode);
  l.dotsPerChar = graphics || (clocking & 0x01) ? 8 : 9;
  l.dotRepeat = (clocking & 0x08) ? 2 : 1;
  l.columns = vga.CrtcRegister(crtc::kHorizontalDisplayEnd) + 1;
  l.columns = std::min(l.columns, kMaxWidth / (l.dotsPerChar * l.dotRepeat));
  l.width = l.columns * l.dotsPerChar * l.dotRepeat;
  uint8_t overflow = vga.CrtcRegister(crtc::kOverflow);
  int displayEnd =
      vga.CrtcRegister(crtc::kVerticalDisplayEnd) | (overflow & 0x02) << 7 | (overflow & 0x40) << 3;
  l.height = std::min(displayEnd + 1, kMaxHeight);
  uint8_t maxScan = vga.CrtcRegister(crtc::kMaxScanLine);
  l.linesPerRow = (maxScan & 0x1F) + 1;
  l.scanRepeat = (maxScan & 0x80) ? 2 : 1;
  l.start = vga.StartAddress();
  l.rowAdvance = uint16_t(vga.CrtcRegister(crtc::kOffset) * 2);
  l.lineCompare = vga.LineCompare();
  uint8_t modeControl = vga.CrtcRegister(crtc::kModeControl);
  if (vga.CrtcRegister(crtc::kUnderline) & 0x40) {
    l.addressing = Addressing::kDoubleword;
  } else if (!(modeControl & 0x40)) {
    l.addressing = (modeControl & 0x20) ? Addressing::kWord15 : Addressing::kWord13;
  } else {
    l.addressing = Addressing::kByte;
  }
  return l;
}

// Where display line y reads: the counter of its row and its row scan.
struct LineSource {
  uint16_t counter;
  int scan;
};

inline LineSource SourceOf(const Layout& l, int y) {
  uint16_t base = l.start;
  int s = y;
  if (y >= l.lineCompare) {
    base = 0;
    s = y - l.lineCompare;
  }
  s /= l.scanRepeat;
  int row = s / l.linesPerRow;
  return {uint16_t(base + row * l.rowAdvance), s % l.linesPerRow};
}

// The sources of display lines 0, 1, 2... in turn, as SourceOf gives them,
// without its divisions: a frame walks every line, some loops twice.
class LineWalk {
 public:
  explicit LineWalk(const Layout& l) : l_(l), src_(SourceOf(l, 0)) {}
  const LineSource& source() const { return src_; }
  // Moves on to the next display line.
  void Next() {
    if (++y_ == l_.lineCompare) {
      src_ = {0, 0};
      repeat_ = 0;
      return;
    }
    if (++repeat_ < l_.scanRepeat) return;
    repeat_ = 0;
    if (++src_.scan < l_.linesPerRow) return;
    src_.scan = 0;
    src_.counter = uint16_t(src_.counter + l_.rowAdvance);
  }

 private:
  const Layout& l_;
  LineSource src_;
  int y_ = 0;
  int repeat_ = 0;  // of the double scan
};

enum class Kind { kDark, kText, kPlanar16, k256 };

int BlinkPhase(int64_t frame) {
  return int((frame / kCursorBlinkFrames) & 1) | int((frame / kCharBlinkFrames) & 1) << 1;
}

// Everything one frame's lines are made from, worked out once per frame:
// the layout, the colours through the palette and the DAC, the blink state.
class Scanner {
 public:
  Scanner(const Vga& vga, int64_t frame) : vga_(vga) {
    uint8_t mode = vga.AttributeRegister(attr::kModeControl);
    bool graphics = mode & 0x01;
    l_ = MakeLayout(vga, graphics);
    bool screenOff = (vga.SequencerRegister(seq::kClockingMode) & 0x20) ||
                     !(vga.AttributeIndex() & attr::kPaletteAddressSource);
    if (screenOff || l_.width == 0 || l_.height == 0) {
      kind_ = Kind::kDark;
    } else if (!graphics) {
      kind_ = Kind::kText;
    } else {
      kind_ = (mode & 0x40) ? Kind::k256 : Kind::kPlanar16;
    }
    // Every pixel value reaches the DAC through the pel mask.
    if (kind_ == Kind::k256) {
      for (int i = 0; i < 256; ++i) entry_[i] = uint8_t(i & vga.PelMask());
    } else if (kind_ != Kind::kDark) {
      for (int i = 0; i < 16; ++i) entry_[i] = AttributeIndex(vga, uint8_t(i)) & vga.PelMask();
    }
    int values = kind_ == Kind::k256 ? 256 : kind_ == Kind::kDark ? 0 : 16;
    for (int i = 0; i < values; ++i) colours_[i] = EntryColour(vga, entry_[i]);
    if (kind_ == Kind::kText) {
      blinkEnabled_ = mode & 0x08;
      lineGraphics_ = mode & 0x04;
      charsShown_ = ((frame / kCharBlinkFrames) & 1) == 0;
      uint8_t cursorStart = vga.CrtcRegister(crtc::kCursorStart);
      cursorEnd_ = vga.CrtcRegister(crtc::kCursorEnd) & 0x1F;
      cursorOn_ = !(cursorStart & 0x20) && ((frame / kCursorBlinkFrames) & 1) == 0;
      cursorStart_ = cursorStart & 0x1F;
      cursorAt_ = vga.CursorLocation();
    }
    switch (l_.addressing) {
      case Addressing::kByte:
        pageShift_ = Vga::kPageShift;
        break;
      case Addressing::kWord13:
      case Addressing::kWord15:
        pageShift_ = Vga::kPageShift - 1;
        break;
      case Addressing::kDoubleword:
        pageShift_ = Vga::kPageShift - 2;
        break;
    }
  }

  const Layout& layout() const { return l_; }
  Kind kind() const { return kind_; }
  const uint32_t* colours() const { return colours_; }
  // In 256 colours: the pixel values the line from `src` shows, four a
  // character clock, into `values`.
  void Values256(const LineSource& src, uint8_t* values) const {
    if (l_.addressing == Addressing::kDoubleword) {
      // Chain-4's lines lie in bank 0 as the screen shows them: copied in
      // runs, one until the address's low bits change.
      for (int col = 0; col < l_.columns;) {
        uint16_t c = uint16_t(src.counter + col);
        int n = std::min(l_.columns - col, 0x4000 - (c & 0x3FFF));
        std::memcpy(values + 4 * col, vga_.Planes(MemoryAddress(c, Addressing::kDoubleword)),
                    size_t(n) * 4);
        col += n;
      }
      return;
    }
    WithAddressing([&](auto a) {
      ForColumns<decltype(a)::value>(
          src.counter, [&](int col, const uint8_t* q) { std::memcpy(values + 4 * col, q, 4); });
    });
  }
  // What a pixel value shows, in the graphics kinds.
  uint32_t Colour(uint8_t value) const {
    return colours_[kind_ == Kind::k256 ? value : value & 0x0F];
  }
  // Lines of the graphics modes read nothing but their counter, so a line
  // with the counter of the one above (`above`) looks the same.
  bool Repeats(const LineSource& above, const LineSource& src) const {
    return kind_ != Kind::kText && above.counter == src.counter;
  }

  // Whether the display line from `src` reads any plane page marked in `pages`.
  bool ReadsPages(const LineSource& src, const uint64_t* pages) const {
    uint16_t first = src.counter;
    int span = 1 << pageShift_;
    for (int col = 0; col < l_.columns;) {
      uint16_t c = uint16_t(first + col);
      int page = (c >> pageShift_) & (Vga::kPages - 1);
      if (pages[page >> 6] >> (page & 63) & 1) return true;
      col += span - (c & (span - 1));
    }
    return false;
  }

  // Whether text line y may look otherwise in another blink phase: its
  // row holds the cursor's cell or a cell that blinks. Asked whatever the
  // cursor's shape, so that only the rows that cannot blink are left alone.
  bool Blinks(const LineSource& src) const {
    if (kind_ != Kind::kText) return false;
    const uint8_t* text = vga_.TextMemory();
    for (int col = 0; col < l_.columns; ++col) {
      uint16_t counter = uint16_t(src.counter + col);
      if (counter == cursorAt_) return true;
      if (blinkEnabled_ && (text[size_t(counter % kTextCells) * 2 + 1] & 0x80)) return true;
    }
    return false;
  }

  // Adds the DAC entries that display line y shows to `set` (256 bits),
  // reading the same memory as Line. In text, a cell counts with both its
  // colours, whether or not its glyph and blink show them on this line.
  void Entries(const LineSource& src, uint64_t* set) const {
    uint32_t values = 0;  // the four-bit colours, for the 16-colour kinds
    switch (kind_) {
      case Kind::kDark:
        return;
      case Kind::kText:
        for (int col = 0; col < l_.columns; ++col) {
          uint8_t at = vga_.TextMemory()[size_t(uint16_t(src.counter + col) % kTextCells) * 2 + 1];
          values |= 1u << (at & 0x0F) | 1u << (blinkEnabled_ ? (at >> 4) & 0x07 : at >> 4);
        }
        break;
      case Kind::kPlanar16:
        for (int col = 0; col < l_.columns; ++col) {
          uint16_t a = MemoryAddress(uint16_t(src.counter + col), l_.addressing);
          const uint8_t* q = vga_.Planes(a);
          uint64_t pixels =
              kSpread.v[q[0]] | kSpread.v[q[1]] << 1 | kSpread.v[q[2]] << 2 | kSpread.v[q[3]] << 3;
          for (int i = 0; i < 8; ++i) values |= 1u << ((pixels >> (8 * i)) & 0x0F);
        }
        break;
      case Kind::k256:
        for (int col = 0; col < l_.columns; ++col) {
          uint16_t a = MemoryAddress(uint16_t(src.counter + col), l_.addressing);
          const uint8_t* q = vga_.Planes(a);
          for (int p = 0; p < 4; ++p) AddEntry(set, entry_[q[p]]);
        }
        return;
    }
    for (int v = 0; v < 16; ++v)
      if (values >> v & 1) AddEntry(set, entry_[v]);
  }

  void Line(const LineSource& src, uint32_t* px) const {
    switch (kind_) {
      case Kind::kDark:
        std::fill_n(px, l_.width, 0u);
        return;
      case Kind::kText:
        TextLine(src, px);
        return;
      case Kind::kPlanar16:
        Planar16Line(src, px);
        return;
      case Kind::k256:
        Line256(src, px);
        return;
    }
  }

 private:
  void TextLine(LineSource src, uint32_t* px) const {
    const uint8_t* text = vga_.TextMemory();
    int cellWidth = l_.dotsPerChar * l_.dotRepeat;
    bool cursorLine = cursorOn_ && src.scan >= cursorStart_ && src.scan <= cursorEnd_;
    for (int col = 0; col < l_.columns; ++col, px += cellWidth) {
      uint16_t counter = uint16_t(src.counter + col);
      size_t cell = counter % kTextCells;
      uint8_t ch = text[cell * 2];
      uint8_t at = text[cell * 2 + 1];
      uint32_t fg = colours_[at & 0x0F];
      uint32_t bg = colours_[blinkEnabled_ ? (at >> 4) & 0x07 : at >> 4];
      uint8_t bits = src.scan < kFont8x16Height ? kFont8x16[ch * kFont8x16Height + src.scan] : 0;
      if (blinkEnabled_ && (at & 0x80) && !charsShown_) bits = 0;
      // Line-drawing characters C0h-DFh carry their eighth column on into
      // the ninth, so boxes join up; everything else gets background there.
      bool ninth = lineGraphics_ && (ch & 0xE0) == 0xC0 && (bits & 1);
      if (cursorLine && counter == cursorAt_) {
        bits = 0xFF;
        ninth = true;
      }
      if (l_.dotRepeat == 1) {
        for (int i = 0; i < 8; ++i) px[i] = (bits & (0x80 >> i)) ? fg : bg;
        if (l_.dotsPerChar == 9) px[8] = ninth ? fg : bg;
      } else {
        for (int i = 0; i < 8; ++i) px[2 * i] = px[2 * i + 1] = (bits & (0x80 >> i)) ? fg : bg;
        if (l_.dotsPerChar == 9) px[16] = px[17] = ninth ? fg : bg;
      }
    }
  }

  // Calls f(col, q) for each column of the line, q pointing at the four
  // planes' bytes of the column's address. Where consecutive columns read
  // memory the layout keeps together (chain-4's doublewords in one bank,
  // byte addresses four banks apart) the pointer steps on instead of being
  // worked out again.
  template <Addressing kAddressing, class F>
  void ForColumns(uint16_t counter, F&& f) const {
    const int columns = l_.columns;
    int col = 0;
    if constexpr (kAddressing == Addressing::kDoubleword) {
      while (col < columns) {
        uint16_t c = uint16_t(counter + col);
        // The address's low bits are the counter's top two: one bank until they change.
        int n = std::min(columns - col, 0x4000 - (c & 0x3FFF));
        const uint8_t* q = vga_.Planes(MemoryAddress(c, kAddressing));
        for (int end = col + n; col < end; ++col, q += 4) f(col, q);
      }
      return;
    } else if constexpr (kAddressing == Addressing::kByte) {
      for (; col < columns && ((counter + col) & 3); ++col)
        f(col, vga_.Planes(uint16_t(counter + col)));
      constexpr size_t kBank = kPlaneBytes;
      for (; col + 4 <= columns; col += 4) {
        const uint8_t* q = vga_.Planes(uint16_t(counter + col));  // in bank 0
        f(col, q);
        f(col + 1, q + kBank);
        f(col + 2, q + 2 * kBank);
        f(col + 3, q + 3 * kBank);
      }
    }
    for (; col < columns; ++col)
      f(col, vga_.Planes(MemoryAddress(uint16_t(counter + col), kAddressing)));
  }

  template <Addressing kAddressing, int kRepeat>
  void Run16(uint16_t counter, uint32_t* px) const {
    ForColumns<kAddressing>(counter, [&](int col, const uint8_t* q) {
      uint64_t pixels =
          kSpread.v[q[0]] | kSpread.v[q[1]] << 1 | kSpread.v[q[2]] << 2 | kSpread.v[q[3]] << 3;
      uint32_t* out = px + 8 * kRepeat * col;
      for (int i = 0; i < 8; ++i) {
        uint32_t c = colours_[(pixels >> (8 * i)) & 0x0F];
        for (int d = 0; d < kRepeat; ++d) out[kRepeat * i + d] = c;
      }
    });
  }

  // Calls f with the layout's addressing as a compile-time constant, so
  // that the loops made for each have no addressing to decide.
  template <class F>
  void WithAddressing(F&& f) const {
    switch (l_.addressing) {
      case Addressing::kByte:
        return f(std::integral_constant<Addressing, Addressing::kByte>{});
      case Addressing::kWord13:
        return f(std::integral_constant<Addressing, Addressing::kWord13>{});
      case Addressing::kWord15:
        return f(std::integral_constant<Addressing, Addressing::kWord15>{});
      case Addressing::kDoubleword:
        return f(std::integral_constant<Addressing, Addressing::kDoubleword>{});
    }
  }

  void Planar16Line(LineSource src, uint32_t* px) const {
    WithAddressing([&](auto a) {
      if (l_.dotRepeat == 1) {
        Run16<decltype(a)::value, 1>(src.counter, px);
      } else {
        Run16<decltype(a)::value, 2>(src.counter, px);
      }
    });
  }

  // One line of 256-colour pixels, made for each addressing and pixel
  // width, so the inner loop has neither to decide.
  template <Addressing kAddressing, int kDots>
  void Run256(uint16_t counter, uint32_t* px) const {
    ForColumns<kAddressing>(counter, [&](int col, const uint8_t* q) {
      uint32_t* out = px + 4 * kDots * col;
#if defined(__SSE2__)
      // A column's four pixels as one vector, their dots put in place by
      // unpacking it with itself: two to eight stores where there were
      // eight to sixteen.
      __m128i c = _mm_setr_epi32(int(colours_[q[0]]), int(colours_[q[1]]), int(colours_[q[2]]),
                                 int(colours_[q[3]]));
      auto store = [](uint32_t* d, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
      };
      __m128i lo = _mm_unpacklo_epi32(c, c), hi = _mm_unpackhi_epi32(c, c);
      if constexpr (kDots == 2) {
        store(out, lo);
        store(out + 4, hi);
      } else {
        store(out, _mm_unpacklo_epi64(lo, lo));
        store(out + 4, _mm_unpackhi_epi64(lo, lo));
        store(out + 8, _mm_unpacklo_epi64(hi, hi));
        store(out + 12, _mm_unpackhi_epi64(hi, hi));
      }
#else
      uint32_t c[4] = {colours_[q[0]], colours_[q[1]], colours_[q[2]], colours_[q[3]]};
      for (int p = 0; p < 4; ++p)
        for (int d = 0; d < kDots; ++d) out[p * kDots + d] = c[p];
#endif
    });
  }

  void Line256(LineSource src, uint32_t* px) const {
    WithAddressing([&](auto a) {
      if (l_.dotRepeat == 1) {
        Run256<decltype(a)::value, 2>(src.counter, px);
      } else {
        Run256<decltype(a)::value, 4>(src.counter, px);
      }
    });
  }

  const Vga& vga_;
  Layout l_;
  Kind kind_ = Kind::kDark;
  uint8_t entry_[256] = {};  // the DAC entry of each pixel value
  uint32_t colours_[256] = {};
  int pageShift_ = Vga::kPageShift;
  bool blinkEnabled_ = false, lineGraphics_ = false, charsShown_ = true, cursorOn_ = false;
  uint8_t cursorStart_ = 0, cursorEnd_ = 0;
  uint16_t cursorAt_ = 0;
};

}  // namespace

void ScanOut(const Vga& vga, int64_t frame, Picture& out) {
  Scanner scanner(vga, frame);
  const Layout& l = scanner.layout();
  out.width = l.width;
  out.height = l.height;
  out.pixels.resize(size_t(l.width) * size_t(l.height));
  if (scanner.kind() == Kind::kDark) {
    std::fill(out.pixels.begin(), out.pixels.end(), 0u);
    return;
  }
  LineWalk walk(l);
  LineSource above{};
  for (int y = 0; y < l.height; ++y, walk.Next()) {
    uint32_t* px = out.pixels.data() + size_t(y) * l.width;
    const LineSource& src = walk.source();
    if (y > 0 && scanner.Repeats(above, src)) {
      std::memcpy(px, px - l.width, sizeof(uint32_t) * size_t(l.width));
    } else {
      scanner.Line(src, px);
    }
    above = src;
  }
}

PixelShape PixelShapeOf(const Vga& vga) {
  Scanner scanner(vga, 0);
  const Layout& l = scanner.layout();
  PixelShape shape;
  switch (scanner.kind()) {
    case Kind::kDark:
      return shape;
    case Kind::kText:
      // A glyph has a dot for every line of its cell.
      shape.width = l.dotRepeat;
      shape.height = l.scanRepeat;
      return shape;
    case Kind::kPlanar16:
      shape.width = l.dotRepeat;
      break;
    case Kind::k256:
      shape.width = 2 * l.dotRepeat;
      break;
  }
  // In the graphics modes every line of a row reads the same memory.
  shape.height = l.scanRepeat * l.linesPerRow;
  return shape;
}

namespace {

// Whether the cell's memory holds exactly what the BIOS paints for `ch` in
// `colour`: the glyph's dots in the colour, every other dot colour 0.
bool StillGlyph(const Vga& vga, const GraphicsText& text, int row, int column,
                const GraphicsText::Cell& cell) {
  constexpr int kBytesPerLine = 320;
  constexpr int kPlanarBytesPerLine = 80;
  if (text.layout() == GraphicsText::Layout::kChain4) {
    const uint8_t* glyph = &kFont8x8[cell.ch * kFont8x8Height];
    for (int y = 0; y < kFont8x8Height; ++y) {
      uint16_t at = uint16_t((row * 8 + y) * kBytesPerLine + column * 8);
      for (int x = 0; x < 8; ++x) {
        uint8_t want = (glyph[y] & (0x80 >> x)) ? cell.colour : 0;
        if (vga.Chain4Byte(uint16_t(at + x)) != want) return false;
      }
    }
    return true;
  }
  const uint8_t* glyph = &kFont8x16[cell.ch * kFont8x16Height];
  for (int p = 0; p < 4; ++p) {
    Vga::PlaneView plane = vga.Plane(p);
    bool on = (cell.colour >> p) & 1;
    for (int y = 0; y < text.cellHeight(); ++y) {
      size_t at = size_t((row * text.cellHeight() + y) * kPlanarBytesPerLine + column);
      if (at >= kPlaneBytes) return false;
      uint8_t want = on && y < kFont8x16Height ? glyph[y] : 0;
      if (plane[at] != want) return false;
    }
  }
  return true;
}

}  // namespace

std::vector<PictureTextCell> ReadPictureText(const Vga& vga) {
  std::vector<PictureTextCell> out;
  const GraphicsText& text = vga.graphicsText();
  if (!text.any()) return out;
  Scanner scanner(vga, 0);
  const Layout& l = scanner.layout();
  // Only the grid as the mode set laid it out: memory from address 0, a
  // line of memory after another, no split.
  bool chain4 = text.layout() == GraphicsText::Layout::kChain4;
  Kind want = chain4 ? Kind::k256 : Kind::kPlanar16;
  Addressing addressing = chain4 ? Addressing::kDoubleword : Addressing::kByte;
  if (scanner.kind() != want || l.addressing != addressing || l.start != 0 || l.rowAdvance != 80 ||
      l.lineCompare < l.height || l.linesPerRow != (chain4 ? 2 : 1))
    return out;
  PixelShape shape = PixelShapeOf(vga);
  int cellWidth = 8 * shape.width;
  int cellHeight = (chain4 ? 8 : text.cellHeight()) * shape.height;
  uint32_t background = scanner.Colour(0);
  for (int r = 0; r < text.rows(); ++r) {
    for (int c = 0; c < text.columns(); ++c) {
      const GraphicsText::Cell& cell = text.At(r, c);
      if (!cell.written || !StillGlyph(vga, text, r, c, cell)) continue;
      PictureTextCell t;
      t.row = r;
      t.column = c;
      t.ch = cell.ch;
      t.fg = scanner.Colour(cell.colour);
      t.bg = background;
      t.x = c * cellWidth;
      t.y = r * cellHeight;
      t.width = cellWidth;
      t.height = cellHeight;
      if (t.x + t.width > l.width || t.y + t.height > l.height) continue;
      out.push_back(t);
    }
  }
  return out;
}

void IncrementalScanOut::Reset() { valid_ = false; }

namespace {

// Whether the 8 pixels at `a` and `b` are alike.
inline bool Same8(const uint32_t* a, const uint32_t* b) {
#if defined(__SSE2__)
  auto load = [](const uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  __m128i lo = _mm_cmpeq_epi32(load(a), load(b));
  __m128i hi = _mm_cmpeq_epi32(load(a + 4), load(b + 4));
  return _mm_movemask_epi8(_mm_and_si128(lo, hi)) == 0xFFFF;
#elif defined(__wasm_simd128__)
  v128_t lo = wasm_i32x4_eq(wasm_v128_load(a), wasm_v128_load(b));
  v128_t hi = wasm_i32x4_eq(wasm_v128_load(a + 4), wasm_v128_load(b + 4));
  return wasm_i32x4_all_true(wasm_v128_and(lo, hi));
#else
  // Plain loads: where memcmp is not built in (WebAssembly without SIMD),
  // it is a call that compares a byte at a time, and this runs for every
  // pixel of a text screen each time its cursor blinks.
  uint32_t diff = 0;
  for (int i = 0; i < 8; ++i) diff |= a[i] ^ b[i];
  return diff == 0;
#endif
}

// Where `kept` differs from `now`, which it then takes; empty when alike.
// A line whose colours cycle in a small part of it is mostly alike, so
// the walks in from both ends go several pixels a step.
IncrementalScanOut::Span Take(uint32_t* kept, const uint32_t* now, int width) {
  int first = 0, end = width;
  while (first + 8 <= end && Same8(kept + first, now + first)) first += 8;
  while (first < end && kept[first] == now[first]) ++first;
  if (first == end) return {};
  while (end - 8 > first && Same8(kept + end - 8, now + end - 8)) end -= 8;
  while (kept[end - 1] == now[end - 1]) --end;
  std::memcpy(kept + first, now + first, sizeof(uint32_t) * size_t(end - first));
  return {first, end};
}

// Where the pixels of values `kept`, shown in `before`, differ from those
// of `now` in `colours`, each value `dots` pixels; `kept` then takes `now`
// whole, so that it stays what memory holds. Alike values are alike
// pixels unless their colour moved (`moved`, null for none), so runs of
// them are passed over eight at a time.
IncrementalScanOut::Span TakeValues(uint8_t* kept, const uint8_t* now, int n,
                                    const uint32_t* before, const uint32_t* colours,
                                    const uint8_t* moved, int dots) {
  auto alike = [&](int i) {
    uint64_t a, b;
    std::memcpy(&a, kept + i, 8);
    std::memcpy(&b, now + i, 8);
    if (a != b) return false;
    if (!moved) return true;
    const uint8_t* v = now + i;
    return (moved[v[0]] | moved[v[1]] | moved[v[2]] | moved[v[3]] | moved[v[4]] | moved[v[5]] |
            moved[v[6]] | moved[v[7]]) == 0;
  };
  int first = 0, end = n;
  while (first + 8 <= end && alike(first)) first += 8;
  while (first < end && before[kept[first]] == colours[now[first]]) ++first;
  if (first == end) {
    std::memcpy(kept, now, size_t(n));
    return {};
  }
  while (end - 8 > first && alike(end - 8)) end -= 8;
  while (before[kept[end - 1]] == colours[now[end - 1]]) --end;
  std::memcpy(kept, now, size_t(n));
  return {first * dots, end * dots};
}

}  // namespace

void IncrementalScanOut::KeepPixels(bool keep) {
  if (keep == keepPixels_) return;
  keepPixels_ = keep;
  Reset();
}

void IncrementalScanOut::Update(const Vga& vga, int64_t frame) {
  Scanner scanner(vga, frame);
  const Layout& l = scanner.layout();
  int phase = BlinkPhase(frame);
  bool whole =
      !valid_ || vga_ != &vga || identity_ != vga.Identity() || vga.WholeGeneration() > generation_;
  // A blink changes only the rows of the cursor and of blinking cells: a
  // question's cursor costs its row, not the screen.
  bool blinked = !whole && scanner.kind() == Kind::kText && phase != blinkPhase_;
  // 256 colours kept as pixel values: the window draws from them.
  const bool indexed = !keepPixels_ && scanner.kind() == Kind::k256;
  const int n = 4 * l.columns, dots = 2 * l.dotRepeat;
  bool resized = !valid_ || picture_.width != l.width || picture_.height != l.height ||
                 indexed != indexed_ || (indexed && (n != valuesPerLine_ || dots != dots_));
  changed_.assign(size_t(l.height), 0);
  spans_.assign(size_t(l.height), {});
  linesScanned_ = 0;
  if (resized || whole) {
    entries_.resize(size_t(l.height));
    entriesKnown_.assign(size_t(l.height), 0);
    // The layout may have changed; otherwise it is as it was.
    repeats_.assign(size_t(l.height), 0);
    LineWalk walk(l);
    LineSource above = walk.source();
    for (int y = 1; y < l.height; ++y) {
      walk.Next();
      repeats_[size_t(y)] = scanner.Repeats(above, walk.source());
      above = walk.source();
    }
  }
  if (resized && indexed) {
    picture_.width = l.width;
    picture_.height = l.height;
    picture_.pixels.clear();
    values_.resize(size_t(l.height) * size_t(n));
    LineWalk walk(l);
    for (int y = 0; y < l.height; ++y, walk.Next())
      scanner.Values256(walk.source(), &values_[size_t(y) * size_t(n)]);
    std::fill(changed_.begin(), changed_.end(), 1);
    std::fill(spans_.begin(), spans_.end(), Span{0, l.width});
    linesScanned_ = l.height;
  } else if (resized) {
    ScanOut(vga, frame, picture_);
    std::fill(changed_.begin(), changed_.end(), 1);
    std::fill(spans_.begin(), spans_.end(), Span{0, l.width});
    linesScanned_ = l.height;
  } else if (whole || blinked || vga.Generation() != generation_) {
    // Which pages were written and which DAC entries changed since the
    // last look; with everything possibly changed, every line is scanned
    // again.
    uint64_t pages[Vga::kPages / 64] = {};
    uint64_t dac[4] = {};
    bool any = whole || blinked;
    bool dacChanged = false;
    if (!whole && scanner.kind() != Kind::kDark) {
      for (int p = 0; p < Vga::kPages; ++p) {
        if (vga.PageGeneration(p) > generation_) {
          pages[p >> 6] |= uint64_t(1) << (p & 63);
          any = true;
        }
      }
      for (int e = 0; e < 256; ++e) {
        if (vga.DacGeneration(uint8_t(e)) > generation_) {
          AddEntry(dac, uint8_t(e));
          dacChanged = true;
        }
      }
      any = any || dacChanged;
    }
    line_.resize(size_t(l.width));
    if (indexed) line_.resize(size_t(n) / 4 + 1);  // a line's values, in words
    uint8_t* now = reinterpret_cast<uint8_t*>(line_.data());
    // The pixel values whose colour moved since the last Update.
    uint8_t movedColours[256] = {};
    bool anyMoved = false;
    for (int v = 0; indexed && v < 256; ++v) {
      movedColours[v] = colours_[size_t(v)] != scanner.colours()[v];
      anyMoved = anyMoved || movedColours[v];
    }
    const uint8_t* moved = anyMoved ? movedColours : nullptr;
    bool aboveScanned = false;
    LineWalk walk(l);
    LineSource above{};
    for (int y = 0; any && y < l.height; ++y, walk.Next()) {
      // No pixels are kept for an indexed picture.
      uint32_t* row = indexed ? nullptr : picture_.pixels.data() + size_t(y) * l.width;
      const LineSource src = walk.source();
      bool repeats = y > 0 && scanner.Repeats(above, src);
      above = src;
      if (repeats && indexed) {
        // Its values are the ones above, taken whenever those were read
        // again, so that they stay what memory holds.
        uint8_t* kept = &values_[size_t(y) * size_t(n)];
        if (whole) {
          spans_[size_t(y)] = TakeValues(kept, kept - n, n, colours_.data(), scanner.colours(),
                                         moved, dots);
          changed_[size_t(y)] = !spans_[size_t(y)].Empty();
        } else if (aboveScanned) {
          std::memcpy(kept, kept - n, size_t(n));
          spans_[size_t(y)] = spans_[size_t(y) - 1];
          changed_[size_t(y)] = changed_[size_t(y) - 1];
        }
        continue;
      }
      if (repeats) {
        // The line above, from the same memory. With the layout as it was,
        // the kept picture showed the two alike, so this one changed as
        // that one did; otherwise the kept line may be anything.
        if (whole) {
          spans_[size_t(y)] = Take(row, row - l.width, l.width);
          changed_[size_t(y)] = !spans_[size_t(y)].Empty();
        } else if (aboveScanned && changed_[size_t(y) - 1]) {
          Span s = spans_[size_t(y) - 1];
          std::memcpy(row + s.first, row - l.width + s.first,
                      sizeof(uint32_t) * size_t(s.end - s.first));
          spans_[size_t(y)] = s;
          changed_[size_t(y)] = 1;
        }
        continue;
      }
      aboveScanned = false;
      bool rescan = whole || scanner.ReadsPages(src, pages) || (blinked && scanner.Blinks(src));
      if (rescan) {
        entriesKnown_[size_t(y)] = 0;  // its memory changed
      } else if (dacChanged) {
        // The line's memory is as it was when it was last scanned, so the
        // entries it shows can be read from it now, once, and kept until
        // its memory or the layout changes.
        uint64_t* entries = entries_[size_t(y)].data();
        if (!entriesKnown_[size_t(y)]) {
          std::fill_n(entries, 4, uint64_t(0));
          scanner.Entries(src, entries);
          entriesKnown_[size_t(y)] = 1;
        }
        rescan = (entries[0] & dac[0]) | (entries[1] & dac[1]) | (entries[2] & dac[2]) |
                 (entries[3] & dac[3]);
      }
      if (!rescan) continue;
      ++linesScanned_;
      aboveScanned = true;
      if (indexed) {
        scanner.Values256(src, now);
        spans_[size_t(y)] = TakeValues(&values_[size_t(y) * size_t(n)], now, n, colours_.data(),
                                       scanner.colours(), moved, dots);
        changed_[size_t(y)] = !spans_[size_t(y)].Empty();
        continue;
      }
      scanner.Line(src, line_.data());
      // Compared, so that memory rewritten with what it held costs the
      // host nothing.
      spans_[size_t(y)] = Take(row, line_.data(), l.width);
      changed_[size_t(y)] = !spans_[size_t(y)].Empty();
    }
  }
  vga_ = &vga;
  identity_ = vga.Identity();
  generation_ = vga.Generation();
  blinkPhase_ = phase;
  valid_ = true;
  indexed_ = indexed;
  if (indexed) {
    valuesPerLine_ = n;
    dots_ = dots;
    std::copy_n(scanner.colours(), 256, colours_.begin());
  }
}

}  // namespace pc
