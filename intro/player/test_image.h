// Small data images for the player's tests, written field by field at the
// offsets of the layout, so a test says only what it is about.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "intro/data/layout.h"

namespace intro::testing {

struct TestImage {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(layout::kImageFileBytes);

  uint8_t& At(uint16_t field) { return bytes[layout::kFileDataBlock + field]; }
  void SetByte(uint16_t field, uint8_t v) { At(field) = v; }
  void SetWord(uint16_t field, uint16_t v) {
    At(field) = uint8_t(v);
    At(uint16_t(field + 1)) = uint8_t(v >> 8);
  }
  void SetEntry(uint16_t table, int i, uint16_t v) { SetWord(uint16_t(table + 2 * i), v); }
  void SetText(std::initializer_list<uint8_t> text) {
    uint16_t at = layout::field::scroll_text;
    for (uint8_t b : text) At(at++) = b;
  }
  void SetFont(int x, int y, uint8_t colour) {
    bytes[layout::kFileFontSheet + y * layout::kScreenWidth + x] = colour;
  }
  void SetPixel(int x, int y, uint8_t colour) {
    bytes[layout::kFilePictureBlock + layout::kPaletteBytes + y * layout::kScreenWidth + x] = colour;
  }
  void SetColour(int k, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* e = &bytes[layout::kFilePictureBlock + 3 * k];
    e[0] = r;
    e[1] = g;
    e[2] = b;
  }
  uint8_t Colour(int k, int component) const {
    return bytes[layout::kFilePictureBlock + 3 * k + component];
  }

  // Instant show, no out-effect, 4 x 2 glyphs on a band at the top, speed 1,
  // the text "A" and its restart, an empty exit message and end screen.
  static TestImage Minimal() {
    namespace f = layout::field;
    TestImage t;
    t.SetByte(f::pre_effect, 1);
    t.SetByte(f::in_effect, 1);
    t.SetByte(f::out_effect, 1);
    t.SetWord(f::slide_in_speed, 1);
    t.SetWord(f::slide_out_speed, 1);
    t.SetWord(f::cycle_top, 0xFFFF);
    t.SetWord(f::glyph_width, 4);
    t.SetWord(f::glyph_height, 2);
    t.SetWord(f::band_offset, 0);
    t.SetWord(f::scroll_speed, 1);
    t.SetText({'A', layout::command::kRestart});
    t.SetByte(f::exit_message, '$');
    t.SetWord(f::end_screen_length, 0);
    return t;
  }
};

}  // namespace intro::testing
