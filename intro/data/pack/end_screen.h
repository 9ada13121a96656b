// The end screen as an author writes it: its characters as 80x25 UTF-8
// text (code page 437), and its colours as a layer of one symbol a cell,
// each symbol given an attribute by a legend:
//
//   # comments and blank lines are allowed above the grid
//   w 07 light grey on black
//   Y 1E yellow on blue
//   ---
//   wwwwYYYY...   (25 rows of 80 symbols)
//
// A symbol is any printable ASCII character but "#" and the blank; an
// attribute is two hexadecimal digits, background (with blink in its top
// bit) then foreground. Text lines may be shorter than 80 characters and
// the text shorter than 25 lines: the rest is blanks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "intro/data/layout.h"

namespace intro::pack {

using EndScreen = std::array<uint8_t, layout::field::kEndScreenBytes>;

EndScreen ParseEndScreen(std::string_view text, const std::string& textFile, std::string_view colours,
                         const std::string& coloursFile);

struct EndScreenSource {
  std::string text;
  std::string colours;
};

// The two layers for `cells`, or nothing when they cannot hold it: a
// character 00h (which shows as a blank, as 20h does) among the first
// `length` bytes, or more attributes than there are symbols.
std::optional<EndScreenSource> FormatEndScreen(std::span<const uint8_t> cells, int length);

}  // namespace intro::pack
