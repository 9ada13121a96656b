// Placeholder keyboard handler and service. Replaced by the full int 9 and int 16h.
#include "pc/bios/bios.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace pc::bios {
void InstallKeyboard(Machine& m) {
  m.SetVector(kVectorKeyboardIrq, m.RegisterRoutine([](Machine& mm, Regs&) {
    mm.In8(ports::kKeyboardData);
    mm.Out8(ports::kPicCommand, 0x20);
  }));
  m.SetVector(kVectorKeyboard, m.RegisterRoutine([](Machine&, Regs&) {}));
}
}  // namespace pc::bios
