// Placeholder: memory for the program only. Replaced by the full DOS.
#include "pc/dos/dos.h"

#include "pc/machine.h"

namespace pc {

struct Dos::Impl {};

Dos::Dos(Machine& m) : m_(m) {}
Dos::~Dos() = default;

void Dos::Install() {
  m_.SetVector(kVectorDos, m_.RegisterRoutine([this](Machine&, Regs& r) { Service(r); }));
}

uint16_t Dos::StartProgram(uint32_t imageBytes) {
  m_.memory().Fill({0x1010, 0}, 0, imageBytes);
  return 0x1010;
}

void Dos::EndProgram() {}

void Dos::Service(Regs& r) {
  if (r.Ah() == 0x4C) m_.Exit(r.Al());
  if (r.Ah() == 0x30) r.ax = m_.options().dosVersion;
}

}  // namespace pc
