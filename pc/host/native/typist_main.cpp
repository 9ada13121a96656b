#include "pc/host/native/native.h"
#include "tests/programs/typist.h"

int main(int argc, char** argv) {
  pc::LaunchSpec spec;
  spec.program = TypistProgram();
  spec.summary = "A test program: it echoes the keys of one line and exits with their count.";
  spec.keys = "  any key           is echoed; Enter ends the line";
  return pc::Launch(spec, argc, argv);
}
