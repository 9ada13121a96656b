// Key codes as the BIOS keyboard service delivers them (scan code in the
// high byte, character code in the low byte) and the key texts the console
// makes of them.
#pragma once

#include <cstdint>
#include <string>

namespace console {

// Scan codes of the extended keys (keys without a character code) that the
// console reports: function keys, cursor and editing keys, Alt with a
// letter or digit, and their Shift, Ctrl and Alt combinations.
bool IsReportedScanCode(uint8_t scan);

// The character code of a key, with the grey keys' E0 marker read as "no
// character", so a grey key gives the same result as its keypad twin.
uint8_t CharacterCode(uint16_t key);

// "" for a key that is neither a character nor a reported extended key
// (Ctrl+Up, Ctrl+Break); one character; or code 0 and the scan code.
std::string KeyText(uint16_t key);

// Scan codes the console acts on.
namespace scan {
constexpr uint8_t kShiftTab = 15;
constexpr uint8_t kF1 = 59;
constexpr uint8_t kF10 = 68;
constexpr uint8_t kHome = 71;
constexpr uint8_t kUp = 72;
constexpr uint8_t kPgUp = 73;
constexpr uint8_t kLeft = 75;
constexpr uint8_t kRight = 77;
constexpr uint8_t kEnd = 79;
constexpr uint8_t kDown = 80;
constexpr uint8_t kPgDn = 81;
constexpr uint8_t kIns = 82;
constexpr uint8_t kDel = 83;
constexpr uint8_t kCtrlLeft = 115;
constexpr uint8_t kCtrlRight = 116;
constexpr uint8_t kCtrlEnd = 117;
constexpr uint8_t kCtrlPgDn = 118;
constexpr uint8_t kCtrlHome = 119;
constexpr uint8_t kShiftF11 = 135;  // to Alt+F12 at 140
constexpr uint8_t kAltF12 = 140;
}  // namespace scan

}  // namespace console
