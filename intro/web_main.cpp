// intro in a browser tab, with its built-in data image.
#include "intro/program.h"
#include "pc/host/web/run_web.h"

int main() { return pc::RunWeb(IntroProgram()); }
