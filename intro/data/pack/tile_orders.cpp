/*
 * Builds the named tile orders as lists of tile codes, and finds an order's name by building each
 * one again and comparing.
 */
#include "intro/data/pack/tile_orders.h"

namespace intro::pack {
namespace {

constexpr uint8_t Code(int row, int column) { return uint8_t(row * layout::kTileColumns + column); }
constexpr uint8_t kLastTile = Code(layout::kTileRows - 1, layout::kTileColumns - 1);

TileOrder RowsOrder() {
  TileOrder order{};
  for (int i = 0; i < layout::kTiles; ++i) order[size_t(i)] = uint8_t(i);
  return order;
}

}  // namespace

TileOrder SpiralsOrder() {
  TileOrder order{};
  size_t n = 0;
  for (int ring = 0; 2 * ring < layout::kTileRows; ++ring) {
    const int top = ring, right = layout::kTileColumns - 1 - ring, bottom = layout::kTileRows - 1 - ring;
    auto take = [&](uint8_t code) {
      // Turned half round, a tile's code becomes kLastTile minus itself, so 00h brings 9Fh with
      // it. Each call fills two entries, one for each spiral.
      order[n++] = code;
      order[n++] = uint8_t(kLastTile - code);
    };
    for (int column = ring; column <= right; ++column) take(Code(top, column));
    // The bottom-right tile is left out because the ring's first take already gave it as the
    // partner of the top-left one. Taking it again would write past the end of order.
    for (int row = top + 1; row < bottom; ++row) take(Code(row, right));
  }
  return order;
}

std::optional<TileOrder> NamedOrder(std::string_view name) {
  if (name == "zero") return TileOrder{};
  if (name == "rows") return RowsOrder();
  if (name == "spirals") return SpiralsOrder();
  return std::nullopt;
}

std::optional<std::string> OrderName(const TileOrder& order) {
  for (const char* name : {"zero", "rows", "spirals"}) {
    // NamedOrder knows each name in this list, so its result can be used untested; a new name has
    // to be added in both places.
    if (*NamedOrder(name) == order) return name;
  }
  return std::nullopt;
}

}  // namespace intro::pack
