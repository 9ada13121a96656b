#include "drunk/console/keys.h"

namespace console {

bool IsReportedScanCode(uint8_t s) {
  return s == 15                  // Shift+Tab
         || (s >= 16 && s <= 25)  // Alt with Q to P
         || (s >= 30 && s <= 38)  // Alt with A to L
         || (s >= 44 && s <= 50)  // Alt with Z to M
         || (s >= 59 && s <= 68)  // F1 to F10
         || s == 71 || s == 72 || s == 73 || s == 75 || s == 77 ||
         (s >= 79 && s <= 83)  // the cursor and editing keys
         ||
         (s >= 84 &&
          s <= 140);  // Shift, Ctrl, Alt with F keys, Ctrl with cursor keys, Alt digits, F11, F12
}

uint8_t CharacterCode(uint16_t key) {
  uint8_t ch = uint8_t(key);
  uint8_t s = uint8_t(key >> 8);
  // A character E0h typed on the keypad with Alt comes with scan code 0.
  if (ch == 0xE0 && s != 0) return 0;
  return ch;
}

std::string KeyText(uint16_t key) {
  uint8_t ch = CharacterCode(key);
  uint8_t s = uint8_t(key >> 8);
  if (ch != 0) return std::string(1, char(ch));
  if (IsReportedScanCode(s)) return std::string{'\0', char(s)};
  return "";
}

}  // namespace console
