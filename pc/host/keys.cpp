/*
 * Translates between key names, characters, key values and the set-1 bytes a keyboard sends. Two
 * constant tables hold the names: KeyByName and NameOf search them in opposite directions, and
 * Codes asks NameOf first, so that an unknown value yields no bytes. StrokeForChar finds letters
 * and punctuation through KeyByName, so the tables must go on naming those keys. Nothing here
 * changes state, so calls may come in any order.
 */
#include "pc/host/keys.h"

#include <array>
#include <cctype>

namespace pc::keys {
namespace {

// The flag sits above the code byte and keeps grey keys apart from their keypad twins: E(0x48) is
// 0x148 for Up, while KP8 is plain 0x48.
constexpr Key E(uint8_t code) { return Key(kExtended | code); }

// The keyboard, row by row as it lies under the hands.
// clang-format off
constexpr NamedKey kKeyboard[] = {
    {"Esc", 0x01}, {"F1", 0x3B}, {"F2", 0x3C}, {"F3", 0x3D}, {"F4", 0x3E}, {"F5", 0x3F},
    {"F6", 0x40}, {"F7", 0x41}, {"F8", 0x42}, {"F9", 0x43}, {"F10", 0x44}, {"F11", 0x57},
    {"F12", 0x58}, {"PrtSc", kPrintScreen}, {"ScrollLock", 0x46}, {"Pause", kPause},

    {"`", 0x29}, {"1", 0x02}, {"2", 0x03}, {"3", 0x04}, {"4", 0x05}, {"5", 0x06}, {"6", 0x07},
    {"7", 0x08}, {"8", 0x09}, {"9", 0x0A}, {"0", 0x0B}, {"-", 0x0C}, {"=", 0x0D},
    {"Backspace", 0x0E},

    {"Tab", 0x0F}, {"q", 0x10}, {"w", 0x11}, {"e", 0x12}, {"r", 0x13}, {"t", 0x14}, {"y", 0x15},
    {"u", 0x16}, {"i", 0x17}, {"o", 0x18}, {"p", 0x19}, {"[", 0x1A}, {"]", 0x1B}, {"\\", 0x2B},

    {"CapsLock", 0x3A}, {"a", 0x1E}, {"s", 0x1F}, {"d", 0x20}, {"f", 0x21}, {"g", 0x22},
    {"h", 0x23}, {"j", 0x24}, {"k", 0x25}, {"l", 0x26}, {";", 0x27}, {"'", 0x28},
    {"Enter", 0x1C},

    {"LShift", kLeftShift}, {"z", 0x2C}, {"x", 0x2D}, {"c", 0x2E}, {"v", 0x2F}, {"b", 0x30},
    {"n", 0x31}, {"m", 0x32}, {",", 0x33}, {".", 0x34}, {"/", 0x35}, {"RShift", kRightShift},

    {"LCtrl", kLeftCtrl}, {"LWin", E(0x5B)}, {"LAlt", kLeftAlt}, {"Space", 0x39},
    {"RAlt", kRightAlt}, {"RWin", E(0x5C)}, {"Menu", E(0x5D)}, {"RCtrl", kRightCtrl},

    {"Ins", E(0x52)}, {"Home", E(0x47)}, {"PgUp", E(0x49)},
    {"Del", E(0x53)}, {"End", E(0x4F)}, {"PgDn", E(0x51)},
    {"Up", E(0x48)}, {"Left", E(0x4B)}, {"Down", E(0x50)}, {"Right", E(0x4D)},

    {"NumLock", 0x45}, {"KP/", E(0x35)}, {"KP*", 0x37}, {"KP-", 0x4A},
    {"KP7", 0x47}, {"KP8", 0x48}, {"KP9", 0x49}, {"KP+", 0x4E},
    {"KP4", 0x4B}, {"KP5", 0x4C}, {"KP6", 0x4D},
    {"KP1", 0x4F}, {"KP2", 0x50}, {"KP3", 0x51}, {"KPEnter", E(0x1C)},
    {"KP0", 0x52}, {"KP.", 0x53},
};
// clang-format on

// Keys that send more than a make code and its break code.
constexpr std::array<uint8_t, 6> kPauseMake = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
constexpr std::array<uint8_t, 4> kPrintScreenMake = {0xE0, 0x2A, 0xE0, 0x37};
constexpr std::array<uint8_t, 4> kPrintScreenBreak = {0xE0, 0xB7, 0xE0, 0xAA};
constexpr std::array<uint8_t, 4> kBreakMake = {0xE0, 0x46, 0xE0, 0xC6};

// What a key sends under a modifier, named apart from the keyboard's rows.
constexpr NamedKey kModifiedKeys[] = {
    {"Break", kBreak}, {"SysRq", kSysRq}, {"PrtScAlone", kPrintScreenAlone}};

bool IsKey(Key key) { return !NameOf(key).empty(); }

// Right Ctrl, 0x11D, gives E0 1D going down and E0 9D coming up; an empty vector means nothing is
// sent.
std::vector<uint8_t> Codes(Key key, bool up) {
  // Without this check a stray value such as 0x300 would fall through the switch and go out as E0
  // 00.
  if (!IsKey(key)) return {};
  switch (key) {
    case kPause:
      // The make sequence already carries its own release bytes.
      if (up) return {};
      return {kPauseMake.begin(), kPauseMake.end()};
    case kBreak:
      if (up) return {};
      return {kBreakMake.begin(), kBreakMake.end()};
    case kPrintScreen:
      if (up) return {kPrintScreenBreak.begin(), kPrintScreenBreak.end()};
      return {kPrintScreenMake.begin(), kPrintScreenMake.end()};
    default:
      break;
  }
  // Drops the extended flag and clears bit 7, which set-1 uses to mark a release.
  uint8_t code = uint8_t(key & 0x7F);
  if (up) code |= 0x80;
  if (key & kExtended) return {0xE0, code};
  return {code};
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // std::tolower is undefined for negative values other than EOF, so a plain char must pass
    // through unsigned char.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The US layout's shifted characters, each over the unshifted character
// of the same key.
constexpr std::string_view kShiftedPunctuation = "~!@#$%^&*()_+{}|:\"<>?";
// Matched to the string above by position: '_' and '-' are both at index 11. A change to one needs
// the same change in the other, and each character here must name a key in kKeyboard, because
// StrokeForChar dereferences the lookup unchecked.
constexpr std::string_view kUnshiftedPunctuation = "`1234567890-=[]\\;',./";

}  // namespace

std::vector<uint8_t> MakeCodes(Key key) { return Codes(key, false); }
std::vector<uint8_t> BreakCodes(Key key) { return Codes(key, true); }

std::span<const NamedKey> AllKeys() { return kKeyboard; }

std::optional<Key> KeyByName(std::string_view name) {
  if (name.size() == 1) {
    char c = name[0];
    // Only letters fold; shifted punctuation such as '!' names no key and gives nullopt.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (const NamedKey& k : kKeyboard) {
      if (k.name.size() == 1 && k.name[0] == c) return k.key;
    }
    return std::nullopt;
  }
  for (const NamedKey& k : kModifiedKeys) {
    if (SameIgnoringCase(k.name, name)) return k.key;
  }
  for (const NamedKey& k : kKeyboard) {
    if (k.name.size() > 1 && SameIgnoringCase(k.name, name)) return k.key;
  }
  return std::nullopt;
}

// The view points into a string literal, so it stays valid for the whole run.
std::string_view NameOf(Key key) {
  for (const NamedKey& k : kKeyboard) {
    if (k.key == key) return k.name;
  }
  for (const NamedKey& k : kModifiedKeys) {
    if (k.key == key) return k.name;
  }
  return {};
}

std::optional<Stroke> StrokeForChar(char c) {
  switch (c) {
    case ' ':
      return Stroke{0x39, false};
    case '\t':
      return Stroke{0x0F, false};
    case '\r':
    case '\n':
      return Stroke{0x1C, false};
    case '\b':
      return Stroke{0x0E, false};
    case '\x1B':
      return Stroke{0x01, false};
    default:
      break;
  }
  if (c >= 'A' && c <= 'Z') {
    // 'Q' becomes 0x10 with Shift; the lookup cannot fail while kKeyboard names all 26 letters.
    auto key = KeyByName(std::string_view(&c, 1));
    return Stroke{*key, true};
  }
  if (size_t i = kShiftedPunctuation.find(c); c != '\0' && i != std::string_view::npos) {
    // '?' is at index 20, which gives '/' and so 0x35 with Shift.
    char base = kUnshiftedPunctuation[i];
    return Stroke{*KeyByName(std::string_view(&base, 1)), true};
  }
  if ((c >= 'a' && c <= 'z') ||
      (c != '\0' && kUnshiftedPunctuation.find(c) != std::string_view::npos)) {
    return Stroke{*KeyByName(std::string_view(&c, 1)), false};
  }
  // The remaining control characters and bytes outside ASCII end here.
  return std::nullopt;
}

}  // namespace pc::keys
