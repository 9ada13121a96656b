#include "pc/host/native/native.h"
#include "tests/programs/typist.h"

int main() { return pc::RunNative(TypistProgram()); }
