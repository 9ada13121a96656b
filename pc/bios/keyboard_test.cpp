// The keyboard BIOS as a program meets it: scan-code bytes go in at the
// keyboard controller, key codes come out of int 16h.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/bios/bios.h"
#include "pc/host/virtual_host.h"
#include "pc/machine.h"

namespace pc::bios {
namespace {

using Bytes = std::vector<uint8_t>;
using Codes = std::vector<uint16_t>;

constexpr uint8_t kE0 = 0xE0;
constexpr uint8_t kLShift = 0x2A, kRShift = 0x36, kCtrlKey = 0x1D, kAltKey = 0x38;
constexpr uint8_t kCaps = 0x3A, kNum = 0x45;
// A code no key makes, stored after the typed keys to mark their end.
constexpr uint16_t kEndMark = 0x0002;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Press and release of a key without prefix, and of a grey key.
Bytes Tap(uint8_t make) { return {make, uint8_t(make | 0x80)}; }
Bytes Grey(uint8_t make) { return {kE0, make, kE0, uint8_t(make | 0x80)}; }
// `inner` typed while a modifier is held; the right-hand Ctrl and Alt are grey.
Bytes With(uint8_t modifier, const Bytes& inner) {
  return Bytes{modifier} + inner + Bytes{uint8_t(modifier | 0x80)};
}
Bytes WithRight(uint8_t modifier, const Bytes& inner) {
  return Bytes{kE0, modifier} + inner + Bytes{kE0, uint8_t(modifier | 0x80)};
}
const Bytes kNumLockOn = Tap(kNum);
const Bytes kCapsLockOn = Tap(kCaps);

void Feed(Machine& m, const Bytes& bytes) {
  for (uint8_t b : bytes) m.keyboard().Enqueue(b);
}

Regs Call(Machine& m, uint8_t function, uint16_t cx = 0) {
  Regs r;
  r.ax = uint16_t(function << 8);
  r.cx = cx;
  m.Int(kVectorKeyboard, r);
  return r;
}

uint8_t DataByte(Machine& m, uint16_t offset) {
  return m.memory().Read8({kBiosDataSegment, offset});
}

std::string Hex(const Codes& codes) {
  std::string s;
  for (uint16_t c : codes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, " %04X", c);
    s += buf;
  }
  return s;
}

// A fresh machine that runs one test program.
struct Pc {
  VirtualHost host;
  Machine m{host};
  // False when the program was left waiting for a key that never came.
  bool Run(const std::function<void(Machine&)>& body) {
    bool finished = false;
    m.Run(16, [&](Machine& mm, uint16_t) {
      body(mm);
      finished = true;
    });
    return finished;
  }
};

// On a fresh machine: types `bytes`, and reads with `function` the keys
// they made.
Codes KeysTyped(const Bytes& bytes, uint8_t function) {
  Pc pc;
  Codes got;
  EXPECT_TRUE(pc.Run([&](Machine& m) {
    Feed(m, bytes);
    Call(m, 0x05, kEndMark);  // the bytes arrive first, at the call's service point
    for (uint16_t key; (key = Call(m, function).ax) != kEndMark;) got.push_back(key);
  }));
  return got;
}

struct KeyCase {
  const char* name;
  Bytes bytes;
  Codes enhanced;  // from 10h
  Codes old;       // from 00h
};

// Shorthands for the usual shapes of a case.
KeyCase Both(const char* name, Bytes bytes, uint16_t code) {
  return {name, std::move(bytes), {code}, {code}};
}
KeyCase Differ(const char* name, Bytes bytes, uint16_t enhanced, uint16_t old) {
  return {name, std::move(bytes), {enhanced}, {old}};
}
KeyCase EnhancedOnly(const char* name, Bytes bytes, uint16_t enhanced) {
  return {name, std::move(bytes), {enhanced}, {}};
}
KeyCase Nothing(const char* name, Bytes bytes) { return {name, std::move(bytes), {}, {}}; }

TEST(KeyboardBiosTest, EveryKindOfKeyGivesItsCodeToTheOldAndTheEnhancedReads) {
  const uint8_t a = 0x1E, c = 0x2E, one = 0x02, two = 0x03, six = 0x07, zero = 0x0B;
  const uint8_t minus = 0x0C, equals = 0x0D, backspace = 0x0E, tab = 0x0F, enter = 0x1C;
  const uint8_t lbracket = 0x1A, rbracket = 0x1B, semicolon = 0x27, quote = 0x28, backquote = 0x29;
  const uint8_t backslash = 0x2B, slash = 0x35, esc = 0x01, space = 0x39;
  const uint8_t f1 = 0x3B, f10 = 0x44, f11 = 0x57, f12 = 0x58;
  const uint8_t kp7 = 0x47, kp8 = 0x48, kp9 = 0x49, kpMinus = 0x4A, kp5 = 0x4C, kpPlus = 0x4E;
  const uint8_t kp2 = 0x50, kp4 = 0x4B, kp0 = 0x52, kpDot = 0x53, kpStar = 0x37, kp1 = 0x4F;
  const uint8_t up = 0x48, home = 0x47, pgUp = 0x49, del = 0x53, ins = 0x52;

  const KeyCase cases[] = {
      Both("a", Tap(a), 0x1E61),
      Both("Shift+a", With(kLShift, Tap(a)), 0x1E41),
      Both("right Shift+a", With(kRShift, Tap(a)), 0x1E41),
      Both("Ctrl+a", With(kCtrlKey, Tap(a)), 0x1E01),
      Both("right Ctrl+a", WithRight(kCtrlKey, Tap(a)), 0x1E01),
      Both("Alt+a", With(kAltKey, Tap(a)), 0x1E00),
      Both("right Alt+a", WithRight(kAltKey, Tap(a)), 0x1E00),
      Both("Ctrl+Shift+a", With(kCtrlKey, With(kLShift, Tap(a))), 0x1E01),
      Both("Caps Lock a", kCapsLockOn + Tap(a), 0x1E41),
      Both("Caps Lock Shift+a", kCapsLockOn + With(kLShift, Tap(a)), 0x1E61),
      Both("Caps Lock leaves digits alone", kCapsLockOn + Tap(one), 0x0231),
      Both("Caps Lock leaves punctuation alone", kCapsLockOn + Tap(semicolon), 0x273B),
      Both("Caps Lock twice", kCapsLockOn + kCapsLockOn + Tap(a), 0x1E61),
      Both("Num Lock leaves letters alone", kNumLockOn + Tap(a), 0x1E61),
      Both("Caps Lock Ctrl+a", kCapsLockOn + With(kCtrlKey, Tap(a)), 0x1E01),

      Both("1", Tap(one), 0x0231),
      Both("Shift+1", With(kLShift, Tap(one)), 0x0221),
      Both("Shift+2", With(kLShift, Tap(two)), 0x0340),
      Both("0", Tap(zero), 0x0B30),
      Both("Shift+=", With(kLShift, Tap(equals)), 0x0D2B),
      Both("Shift+;", With(kLShift, Tap(semicolon)), 0x273A),
      Both("Shift+'", With(kLShift, Tap(quote)), 0x2822),
      Both("`", Tap(backquote), 0x2960),
      Both("\\", Tap(backslash), 0x2B5C),
      Both("Shift+/", With(kLShift, Tap(slash)), 0x353F),

      Both("Esc", Tap(esc), 0x011B),
      Both("Ctrl+Esc", With(kCtrlKey, Tap(esc)), 0x011B),
      EnhancedOnly("Alt+Esc", With(kAltKey, Tap(esc)), 0x0100),
      Both("Backspace", Tap(backspace), 0x0E08),
      Both("Ctrl+Backspace", With(kCtrlKey, Tap(backspace)), 0x0E7F),
      EnhancedOnly("Alt+Backspace", With(kAltKey, Tap(backspace)), 0x0E00),
      Both("Tab", Tap(tab), 0x0F09),
      Both("Shift+Tab", With(kLShift, Tap(tab)), 0x0F00),
      EnhancedOnly("Ctrl+Tab", With(kCtrlKey, Tap(tab)), 0x9400),
      EnhancedOnly("Alt+Tab", With(kAltKey, Tap(tab)), 0xA500),
      Both("Enter", Tap(enter), 0x1C0D),
      Both("Ctrl+Enter", With(kCtrlKey, Tap(enter)), 0x1C0A),
      EnhancedOnly("Alt+Enter", With(kAltKey, Tap(enter)), 0x1C00),
      Both("Ctrl+Space", With(kCtrlKey, Tap(space)), 0x3920),

      Both("F1", Tap(f1), 0x3B00),
      Both("F10", Tap(f10), 0x4400),
      Both("Shift+F1", With(kLShift, Tap(f1)), 0x5400),
      Both("Shift+F10", With(kLShift, Tap(f10)), 0x5D00),
      Both("Ctrl+F1", With(kCtrlKey, Tap(f1)), 0x5E00),
      Both("Ctrl+F10", With(kCtrlKey, Tap(f10)), 0x6700),
      Both("Alt+F1", With(kAltKey, Tap(f1)), 0x6800),
      Both("Alt+F10", With(kAltKey, Tap(f10)), 0x7100),
      EnhancedOnly("F11", Tap(f11), 0x8500),
      EnhancedOnly("F12", Tap(f12), 0x8600),
      EnhancedOnly("Shift+F11", With(kLShift, Tap(f11)), 0x8700),
      EnhancedOnly("Shift+F12", With(kLShift, Tap(f12)), 0x8800),
      EnhancedOnly("Ctrl+F11", With(kCtrlKey, Tap(f11)), 0x8900),
      EnhancedOnly("Ctrl+F12", With(kCtrlKey, Tap(f12)), 0x8A00),
      EnhancedOnly("Alt+F11", With(kAltKey, Tap(f11)), 0x8B00),
      EnhancedOnly("Alt+F12", With(kAltKey, Tap(f12)), 0x8C00),

      Both("Ctrl+C", With(kCtrlKey, Tap(c)), 0x2E03),
      Both("Ctrl+2", With(kCtrlKey, Tap(two)), 0x0300),
      Both("Ctrl+6", With(kCtrlKey, Tap(six)), 0x071E),
      Both("Ctrl+-", With(kCtrlKey, Tap(minus)), 0x0C1F),
      Both("Ctrl+[", With(kCtrlKey, Tap(lbracket)), 0x1A1B),
      Both("Ctrl+]", With(kCtrlKey, Tap(rbracket)), 0x1B1D),
      Both("Ctrl+\\", With(kCtrlKey, Tap(backslash)), 0x2B1C),
      Nothing("Ctrl+1", With(kCtrlKey, Tap(one))),
      Nothing("Ctrl+;", With(kCtrlKey, Tap(semicolon))),
      Both("Alt+1", With(kAltKey, Tap(one)), 0x7800),
      Both("Alt+0", With(kAltKey, Tap(zero)), 0x8100),
      Both("Alt+-", With(kAltKey, Tap(minus)), 0x8200),
      Both("Alt+=", With(kAltKey, Tap(equals)), 0x8300),
      Both("Alt+Space", With(kAltKey, Tap(space)), 0x3920),
      EnhancedOnly("Alt+[", With(kAltKey, Tap(lbracket)), 0x1A00),
      EnhancedOnly("Alt+\\", With(kAltKey, Tap(backslash)), 0x2B00),
      EnhancedOnly("Alt+/", With(kAltKey, Tap(slash)), 0x3500),

      Both("keypad 8", Tap(kp8), 0x4800),
      Both("keypad 8 with Num Lock", kNumLockOn + Tap(kp8), 0x4838),
      Both("Shift+keypad 8", With(kLShift, Tap(kp8)), 0x4838),
      Both("Shift+keypad 8 with Num Lock", kNumLockOn + With(kLShift, Tap(kp8)), 0x4800),
      Both("keypad 7", Tap(kp7), 0x4700),
      Both("keypad 1 with Num Lock", kNumLockOn + Tap(kp1), 0x4F31),
      Both("keypad 0 with Num Lock", kNumLockOn + Tap(kp0), 0x5230),
      Both("keypad 0", Tap(kp0), 0x5200),
      Both("keypad .", Tap(kpDot), 0x5300),
      Both("keypad . with Num Lock", kNumLockOn + Tap(kpDot), 0x532E),
      EnhancedOnly("keypad 5", Tap(kp5), 0x4C00),
      Both("keypad 5 with Num Lock", kNumLockOn + Tap(kp5), 0x4C35),
      Both("Ctrl+keypad 7", With(kCtrlKey, Tap(kp7)), 0x7700),
      Both("Ctrl+keypad 9", With(kCtrlKey, Tap(kp9)), 0x8400),
      Both("Ctrl+keypad 4 with Num Lock", kNumLockOn + With(kCtrlKey, Tap(kp4)), 0x7300),
      EnhancedOnly("Ctrl+keypad 8", With(kCtrlKey, Tap(kp8)), 0x8D00),
      EnhancedOnly("Ctrl+keypad 5", With(kCtrlKey, Tap(kp5)), 0x8F00),
      EnhancedOnly("Ctrl+keypad 2", With(kCtrlKey, Tap(kp2)), 0x9100),
      Both("keypad *", Tap(kpStar), 0x372A),
      Both("keypad -", Tap(kpMinus), 0x4A2D),
      Both("keypad +", Tap(kpPlus), 0x4E2B),
      Both("Shift+keypad +", With(kLShift, Tap(kpPlus)), 0x4E2B),
      EnhancedOnly("Ctrl+keypad *", With(kCtrlKey, Tap(kpStar)), 0x9600),
      EnhancedOnly("Ctrl+keypad -", With(kCtrlKey, Tap(kpMinus)), 0x8E00),
      EnhancedOnly("Ctrl+keypad +", With(kCtrlKey, Tap(kpPlus)), 0x9000),
      EnhancedOnly("Alt+keypad *", With(kAltKey, Tap(kpStar)), 0x3700),
      EnhancedOnly("Alt+keypad -", With(kAltKey, Tap(kpMinus)), 0x4A00),
      EnhancedOnly("Alt+keypad +", With(kAltKey, Tap(kpPlus)), 0x4E00),

      Differ("grey Up", Grey(up), 0x48E0, 0x4800),
      // With Num Lock, and with Shift, the keyboard wraps a grey key in a
      // Shift press or release of its own.
      Differ("grey Up with Num Lock", kNumLockOn + Bytes{kE0, 0x2A} + Grey(up) + Bytes{kE0, 0xAA},
             0x48E0, 0x4800),
      Differ("Shift+grey Up", With(kLShift, Bytes{kE0, 0xAA} + Grey(up) + Bytes{kE0, 0x2A}), 0x48E0,
             0x4800),
      Differ("grey Home", Grey(home), 0x47E0, 0x4700),
      Differ("grey Del", Grey(del), 0x53E0, 0x5300),
      Differ("grey Ins", Grey(ins), 0x52E0, 0x5200),
      Differ("Ctrl+grey Home", With(kCtrlKey, Grey(home)), 0x77E0, 0x7700),
      Differ("Ctrl+grey PgUp", With(kCtrlKey, Grey(pgUp)), 0x84E0, 0x8400),
      EnhancedOnly("Ctrl+grey Up", With(kCtrlKey, Grey(up)), 0x8DE0),
      EnhancedOnly("Alt+grey Up", With(kAltKey, Grey(up)), 0x9800),
      EnhancedOnly("Alt+grey Del", With(kAltKey, Grey(del)), 0xA300),
      EnhancedOnly("Alt+grey Home does not compose", With(kAltKey, Grey(home)), 0x9700),
      Differ("grey Enter", Grey(enter), 0xE00D, 0x1C0D),
      Differ("Ctrl+grey Enter", With(kCtrlKey, Grey(enter)), 0xE00A, 0x1C0A),
      EnhancedOnly("Alt+grey Enter", With(kAltKey, Grey(enter)), 0xA600),
      Differ("grey /", Grey(slash), 0xE02F, 0x352F),
      Differ("Shift+grey /", With(kLShift, Bytes{kE0, 0xAA} + Grey(slash) + Bytes{kE0, 0x2A}),
             0xE02F, 0x352F),
      EnhancedOnly("Ctrl+grey /", With(kCtrlKey, Grey(slash)), 0x9500),
      EnhancedOnly("Alt+grey /", With(kAltKey, Grey(slash)), 0xA400),

      // A character by its number: the scan code is 00h, and even E0h and
      // F0h come through as characters.
      Both("Alt+keypad 2 5 5", With(kAltKey, Tap(kp2) + Tap(kp5) + Tap(kp5)), 0x00FF),
      Both("Alt+keypad 6 5 with Num Lock", kNumLockOn + With(kAltKey, Tap(0x4D) + Tap(kp5)),
           0x0041),
      Both("Alt+keypad 2 2 4", With(kAltKey, Tap(kp2) + Tap(kp2) + Tap(0x4B)), 0x00E0),
      Both("Alt+keypad 2 4 0", With(kAltKey, Tap(kp2) + Tap(kp4) + Tap(kp0)), 0x00F0),
      Both("Alt+keypad 3 0 0 keeps the low byte", With(kAltKey, Tap(0x51) + Tap(kp0) + Tap(kp0)),
           0x002C),
      {"another key starts the number afresh",
       With(kAltKey, Tap(kp1) + Tap(a) + Tap(0x51)),
       {0x1E00, 0x0003},
       {0x1E00, 0x0003}},
      {"each Alt types its own number",
       With(kAltKey, Tap(kp1)) + With(kAltKey, Tap(kp9)),
       {0x0001, 0x0009},
       {0x0001, 0x0009}},
      Nothing("Alt+keypad 0", With(kAltKey, Tap(kp0))),

      Both("Ctrl+Print Screen", With(kCtrlKey, Grey(kpStar)), 0x7200),
      Nothing("Print Screen", Bytes{kE0, 0x2A} + Grey(kpStar) + Bytes{kE0, 0xAA}),
      Nothing("SysReq", With(kAltKey, Tap(0x54))),
      // Pause must leave neither Ctrl held nor Num Lock on.
      Both("Pause", Bytes{0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5} + Tap(kp8), 0x4800),
      Nothing("Ctrl+Alt+Del", With(kCtrlKey, With(kAltKey, Tap(kpDot)))),
      Nothing("Ctrl+Alt+grey Del", With(kCtrlKey, With(kAltKey, Grey(del)))),
      Nothing("releases alone", Bytes{0x9E, 0xAA, 0x9D, 0xB8, 0xC8}),
      Both("a prefix applies to one byte only", Bytes{kE0, 0x9D} + Tap(kp8), 0x4800),
  };
  for (const KeyCase& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(Hex(KeysTyped(k.bytes, 0x10)), Hex(k.enhanced)) << "enhanced read";
    EXPECT_EQ(Hex(KeysTyped(k.bytes, 0x00)), Hex(k.old)) << "old read";
  }
}

struct FlagsCase {
  const char* name;
  Bytes bytes;
  uint8_t flags;     // 0040:0017, also AL of 02h and 12h
  uint8_t held;      // 0040:0018
  uint8_t prefixes;  // low nibble of 0040:0096
  uint8_t extended;  // AH of 12h
};

TEST(KeyboardBiosTest, ShiftStatesAreKeptAsABiosKeepsThem) {
  const FlagsCase cases[] = {
      {"left Shift", {kLShift}, 0x02, 0x00, 0x00, 0x00},
      {"right Shift", {kRShift}, 0x01, 0x00, 0x00, 0x00},
      {"both Shifts, left released", {kLShift, kRShift, 0xAA}, 0x01, 0x00, 0x00, 0x00},
      {"left Ctrl", {kCtrlKey}, 0x04, 0x01, 0x00, 0x01},
      {"right Ctrl", {kE0, kCtrlKey}, 0x04, 0x00, 0x04, 0x04},
      {"both Ctrls, left released", {kCtrlKey, kE0, kCtrlKey, 0x9D}, 0x04, 0x00, 0x04, 0x04},
      {"both Ctrls released", {kCtrlKey, kE0, kCtrlKey, 0x9D, kE0, 0x9D}, 0, 0, 0, 0},
      {"left Alt", {kAltKey}, 0x08, 0x02, 0x00, 0x02},
      {"right Alt", {kE0, kAltKey}, 0x08, 0x00, 0x08, 0x08},
      {"Caps Lock held", {kCaps}, 0x40, 0x40, 0x00, 0x40},
      {"Caps Lock pressed", Tap(kCaps), 0x40, 0x00, 0x00, 0x00},
      {"Caps Lock repeating", {kCaps, kCaps, 0xBA}, 0x40, 0x00, 0x00, 0x00},
      {"Caps Lock twice", Tap(kCaps) + Tap(kCaps), 0x00, 0x00, 0x00, 0x00},
      {"Num Lock pressed", Tap(kNum), 0x20, 0x00, 0x00, 0x00},
      {"Num Lock held", {kNum}, 0x20, 0x20, 0x00, 0x20},
      {"Scroll Lock held", {0x46}, 0x10, 0x10, 0x00, 0x10},
      {"Scroll Lock held through the end of a Break", {0x46, kE0, 0xC6}, 0x10, 0x10, 0x00, 0x10},
      {"Insert", Tap(0x52), 0x80, 0x00, 0x00, 0x00},
      {"Insert held and repeating", {0x52, 0x52}, 0x80, 0x80, 0x00, 0x00},
      {"grey Insert", Grey(0x52), 0x80, 0x00, 0x00, 0x00},
      {"grey Insert repeating", {kE0, 0x52, kE0, 0x52}, 0x80, 0x80, 0x00, 0x00},
      {"grey Insert twice", Grey(0x52) + Grey(0x52), 0x00, 0x00, 0x00, 0x00},
      {"Ctrl+grey Insert is no Insert", With(kCtrlKey, Grey(0x52)), 0x00, 0x00, 0x00, 0x00},
      {"keypad 0 with Num Lock is no Insert", Tap(kNum) + Tap(0x52), 0x20, 0x00, 0x00, 0x00},
      {"SysReq held", {kAltKey, 0x54}, 0x08, 0x06, 0x00, 0x82},
      {"E0 waiting for its key", {kE0}, 0x00, 0x00, 0x02, 0x00},
      {"E1 waiting for its key", {0xE1}, 0x00, 0x00, 0x01, 0x00},
      {"E1 stays through the Ctrl byte of Pause", {0xE1, kCtrlKey}, 0x00, 0x00, 0x01, 0x00},
      {"Pause pressed", {0xE1, kCtrlKey, kNum}, 0x00, 0x00, 0x00, 0x00},
      {"a Shift press sent with a grey key", {kE0, kLShift}, 0x00, 0x00, 0x00, 0x00},
      {"a right Shift press sent with a grey key", {kE0, kRShift}, 0x00, 0x00, 0x00, 0x00},
      {"a right Shift release sent with a grey key", {kRShift, kE0, 0xB6}, 0x01, 0x00, 0x00, 0x00},
      {"a Shift release sent with a grey key",
       {kLShift, kE0, 0xAA, kE0, 0x48},
       0x02,
       0x00,
       0x00,
       0x00},
  };
  for (const FlagsCase& k : cases) {
    SCOPED_TRACE(k.name);
    Pc pc;
    EXPECT_TRUE(pc.Run([&](Machine& m) {
      Feed(m, k.bytes);
      Regs shift = Call(m, 0x02);
      Regs extended = Call(m, 0x12);
      EXPECT_EQ(DataByte(m, kKeyboardFlags), k.flags);
      EXPECT_EQ(DataByte(m, kKeyboardFlags2), k.held);
      EXPECT_EQ(DataByte(m, kKeyboardFlags3) & 0x0F, k.prefixes);
      EXPECT_EQ(DataByte(m, kKeyboardFlags3) & 0x10, 0x10) << "enhanced keyboard bit kept";
      EXPECT_EQ(shift.Al(), k.flags);
      EXPECT_EQ(extended.Al(), k.flags);
      EXPECT_EQ(extended.Ah(), k.extended);
    }));
  }
}

TEST(KeyboardBiosTest, CtrlBreakEmptiesTheBufferCallsInt1BhAndLeavesKeyZero) {
  const Bytes breaks[] = {
      With(kCtrlKey, Grey(0x46)),       // Ctrl+Pause
      With(kCtrlKey, Tap(0x46)),        // Ctrl+Scroll Lock
      WithRight(kCtrlKey, Grey(0x46)),  // Ctrl+Pause with the right Ctrl
  };
  for (const Bytes& bytes : breaks) {
    SCOPED_TRACE(Hex(Codes(bytes.begin(), bytes.end())));
    Pc pc;
    int calls = 0;
    bool emptyWhenCalled = false;
    EXPECT_TRUE(pc.Run([&](Machine& m) {
      m.SetVector(kVectorCtrlBreak, m.RegisterRoutine([&](Machine& k, Regs&) {
        ++calls;
        emptyWhenCalled = k.memory().Read16({kBiosDataSegment, kKeyboardHead}) ==
                          k.memory().Read16({kBiosDataSegment, kKeyboardTail});
      }));
      Feed(m, Tap(0x1E) + Tap(0x30) + bytes + Tap(0x2E));
      EXPECT_EQ(Call(m, 0x00).ax, 0x0000);
      EXPECT_EQ(Call(m, 0x10).ax, 0x2E63);
      EXPECT_TRUE(Call(m, 0x01).zero);
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(emptyWhenCalled);
    EXPECT_EQ(DataByte(pc.m, kBreakFlag) & 0x80, 0x80);
    EXPECT_EQ(DataByte(pc.m, kKeyboardFlags) & 0x10, 0) << "Scroll Lock unchanged";
  }
}

TEST(KeyboardBiosTest, KeysTypedFarAheadAreHeldBackNotLost) {
  // 40 keys, far more than the 15 the buffer holds.
  const Bytes makes = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24,
                       0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14,
                       0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x02, 0x03, 0x04, 0x05,
                       0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1A, 0x1B};
  Pc pc;
  std::string got;
  EXPECT_TRUE(pc.Run([&](Machine& m) {
    for (uint8_t make : makes) Feed(m, Tap(make));
    for (size_t i = 0; i < makes.size(); ++i) {
      Regs r = Call(m, i % 2 ? 0x00 : 0x10);
      EXPECT_EQ(r.Ah(), makes[i]);
      got += char(r.Al());
    }
    EXPECT_TRUE(Call(m, 0x01).zero);
  }));
  EXPECT_EQ(got, "abcdefghijklmnopqrstuvwxyz1234567890-=[]");
  EXPECT_EQ(pc.m.BeepCount(), 0);
}

TEST(KeyboardBiosTest, CheckReportsTheKeyWithoutTakingIt) {
  Pc pc;
  EXPECT_TRUE(pc.Run([&](Machine& m) {
    Feed(m, Grey(0x48) + Tap(0x1E));
    for (int i = 0; i < 2; ++i) {
      Regs old = Call(m, 0x01);
      EXPECT_FALSE(old.zero);
      EXPECT_EQ(old.ax, 0x4800);
      Regs enhanced = Call(m, 0x11);
      EXPECT_FALSE(enhanced.zero);
      EXPECT_EQ(enhanced.ax, 0x48E0);
    }
    EXPECT_EQ(Call(m, 0x10).ax, 0x48E0);
    EXPECT_EQ(Call(m, 0x01).ax, 0x1E61);
    EXPECT_EQ(Call(m, 0x00).ax, 0x1E61);
    EXPECT_TRUE(Call(m, 0x01).zero);
    Call(m, 0x02);  // so that the next check is no repeat
    EXPECT_TRUE(Call(m, 0x11).zero);
  }));
}

TEST(KeyboardBiosTest, TheOldCheckThrowsAwayKeysItCannotReport) {
  Pc pc;
  EXPECT_TRUE(pc.Run([&](Machine& m) {
    Feed(m, Tap(0x57) + Tap(0x1E));  // F11, then a
    EXPECT_EQ(Call(m, 0x11).ax, 0x8500);
    EXPECT_EQ(Call(m, 0x01).ax, 0x1E61);
    EXPECT_EQ(Call(m, 0x11).ax, 0x1E61) << "F11 is gone for good";
  }));
}

// Records how the program waited.
struct RecordingHost : VirtualHost {
  std::vector<Nanos> deadlines;
  std::vector<bool> interruptsOn;
  void Wait(Machine& m, Nanos deadline, WaitReason why) override {
    EXPECT_EQ(why, WaitReason::kKeyboard);
    deadlines.push_back(deadline);
    interruptsOn.push_back(m.InterruptFlag());
    VirtualHost::Wait(m, deadline, why);
  }
};

TEST(KeyboardWaitTest, AnEmptyCheckGivesTheHostATurnAndARepeatedOneSleepsUntilInput) {
  RecordingHost host;
  Machine m{host};
  int polls = 0;
  RunResult result = m.Run(16, [&](Machine& mm, uint16_t) {
    mm.Cli();  // the BIOS turns them on to wait
    while (Call(mm, 0x01).zero && polls < 3) ++polls;
  });
  EXPECT_TRUE(result.waiting);
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(host.deadlines, (std::vector<Nanos>{0, kForever}));
  EXPECT_EQ(host.interruptsOn, (std::vector<bool>{true, true}));
}

TEST(KeyboardWaitTest, BytesTheProgramKeepsOutDoNotKeepAPollAwake) {
  RecordingHost host;
  Machine m{host};
  int polls = 0;
  RunResult result = m.Run(16, [&](Machine& mm, uint16_t) {
    mm.Out8(0x21, 0x02);  // IRQ 1 masked at the interrupt controller
    Feed(mm, Tap(0x1E));
    while (Call(mm, 0x11).zero && polls < 3) ++polls;
  });
  EXPECT_TRUE(result.waiting);
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(host.deadlines, (std::vector<Nanos>{0, kForever}));
}

TEST(KeyboardWaitTest, AKeyTypedWhileTheProgramSleepsEndsTheWait) {
  for (uint8_t function : {0x00, 0x10, 0x01, 0x11}) {
    SCOPED_TRACE(function);
    RecordingHost host;
    Machine m{host};
    bool typed = false;
    host.onWait = [&](Machine& mm, WaitReason) {
      if (typed || host.deadlines.back() != kForever) return false;
      typed = true;
      Feed(mm, Tap(0x1E));
      return true;
    };
    uint16_t key = 0;
    RunResult result = m.Run(16, [&](Machine& mm, uint16_t) {
      Regs r = Call(mm, function);
      while (r.zero && (function & 1)) r = Call(mm, function);
      key = r.ax;
    });
    EXPECT_FALSE(result.waiting);
    EXPECT_TRUE(typed);
    EXPECT_EQ(key, 0x1E61);
    for (bool on : host.interruptsOn) EXPECT_TRUE(on);
  }
}

TEST(KeyboardBiosTest, AReadWithInterruptsOffStillGetsTheKeyWaitingAtTheController) {
  Pc pc;
  EXPECT_TRUE(pc.Run([&](Machine& m) {
    m.Cli();
    Feed(m, Tap(0x1E));
    EXPECT_EQ(Call(m, 0x00).ax, 0x1E61);
    EXPECT_FALSE(m.InterruptFlag()) << "the caller's flag is restored";
  }));
}

TEST(KeyboardBiosTest, StoringAKeyFillsTheBufferToFifteen) {
  Pc pc;
  EXPECT_TRUE(pc.Run([&](Machine& m) {
    for (uint16_t i = 1; i <= 15; ++i) EXPECT_EQ(Call(m, 0x05, uint16_t(0x3000 + i)).Al(), 0);
    EXPECT_EQ(Call(m, 0x05, 0x3010).Al(), 1);
    for (uint16_t i = 1; i <= 15; ++i) EXPECT_EQ(Call(m, 0x10).ax, 0x3000 + i);
    EXPECT_TRUE(Call(m, 0x11).zero);
  }));
}

TEST(KeyboardBiosTest, AKeyMeetingAFullBufferBeepsAndIsDropped) {
  Pc pc;
  EXPECT_TRUE(pc.Run([&](Machine& m) {
    for (uint16_t i = 1; i <= 15; ++i) Call(m, 0x05, uint16_t(0x3000 + i));
    // The machine never delivers into a full buffer; raise the interrupt by hand.
    m.Cli();
    m.keyboard().Enqueue(0x1E);
    m.keyboard().Deliver();
    Regs r;
    m.CallFar(m.Vector(kVectorKeyboardIrq), r);
    m.Sti();
    for (uint16_t i = 1; i <= 15; ++i) EXPECT_EQ(Call(m, 0x00).ax, 0x3000 + i);
    EXPECT_TRUE(Call(m, 0x01).zero);
  }));
  EXPECT_EQ(pc.m.BeepCount(), 1);
}

TEST(KeyboardBiosTest, AFilterInFrontOfTheHandlerChainsToItForTheKeysItPasses) {
  Pc pc;
  EXPECT_TRUE(pc.Run([&](Machine& m) {
    // Lets only Esc through; the handler reads the port again.
    FarPtr bios = m.Vector(kVectorKeyboardIrq);
    m.SetVector(kVectorKeyboardIrq, m.RegisterRoutine([bios](Machine& k, Regs& r) {
      if (k.In8(0x60) == 0x01) return k.CallFar(bios, r);
      k.Out8(0x20, 0x20);
    }));
    Feed(m, Tap(0x1E) + Tap(0x01) + Tap(0x30));
    EXPECT_EQ(Call(m, 0x00).ax, 0x011B);
    EXPECT_TRUE(Call(m, 0x01).zero);
  }));
}

TEST(KeyboardBiosTest, GarbageFromTheKeyboardOrTheProgramNeverHangsOrEscapesTheBuffer) {
  Pc pc;
  EXPECT_TRUE(pc.Run([&](Machine& m) {
    for (uint8_t prefix : {0x00, 0xE0, 0xE1}) {
      for (int b = 0; b < 256; ++b) {
        if (prefix) m.keyboard().Enqueue(prefix);
        m.keyboard().Enqueue(uint8_t(b));
        while (!Call(m, 0x11).zero) Call(m, 0x10);
        Call(m, 0x02);  // so that no check repeats an empty one and sleeps
      }
    }
    uint16_t head = m.memory().Read16({kBiosDataSegment, kKeyboardHead});
    EXPECT_EQ(head, m.memory().Read16({kBiosDataSegment, kKeyboardTail}));
    EXPECT_GE(head, kKeyboardBuffer);
    EXPECT_LT(head, kKeyboardBuffer + 32);
    EXPECT_EQ(head % 2, 0);

    // Pointers that never meet, around a ring of keys the old check drops.
    for (uint16_t slot = kKeyboardBuffer; slot < kKeyboardBuffer + 32; slot += 2)
      m.memory().Write16({kBiosDataSegment, slot}, 0x8500);
    m.memory().Write16({kBiosDataSegment, kKeyboardHead}, kKeyboardBuffer);
    m.memory().Write16({kBiosDataSegment, kKeyboardTail}, kKeyboardBuffer + 1);
    EXPECT_TRUE(Call(m, 0x01).zero);
  }));
}

}  // namespace
}  // namespace pc::bios
