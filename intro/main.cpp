// intro [FILE]: plays the built-in intro, or an image file that intro-pack
// wrote, checked before any window or terminal is taken.
#include "intro/data/image_file.h"
#include "intro/program.h"
#include "pc/host/launcher/native.h"

int main(int argc, char** argv) {
  pc::ProgramLaunch launch;
  launch.program = IntroProgram();
  launch.summary =
      "An animated intro from the days of DOS: a picture comes in, a line of large\n"
      "letters runs along its foot while colours glow and cycle, and a key takes it\n"
      "away again, leaving a screen of character graphics behind.";
  launch.keys =
      "  Esc, keypad -, keypad +\n"
      "                    end the intro; no other key does";
  launch.fileOperand = "IMAGE";
  launch.fileHelp = "an intro image written by intro-pack, played instead of the built-in one";
  launch.useFile = [](const std::string& file, pc::ProgramInfo& program, std::string& error) {
    std::optional<std::vector<uint8_t>> image = intro::data::LoadImageFile(file, error);
    if (!image) return false;
    program = IntroProgram(std::move(*image));
    return true;
  };
  return pc::Launch(launch, argc, argv);
}
