// The keyboard BIOS: the IRQ 1 handler (int 9) that turns set-1 scan codes
// into key codes in the type-ahead buffer, and the keyboard service (int 16h)
// that hands them out.
//
// One buffer serves both the old read functions (00h, 01h), which know only
// what an 83-key keyboard could type, and the enhanced ones (10h, 11h). So
// the handler stores every key as the enhanced functions return it, marked
// where the old functions must differ:
//  - grey cursor and editing keys carry E0h as their character (grey Up
//    48E0h); the old functions return 00h there, as for the keypad twin;
//  - grey Enter and grey / carry E0h as their scan code (E00Dh, E02Fh); the
//    old functions return the main Enter's and the / key's scan code;
//  - Alt with a key that had no Alt code on the old keyboard, and keypad 5
//    without Num Lock, carry F0h as their character (Alt+Esc 01F0h); the
//    enhanced functions return 00h there, the old ones drop the key;
//  - every other enhanced-only key has a scan code above 84h (F11 8500h,
//    Ctrl+Up 8Dxxh), which the old functions drop.
// A character typed as a number on the keypad has scan code 00h and is
// never touched, whatever its value.
#include <array>
#include <memory>
#include <optional>

#include "pc/bios/bios.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace pc::bios {
namespace {

// The number being typed on the keypad with Alt held.
constexpr uint16_t kAltKeypad = 0x19;

// 0040:0017: shift states and toggles.
constexpr uint8_t kRightShift = 0x01;
constexpr uint8_t kLeftShift = 0x02;
constexpr uint8_t kCtrl = 0x04;  // either Ctrl
constexpr uint8_t kAlt = 0x08;   // either Alt
constexpr uint8_t kScrollLock = 0x10;
constexpr uint8_t kNumLock = 0x20;
constexpr uint8_t kCapsLock = 0x40;
constexpr uint8_t kInsert = 0x80;
// 0040:0018: keys held down.
constexpr uint8_t kLeftCtrlDown = 0x01;
constexpr uint8_t kLeftAltDown = 0x02;
constexpr uint8_t kSysReqDown = 0x04;
constexpr uint8_t kScrollLockDown = 0x10;
constexpr uint8_t kNumLockDown = 0x20;
constexpr uint8_t kCapsLockDown = 0x40;
constexpr uint8_t kInsertDown = 0x80;
// 0040:0096: prefixes and the right-hand modifiers.
constexpr uint8_t kLastE1 = 0x01;
constexpr uint8_t kLastE0 = 0x02;
constexpr uint8_t kRightCtrlDown = 0x04;
constexpr uint8_t kRightAltDown = 0x08;
// 0040:0071
constexpr uint8_t kBreakSeen = 0x80;

constexpr uint8_t kPrefixE0 = 0xE0;
constexpr uint8_t kPrefixE1 = 0xE1;
constexpr uint8_t kReleased = 0x80;
constexpr uint8_t kEndOfInterrupt = 0x20;

// Make codes the handler treats by name.
constexpr uint8_t kScanCtrl = 0x1D;
constexpr uint8_t kScanLeftShift = 0x2A;
constexpr uint8_t kScanRightShift = 0x36;
constexpr uint8_t kScanPrintScreen = 0x37;  // with E0; keypad * without
constexpr uint8_t kScanAlt = 0x38;
constexpr uint8_t kScanCapsLock = 0x3A;
constexpr uint8_t kScanNumLock = 0x45;     // also the last byte of Pause, after E1 1D
constexpr uint8_t kScanScrollLock = 0x46;  // with E0: Ctrl+Break
constexpr uint8_t kScanInsert = 0x52;
constexpr uint8_t kScanDelete = 0x53;
constexpr uint8_t kScanSysReq = 0x54;

constexpr uint8_t kMarkerE0 = 0xE0;
constexpr uint8_t kMarkerF0 = 0xF0;
constexpr uint8_t kLastOldScan = 0x84;  // Ctrl+PgUp, the highest code of the 83-key keyboard
constexpr uint16_t kCtrlPrintScreen = 0x7200;
constexpr uint16_t kBreakKey = 0x0000;

// How a key's code depends on the locks.
enum class Kind : uint8_t {
  kNone,    // no key, or one handled by name
  kPlain,   // Shift picks the shifted code
  kLetter,  // Caps Lock inverts Shift
  kKeypad,  // Num Lock inverts Shift; digits compose a character with Alt
};

// The codes of one key; kNoKey where the combination gives nothing.
constexpr uint16_t kNoKey = 0;
struct KeyCodes {
  Kind kind = Kind::kNone;
  uint16_t plain = 0, shift = 0, ctrl = 0, alt = 0;
};

struct KeyRow {
  uint8_t scan;
  KeyCodes codes;
};

constexpr KeyRow Letter(uint8_t scan, char c) {
  uint16_t s = uint16_t(scan << 8);
  return {scan,
          {Kind::kLetter, uint16_t(s | uint8_t(c)), uint16_t(s | uint8_t(c - 0x20)),
           uint16_t(s | uint8_t(c - 0x60)), s}};
}

// F1 to F10 are numbered from 0.
constexpr KeyRow Function(int n) {
  return {uint8_t(0x3B + n),
          {Kind::kPlain, uint16_t((0x3B + n) << 8), uint16_t((0x54 + n) << 8),
           uint16_t((0x5E + n) << 8), uint16_t((0x68 + n) << 8)}};
}

// The US layout, by make code (no prefix). Keypad rows list the cursor
// code as plain and the digit as shifted; the keypad digits have no Alt
// code because Alt makes them compose a character.
constexpr KeyRow kMainKeys[] = {
    {0x01, {Kind::kPlain, 0x011B, 0x011B, 0x011B, 0x01F0}},  // Esc
    {0x02, {Kind::kPlain, 0x0231, 0x0221, kNoKey, 0x7800}},  // 1 !
    {0x03, {Kind::kPlain, 0x0332, 0x0340, 0x0300, 0x7900}},  // 2 @
    {0x04, {Kind::kPlain, 0x0433, 0x0423, kNoKey, 0x7A00}},  // 3 #
    {0x05, {Kind::kPlain, 0x0534, 0x0524, kNoKey, 0x7B00}},  // 4 $
    {0x06, {Kind::kPlain, 0x0635, 0x0625, kNoKey, 0x7C00}},  // 5 %
    {0x07, {Kind::kPlain, 0x0736, 0x075E, 0x071E, 0x7D00}},  // 6 ^
    {0x08, {Kind::kPlain, 0x0837, 0x0826, kNoKey, 0x7E00}},  // 7 &
    {0x09, {Kind::kPlain, 0x0938, 0x092A, kNoKey, 0x7F00}},  // 8 *
    {0x0A, {Kind::kPlain, 0x0A39, 0x0A28, kNoKey, 0x8000}},  // 9 (
    {0x0B, {Kind::kPlain, 0x0B30, 0x0B29, kNoKey, 0x8100}},  // 0 )
    {0x0C, {Kind::kPlain, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200}},  // - _
    {0x0D, {Kind::kPlain, 0x0D3D, 0x0D2B, kNoKey, 0x8300}},  // = +
    {0x0E, {Kind::kPlain, 0x0E08, 0x0E08, 0x0E7F, 0x0EF0}},  // Backspace
    {0x0F, {Kind::kPlain, 0x0F09, 0x0F00, 0x9400, 0xA500}},  // Tab
    Letter(0x10, 'q'),
    Letter(0x11, 'w'),
    Letter(0x12, 'e'),
    Letter(0x13, 'r'),
    Letter(0x14, 't'),
    Letter(0x15, 'y'),
    Letter(0x16, 'u'),
    Letter(0x17, 'i'),
    Letter(0x18, 'o'),
    Letter(0x19, 'p'),
    {0x1A, {Kind::kPlain, 0x1A5B, 0x1A7B, 0x1A1B, 0x1AF0}},  // [ {
    {0x1B, {Kind::kPlain, 0x1B5D, 0x1B7D, 0x1B1D, 0x1BF0}},  // ] }
    {0x1C, {Kind::kPlain, 0x1C0D, 0x1C0D, 0x1C0A, 0x1CF0}},  // Enter
    Letter(0x1E, 'a'),
    Letter(0x1F, 's'),
    Letter(0x20, 'd'),
    Letter(0x21, 'f'),
    Letter(0x22, 'g'),
    Letter(0x23, 'h'),
    Letter(0x24, 'j'),
    Letter(0x25, 'k'),
    Letter(0x26, 'l'),
    {0x27, {Kind::kPlain, 0x273B, 0x273A, kNoKey, 0x27F0}},  // ; :
    {0x28, {Kind::kPlain, 0x2827, 0x2822, kNoKey, 0x28F0}},  // ' "
    {0x29, {Kind::kPlain, 0x2960, 0x297E, kNoKey, 0x29F0}},  // ` ~
    {0x2B, {Kind::kPlain, 0x2B5C, 0x2B7C, 0x2B1C, 0x2BF0}},  // \ |
    Letter(0x2C, 'z'),
    Letter(0x2D, 'x'),
    Letter(0x2E, 'c'),
    Letter(0x2F, 'v'),
    Letter(0x30, 'b'),
    Letter(0x31, 'n'),
    Letter(0x32, 'm'),
    {0x33, {Kind::kPlain, 0x332C, 0x333C, kNoKey, 0x33F0}},  // , <
    {0x34, {Kind::kPlain, 0x342E, 0x343E, kNoKey, 0x34F0}},  // . >
    {0x35, {Kind::kPlain, 0x352F, 0x353F, kNoKey, 0x35F0}},  // / ?
    {0x37, {Kind::kPlain, 0x372A, 0x372A, 0x9600, 0x37F0}},  // keypad *
    {0x39, {Kind::kPlain, 0x3920, 0x3920, 0x3920, 0x3920}},  // Space
    Function(0),
    Function(1),
    Function(2),
    Function(3),
    Function(4),
    Function(5),
    Function(6),
    Function(7),
    Function(8),
    Function(9),
    {0x47, {Kind::kKeypad, 0x4700, 0x4737, 0x7700, kNoKey}},  // keypad 7 Home
    {0x48, {Kind::kKeypad, 0x4800, 0x4838, 0x8D00, kNoKey}},  // keypad 8 Up
    {0x49, {Kind::kKeypad, 0x4900, 0x4939, 0x8400, kNoKey}},  // keypad 9 PgUp
    {0x4A, {Kind::kPlain, 0x4A2D, 0x4A2D, 0x8E00, 0x4AF0}},   // keypad -
    {0x4B, {Kind::kKeypad, 0x4B00, 0x4B34, 0x7300, kNoKey}},  // keypad 4 Left
    {0x4C, {Kind::kKeypad, 0x4CF0, 0x4C35, 0x8F00, kNoKey}},  // keypad 5
    {0x4D, {Kind::kKeypad, 0x4D00, 0x4D36, 0x7400, kNoKey}},  // keypad 6 Right
    {0x4E, {Kind::kPlain, 0x4E2B, 0x4E2B, 0x9000, 0x4EF0}},   // keypad +
    {0x4F, {Kind::kKeypad, 0x4F00, 0x4F31, 0x7500, kNoKey}},  // keypad 1 End
    {0x50, {Kind::kKeypad, 0x5000, 0x5032, 0x9100, kNoKey}},  // keypad 2 Down
    {0x51, {Kind::kKeypad, 0x5100, 0x5133, 0x7600, kNoKey}},  // keypad 3 PgDn
    {0x52, {Kind::kKeypad, 0x5200, 0x5230, 0x9200, kNoKey}},  // keypad 0 Ins
    {0x53, {Kind::kKeypad, 0x5300, 0x532E, 0x9300, kNoKey}},  // keypad . Del
    {0x57, {Kind::kPlain, 0x8500, 0x8700, 0x8900, 0x8B00}},   // F11
    {0x58, {Kind::kPlain, 0x8600, 0x8800, 0x8A00, 0x8C00}},   // F12
};

// The grey keys, sent after E0. Shift and Num Lock do not change them.
constexpr KeyRow kGreyKeys[] = {
    {0x1C, {Kind::kPlain, 0xE00D, 0xE00D, 0xE00A, 0xA600}},  // keypad Enter
    {0x35, {Kind::kPlain, 0xE02F, 0xE02F, 0x9500, 0xA400}},  // keypad /
    {0x47, {Kind::kPlain, 0x47E0, 0x47E0, 0x77E0, 0x9700}},  // Home
    {0x48, {Kind::kPlain, 0x48E0, 0x48E0, 0x8DE0, 0x9800}},  // Up
    {0x49, {Kind::kPlain, 0x49E0, 0x49E0, 0x84E0, 0x9900}},  // PgUp
    {0x4B, {Kind::kPlain, 0x4BE0, 0x4BE0, 0x73E0, 0x9B00}},  // Left
    {0x4D, {Kind::kPlain, 0x4DE0, 0x4DE0, 0x74E0, 0x9D00}},  // Right
    {0x4F, {Kind::kPlain, 0x4FE0, 0x4FE0, 0x75E0, 0x9F00}},  // End
    {0x50, {Kind::kPlain, 0x50E0, 0x50E0, 0x91E0, 0xA000}},  // Down
    {0x51, {Kind::kPlain, 0x51E0, 0x51E0, 0x76E0, 0xA100}},  // PgDn
    {0x52, {Kind::kPlain, 0x52E0, 0x52E0, 0x92E0, 0xA200}},  // Ins
    {0x53, {Kind::kPlain, 0x53E0, 0x53E0, 0x93E0, 0xA300}},  // Del
};

using KeyTable = std::array<KeyCodes, 0x80>;

template <size_t N>
constexpr KeyTable ByScanCode(const KeyRow (&rows)[N]) {
  KeyTable table{};
  for (const KeyRow& row : rows) table[row.scan] = row.codes;
  return table;
}

constexpr KeyTable kMain = ByScanCode(kMainKeys);
constexpr KeyTable kGrey = ByScanCode(kGreyKeys);

// The digit of a keypad key from 47h (7) to 53h (.); -1 for - + and .
constexpr int8_t kKeypadDigit[] = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0, -1};

int KeypadDigit(uint8_t scan) {
  if (scan < 0x47 || scan > 0x53) return -1;
  return kKeypadDigit[scan - 0x47];
}

// The BIOS data area, a byte or a word at a time.
class DataArea {
 public:
  explicit DataArea(Memory& mem) : mem_(mem) {}
  uint8_t Byte(uint16_t offset) const { return mem_.Read8({kBiosDataSegment, offset}); }
  void SetByte(uint16_t offset, uint8_t v) { mem_.Write8({kBiosDataSegment, offset}, v); }
  bool Has(uint16_t offset, uint8_t bits) const { return (Byte(offset) & bits) != 0; }
  void SetBits(uint16_t offset, uint8_t bits, bool on) {
    uint8_t v = Byte(offset);
    SetByte(offset, uint8_t(on ? v | bits : v & ~bits));
  }
  uint16_t Word(uint16_t offset) const { return mem_.Read16({kBiosDataSegment, offset}); }
  void SetWord(uint16_t offset, uint16_t v) { mem_.Write16({kBiosDataSegment, offset}, v); }

 private:
  Memory& mem_;
};

// The type-ahead buffer: a ring of words from the start to the end offset,
// with the next key to read at the head and the next free slot at the tail.
// It is full when one slot is left, so head == tail always means empty.
class TypeAhead {
 public:
  explicit TypeAhead(Memory& mem) : area_(mem) {}

  bool Empty() const { return area_.Word(kKeyboardHead) == area_.Word(kKeyboardTail); }
  bool Store(uint16_t code) {
    uint16_t tail = area_.Word(kKeyboardTail);
    uint16_t next = Advance(tail);
    if (next == area_.Word(kKeyboardHead)) return false;
    area_.SetWord(tail, code);
    area_.SetWord(kKeyboardTail, next);
    return true;
  }
  uint16_t Front() const { return area_.Word(area_.Word(kKeyboardHead)); }
  void Pop() { area_.SetWord(kKeyboardHead, Advance(area_.Word(kKeyboardHead))); }
  void Clear() {
    uint16_t start = area_.Word(kBufferStart);
    area_.SetWord(kKeyboardHead, start);
    area_.SetWord(kKeyboardTail, start);
  }

 private:
  uint16_t Advance(uint16_t slot) const {
    uint16_t next = uint16_t(slot + 2);
    return next >= area_.Word(kBufferEnd) ? area_.Word(kBufferStart) : next;
  }
  DataArea area_;
};

// What the old read functions return for a stored code, if anything.
std::optional<uint16_t> AsOldKeyboard(uint16_t code) {
  uint8_t scan = uint8_t(code >> 8);
  uint8_t ch = uint8_t(code);
  if (scan == kMarkerE0) return uint16_t(((ch == 0x0D || ch == 0x0A) ? 0x1C00 : 0x3500) | ch);
  if (scan > kLastOldScan) return std::nullopt;
  if (scan != 0 && ch == kMarkerF0) return std::nullopt;
  if (scan != 0 && ch == kMarkerE0) return uint16_t(code & 0xFF00);
  return code;
}

uint16_t AsEnhancedKeyboard(uint16_t code) {
  if ((code >> 8) != 0 && uint8_t(code) == kMarkerF0) return uint16_t(code & 0xFF00);
  return code;
}

class KeyboardBios {
 public:
  // Int 9: one byte from the keyboard controller.
  void Irq(Machine& m) {
    uint8_t code = m.In8(ports::kKeyboardData);
    Translate(m, code);
    m.Out8(ports::kPicCommand, kEndOfInterrupt);
  }

  // Int 16h.
  void Service(Machine& m, Regs& r) {
    DataArea area(m.memory());
    switch (r.Ah()) {
      case 0x00:
      case 0x10:
        r.ax = ReadKey(m, r.Ah() == 0x10);
        break;
      case 0x01:
      case 0x11:
        if (std::optional<uint16_t> key = CheckKey(m, r.Ah() == 0x11)) {
          r.ax = *key;
          r.zero = false;
        } else {
          r.zero = true;
        }
        break;
      case 0x02:
        r.SetAl(area.Byte(kKeyboardFlags));
        break;
      case 0x05:
        r.SetAl(TypeAhead(m.memory()).Store(r.cx) ? 0 : 1);
        break;
      case 0x12:
        r.SetAl(area.Byte(kKeyboardFlags));
        r.SetAh(ExtendedShiftFlags(area));
        break;
      default:
        break;
    }
  }

 private:
  void Translate(Machine& m, uint8_t code) {
    DataArea area(m.memory());
    if (code == kPrefixE0 || code == kPrefixE1) {
      uint8_t flags = uint8_t(area.Byte(kKeyboardFlags3) & ~(kLastE0 | kLastE1));
      area.SetByte(kKeyboardFlags3, uint8_t(flags | (code == kPrefixE0 ? kLastE0 : kLastE1)));
      return;
    }
    bool e0 = area.Has(kKeyboardFlags3, kLastE0);
    bool e1 = area.Has(kKeyboardFlags3, kLastE1);
    uint8_t scan = code & 0x7F;
    bool release = (code & kReleased) != 0;
    area.SetBits(kKeyboardFlags3, kLastE0, false);
    if (e1) {
      // Pause sends E1 1D 45 E1 9D C5 and nothing else. It would suspend
      // the program inside this handler until the next key; here it does
      // nothing at all, and neither its Ctrl nor its Num Lock byte counts.
      if (scan == kScanCtrl) return;  // the prefix stays for the byte after
      area.SetBits(kKeyboardFlags3, kLastE1, false);
      if (scan == kScanNumLock) return;
    }
    // A grey key that the keyboard sends with Shift or Num Lock comes
    // wrapped in a Shift release and press of its own; the real shift state
    // is what counts.
    if (e0 && (scan == kScanLeftShift || scan == kScanRightShift)) return;

    switch (scan) {
      case kScanLeftShift:
        area.SetBits(kKeyboardFlags, kLeftShift, !release);
        return;
      case kScanRightShift:
        area.SetBits(kKeyboardFlags, kRightShift, !release);
        return;
      case kScanCtrl:
        area.SetBits(e0 ? kKeyboardFlags3 : kKeyboardFlags2, e0 ? kRightCtrlDown : kLeftCtrlDown,
                     !release);
        area.SetBits(
            kKeyboardFlags, kCtrl,
            area.Has(kKeyboardFlags2, kLeftCtrlDown) || area.Has(kKeyboardFlags3, kRightCtrlDown));
        return;
      case kScanAlt:
        AltKey(m, e0, release);
        return;
      case kScanCapsLock:
        ToggleKey(area, kCapsLock, kCapsLockDown, release);
        return;
      case kScanNumLock:
        ToggleKey(area, kNumLock, kNumLockDown, release);
        return;
      case kScanScrollLock:
        // Ctrl with Pause sends E0 46; Ctrl with Scroll Lock is the old
        // keyboard's Break. Either way Scroll Lock keeps its state.
        if (!release && (e0 || area.Has(kKeyboardFlags, kCtrl))) {
          CtrlBreak(m);
          return;
        }
        if (!e0) ToggleKey(area, kScrollLock, kScrollLockDown, release);
        return;
      case kScanSysReq:
        // Alt with Print Screen. Nobody here listens for it; the held bit
        // is kept as a BIOS keeps it.
        if (!e0) area.SetBits(kKeyboardFlags2, kSysReqDown, !release);
        return;
      default:
        break;
    }
    if (scan == kScanInsert && release) area.SetBits(kKeyboardFlags2, kInsertDown, false);
    if (release) return;

    std::optional<uint16_t> key = e0 ? GreyKey(area, scan) : MainKey(area, scan);
    if (key) Store(m, *key);
  }

  // The code of a key pressed after E0, if it gives one.
  static std::optional<uint16_t> GreyKey(DataArea& area, uint8_t scan) {
    bool ctrl = area.Has(kKeyboardFlags, kCtrl);
    bool alt = area.Has(kKeyboardFlags, kAlt);
    // Print Screen is not printed; only Ctrl with it gives a key. With
    // Alt it is SysReq, which the keyboard sends as a code of its own.
    if (scan == kScanPrintScreen) {
      if (ctrl && !alt) return kCtrlPrintScreen;
      return std::nullopt;
    }
    const KeyCodes& codes = kGrey[scan];
    if (codes.kind == Kind::kNone) return std::nullopt;
    if (scan == kScanDelete && ctrl && alt) return std::nullopt;  // no restart
    if (alt) return codes.alt;
    if (ctrl) return codes.ctrl;
    if (scan == kScanInsert && !InsertKey(area)) return std::nullopt;
    return codes.plain;
  }

  // The code of a key pressed without prefix, if it gives one.
  static std::optional<uint16_t> MainKey(DataArea& area, uint8_t scan) {
    const KeyCodes& codes = kMain[scan];
    if (codes.kind == Kind::kNone) return std::nullopt;
    uint8_t flags = area.Byte(kKeyboardFlags);
    uint16_t key;
    if (flags & kAlt) {
      // Keypad . has no Alt code, so Ctrl+Alt+Del gives nothing: no restart.
      int digit = codes.kind == Kind::kKeypad ? KeypadDigit(scan) : -1;
      if (digit >= 0) {
        area.SetByte(kAltKeypad, uint8_t(area.Byte(kAltKeypad) * 10 + digit));
        return std::nullopt;
      }
      area.SetByte(kAltKeypad, 0);
      key = codes.alt;
    } else if (flags & kCtrl) {
      key = codes.ctrl;
    } else {
      bool shifted = (flags & (kLeftShift | kRightShift)) != 0;
      if (codes.kind == Kind::kLetter && (flags & kCapsLock)) shifted = !shifted;
      if (codes.kind == Kind::kKeypad && (flags & kNumLock)) shifted = !shifted;
      key = shifted ? codes.shift : codes.plain;
      if (scan == kScanInsert && !shifted && !InsertKey(area)) return std::nullopt;
    }
    if (key == kNoKey) return std::nullopt;
    return key;
  }

  // Insert toggles its state on the press only; while it is held the
  // keyboard's repeats give no further keys.
  static bool InsertKey(DataArea& area) {
    if (area.Has(kKeyboardFlags2, kInsertDown)) return false;
    area.SetBits(kKeyboardFlags2, kInsertDown, true);
    area.SetByte(kKeyboardFlags, area.Byte(kKeyboardFlags) ^ kInsert);
    return true;
  }

  // A lock key toggles on its press, not on the keyboard's repeats.
  static void ToggleKey(DataArea& area, uint8_t state, uint8_t held, bool release) {
    if (release) {
      area.SetBits(kKeyboardFlags2, held, false);
    } else if (!area.Has(kKeyboardFlags2, held)) {
      area.SetBits(kKeyboardFlags2, held, true);
      area.SetByte(kKeyboardFlags, area.Byte(kKeyboardFlags) ^ state);
    }
  }

  // Alt also frames a character typed as a number on the keypad: the
  // number is stored when the last Alt comes up, and starts afresh.
  static void AltKey(Machine& m, bool right, bool release) {
    DataArea area(m.memory());
    bool wasDown = area.Has(kKeyboardFlags, kAlt);
    area.SetBits(right ? kKeyboardFlags3 : kKeyboardFlags2, right ? kRightAltDown : kLeftAltDown,
                 !release);
    bool down = area.Has(kKeyboardFlags2, kLeftAltDown) || area.Has(kKeyboardFlags3, kRightAltDown);
    area.SetBits(kKeyboardFlags, kAlt, down);
    if (!down && wasDown) {
      uint8_t typed = area.Byte(kAltKeypad);
      area.SetByte(kAltKeypad, 0);
      if (typed != 0) Store(m, typed);  // scan code 00h: a character only
    }
  }

  // Ctrl+Break throws away what was typed ahead, tells whoever hooked
  // int 1Bh, and leaves a key with code 0000h for the reader.
  static void CtrlBreak(Machine& m) {
    TypeAhead(m.memory()).Clear();
    DataArea(m.memory()).SetBits(kBreakFlag, kBreakSeen, true);
    Regs r;
    m.Int(kVectorCtrlBreak, r);
    Store(m, kBreakKey);
  }

  static void Store(Machine& m, uint16_t key) {
    // Rare: the machine holds keys back while the buffer is full.
    if (!TypeAhead(m.memory()).Store(key)) m.Beep();
  }

  // The first key a read function would return; keys that it cannot
  // return are thrown away on the way, as the old functions do with the
  // enhanced keyboard's keys.
  static std::optional<uint16_t> FirstKey(Memory& mem, bool enhanced) {
    TypeAhead buffer(mem);
    // A program may have left the pointers off the ring; never go round
    // more often than a segment has words.
    for (int guard = 0; guard < 0x8000 && !buffer.Empty(); ++guard) {
      uint16_t code = buffer.Front();
      if (enhanced) return AsEnhancedKeyboard(code);
      if (std::optional<uint16_t> key = AsOldKeyboard(code)) return key;
      buffer.Pop();
    }
    return std::nullopt;
  }

  // 00h and 10h: waits with interrupts enabled until a key is there.
  static uint16_t ReadKey(Machine& m, bool enhanced) {
    m.Sti();
    std::optional<uint16_t> key = FirstKey(m.memory(), enhanced);
    // A byte the controller raised while the caller had interrupts off
    // arrives as soon as they are on; a wait without time lets it in.
    if (!key && m.keyboard().Pending()) {
      m.Wait(m.Now(), WaitReason::kKeyboard);
      key = FirstKey(m.memory(), enhanced);
    }
    while (!key) {
      m.Wait(kForever, WaitReason::kKeyboard);
      key = FirstKey(m.memory(), enhanced);
    }
    TypeAhead(m.memory()).Pop();
    return *key;
  }

  // 01h and 11h: the key that a read would return, left in the buffer. A
  // poll that finds nothing gives the host a turn; one that repeats the
  // last empty poll sleeps until there is input.
  std::optional<uint16_t> CheckKey(Machine& m, bool enhanced) {
    m.Sti();
    std::optional<uint16_t> key = FirstKey(m.memory(), enhanced);
    if (key) return key;
    bool repeated = m.RepeatedPoll(PollKind::kKeyboard, 0);
    // Bytes at the controller that arrived since the last look are let in
    // at once. Bytes that stay there after a wait cannot come in (the
    // keyboard is masked, or a handler kept IRQ 1 in service) and are no
    // reason not to sleep.
    size_t pending = m.keyboard().PendingCount();
    bool newBytes = pending != 0 && pending != stuckBytes_;
    m.Wait(repeated && !newBytes ? kForever : m.Now(), WaitReason::kKeyboard);
    key = FirstKey(m.memory(), enhanced);
    stuckBytes_ = key ? 0 : m.keyboard().PendingCount();
    return key;
  }

  static uint8_t ExtendedShiftFlags(const DataArea& area) {
    uint8_t held = area.Byte(kKeyboardFlags2);
    uint8_t right = area.Byte(kKeyboardFlags3);
    return uint8_t((held & (kLeftCtrlDown | kLeftAltDown)) |
                   (right & (kRightCtrlDown | kRightAltDown)) |
                   (held & (kScrollLockDown | kNumLockDown | kCapsLockDown)) |
                   ((held & kSysReqDown) ? 0x80 : 0));
  }

  size_t stuckBytes_ = 0;
};

}  // namespace

void InstallKeyboard(Machine& m) {
  auto bios = std::make_shared<KeyboardBios>();
  m.SetVector(kVectorKeyboardIrq, m.RegisterRoutine([bios](Machine& mm, Regs&) { bios->Irq(mm); }));
  m.SetVector(kVectorKeyboard,
              m.RegisterRoutine([bios](Machine& mm, Regs& r) { bios->Service(mm, r); }));
}

}  // namespace pc::bios
