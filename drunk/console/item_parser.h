// Parsing one typed line into the items a line input asked for.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace console {

enum class ItemKind { kNumber, kText };

// One accepted value: `number` for a number item, `text` for a text item.
struct Item {
  ItemKind kind = ItemKind::kNumber;
  float number = 0;
  std::string text;
};

enum class ParseError {
  kNone,
  kRedo,          // not a number, extra characters, wrong number of items
  kOverflow,      // a number beyond the single-precision range
  kTypeMismatch,  // a type mark that does not fit the number
};

struct ParseResult {
  ParseError error = ParseError::kNone;
  std::vector<Item> items;  // only when error is kNone
};

// Items are separated by commas; after the last one only blanks may follow.
ParseResult ParseItems(std::string_view line, std::span<const ItemKind> kinds);

// One number field (the characters up to a comma or the end of the line).
// Blanks inside are ignored, an empty field is 0, and the value is rounded
// to single precision once, from at most 18 significant digits.
ParseError ParseNumber(std::string_view field, float& value);

}  // namespace console
