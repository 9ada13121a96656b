// The tile orders an author can name instead of listing 160 tile codes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "intro/data/layout.h"

namespace intro::pack {

using TileOrder = std::array<uint8_t, layout::kTiles>;

// Two clockwise spirals taking turns, ring by ring from the outside: one
// takes each ring's top row left to right and its right column downwards
// (not the ring's bottom-right tile), the other the same tiles turned half
// round (9Fh minus each code), so they close in on the middle together.
TileOrder SpiralsOrder();

// "zero" (160 times tile 00h), "rows" (top row first, each left to right),
// "spirals"; nothing for another name.
std::optional<TileOrder> NamedOrder(std::string_view name);
// The name of an order that has one.
std::optional<std::string> OrderName(const TileOrder& order);
inline constexpr const char* kOrderNames = "\"zero\", \"rows\" or \"spirals\"";

}  // namespace intro::pack
