#include "pc/vga/modes.h"

#include <algorithm>
#include <iterator>

namespace pc {
namespace {

struct RegisterSet {
  uint8_t misc;
  uint8_t seq[kSequencerRegisters];
  uint8_t crtc[kCrtcRegisters];
  uint8_t gc[kGraphicsRegisters];
  uint8_t attr[kAttributeRegisters];
};

// The text modes: 9-dot cells, 16 scan lines per row, 400 lines, the
// cursor on lines 0Dh-0Eh, line compare 3FFh (bit 8 in the overflow
// register, bit 9 in the maximum scan line register).
constexpr RegisterSet kText40 = {
    0x67,
    {0x03, 0x08, 0x03, 0x00, 0x02},
    {0x2D, 0x27, 0x28, 0x90, 0x2B, 0xA0, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
};

constexpr RegisterSet kText80 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
};

// 640x480, 16 colours: byte mode, 80 bytes a line in each plane.
constexpr RegisterSet kPlanar640x480 = {
    0xE3,
    {0x03, 0x01, 0x0F, 0x00, 0x06},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x01, 0x00, 0x0F, 0x00, 0x00},
};

// 320x200, 256 colours: chain-4, doubleword addressing, each line shown
// twice (maximum scan line 1), 8-bit pixels.
constexpr RegisterSet kChain4320x200 = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

constexpr VgaModeInfo kModes[] = {
    {0x00, VgaMemory::kText, 40, 25, 16, 0x0800, 8, 0x0607},
    {0x01, VgaMemory::kText, 40, 25, 16, 0x0800, 8, 0x0607},
    {0x02, VgaMemory::kText, 80, 25, 16, 0x1000, 8, 0x0607},
    {0x03, VgaMemory::kText, 80, 25, 16, 0x1000, 8, 0x0607},
    {0x12, VgaMemory::kPlanar16, 80, 30, 16, 0x9600, 1, 0x0000},
    {0x13, VgaMemory::kChain4, 40, 25, 8, 0xFA00, 1, 0x0000},
};

const RegisterSet& RegistersOf(uint8_t mode) {
  switch (mode) {
    case 0x00:
    case 0x01:
      return kText40;
    case 0x12:
      return kPlanar640x480;
    case 0x13:
      return kChain4320x200;
    default:
      return kText80;
  }
}

void Put(std::array<uint8_t, 768>& p, int index, int r, int g, int b) {
  p[size_t(index) * 3] = uint8_t(r);
  p[size_t(index) * 3 + 1] = uint8_t(g);
  p[size_t(index) * 3 + 2] = uint8_t(b);
}

}  // namespace

const VgaModeInfo* FindVgaMode(uint8_t mode) {
  mode &= 0x7F;
  for (const VgaModeInfo& m : kModes)
    if (m.mode == mode) return &m;
  return nullptr;
}

std::array<uint8_t, 768> DefaultEgaPalette() {
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 64; ++i) {
    // Bits 0-2 are the primary blue, green and red, bits 3-5 the secondary ones.
    auto level = [i](int primary, int secondary) {
      return 42 * ((i >> primary) & 1) + 21 * ((i >> secondary) & 1);
    };
    Put(p, i, level(2, 5), level(1, 4), level(0, 3));
  }
  return p;
}

std::array<uint8_t, 768> DefaultMode13Palette() {
  std::array<uint8_t, 768> p{};
  static constexpr uint8_t kText[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                           {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                           {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                           {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int i = 0; i < 16; ++i) Put(p, i, kText[i][0], kText[i][1], kText[i][2]);

  static constexpr uint8_t kGreys[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                         28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) Put(p, 16 + i, kGreys[i], kGreys[i], kGreys[i]);

  // Three intensities, each in three saturations; a ring's five levels run
  // from the low component to the full one.
  static constexpr uint8_t kRings[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // The 24 hues as level numbers of red, green and blue: from blue round
  // through magenta, red, yellow, green and cyan back towards blue.
  static constexpr uint8_t kHues[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  for (int ring = 0; ring < 9; ++ring) {
    for (int hue = 0; hue < 24; ++hue) {
      const uint8_t* l = kRings[ring];
      Put(p, 32 + ring * 24 + hue, l[kHues[hue][0]], l[kHues[hue][1]], l[kHues[hue][2]]);
    }
  }
  // 248-255 stay black.
  return p;
}

bool LoadVgaMode(Vga& vga, uint8_t mode) {
  const VgaModeInfo* info = FindVgaMode(mode);
  if (!info) return false;
  const RegisterSet& set = RegistersOf(info->mode);

  // Sequencer held in reset while the clocking changes, as the BIOS does.
  vga.SetSequencerRegister(seq::kReset, 0x01);
  vga.SetMiscOutput(set.misc);
  for (int i = 1; i < kSequencerRegisters; ++i) vga.SetSequencerRegister(uint8_t(i), set.seq[i]);
  vga.SetSequencerRegister(seq::kReset, set.seq[0]);

  // Lift the write protection first; the table's own value of register
  // 11h, protection included, goes in last.
  vga.SetCrtcRegister(crtc::kVerticalRetraceEnd,
                      vga.CrtcRegister(crtc::kVerticalRetraceEnd) & 0x7F);
  for (int i = 0; i < kCrtcRegisters; ++i) {
    if (i != crtc::kVerticalRetraceEnd) vga.SetCrtcRegister(uint8_t(i), set.crtc[i]);
  }
  vga.SetCrtcRegister(crtc::kVerticalRetraceEnd, set.crtc[crtc::kVerticalRetraceEnd]);

  for (int i = 0; i < kGraphicsRegisters; ++i) vga.SetGraphicsRegister(uint8_t(i), set.gc[i]);

  vga.SetAttributeIndex(0x00);  // palette access: the screen is dark meanwhile
  for (int i = 0; i < kAttributeRegisters; ++i) vga.SetAttributeRegister(uint8_t(i), set.attr[i]);
  vga.SetAttributeIndex(attr::kPaletteAddressSource);

  std::array<uint8_t, 768> palette =
      info->memory == VgaMemory::kChain4 ? DefaultMode13Palette() : DefaultEgaPalette();
  vga.SetPelMask(0xFF);
  for (int i = 0; i < 256; ++i)
    vga.SetDacEntry(uint8_t(i), palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]);
  return true;
}

}  // namespace pc
