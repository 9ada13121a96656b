// Random lines and item lists into the parser: it must never crash, and
// what it accepts must be one finite single-precision value per number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "drunk/console/item_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses up to three item kinds; the rest is the line.
  std::vector<console::ItemKind> kinds;
  for (int i = 0; i < (data[0] & 3); ++i) {
    kinds.push_back((data[0] >> (2 + i)) & 1 ? console::ItemKind::kText
                                             : console::ItemKind::kNumber);
  }
  if (kinds.empty()) kinds.push_back(console::ItemKind::kNumber);
  std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
  console::ParseResult r = console::ParseItems(line, kinds);
  if (r.error != console::ParseError::kNone) {
    if (!r.items.empty()) std::abort();
    return 0;
  }
  if (r.items.size() != kinds.size()) std::abort();
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (r.items[i].kind != kinds[i]) std::abort();
    if (kinds[i] == console::ItemKind::kNumber && !std::isfinite(r.items[i].number)) std::abort();
    if (r.items[i].text.size() > line.size()) std::abort();
  }
  return 0;
}
