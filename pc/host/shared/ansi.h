// Colours and attributes for terminals, as the escape sequences of the
// usual emulators (SGR) spell them.
#pragma once

#include <cstdint>
#include <string>

namespace pc::ansi {

enum class ColourDepth {
  k16,     // the terminal's sixteen colours, taken to be the usual VGA ones
  k256,    // the 6x6x6 cube and grey ramp of the 256-colour palette
  k24Bit,  // any RGB value
  // Sixteen foregrounds but only the eight dark backgrounds, as the Linux
  // console and the 8-colour terminals have them: no SGR 100-107.
  k16DarkBackgrounds,
};

// What the terminal says it supports: COLORTERM "truecolor" or "24bit", or
// a TERM that names a direct-colour entry ("xterm-direct"), means 24-bit
// colour; the Linux console ("linux") and the 8-colour entries ("ansi",
// "cons25", "xterm-color", "...-8color") get sixteen colours on eight
// backgrounds, a "...-16color" entry sixteen; anything else gets the
// 256-colour palette. Null for unset.
ColourDepth DetectColourDepth(const char* colorterm, const char* term);
// "16", "256" or "truecolor" (also "24bit"), as --colors takes them.
bool ParseColourDepth(const char* text, ColourDepth& depth);

// The entry of the 256-colour palette (16 to 255; the first sixteen are
// the terminal's own choice, so they are never used) that looks most like
// `rgb`: nearest by a perceptual distance that holds on to hue, so that a
// dim purple comes out purple rather than grey.
int Nearest256(uint32_t rgb);
// The colour that palette entry shows.
uint32_t Palette256(int index);
// The one of the sixteen colours (0-7 normal, 8-15 bright) that looks most
// like `rgb`, by the same distance, and the colour it is taken to show.
int Nearest16(uint32_t rgb);
uint32_t Palette16(int index);
// The one of the eight dark colours (0-7) that looks most like `rgb`.
int Nearest8(uint32_t rgb);

// How the terminal shows `rgb` at that depth, as a foreground; as a
// background, which at k16DarkBackgrounds is one of the eight dark ones.
uint32_t Shown(uint32_t rgb, ColourDepth depth);
uint32_t ShownBackground(uint32_t rgb, ColourDepth depth);
// How it shows `rgb` at the picture's pixel (x, y), ordered-dithered where
// the depth has few colours: a fixed pattern by position, so that an area
// of one colour mixes the colours near it into the colour it is, and a
// pixel that stays the same stays the same from frame to frame.
uint32_t ShownDithered(uint32_t rgb, int x, int y, ColourDepth depth, bool background);
// The same in two steps, for a caller that keeps the first: what the
// pattern mixes for `rgb` (a packed word, the same for every position),
// then the colour at a position.
uint32_t DitherOf(uint32_t rgb, ColourDepth depth, bool background);
uint32_t DitherAt(uint32_t dither, uint32_t rgb, int x, int y, ColourDepth depth);

// Foreground, background and blink of a cell.
struct Style {
  uint32_t fg = 0xAAAAAA;
  uint32_t bg = 0x000000;
  bool blink = false;
  bool operator==(const Style&) const = default;
};

// An SGR sequence that sets every part of `style` from a reset state.
void AppendStyle(std::string& out, const Style& style, ColourDepth depth);
// The shortest SGR sequence that goes from `from` to `to`: only the
// colours that change. `fgMatters` false: the foreground may stay as it is
// (a blank shows none).
void AppendStyleChange(std::string& out, const Style& from, const Style& to, bool fgMatters,
                       ColourDepth depth);

// One colour's parameters in an SGR sequence ("38;2;1;2;3", "48;5;16"),
// and their bytes.
void AppendColour(std::string& out, bool foreground, uint32_t rgb, ColourDepth depth);
int ColourLength(uint32_t rgb, bool foreground, ColourDepth depth);

constexpr const char* kReset = "\x1b[0m";

// A number in decimal, as the parameters of a control sequence take it.
void AppendNumber(std::string& out, int n);

}  // namespace pc::ansi
