// The scroll text as an author writes it: UTF-8 text whose characters
// stand for their code page 437 bytes, with the commands in braces.
//
//   {slower} {faster}        scroll_speed down or up by one
//   {push FIRST END DELAY}   start cycling colours FIRST to END - 1
//   {pop} {drop}             stop the top range, restoring or keeping its colours
//   {copy FIRST END DEST}    put picture colours FIRST to END - 1 at DEST
//   {glyph N}                glyph byte N, for a byte no character stands for (00h)
//   {{                       a "{" glyph
//
// Line breaks are not glyphs: a text may be broken anywhere. The closing
// restart is the tool's.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace intro::pack {

// The scroll_text bytes, closing restart included. `mapped` tells which
// glyph bytes the glyph map gives a glyph; `depth` and `speed` are the
// colour-cycle stack's depth and scroll_speed at start. A character without
// a glyph, a command value, a bad command or a broken limit fails with the
// file, line and column.
std::vector<uint8_t> ParseScrollText(std::string_view source, const std::string& file,
                                     const std::array<bool, 256>& mapped, int depth, int speed);

// The source of `text`, the bytes before its restart, broken into lines.
std::string FormatScrollText(std::span<const uint8_t> text);

}  // namespace intro::pack
