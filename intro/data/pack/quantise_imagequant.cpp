// The colour quantiser: libimagequant, which picks a palette for how the
// eye weighs colours, refines it, dithers where that helps, and holds
// given colours fixed. Its own posterising rounds to other six-bit steps
// than the DAC's values here (SixBits), so the palette is rounded after.
#include <libimagequant.h>

#include <algorithm>

#include "intro/data/pack/pack.h"
#include "intro/data/pack/quantise.h"

namespace intro::pack {
namespace {

// Slowest and best; a 320x200 picture still takes well under a second.
constexpr int kSpeed = 1;

Rgb OnDacSteps(const Rgb& c) {
  return {EightBits(SixBits(c[0])), EightBits(SixBits(c[1])), EightBits(SixBits(c[2]))};
}

// Frees what libimagequant handed out, however the quantising ends.
struct Session {
  liq_attr* attr = liq_attr_create();
  liq_image* image = nullptr;
  liq_result* result = nullptr;
  ~Session() {
    if (result) liq_result_destroy(result);
    if (image) liq_image_destroy(image);
    if (attr) liq_attr_destroy(attr);
  }
};

}  // namespace

bool HaveQuantiser() { return true; }

bool Quantise(const QuantiseRequest& request, Quantised& out, std::string& error) {
  const size_t count = size_t(request.width) * size_t(request.height);
  if (request.width <= 0 || request.height <= 0 || request.pixels.size() != count ||
      request.colours < 2 || request.colours > 256) {
    error = "nothing to quantise";
    return false;
  }
  std::vector<liq_color> rgba(count);
  for (size_t i = 0; i < count; ++i) {
    const Rgb& p = request.pixels[i];
    rgba[i] = {p[0], p[1], p[2], 255};
  }
  Session s;
  if (!s.attr || liq_set_max_colors(s.attr, request.colours) != LIQ_OK ||
      liq_set_speed(s.attr, kSpeed) != LIQ_OK) {
    error = "the colour quantiser could not start";
    return false;
  }
  s.image = liq_image_create_rgba(s.attr, rgba.data(), request.width, request.height, 0);
  std::optional<Rgb> fixed;
  if (request.fixed) fixed = OnDacSteps(*request.fixed);
  if (!s.image || (fixed && liq_image_add_fixed_color(
                                s.image, {(*fixed)[0], (*fixed)[1], (*fixed)[2], 255}) != LIQ_OK)) {
    error = "the colour quantiser could not take the picture";
    return false;
  }
  if (liq_image_quantize(s.image, s.attr, &s.result) != LIQ_OK ||
      liq_set_dithering_level(s.result, request.dither ? 1.0f : 0.0f) != LIQ_OK) {
    error = "the colour quantiser found no palette for the picture";
    return false;
  }
  std::vector<uint8_t> remapped(count);
  if (liq_write_remapped_image(s.result, s.image, remapped.data(), remapped.size()) != LIQ_OK) {
    error = "the colour quantiser could not map the picture";
    return false;
  }
  const liq_palette* palette = liq_get_palette(s.result);

  // The fixed colour first, the others in the quantiser's order.
  std::vector<int> order(palette->count);
  int fixedAt = -1;
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    if (fixed && fixedAt < 0 && OnDacSteps({c.r, c.g, c.b}) == *fixed) fixedAt = int(i);
  }
  out.palette.clear();
  if (fixed) out.palette.push_back(*fixed);
  for (unsigned i = 0; i < palette->count; ++i) {
    if (int(i) == fixedAt) {
      order[i] = 0;
      continue;
    }
    const liq_color& c = palette->entries[i];
    order[i] = int(out.palette.size());
    out.palette.push_back(OnDacSteps({c.r, c.g, c.b}));
  }
  if (int(out.palette.size()) > request.colours) {
    error = "the colour quantiser gave more colours than asked for";
    return false;
  }
  out.indices.resize(count);
  for (size_t i = 0; i < count; ++i) {
    out.indices[i] = uint8_t(order[remapped[i]]);
    if (fixed && request.pixels[i] == *request.fixed) out.indices[i] = 0;
  }
  return true;
}

}  // namespace intro::pack
