/*
 * Walks a packed scroll text once, following the speed its commands set, and gathers the glyph
 * bytes met at each speed. Then, speed by speed, it compares how far a glyph moves with how wide
 * it is, and words one warning where the two differ in a way that can be seen. The walk has to
 * keep text order, because a glyph belongs to the speed in force when it is met.
 */
#include "intro/data/pack/scroll_gaps.h"

#include <map>
#include <set>

#include "intro/data/layout.h"

namespace intro::pack {
namespace {

namespace cmd = layout::command;

constexpr int kMaxSpeed = 255;

// "1 glyph", "2 glyphs".
std::string Count(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int GlyphAdvance(int width, int speed) {
  if (speed <= 0) return 0;
  // The player loads the next glyph once its byte-wide column count has
  // reached the glyph's last column, counting after each move.
  int count = 0;
  // The count is a byte stepping by a fixed amount, so its values repeat within 256 moves and a
  // width not reached by then never is. Width 16 at speed 3 is done after 5 moves, 15 pixels;
  // width 200 at speed 128 sees only 128 and 0, so the answer is 0.
  for (int moves = 1; moves <= 256; ++moves) {
    count = (count + speed) & 0xFF;
    if (count >= width - 1) return moves * speed;
  }
  return 0;
}

std::vector<std::string> ScrollGapWarnings(std::span<const uint8_t> text, int startSpeed, int width,
                                           int height, std::span<const int> offsets,
                                           std::span<const uint8_t> fontSheet) {
  // The glyphs each speed shows, in one pass of the text.
  std::map<int, std::set<uint8_t>> glyphsAt;
  int speed = startSpeed;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t b = text[i];
    if (b == cmd::kRestart) break;
    if (cmd::IsCommand(b)) {
      // The speed stops at 0 and at kMaxSpeed instead of wrapping.
      if (b == cmd::kSlower && speed > 0) --speed;
      if (b == cmd::kFaster && speed < kMaxSpeed) ++speed;
      // Parameters are skipped, or they would count as glyphs or commands of their own.
      i += size_t(cmd::Parameters(b));
      continue;
    }
    glyphsAt[speed].insert(b);
  }

  const uint8_t background = fontSheet.empty() ? 0 : fontSheet[0];
  std::vector<std::string> warnings;
  for (const auto& [s, glyphs] : glyphsAt) {
    if (s == 0) {
      warnings.push_back("at speed 0 the band stands still and the text runs on unseen: " +
                         Count(glyphs.size(), "glyph byte is", "glyph bytes are") + " never shown");
      continue;
    }
    const int advance = GlyphAdvance(width, s);
    if (advance == 0) {
      warnings.push_back("at speed " + std::to_string(s) + " a " + std::to_string(width) +
                         "-pixel glyph never makes way for the next one");
    } else if (advance > width) {
      warnings.push_back("at speed " + std::to_string(s) + " each " + std::to_string(width) +
                         "-pixel glyph moves " + std::to_string(advance) +
                         " pixels before the next one comes: a gap of " +
                         Count(size_t(advance - width), "column", "columns") +
                         " after every glyph");
    } else if (advance < width) {
      // Columns advance to width - 1 of each glyph are overwritten unseen.
      std::set<uint8_t> hiding;
      for (uint8_t g : glyphs) {
        // With width 16 and an advance of 15, only column 15 is looked at. A glyph that is blank
        // there loses nothing and is not counted.
        for (int x = advance; x < width; ++x) {
          for (int y = 0; y < height; ++y) {
            const size_t at = size_t(offsets[g]) + size_t(y) * layout::kScreenWidth + size_t(x);
            // A cell may reach past the end of the sheet; what lies outside counts as background.
            if (at < fontSheet.size() && fontSheet[at] != background) hiding.insert(g);
          }
        }
      }
      if (!hiding.empty()) {
        warnings.push_back(
            "at speed " + std::to_string(s) + " each " + std::to_string(width) +
            "-pixel glyph moves only " + std::to_string(advance) +
            " pixels before the next one covers it: its last " +
            (width - advance == 1 ? std::string("column never shows")
                                  : std::to_string(width - advance) + " columns never show") +
            ", and " + Count(hiding.size(), "glyph draws", "glyphs draw") + " there");
      }
    }
  }
  return warnings;
}

}  // namespace intro::pack
