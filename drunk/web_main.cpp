// drunk in a browser tab.
#include "drunk/program.h"
#include "pc/host/web/run_web.h"

int main() { return pc::RunWeb(DrunkProgram()); }
