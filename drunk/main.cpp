#include "drunk/program.h"
#include "pc/host/launcher/native.h"

int main(int argc, char** argv) {
  pc::ProgramLaunch launch;
  launch.program = DrunkProgram();
  launch.summary =
      "A blood-alcohol questionnaire from the days of DOS: pick what you drank from\n"
      "a menu, give your weight and the time since, and see your level on a gauge.";
  launch.keys =
      "  Up, Down          move the marker on the drink menu\n"
      "  Enter             choose the drink; end an answer\n"
      "  Esc               on the menu: quit; in an answer: erase the line\n"
      "  Left, Right, Home, End, Backspace, Del, Ctrl+Left, Ctrl+Right\n"
      "                    edit an answer; Ins switches insert mode\n"
      "  Ctrl+C, Ctrl+Break\n"
      "                    stop the program while an answer is being typed";
  launch.dataFileHelp = "the gauge picture";
  return pc::Launch(launch, argc, argv);
}
