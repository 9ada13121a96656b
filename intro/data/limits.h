// The limits an intro's data must keep because the player trusts it: one
// check per field, each answering with what is wrong in words that name the
// field. The image checker runs them over an image file; intro-pack runs the
// same checks over its sources, so both say the same thing about the same
// fault, the one with a file name and line in front.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace intro::data {

using Fault = std::optional<std::string>;

// glyph_width 1 to 255, glyph_height at least 1, and the scroll buffer's
// rows of 320 + glyph_width bytes within its 18,500 bytes.
Fault CheckGlyphSize(int width, int height);
// A glyph whose top-left pixel is at (x, y) of the font sheet lies wholly
// inside the sheet.
Fault CheckGlyphPlace(int x, int y, int width, int height);
// The scroll band's rows, glyph_height of them, inside the frame buffer.
Fault CheckBand(int bandOffset, int height);
// Tile codes name a row of 0 to 9.
Fault CheckTileCode(uint8_t code);
// slide_in_speed divides 400, so the slide in ends on line 0; every field
// is checked whether or not the effects use it, so choosing another effect
// never turns a good image bad.
Fault CheckSlideInSpeed(int speed);
// slide_out_speed is at least 1 and every split line it writes, up to the
// first above 401, fits the line compare's nine bits.
Fault CheckSlideOutSpeed(int speed);
Fault CheckScrollSpeed(int speed);
Fault CheckEndScreenLength(int length);
// A colour range that may cycle: first below end, end at most 255.
Fault CheckCycleRange(int first, int end);
// Copy picture colours: first below end, the destination ending by 256.
Fault CheckCopy(int first, int end, int destination);

// Where the scroll text breaks a limit: the byte's index in scroll_text and
// what is wrong there.
struct TextFault {
  int at = 0;
  std::string what;
};

// Reads the scroll text the way the player does, from its first byte to
// the restart: commands with their parameters, the colour-cycle stack's
// depth and the scroll speed along the way. `depth` and `speed` are the
// stack's depth and scroll_speed at start. On success `restartAt` (if given)
// gets the index of the restart byte.
std::optional<TextFault> CheckScrollText(std::span<const uint8_t> text, int depth, int speed,
                                         int* restartAt = nullptr);

// The highest value the slide out writes for a speed of 1 to 511.
int LastSplitLine(int slideOutSpeed);

// Two upper-case hexadecimal digits and an "h", as the messages write bytes.
std::string Hex(unsigned value, int digits = 2);

}  // namespace intro::data
