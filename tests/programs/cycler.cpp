#include "tests/programs/cycler.h"

#include "pc/machine.h"
#include "pc/ports.h"

namespace {

constexpr uint32_t kImageBytes = 0x0100;
constexpr uint16_t kMessage = 0x0000;

constexpr int kStripeRows = 10;
constexpr int kStripes = 20;
constexpr uint8_t kFirstColour = 16;
// Colours 16 to 23 rotate, so only the top 80 rows change colour.
constexpr uint8_t kCycledColours = 8;
constexpr int kSplitStart = 400;
constexpr int kSplitStep = 8;
constexpr uint8_t kRetrace = 0x08;

void Video(pc::Machine& m, uint16_t ax) {
  pc::Regs r;
  r.ax = ax;
  m.Int(pc::kVectorVideo, r);
}

bool KeyWaiting(pc::Machine& m) {
  pc::Regs r;
  r.SetAh(0x01);
  m.Int(pc::kVectorKeyboard, r);
  return !r.zero;
}

void ReadKey(pc::Machine& m) {
  pc::Regs r;
  m.Int(pc::kVectorKeyboard, r);
}

void WaitForRetrace(pc::Machine& m) {
  while (m.In8(pc::ports::kInputStatus1) & kRetrace) {
  }
  while (!(m.In8(pc::ports::kInputStatus1) & kRetrace)) {
  }
}

// One 16-bit write: the index in the low byte, the value in the high.
void Crtc(pc::Machine& m, uint8_t index, uint8_t v) {
  m.Out16(pc::ports::kCrtcIndex, uint16_t(v << 8 | index));
}

// Bits 0-7 in register 18h, bit 8 in bit 4 of the overflow; bit 9 cleared.
void SetLineCompare(pc::Machine& m, int v) {
  Crtc(m, 0x18, uint8_t(v));
  m.Out8(pc::ports::kCrtcIndex, 0x07);
  uint8_t overflow = m.In8(pc::ports::kCrtcData);
  m.Out8(pc::ports::kCrtcData, uint8_t((overflow & ~0x10) | (v >> 4 & 0x10)));
  m.Out8(pc::ports::kCrtcIndex, 0x09);
  m.Out8(pc::ports::kCrtcData, uint8_t(m.In8(pc::ports::kCrtcData) & ~0x40));
}

void Cycler(pc::Machine& m, uint16_t ds) {
  Video(m, 0x0013);
  // Stripes of ten rows in colours 16 to 35: the cycled ones from red to
  // blue, the others a grey ramp.
  for (int s = 0; s < kStripes; ++s) {
    m.memory().Fill({pc::kGraphicsSegment, uint16_t(s * kStripeRows * 320)},
                    uint8_t(kFirstColour + s), kStripeRows * 320);
  }
  uint8_t ramp[kStripes][3];
  for (int s = 0; s < kStripes; ++s) {
    if (s < kCycledColours) {
      ramp[s][0] = uint8_t(63 - 8 * s);
      ramp[s][1] = 16;
      ramp[s][2] = uint8_t(7 + 8 * s);
    } else {
      ramp[s][0] = ramp[s][1] = ramp[s][2] = uint8_t(3 * s);
    }
  }
  m.Out8(pc::ports::kDacWriteIndex, kFirstColour);
  for (auto& c : ramp)
    for (uint8_t v : c) m.Out8(pc::ports::kDacData, v);

  // The picture rises from the bottom edge through the split screen, the
  // memory above the split being memory no one wrote.
  m.Cli();
  Crtc(m, 0x0C, 0x7F);
  Crtc(m, 0x0D, 0xFF);
  m.Sti();
  int split = kSplitStart;
  for (int frame = 0;; ++frame) {
    WaitForRetrace(m);
    SetLineCompare(m, split);
    if (split > 0) split -= kSplitStep;
    // Rotate the cycled colours by one place and write them by port.
    uint8_t first[3] = {ramp[0][0], ramp[0][1], ramp[0][2]};
    for (int i = 0; i + 1 < kCycledColours; ++i)
      for (int k = 0; k < 3; ++k) ramp[i][k] = ramp[i + 1][k];
    for (int k = 0; k < 3; ++k) ramp[kCycledColours - 1][k] = first[k];
    m.Out8(pc::ports::kDacWriteIndex, kFirstColour);
    for (int i = 0; i < kCycledColours; ++i)
      for (uint8_t v : ramp[i]) m.Out8(pc::ports::kDacData, v);
    if (KeyWaiting(m)) break;
  }
  ReadKey(m);
  Video(m, 0x0003);
  static constexpr char kBye[] = "Cycler done.\r\n$";
  m.memory().Write({ds, kMessage}, kBye, sizeof kBye - 1);
  pc::Regs r;
  r.SetAh(0x09);
  r.ds = ds;
  r.dx = kMessage;
  m.Int(pc::kVectorDos, r);
}

}  // namespace

pc::ProgramInfo CyclerProgram() { return {"cycler", kImageBytes, Cycler}; }
