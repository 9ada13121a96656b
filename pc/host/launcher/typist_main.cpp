#include "pc/host/launcher/native.h"
#include "tests/programs/typist.h"

int main(int argc, char** argv) {
  pc::ProgramLaunch launch;
  launch.program = TypistProgram();
  launch.summary = "A test program: it echoes the keys of one line and exits with their count.";
  launch.keys = "  any key           is echoed; Enter ends the line";
  return pc::Launch(launch, argc, argv);
}
