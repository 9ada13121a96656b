#include "drunk/program.h"
#include "pc/host/native/native.h"

int main() { return pc::RunNative(DrunkProgram()); }
