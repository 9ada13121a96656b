// A small image for tests, set up field by field at the layout's offsets:
// the smallest image the player can play, which each test changes in the
// one way it is about.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "intro/data/fields.h"
#include "intro/data/layout.h"

namespace intro::data::testing {

// Instant show, no out-effect, 4x2 glyphs on a band at the top, speed 1,
// the text "A" and its restart, an empty exit message and end screen.
struct Image {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(layout::kImageFileBytes);
  MutableFields f{bytes};

  Image() {
    namespace field = layout::field;
    f.At(field::pre_effect) = 1;
    f.At(field::in_effect) = 1;
    f.At(field::out_effect) = 1;
    f.SetWord(field::slide_in_speed, 1);
    f.SetWord(field::slide_out_speed, 1);
    f.SetWord(field::cycle_top, 0xFFFF);
    f.SetWord(field::glyph_width, 4);
    f.SetWord(field::glyph_height, 2);
    f.SetWord(field::scroll_speed, 1);
    Text({'A', layout::command::kRestart});
    f.At(field::exit_message) = '$';
  }
  Image(const Image& other) : bytes(other.bytes), f{bytes} {}
  Image& operator=(const Image&) = delete;

  void Text(std::initializer_list<uint8_t> text) {
    uint16_t at = layout::field::scroll_text;
    for (uint8_t b : text) f.At(at++) = b;
  }
  // Puts range i on the stack at start, as a push would, and makes it the top.
  void Range(int i, int first, int end, int delay = 0) {
    namespace field = layout::field;
    f.SetWord(field::cycle_top, i);
    f.SetEntry(field::cycle_first, i, first);
    f.SetEntry(field::cycle_first_byte, i, 3 * first);
    f.SetEntry(field::cycle_end_byte, i, 3 * end);
    f.SetEntry(field::cycle_length_bytes, i, 3 * (end - first));
    f.SetEntry(field::cycle_delay, i, delay);
  }
};

}  // namespace intro::data::testing
