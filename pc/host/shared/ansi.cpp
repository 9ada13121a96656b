#include "pc/host/shared/ansi.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace pc::ansi {
namespace {

constexpr int kCubeLevels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};
// The sixteen colours as a VGA shows them, which is what most terminals
// start from; the 256-colour mode leaves them out, since a terminal's own
// theme may have changed them.
constexpr uint32_t kBase16[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                  0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                  0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

int Channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

// A colour in Oklab (lightness and two opponent axes), where distances
// follow how different colours look, with its chroma.
struct Lab {
  float l, a, b, chroma;
};

float Linear(int c) {
  float v = float(c) / 255.0f;
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

Lab ToLab(uint32_t rgb) {
  float r = Linear(Channel(rgb, 16)), g = Linear(Channel(rgb, 8)), b = Linear(Channel(rgb, 0));
  float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  Lab o;
  o.l = 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s;
  o.a = 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s;
  o.b = 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s;
  o.chroma = std::sqrt(o.a * o.a + o.b * o.b);
  return o;
}

// Lightness, chroma and hue apart, chroma and hue weighted above
// lightness, and chroma lost above chroma gained: the cube has few dark
// colours, and a plain distance gives a dim purple or brown the grey of
// the same lightness. A somewhat lighter or purer colour of the same hue
// reads as the same thing; a grey does not.
float Distance(const Lab& want, const Lab& got) {
  constexpr float kChromaLost = 8.0f, kChromaGained = 1.0f, kHue = 12.0f;
  float dl = want.l - got.l, dc = want.chroma - got.chroma;
  float da = want.a - got.a, db = want.b - got.b;
  float dh = std::max(0.0f, da * da + db * db - dc * dc);
  return dl * dl + (dc > 0 ? kChromaLost : kChromaGained) * dc * dc + kHue * dh;
}

template <int N>
struct Candidates {
  std::array<Lab, N> lab;
  std::array<int, N> index;
};

const Candidates<240>& Palette256Lab() {
  static const Candidates<240> c = [] {
    Candidates<240> t;
    for (int i = 0; i < 240; ++i) {
      t.index[size_t(i)] = 16 + i;
      t.lab[size_t(i)] = ToLab(Palette256(16 + i));
    }
    return t;
  }();
  return c;
}

// The first N of the sixteen base colours: the eight every terminal has,
// or all sixteen.
template <int N>
const Candidates<N>& BaseColoursLab() {
  static const Candidates<N> c = [] {
    Candidates<N> t;
    for (int i = 0; i < N; ++i) {
      t.index[size_t(i)] = i;
      t.lab[size_t(i)] = ToLab(kBase16[i]);
    }
    return t;
  }();
  return c;
}

template <int N>
int NearestOf(const Candidates<N>& c, uint32_t rgb) {
  Lab want = ToLab(rgb);
  int best = 0;
  float bestDistance = Distance(want, c.lab[0]);
  for (int i = 1; i < N; ++i) {
    float d = Distance(want, c.lab[size_t(i)]);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return c.index[size_t(best)];
}

// Pictures ask for thousands of colours a frame, and the eye cannot tell
// apart colours a step of six bits a channel apart where the palettes'
// steps are forty: so each answer is kept by six bits a channel (black and
// white exactly), worked out the first time it is asked for. The table
// lives in zeroed memory, so only the parts a picture uses take room;
// threads asking together write the same value.
template <int N>
int Cached(const Candidates<N>& c, uint32_t rgb) {
  static std::array<std::atomic<uint8_t>, 1 << 18> known{};  // index + 1, 0 while unknown
  uint32_t key = (rgb >> 6 & 0x3F000) | (rgb >> 4 & 0x00FC0) | (rgb >> 2 & 0x0003F);
  std::atomic<uint8_t>& slot = known[key];
  uint8_t v = slot.load(std::memory_order_relaxed);
  if (v == 0) {
    auto eight = [](uint32_t six) { return (six << 2) | (six >> 4); };
    uint32_t at = eight(key >> 12) << 16 | eight(key >> 6 & 63) << 8 | eight(key & 63);
    v = uint8_t(NearestOf(c, at) + 1 - (N == 240 ? 16 : 0));
    slot.store(v, std::memory_order_relaxed);
  }
  return v - 1 + (N == 240 ? 16 : 0);
}

// The entry of the cube or grey ramp that is `rgb` exactly, or -1, by
// arithmetic alone: colours ask for this far more often than they change.
int PaletteEntryOf(uint32_t rgb) {
  static const std::array<int8_t, 256> level = [] {
    std::array<int8_t, 256> t;
    t.fill(-1);
    for (int i = 0; i < 6; ++i) t[size_t(kCubeLevels[i])] = int8_t(i);
    return t;
  }();
  int r = Channel(rgb, 16), g = Channel(rgb, 8), b = Channel(rgb, 0);
  int lr = level[size_t(r)], lg = level[size_t(g)], lb = level[size_t(b)];
  if (lr >= 0 && lg >= 0 && lb >= 0) return 16 + 36 * lr + 6 * lg + lb;
  if (r == g && g == b && r >= 8 && r <= 238 && (r - 8) % 10 == 0) return 232 + (r - 8) / 10;
  return -1;
}

// The decimal digits of a parameter of 0 to 255.
int Digits(int v) { return v >= 100 ? 3 : v >= 10 ? 2 : 1; }

// The entry of the 256-colour palette that is `rgb` exactly, if saying so
// is shorter than its three channels; else -1.
int ExactEntry(uint32_t rgb) {
  int i = PaletteEntryOf(rgb);
  if (i < 0) return -1;
  int channels = Digits(Channel(rgb, 16)) + Digits(Channel(rgb, 8)) + Digits(Channel(rgb, 0)) + 2;
  return Digits(i) < channels ? i : -1;
}

}  // namespace

namespace {

char* PutNumber(char* at, int n) {
  auto [end, ec] = std::to_chars(at, at + 12, n);
  return ec == std::errc() ? end : at;
}

char* PutText(char* at, const char* text) {
  while (*text) *at++ = *text++;
  return at;
}

// Pictures ask for thousands of these a frame: no temporary strings, one
// append for the whole.
char* PutColour(char* at, bool foreground, uint32_t rgb, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::k24Bit:
      // A colour of the 256-colour palette's cube or grey ramp is that
      // entry exactly, and shorter said so.
      if (int i = ExactEntry(rgb); i >= 0)
        return PutNumber(PutText(at, foreground ? "38;5;" : "48;5;"), i);
      at = PutNumber(PutText(at, foreground ? "38;2;" : "48;2;"), Channel(rgb, 16));
      *at++ = ';';
      at = PutNumber(at, Channel(rgb, 8));
      *at++ = ';';
      return PutNumber(at, Channel(rgb, 0));
    case ColourDepth::k256: {
      // Most colours asked for are the palette's own: no table for those.
      int i = PaletteEntryOf(rgb);
      return PutNumber(PutText(at, foreground ? "38;5;" : "48;5;"), i >= 0 ? i : Nearest256(rgb));
    }
    case ColourDepth::k16: {
      int i = Nearest16(rgb);
      return PutNumber(at, (foreground ? 30 : 40) + (i >= 8 ? 60 : 0) + (i & 7));
    }
    case ColourDepth::k16DarkBackgrounds: {
      int i = foreground ? Nearest16(rgb) : Nearest8(rgb);
      return PutNumber(at, (foreground ? 30 : 40) + (i >= 8 ? 60 : 0) + (i & 7));
    }
  }
  return at;
}

}  // namespace

void AppendColour(std::string& out, bool foreground, uint32_t rgb, ColourDepth depth) {
  char buffer[32];
  out.append(buffer, size_t(PutColour(buffer, foreground, rgb, depth) - buffer));
}

ColourDepth DetectColourDepth(const char* colorterm, const char* term) {
  if (colorterm &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return ColourDepth::k24Bit;
  std::string_view t = term ? term : "";
  if (t.ends_with("-direct")) return ColourDepth::k24Bit;
  if (t == "linux" || t.starts_with("linux-") || t == "ansi" || t.starts_with("cons25") ||
      t == "xterm-color" || t.ends_with("-8color"))
    return ColourDepth::k16DarkBackgrounds;
  if (t.ends_with("-16color")) return ColourDepth::k16;
  return ColourDepth::k256;
}

bool ParseColourDepth(const char* text, ColourDepth& depth) {
  std::string_view t = text ? text : "";
  if (t == "16") {
    depth = ColourDepth::k16;
  } else if (t == "256") {
    depth = ColourDepth::k256;
  } else if (t == "truecolor" || t == "24bit") {
    depth = ColourDepth::k24Bit;
  } else {
    return false;
  }
  return true;
}

uint32_t Palette256(int index) {
  // Looked up for every dithered pixel: a table, not the arithmetic.
  static constexpr std::array<uint32_t, 256> kTable = [] {
    std::array<uint32_t, 256> t{};
    for (int i = 16; i < 232; ++i) {
      int k = i - 16;
      t[size_t(i)] = uint32_t(kCubeLevels[k / 36]) << 16 | uint32_t(kCubeLevels[(k / 6) % 6]) << 8 |
                     uint32_t(kCubeLevels[k % 6]);
    }
    for (int i = 232; i < 256; ++i) {
      uint32_t v = uint32_t(8 + 10 * (i - 232));
      t[size_t(i)] = v << 16 | v << 8 | v;
    }
    return t;
  }();
  return index < 0 || index > 255 ? 0 : kTable[size_t(index)];
}

int Nearest256(uint32_t rgb) { return Cached(Palette256Lab(), rgb); }

uint32_t Palette16(int index) { return kBase16[index & 15]; }

int Nearest16(uint32_t rgb) { return Cached(BaseColoursLab<16>(), rgb); }

int Nearest8(uint32_t rgb) { return Cached(BaseColoursLab<8>(), rgb); }

uint32_t Shown(uint32_t rgb, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::k24Bit:
      return rgb & 0xFFFFFF;
    case ColourDepth::k256:
      return Palette256(Nearest256(rgb));
    case ColourDepth::k16:
    case ColourDepth::k16DarkBackgrounds:
      return Palette16(Nearest16(rgb));
  }
  return rgb;
}

uint32_t ShownBackground(uint32_t rgb, ColourDepth depth) {
  if (depth == ColourDepth::k16DarkBackgrounds) return Palette16(Nearest8(rgb));
  return Shown(rgb, depth);
}

namespace {

// A 4x4 Bayer matrix: thresholds spread evenly over the pattern.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Between the nearest colour and the next one the way the colour lies
// from it: the second is taken at the pattern's positions below how far
// along the way the colour lies, in 32nds.
struct DitherPair {
  uint32_t near, next;
  int along;
};

DitherPair WorkOutPair(uint32_t rgb, ColourDepth depth, bool background) {
  auto shown = [&](uint32_t c) { return background ? ShownBackground(c, depth) : Shown(c, depth); };
  uint32_t near = shown(rgb);
  int d[3];
  uint32_t beyond = 0;
  for (int k = 0; k < 3; ++k) {
    d[k] = Channel(rgb, 8 * k) - Channel(near, 8 * k);
    beyond |= uint32_t(std::clamp(Channel(near, 8 * k) + 3 * d[k], 0, 255)) << (8 * k);
  }
  uint32_t next = shown(beyond);
  if (next == near) return {near, near, 0};
  int along = 0, length = 0;
  for (int k = 0; k < 3; ++k) {
    int step = Channel(next, 8 * k) - Channel(near, 8 * k);
    along += d[k] * step;
    length += step * step;
  }
  return {near, next, std::clamp(along * 32 / length, 0, 32)};
}

// A dither pair's colours as palette numbers, as its table keeps them.
uint32_t PairIndex(uint32_t c, ColourDepth depth) {
  return uint32_t(depth == ColourDepth::k256 ? Nearest256(c) : Nearest16(c));
}
uint32_t PairColour(uint32_t index, ColourDepth depth) {
  return depth == ColourDepth::k256 ? Palette256(int(index)) : Palette16(int(index));
}

}  // namespace

uint32_t ShownDithered(uint32_t rgb, int x, int y, ColourDepth depth, bool background) {
  rgb &= 0xFFFFFF;
  if (depth == ColourDepth::k24Bit) return rgb;
  return DitherAt(DitherOf(rgb, depth, background), rgb, x, y, depth);
}

uint32_t DitherOf(uint32_t rgb, ColourDepth depth, bool background) {
  if (depth == ColourDepth::k24Bit) return 0;
  // Worked out once for each colour by six bits a channel, as the nearest
  // colours are: the nearest and the next as palette numbers, and how far
  // along, packed with bit 31 set once known.
  using Table = std::array<std::atomic<uint32_t>, 1 << 18>;
  static Table tables[3];  // 256 colours; sixteen; the eight backgrounds
  Table& table = depth == ColourDepth::k256                                 ? tables[0]
                 : (background && depth == ColourDepth::k16DarkBackgrounds) ? tables[2]
                                                                            : tables[1];
  uint32_t key = (rgb >> 6 & 0x3F000) | (rgb >> 4 & 0x00FC0) | (rgb >> 2 & 0x0003F);
  uint32_t v = table[key].load(std::memory_order_relaxed);
  if (v == 0) {
    auto eight = [](uint32_t six) { return (six << 2) | (six >> 4); };
    uint32_t at = eight(key >> 12) << 16 | eight(key >> 6 & 63) << 8 | eight(key & 63);
    DitherPair pair = WorkOutPair(at, depth, background);
    v = 1u << 31 | uint32_t(pair.along) << 16 | PairIndex(pair.next, depth) << 8 |
        PairIndex(pair.near, depth);
    table[key].store(v, std::memory_order_relaxed);
  }
  return v;
}

uint32_t DitherAt(uint32_t v, uint32_t rgb, int x, int y, ColourDepth depth) {
  rgb &= 0xFFFFFF;
  if (depth == ColourDepth::k24Bit) return rgb;
  uint32_t near = PairColour(v & 0xFF, depth);
  // A colour of the palette stays itself.
  if (near == rgb) return rgb;
  // Thresholds 1/32 to 31/32.
  int threshold = 2 * kBayer[y & 3][x & 3] + 1;
  return int(v >> 16 & 0x3F) > threshold ? PairColour(v >> 8 & 0xFF, depth) : near;
}

void AppendNumber(std::string& out, int n) {
  char digits[12];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, ec == std::errc() ? end : digits);
}

int ColourLength(uint32_t rgb, bool foreground, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::k24Bit:
      if (int i = ExactEntry(rgb); i >= 0) return 5 + Digits(i);
      return 7 + Digits(Channel(rgb, 16)) + Digits(Channel(rgb, 8)) + Digits(Channel(rgb, 0));
    case ColourDepth::k256: {
      int i = PaletteEntryOf(rgb);
      return 5 + Digits(i >= 0 ? i : Nearest256(rgb));
    }
    case ColourDepth::k16:
      return !foreground && Nearest16(rgb) >= 8 ? 3 : 2;
    case ColourDepth::k16DarkBackgrounds:
      return 2;
  }
  return 0;
}

void AppendStyle(std::string& out, const Style& style, ColourDepth depth) {
  char buffer[80];
  char* at = PutText(buffer, style.blink ? "\x1b[0;5;" : "\x1b[0;");
  at = PutColour(at, true, style.fg, depth);
  *at++ = ';';
  at = PutColour(at, false, style.bg, depth);
  *at++ = 'm';
  out.append(buffer, size_t(at - buffer));
}

void AppendStyleChange(std::string& out, const Style& from, const Style& to, bool fgMatters,
                       ColourDepth depth) {
  if (from.blink != to.blink) return AppendStyle(out, to, depth);
  bool fg = fgMatters && from.fg != to.fg, bg = from.bg != to.bg;
  if (!fg && !bg) return;
  char buffer[80];
  char* at = PutText(buffer, "\x1b[");
  if (fg) at = PutColour(at, true, to.fg, depth);
  if (fg && bg) *at++ = ';';
  if (bg) at = PutColour(at, false, to.bg, depth);
  *at++ = 'm';
  out.append(buffer, size_t(at - buffer));
}

}  // namespace pc::ansi
