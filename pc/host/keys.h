// The keys of a 104-key US keyboard and the set-1 scan codes they send.
// Shared by every host: the script names keys, the window host maps its
// key events, the terminal host its escape sequences.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pc::keys {

// A key on the keyboard, identified by its set-1 make code; grey keys
// (sent with the E0 prefix) carry kExtended.
using Key = uint16_t;
constexpr Key kExtended = 0x100;
constexpr Key kPause = 0x200;        // sends E1 1D 45 E1 9D C5, no break
constexpr Key kPrintScreen = 0x201;  // sends E0 2A E0 37 / E0 B7 E0 AA
// Pause while Ctrl is held: the keyboard sends E0 46 E0 C6 at once and
// nothing when the key comes up.
constexpr Key kBreak = 0x202;
// What Print Screen sends with Alt held (SysRq), and with Shift or Ctrl
// held (its E0 37 alone, without the fake shifts).
constexpr Key kSysRq = 0x54;
constexpr Key kPrintScreenAlone = kExtended | 0x37;

// Bytes the keyboard sends when the key goes down, and when it comes up.
// A value that is no key of the keyboard sends nothing.
std::vector<uint8_t> MakeCodes(Key key);
std::vector<uint8_t> BreakCodes(Key key);

// The script's key names: a single printable character names the key that
// types it unshifted (letters in either case); "Enter", "Esc", "F1", "Up",
// "KP5", "LShift" ... Names of more than one character ignore case.
std::optional<Key> KeyByName(std::string_view name);
// The name that KeyByName takes for `key`: its name on the keyboard, or
// "Break", "SysRq" and "PrtScAlone" for what Pause and Print Screen send
// with a modifier held; "" for a value that is no key.
std::string_view NameOf(Key key);

// The key, and whether Shift is held, that types an ASCII character on
// the US layout: every printable character, and Tab, Enter (CR or LF),
// Backspace and Esc.
struct Stroke {
  Key key;
  bool shift;
};
std::optional<Stroke> StrokeForChar(char c);

// Every key of the keyboard under its script name, in the order of the
// rows of a US keyboard.
struct NamedKey {
  std::string_view name;
  Key key;
};
std::span<const NamedKey> AllKeys();

// Modifier keys, for combinations.
constexpr Key kLeftShift = 0x2A;
constexpr Key kRightShift = 0x36;
constexpr Key kLeftCtrl = 0x1D;
constexpr Key kRightCtrl = kExtended | 0x1D;
constexpr Key kLeftAlt = 0x38;
constexpr Key kRightAlt = kExtended | 0x38;

}  // namespace pc::keys
