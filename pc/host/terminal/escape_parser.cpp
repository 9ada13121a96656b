/*
 * Turns the bytes a terminal sends for typing into key strokes, and key strokes into the scan
 * codes a PC keyboard would give. Feed adds bytes to `pending_` and has ParseOne take one item at
 * a time off the front; a result of 0 means the item may still grow, so its bytes wait there for
 * the next Feed. Flush settles what is waiting as it stands, which is how a lone Esc gets out.
 * ParseOne calls itself for what follows an Esc to add Alt, and sequences naming no known key are
 * consumed without a stroke.
 */
#include "pc/host/terminal/escape_parser.h"

#include <optional>

#include "pc/cp437.h"

namespace pc::term {
namespace {

using keys::kExtended;
using keys::Key;

constexpr uint8_t kEsc = 0x1B;
// A sequence longer than this is noise, not a key.
constexpr size_t kLongestSequence = 32;

constexpr Key kKeyEsc = 0x01;
constexpr Key kKeyBackspace = 0x0E;
constexpr Key kKeyTab = 0x0F;
constexpr Key kKeyEnter = 0x1C;
constexpr Key kKeyKeypadStar = 0x37;
constexpr Key kKeyKeypadMinus = 0x4A;
constexpr Key kKeyKeypad5 = 0x4C;
constexpr Key kKeyKeypadPlus = 0x4E;
constexpr Key kKeyKeypadDot = 0x53;
constexpr Key kKeyF1 = 0x3B;
constexpr Key kKeyF11 = 0x57;
constexpr Key kKeyF12 = 0x58;
constexpr Key kKeyUp = kExtended | 0x48;
constexpr Key kKeyDown = kExtended | 0x50;
constexpr Key kKeyLeft = kExtended | 0x4B;
constexpr Key kKeyRight = kExtended | 0x4D;
constexpr Key kKeyHome = kExtended | 0x47;
constexpr Key kKeyEnd = kExtended | 0x4F;
constexpr Key kKeyPageUp = kExtended | 0x49;
constexpr Key kKeyPageDown = kExtended | 0x51;
constexpr Key kKeyInsert = kExtended | 0x52;
constexpr Key kKeyDelete = kExtended | 0x53;
constexpr Key kKeyKeypadEnter = kExtended | 0x1C;
constexpr Key kKeyKeypadSlash = kExtended | 0x35;

// The keypad digits 0 to 9, by make code.
constexpr Key kKeypadDigits[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};

Key FunctionKey(int n) { return n <= 10 ? Key(kKeyF1 + n - 1) : n == 11 ? kKeyF11 : kKeyF12; }

std::optional<KeyStroke> CharStroke(char c) {
  auto s = keys::StrokeForChar(c);
  if (!s) return std::nullopt;
  return KeyStroke{s->key, s->shift};
}

Key LetterKey(char lower) { return keys::StrokeForChar(lower)->key; }

// A control code as the key that types it with Ctrl (or the key of its own).
std::optional<KeyStroke> ControlStroke(uint8_t b) {
  // 08h, 09h and 0Dh lie within the Ctrl+letter range of the default case, but count as Backspace,
  // Tab and Enter; 03h does get there and gives Ctrl+C.
  switch (b) {
    case 0x08:
    case 0x7F:
      return KeyStroke{kKeyBackspace};
    case 0x09:
      return KeyStroke{kKeyTab};
    case 0x0D:
      return KeyStroke{kKeyEnter};
    case 0x1B:
      return KeyStroke{kKeyEsc};
    case 0x00:
      return KeyStroke{keys::StrokeForChar('2')->key, false, true};
    case 0x1C:
      return KeyStroke{keys::StrokeForChar('\\')->key, false, true};
    case 0x1D:
      return KeyStroke{keys::StrokeForChar(']')->key, false, true};
    case 0x1E:
      return KeyStroke{keys::StrokeForChar('6')->key, false, true};
    case 0x1F:
      return KeyStroke{keys::StrokeForChar('-')->key, false, true};
    default:
      if (b >= 0x01 && b <= 0x1A) return KeyStroke{LetterKey(char('a' + b - 1)), false, true};
      return std::nullopt;
  }
}

// Modifier parameter of the xterm family: 1 + (shift 1, alt 2, ctrl 4, meta 8).
void ApplyModifiers(KeyStroke& k, int param) {
  // 0 and 1 mean no modifier; without this return, 0 would give bits of -1 and set all three
  // flags. 6 gives bits 5: Shift and Ctrl.
  if (param < 2) return;
  int bits = param - 1;
  k.shift = k.shift || (bits & 1);
  k.alt = k.alt || (bits & 2) || (bits & 8);
  k.ctrl = k.ctrl || (bits & 4);
}

std::optional<Key> FinalKey(char f) {
  switch (f) {
    case 'A':
      return kKeyUp;
    case 'B':
      return kKeyDown;
    case 'C':
      return kKeyRight;
    case 'D':
      return kKeyLeft;
    case 'H':
      return kKeyHome;
    case 'F':
      return kKeyEnd;
    case 'E':
      return kKeyKeypad5;
    case 'P':
      return FunctionKey(1);
    case 'Q':
      return FunctionKey(2);
    case 'R':
      return FunctionKey(3);
    case 'S':
      return FunctionKey(4);
    default:
      return std::nullopt;
  }
}

// ESC O x in the keypad's application mode.
std::optional<Key> KeypadKey(char f) {
  if (f >= 'p' && f <= 'y') return kKeypadDigits[f - 'p'];
  switch (f) {
    case 'j':
      return kKeyKeypadStar;
    case 'k':
      return kKeyKeypadPlus;
    case 'm':
      return kKeyKeypadMinus;
    case 'n':
      return kKeyKeypadDot;
    case 'o':
      return kKeyKeypadSlash;
    case 'M':
      return kKeyKeypadEnter;
    default:
      return std::nullopt;
  }
}

// ESC [ n ~
std::optional<Key> TildeKey(int n) {
  // The numbers skip 16 and 22, so the offset grows by one after each gap: 15 is F5, 17 is F6, 21
  // is F10, 23 is F11.
  switch (n) {
    case 1:
    case 7:
      return kKeyHome;
    case 2:
      return kKeyInsert;
    case 3:
      return kKeyDelete;
    case 4:
    case 8:
      return kKeyEnd;
    case 5:
      return kKeyPageUp;
    case 6:
      return kKeyPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKey(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(n - 11);
    case 23:
    case 24:
      return FunctionKey(n - 12);
    default:
      return std::nullopt;
  }
}

// Parameters of a control sequence: numbers separated by ';' (empty is 0).
std::vector<int> Params(std::string_view p) {
  // Starts with one entry, so callers may read p[0] even when there are no parameters; "1;5" gives
  // 1 and 5, ";5" gives 0 and 5.
  std::vector<int> out{0};
  for (char c : p) {
    if (c == ';') {
      out.push_back(0);
    } else if (c >= '0' && c <= '9') {
      out.back() = std::min(out.back() * 10 + (c - '0'), 100000);
    }
  }
  return out;
}

void Emit(std::vector<KeyStroke>& out, std::optional<KeyStroke> k, bool alt) {
  if (!k) return;
  k->alt = k->alt || alt;
  out.push_back(*k);
}

}  // namespace

std::vector<uint8_t> ScanCodes(const KeyStroke& k) {
  std::vector<uint8_t> out;
  auto add = [&out](const std::vector<uint8_t>& codes) {
    out.insert(out.end(), codes.begin(), codes.end());
  };
  // The code is typed on the keypad with Alt held throughout, as a PC's BIOS takes it: 130 is Alt
  // down, 1, 3, 0, Alt up. `key` and the modifier flags are ignored.
  if (k.altCode >= 0) {
    add(keys::MakeCodes(keys::kLeftAlt));
    std::string digits = std::to_string(k.altCode);
    for (char d : digits) {
      add(keys::MakeCodes(kKeypadDigits[d - '0']));
      add(keys::BreakCodes(kKeypadDigits[d - '0']));
    }
    add(keys::BreakCodes(keys::kLeftAlt));
    return out;
  }
  // Modifiers go down before the key and come up after it in reverse order, so none is left held.
  if (k.ctrl) add(keys::MakeCodes(keys::kLeftCtrl));
  if (k.alt) add(keys::MakeCodes(keys::kLeftAlt));
  if (k.shift) add(keys::MakeCodes(keys::kLeftShift));
  add(keys::MakeCodes(k.key));
  add(keys::BreakCodes(k.key));
  if (k.shift) add(keys::BreakCodes(keys::kLeftShift));
  if (k.alt) add(keys::BreakCodes(keys::kLeftAlt));
  if (k.ctrl) add(keys::BreakCodes(keys::kLeftCtrl));
  return out;
}

void EscapeParser::Feed(std::string_view bytes, std::vector<KeyStroke>& out) {
  pending_.append(bytes);
  size_t at = 0;
  while (at < pending_.size()) {
    size_t used = ParseOne(std::string_view(pending_).substr(at), false, false, out);
    if (used == 0) break;
    at += used;
  }
  pending_.erase(0, at);
}

void EscapeParser::Flush(std::vector<KeyStroke>& out) {
  size_t at = 0;
  while (at < pending_.size()) {
    size_t used = ParseOne(std::string_view(pending_).substr(at), false, true, out);
    // Taking at least one byte means the loop ends whatever ParseOne returns.
    at += used ? used : 1;
  }
  pending_.clear();
}

// Takes one item from the front of `s`, which must not be empty, and returns how many bytes it
// used, or 0 when more are needed. `alt` means an Esc in front has been taken already; `final`
// means no more bytes are to be waited for.
size_t EscapeParser::ParseOne(std::string_view s, bool alt, bool final,
                              std::vector<KeyStroke>& out) {
  uint8_t b = uint8_t(s[0]);
  if (b == kEsc) {
    if (s.size() == 1) {
      if (!final) return 0;
      Emit(out, ControlStroke(kEsc), alt);
      return 1;
    }
    char kind = s[1];
    if (kind == '[' || kind == 'O') {
      // ESC [ [ A to E: the Linux console's F1 to F5.
      if (kind == '[' && s.size() >= 3 && s[2] == '[') {
        // With `final`, the three bytes fall through to the scan below, where the second '[' ends
        // the sequence and names no key, so all three are dropped.
        if (s.size() < 4) {
          if (!final) return 0;
        } else {
          if (s[3] >= 'A' && s[3] <= 'E') Emit(out, KeyStroke{FunctionKey(s[3] - 'A' + 1)}, alt);
          return 4;
        }
      }
      size_t i = 2;
      while (i < s.size() && uint8_t(s[i]) >= 0x20 && uint8_t(s[i]) <= 0x3F) ++i;
      if (i >= s.size()) {
        // At the length limit waiting stops even without `final`, or input with no final byte
        // would hold back every key after it.
        if (!final && s.size() < kLongestSequence) return 0;
        // Cut short or too long: Esc with the character after it, as typed.
        if (alt) return 1;
        return 1 + ParseOne(s.substr(1), true, true, out);
      }
      uint8_t f = uint8_t(s[i]);
      if (f < 0x40 || f > 0x7E) {
        // Not a sequence after all: Alt with the bracket or the O.
        return 1 + ParseOne(s.substr(1), true, final, out);
      }
      // For ESC [ 1 ; 5 A, `i` is 5: the parameters are "1;5", the modifiers 5 (Ctrl), and 6 bytes
      // are used.
      std::string_view params = s.substr(2, i - 2);
      bool privateMarker = !params.empty() && (params[0] == '<' || params[0] == '=' ||
                                               params[0] == '>' || params[0] == '?');
      std::vector<int> p = Params(params);
      KeyStroke k;
      std::optional<Key> key;
      int modifiers = p.size() > 1 ? p[1] : 0;
      if (privateMarker) {
        // Reports and mouse sequences we never asked for: not keys.
      } else if (kind == 'O') {
        key = KeypadKey(char(f));
        if (!key) key = FinalKey(char(f));
        if (p.size() == 1) modifiers = p[0];  // ESC O 5 A, as older xterms send it
      } else if (f == '~') {
        key = TildeKey(p[0]);
      } else if (f == 'Z') {
        key = kKeyTab;
        k.shift = true;
      } else if (f == 'u') {
        // CSI code ; modifiers u, as newer terminals report keys.
        int code = p[0];
        std::optional<KeyStroke> c;
        if (code == 9 || code == 13 || code == 27 || code == 127)
          c = ControlStroke(uint8_t(code));
        else if (code >= 0x20 && code < 0x7F)
          c = CharStroke(char(code));
        if (c) {
          k = *c;
          key = k.key;
        }
      } else {
        key = FinalKey(char(f));
      }
      if (key) {
        k.key = *key;
        ApplyModifiers(k, modifiers);
        Emit(out, k, alt);
      }
      // Used up whether or not a key was found, so an unknown sequence does not come out as typed
      // characters.
      return i + 1;
    }
    if (uint8_t(kind) == kEsc && !(s.size() >= 3 && (s[2] == '[' || s[2] == 'O'))) {
      // Esc pressed twice, not Alt with Esc: someone kept waiting for the
      // first one presses it again.
      if (s.size() == 2 && !final) return 0;
      // Just the first Esc is used; the second is parsed afresh, so ESC ESC x gives Esc, then
      // Alt+X.
      Emit(out, ControlStroke(kEsc), alt);
      return 1;
    }
    // Esc before anything else (a key's sequence too): that thing typed
    // with Alt.
    size_t used = ParseOne(s.substr(1), true, final, out);
    // A 0 has to be passed on as it is: counting the Esc alone would use it up and lose the Alt.
    return used ? 1 + used : 0;
  }
  if (b < 0x20 || b == 0x7F) {
    Emit(out, ControlStroke(b), alt);
    return 1;
  }
  if (b < 0x80) {
    Emit(out, CharStroke(char(b)), alt);
    return 1;
  }
  // UTF-8.
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (n == 1 || b >= 0xF8) return 1;  // a stray continuation byte
  if (s.size() < n) return final ? s.size() : 0;
  // The mask drops the length bits of the lead byte: C3 A9 gives 3, then 3 << 6 | 29h = E9h.
  char32_t c = b & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    uint8_t cont = uint8_t(s[i]);
    if ((cont & 0xC0) != 0x80) return i;  // broken: drop what came so far
    c = (c << 6) | (cont & 0x3F);
  }
  int cp = Cp437Byte(c);
  if (cp >= 0) {
    KeyStroke k;
    k.altCode = cp;
    // Alt is not passed on: ScanCodes holds Alt for an `altCode` anyway and looks at no other
    // field.
    out.push_back(k);
  }
  return n;
}

}  // namespace pc::term
