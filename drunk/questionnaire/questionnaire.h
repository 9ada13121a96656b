// drunk's main flow: title, drink menu, the questions, the computation and
// the result display, once from top to bottom.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {
class Machine;
}
namespace console {
class Console;
}

namespace drunk {

// The whole program. `dataSegment` holds what it hands to the GIF loader
// by address: the file name, the palette text and the colour count.
void RunQuestionnaire(pc::Machine& m, uint16_t dataSegment);

// Writes a line centred on the 80-column text screen.
void CenterText(console::Console& con, std::string_view text);

// Writes a text centred on the current row of the graphics screen's
// 40-column grid, over a black strip the width of the screen.
void CenterOnPicture(console::Console& con, std::string_view text);

// Switches to the 320x200 screen and has the GIF loader draw "drunk.dat";
// on failure the program ends with "A general fatal error has occured.".
void LoadGaugePicture(pc::Machine& m, console::Console& con, uint16_t dataSegment);

// The gauge picture's file, opened from the current directory.
inline constexpr char kPictureFile[] = "drunk.dat";

// Load image size of drunk: its data and its stack.
constexpr uint32_t kImageBytes = 0x2000;

}  // namespace drunk
