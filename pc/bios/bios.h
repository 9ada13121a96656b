// The machine's BIOS: the video service (int 10h), the keyboard interrupt
// handler (int 9) and the keyboard service (int 16h), with their state in
// the BIOS data area at 0040:0000 as a PC BIOS keeps it.
#pragma once

#include <cstdint>

#include "pc/memory.h"
#include "pc/types.h"

namespace pc {
class Machine;
}

namespace pc::bios {

// BIOS data area offsets (segment 0040h).
constexpr uint16_t kKeyboardFlags = 0x17;   // shift states, toggles
constexpr uint16_t kKeyboardFlags2 = 0x18;  // keys held down
constexpr uint16_t kKeyboardHead = 0x1A;
constexpr uint16_t kKeyboardTail = 0x1C;
constexpr uint16_t kKeyboardBuffer = 0x1E;  // 16 words, 15 keys usable
constexpr uint16_t kVideoMode = 0x49;
constexpr uint16_t kColumns = 0x4A;
constexpr uint16_t kPageSize = 0x4C;
constexpr uint16_t kPageStart = 0x4E;
constexpr uint16_t kCursorPositions = 0x50;  // 8 pages, column then row
constexpr uint16_t kCursorShape = 0x60;      // end line, then start line
constexpr uint16_t kActivePage = 0x62;
constexpr uint16_t kCrtcPort = 0x63;
constexpr uint16_t kBreakFlag = 0x71;
constexpr uint16_t kBufferStart = 0x80;
constexpr uint16_t kBufferEnd = 0x82;
constexpr uint16_t kRows = 0x84;  // rows - 1
constexpr uint16_t kCharHeight = 0x85;
constexpr uint16_t kKeyboardFlags3 = 0x96;  // E0/E1 prefix seen, enhanced keyboard

// Sets up the BIOS data area and the vectors, and sets mode 03h.
void Install(Machine& m);

// Parts installed by Install, one per service.
void InstallVideo(Machine& m);
void InstallKeyboard(Machine& m);

// Whether the type-ahead buffer can take one more key.
bool KeyboardBufferHasRoom(const Memory& memory);

}  // namespace pc::bios
