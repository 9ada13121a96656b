// What the scroller makes of a text's speeds: a glyph that moves further
// than its width before the next one comes leaves a gap of stale buffer
// columns after it; one that moves less has its last columns overwritten
// by the next glyph before they show; at speed 0 the band stands still
// while the text runs on unseen. None of it breaks the player, so
// intro-pack warns rather than refuses.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace intro::pack {

// How far a glyph of `width` columns moves at `speed` before the scroller
// loads the next one; 0 when it never does.
int GlyphAdvance(int width, int speed);

// One line per speed that leaves gaps or hides glyph columns. `text` is the
// packed scroll text, `offsets` each glyph byte's place in `fontSheet`;
// hidden columns count only where they hold something other than the
// sheet's top-left colour, its background.
std::vector<std::string> ScrollGapWarnings(std::span<const uint8_t> text, int startSpeed, int width,
                                           int height, std::span<const int> offsets,
                                           std::span<const uint8_t> fontSheet);

}  // namespace intro::pack
