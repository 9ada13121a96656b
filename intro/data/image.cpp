/*
 * Validates a whole intro image and returns the first fault as a readable message, or nothing when
 * every check passes. CheckImage tests the size first, because the Fields view it then builds
 * reads at fixed offsets. The helpers here walk the tables and word the messages, leaving most
 * limits on single values to checks they call. The scroll text comes after the speed and the cycle
 * stack, since it is judged against both.
 */
#include "intro/data/image.h"

#include <cstdio>

#include "intro/data/fields.h"
#include "intro/data/layout.h"
#include "intro/data/limits.h"

namespace intro::data {
namespace {

namespace field = layout::field;
using std::to_string;

constexpr int kMaxComponent = 63;  // the DAC keeps six bits

std::string Indexed(const char* table, int i) { return std::string(table) + "[" + to_string(i) + "]"; }

Fault CheckPalette(const Fields& f) {
  static constexpr const char* kComponents[] = {"red", "green", "blue"};
  for (uint32_t i = 0; i < layout::kPaletteBytes; ++i) {
    // Three bytes make one entry, so byte 5 is reported as entry 1, blue.
    const int v = f.Palette()[i];
    if (v > kMaxComponent) {
      return "picture palette entry " + to_string(i / 3) + ": " + kComponents[i % 3] + " " +
             to_string(v) + " is above 63";
    }
  }
  return std::nullopt;
}

Fault CheckGlyphs(const Fields& f) {
  const int width = f.Word(field::glyph_width), height = f.Word(field::glyph_height);
  // The size must pass first, as each glyph's place and the band are then checked with it.
  if (Fault fault = CheckGlyphSize(width, height)) return fault;
  // Every entry, not only those the text shows: the map belongs to the font,
  // and an image stays good whatever text it is given later.
  for (int b = 0; b < 256; ++b) {
    // An offset counts pixels row by row, so the remainder by the screen width is the column and
    // the quotient the row.
    const int offset = f.Entry(field::glyph_offsets, b);
    if (Fault fault = CheckGlyphPlace(offset % layout::kScreenWidth, offset / layout::kScreenWidth,
                                      width, height)) {
      return "glyph_offsets[" + Hex(unsigned(b)) + "] " + to_string(offset) + ": " + *fault;
    }
  }
  return CheckBand(f.Word(field::band_offset), height);
}

// The stack as the image starts it: cycle_top and, for each range on it,
// the five entries a push would have written.
Fault CheckCycleStack(const Fields& f) {
  // Read as signed: a stored 0xFFFF is -1, the empty stack, for which the loop below does nothing.
  const int top = int16_t(f.Word(field::cycle_top));
  if (top < -1 || top >= field::kCycleRanges) {
    return "cycle_top " + to_string(top) + " is outside -1 to 19";
  }
  for (int i = 0; i <= top; ++i) {
    const int first = f.Entry(field::cycle_first, i);
    const int endByte = f.Entry(field::cycle_end_byte, i);
    // Tested before dividing, since 142 / 3 would round down to 47 and hide the bad value.
    if (endByte % 3 != 0) {
      return Indexed("cycle_end_byte", i) + " " + to_string(endByte) + " is not 3 x an end colour";
    }
    const int end = endByte / 3;
    if (Fault fault = CheckCycleRange(first, end)) {
      return "cycle range " + to_string(i) + " (cycle_first, cycle_end_byte / 3): " + *fault;
    }
    // The byte fields must agree with the colour numbers: a range from 31 to 39 has first byte 93,
    // end byte 117 and length 24.
    if (f.Entry(field::cycle_first_byte, i) != 3 * first) {
      return Indexed("cycle_first_byte", i) + " " + to_string(f.Entry(field::cycle_first_byte, i)) +
             " is not 3 x cycle_first " + to_string(first);
    }
    if (f.Entry(field::cycle_length_bytes, i) != 3 * (end - first)) {
      return Indexed("cycle_length_bytes", i) + " " +
             to_string(f.Entry(field::cycle_length_bytes, i)) + " is not 3 x (end " +
             to_string(end) + " - first " + to_string(first) + ")";
    }
  }
  return std::nullopt;
}

Fault CheckOrder(const Fields& f, uint16_t table, const char* name) {
  // These tables hold single bytes, unlike the word tables read with Entry.
  for (int i = 0; i < field::kOrderBytes; ++i) {
    if (Fault fault = CheckTileCode(f.Byte8(uint16_t(table + i)))) return Indexed(name, i) + ": " + *fault;
  }
  return std::nullopt;
}

Fault CheckExitMessage(const Fields& f) {
  // The first "$" settles it, wherever it stands; bytes after it are not examined.
  for (uint8_t b : f.Bytes(field::exit_message, field::kExitMessageBytes)) {
    if (b == '$') return std::nullopt;
  }
  return "exit_message holds no \"$\" within its 50 bytes, so DOS would print past it";
}

}  // namespace

std::optional<std::string> CheckImage(std::span<const uint8_t> image) {
  if (image.size() != layout::kImageFileBytes) {
    return "the image has " + to_string(image.size()) + " bytes, an intro image has " +
           to_string(layout::kImageFileBytes);
  }
  const Fields f{image};
  if (Fault fault = CheckPalette(f)) return fault;
  if (Fault fault = CheckGlyphs(f)) return fault;
  const int speed = f.Word(field::scroll_speed);
  if (Fault fault = CheckScrollSpeed(speed)) return fault;
  if (Fault fault = CheckCycleStack(f)) return fault;
  // The top is an index, so the depth is one more: -1 gives 0 ranges. CheckCycleStack has already
  // bounded it.
  const int depth = int16_t(f.Word(field::cycle_top)) + 1;
  if (auto text = CheckScrollText(f.Bytes(field::scroll_text, field::kScrollTextBytes), depth, speed)) {
    return "scroll_text byte " + to_string(text->at) + ": " + text->what;
  }
  if (Fault fault = CheckSlideInSpeed(f.Word(field::slide_in_speed))) return fault;
  if (Fault fault = CheckSlideOutSpeed(f.Word(field::slide_out_speed))) return fault;
  if (Fault fault = CheckOrder(f, field::reveal_order, "reveal_order")) return fault;
  if (Fault fault = CheckOrder(f, field::wipe_order, "wipe_order")) return fault;
  if (Fault fault = CheckExitMessage(f)) return fault;
  // The last check's result is the answer for the whole image, empty when it too finds no fault.
  return CheckEndScreenLength(f.Word(field::end_screen_length));
}

}  // namespace intro::data
