/*
 * Holds the limits as plain functions of numbers, each returning nothing for a good value or a
 * sentence for a bad one. They keep no state and read no image, so a caller can add its own place
 * in front of the sentence. Most look at one value or one group of values; CheckScrollText instead
 * walks a whole text, calling CheckCycleRange and CheckCopy for the parameters it meets and
 * tracking stack depth and speed between them.
 */
#include "intro/data/limits.h"

#include "intro/data/layout.h"

namespace intro::data {
namespace {

namespace command = layout::command;
using std::to_string;

constexpr int kMaxSplitLine = 511;  // nine bits of line compare
constexpr int kSlideOutEnd = 401;   // the slide out stops above this line
constexpr int kSlideInLines = 400;

// Expects a command byte: anything not listed, a glyph too, comes back as \"restart\".
std::string CommandName(uint8_t b) {
  switch (b) {
    case command::kFaster:
      return "faster";
    case command::kSlower:
      return "slower";
    case command::kPush:
      return "push";
    case command::kPop:
      return "pop";
    case command::kDrop:
      return "drop";
    case command::kCopy:
      return "copy";
    default:
      return "restart";
  }
}

}  // namespace

// Takes four bits at a time from the highest digit wanted down to the lowest, so C9h gives \"C9h\"
// and 7 gives \"07h\". Bits above the requested digits are dropped.
std::string Hex(unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (int i = digits - 1; i >= 0; --i) s += kDigits[(value >> (4 * i)) & 15];
  return s + "h";
}

Fault CheckGlyphSize(int width, int height) {
  if (width < 1 || width > 255) return "glyph_width " + to_string(width) + " is outside 1 to 255";
  if (height < 1) return "glyph_height " + to_string(height) + " is below 1";
  // A row is the screen's width plus one glyph. At the greatest width, 255, a row is 575 bytes, so
  // 32 rows (18400) fit and 33 (18975) do not.
  const long bytes = long(layout::kScreenWidth + width) * height;
  if (bytes > layout::work::kScrollBufferBytes) {
    return "glyphs of " + to_string(width) + "x" + to_string(height) + " need a scroll buffer of " +
           to_string(bytes) + " bytes ((320 + glyph_width) x glyph_height), over its " +
           to_string(layout::work::kScrollBufferBytes);
  }
  return std::nullopt;
}

Fault CheckGlyphPlace(int x, int y, int width, int height) {
  // x + width is the column just past the glyph, so 320 is still inside: a glyph 16 wide may start
  // at column 304 but not at 305.
  if (x < 0 || y < 0 || x + width > layout::kScreenWidth || y + height > layout::kScreenHeight) {
    return "the " + to_string(width) + "x" + to_string(height) + " glyph at (" + to_string(x) +
           ", " + to_string(y) + ") leaves the 320x200 font sheet";
  }
  return std::nullopt;
}

Fault CheckBand(int bandOffset, int height) {
  // The band may start at any byte, not just at a row's first, so its end is counted in bytes.
  // Offset 0 with 200 rows ends at 64000 exactly and passes.
  const long end = long(bandOffset) + long(layout::kScreenWidth) * height;
  if (bandOffset < 0 || end > long(layout::kPixelBytes)) {
    return "band_offset " + to_string(bandOffset) + ": the band's " + to_string(height) +
           " rows of 320 pixels end at " + to_string(end) + ", past the 64000-byte frame buffer";
  }
  return std::nullopt;
}

Fault CheckTileCode(uint8_t code) {
  // Only the high digit can be out of range, as the low one, 0 to 15, always names one of the 16
  // columns. 9Fh is the last tile, A0h the first refused.
  if ((code >> 4) >= layout::kTileRows) {
    return "tile code " + Hex(code) + " names row " + to_string(code >> 4) + ", outside 0 to 9";
  }
  return std::nullopt;
}

Fault CheckSlideInSpeed(int speed) {
  // The test for below 1 comes first and keeps a speed of 0 from reaching the division. Speeds
  // over 400 fail too, since 400 itself is then the remainder.
  if (speed < 1 || kSlideInLines % speed != 0) {
    return "slide_in_speed " + to_string(speed) +
           " does not divide 400, so the slide in would never end on line 0";
  }
  return std::nullopt;
}

// The smallest multiple of the speed above 401. For 100 the division gives 4, so the result is 5 x
// 100 = 500; for 1 it is 402. The speed must not be 0.
int LastSplitLine(int speed) { return (kSlideOutEnd / speed + 1) * speed; }

Fault CheckSlideOutSpeed(int speed) {
  // Has to come before LastSplitLine, which divides by the speed.
  if (speed < 1) return "slide_out_speed " + to_string(speed) + " is below 1";
  if (speed > kMaxSplitLine || LastSplitLine(speed) > kMaxSplitLine) {
    return "slide_out_speed " + to_string(speed) + " writes split line " +
           to_string(speed > kMaxSplitLine ? speed : LastSplitLine(speed)) + ", above 511";
  }
  return std::nullopt;
}

Fault CheckScrollSpeed(int speed) {
  if (speed < 0 || speed > 255) return "scroll_speed " + to_string(speed) + " is outside 0 to 255";
  return std::nullopt;
}

Fault CheckEndScreenLength(int length) {
  if (length < 0 || length > layout::field::kEndScreenBytes) {
    return "end_screen_length " + to_string(length) + " is over 4000";
  }
  return std::nullopt;
}

// `end` is the colour after the range's last, so with the limit of 255 the highest colour a range
// can move is 254.
Fault CheckCycleRange(int first, int end) {
  if (first >= end) return "first " + to_string(first) + " is not below end " + to_string(end);
  if (end > 255) return "end " + to_string(end) + " is over 255";
  return std::nullopt;
}

Fault CheckCopy(int first, int end, int destination) {
  if (first >= end) return "first " + to_string(first) + " is not below end " + to_string(end);
  // The destination's end is exclusive as well: 8 colours to 248 end at 256 and fill 248 to 255.
  if (destination + (end - first) > 256) {
    return "the " + to_string(end - first) + " colours from destination " + to_string(destination) +
           " run past colour 255";
  }
  return std::nullopt;
}

std::optional<TextFault> CheckScrollText(std::span<const uint8_t> text, int depth, int speed,
                                         int* restartAt) {
  // Kept for the restart, where both values have to be back where they began. Then each later pass
  // starts like the first, and checking one pass covers them all.
  const int startDepth = depth, startSpeed = speed;
  const int size = int(text.size());
  int glyphs = 0;
  for (int i = 0; i < size; ++i) {
    const uint8_t b = text[i];
    // Parameters never come here, because the loop steps over them with their command; one that
    // equals a command byte is therefore not taken for one.
    if (!command::IsCommand(b)) {
      ++glyphs;
      continue;
    }
    const std::string name = CommandName(b);
    const int parameters = command::Parameters(b);
    // The last parameter is at i + parameters and has to be inside the text. For a command without
    // parameters this cannot fail.
    if (i + parameters >= size) {
      return TextFault{i, name + " needs " + to_string(parameters) +
                              " parameter bytes before the end of scroll_text"};
    }
    int p[3] = {};
    for (int k = 0; k < parameters; ++k) p[k] = text[i + 1 + k];
    const int p0 = p[0], p1 = p[1], p2 = p[2];
    Fault fault;
    switch (b) {
      case command::kRestart:
        // A restart is accepted only after three tests: a glyph was seen, the depth is back, and
        // the speed is back. Bytes after it are not looked at.
        if (glyphs == 0) {
          return TextFault{i, "no glyph byte before the restart, so the player would read commands "
                              "for ever"};
        }
        if (depth != startDepth) {
          return TextFault{i, "one pass leaves the colour-cycle stack " + to_string(depth) +
                                  " deep, not the " + to_string(startDepth) + " it starts with"};
        }
        if (speed != startSpeed) {
          return TextFault{i, "one pass leaves scroll_speed " + to_string(speed) + ", not the " +
                                  to_string(startSpeed) + " it starts with"};
        }
        if (restartAt) *restartAt = i;
        return std::nullopt;
      case command::kSlower:
        if (--speed < 0) fault = "slower takes scroll_speed below 0";
        break;
      case command::kFaster:
        if (++speed > 255) fault = "faster takes scroll_speed over 255";
        break;
      case command::kPush:
        if (Fault range = CheckCycleRange(p0, p1)) {
          fault = "push " + to_string(p0) + " " + to_string(p1) + " " + to_string(p2) + ": " + *range;
        } else if (++depth > layout::field::kCycleRanges) {
          fault = "push takes the colour-cycle stack over 20 ranges";
        }
        break;
      case command::kPop:
      case command::kDrop:
        if (--depth < 0) fault = name + " with the colour-cycle stack empty";
        break;
      case command::kCopy:
        if (Fault copy = CheckCopy(p0, p1, p2)) {
          fault = "copy " + to_string(p0) + " " + to_string(p1) + " " + to_string(p2) + ": " + *copy;
        }
        break;
    }
    // The index is the command's own, even when a parameter is what is wrong.
    if (fault) return TextFault{i, *fault};
    // Together with the loop's own step this lands on the next command or glyph: a push at 0 sets
    // i to 3, and the loop goes on at 4.
    i += parameters;
  }
  return TextFault{size, "no restart (" + Hex(command::kRestart) + ") within the " +
                             to_string(size) + " bytes of scroll_text"};
}

}  // namespace intro::data
