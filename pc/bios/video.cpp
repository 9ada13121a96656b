// Placeholder video service. Replaced by the full int 10h.
#include "pc/bios/bios.h"
#include "pc/machine.h"

namespace pc::bios {
void InstallVideo(Machine& m) {
  m.SetVector(kVectorVideo, m.RegisterRoutine([](Machine&, Regs&) {}));
}
}  // namespace pc::bios
