#include "pc/bios/bios.h"

#include "pc/machine.h"

namespace pc::bios {

bool KeyboardBufferHasRoom(const Memory& memory) {
  uint16_t head = memory.Read16({kBiosDataSegment, kKeyboardHead});
  uint16_t tail = memory.Read16({kBiosDataSegment, kKeyboardTail});
  uint16_t start = memory.Read16({kBiosDataSegment, kBufferStart});
  uint16_t end = memory.Read16({kBiosDataSegment, kBufferEnd});
  uint16_t next = uint16_t(tail + 2);
  if (next >= end) next = start;
  return next != head;
}

void Install(Machine& m) {
  Memory& mem = m.memory();
  mem.Write16({kBiosDataSegment, kBufferStart}, kKeyboardBuffer);
  mem.Write16({kBiosDataSegment, kBufferEnd}, kKeyboardBuffer + 32);
  mem.Write16({kBiosDataSegment, kKeyboardHead}, kKeyboardBuffer);
  mem.Write16({kBiosDataSegment, kKeyboardTail}, kKeyboardBuffer);
  mem.Write8({kBiosDataSegment, kKeyboardFlags3}, 0x10);  // an enhanced keyboard is attached
  mem.Write16({kBiosDataSegment, kCrtcPort}, 0x3D4);
  InstallKeyboard(m);
  InstallVideo(m);
}

}  // namespace pc::bios
