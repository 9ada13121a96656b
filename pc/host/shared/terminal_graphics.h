// How a terminal draws pictures, as the command line chooses it: the
// launcher reads it, the terminal host acts on it.
#pragma once

#include <string_view>
#include <utility>

namespace pc::term {

// Real pixels (sixel, kitty) or half-block cells; kAuto asks the terminal.
enum class Graphics { kAuto, kSixel, kKitty, kBlocks };

// "auto", "sixel", "kitty" or "blocks", as --graphics takes them.
inline bool ParseGraphics(std::string_view t, Graphics& graphics) {
  constexpr std::pair<std::string_view, Graphics> kNames[] = {{"auto", Graphics::kAuto},
                                                               {"sixel", Graphics::kSixel},
                                                               {"kitty", Graphics::kKitty},
                                                               {"blocks", Graphics::kBlocks}};
  for (const auto& [name, g] : kNames) {
    if (t == name) {
      graphics = g;
      return true;
    }
  }
  return false;
}

}  // namespace pc::term
