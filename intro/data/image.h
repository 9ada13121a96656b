// An intro's data image as a file holds it (layout.h: kImageFileBytes), the
// checker that stands between an image file and the player, which trusts
// its data completely, and the image built into `intro`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace intro::data {

// Checks every limit the player relies on. Returns nothing when the image
// keeps them all, else one line naming the field and the limit it breaks.
std::optional<std::string> CheckImage(std::span<const uint8_t> image);

// The shipped intro, built from intro/data/ by intro-pack at build time.
std::span<const uint8_t> ShippedImage();

}  // namespace intro::data
