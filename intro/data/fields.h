// An image file's data-block fields, read and written at the layout's
// offsets (little-endian words).
#pragma once

#include <cstdint>
#include <span>

#include "intro/data/layout.h"

namespace intro::data {

// Adds a block's fixed file offset to each access and works directly on the caller's bytes, so
// copies of this view share one image and own none of it. The const form can only read. The span
// must already have its full size, which CheckImage establishes before using one.
template <typename Byte>
struct BasicFields {
  std::span<Byte> image;  // an image file's bytes, layout::kImageFileBytes of them

  Byte& At(uint16_t field) const { return image[layout::kFileDataBlock + field]; }
  uint8_t Byte8(uint16_t field) const { return At(field); }
  // The result is unsigned, 0 to 65535; a caller with a signed field casts it to int16_t.
  int Word(uint16_t field) const { return At(field) | At(uint16_t(field + 1)) << 8; }
  // Entries are two bytes wide, so entry 3 starts at table + 6.
  int Entry(uint16_t table, int i) const { return Word(uint16_t(table + 2 * i)); }
  std::span<Byte> Bytes(uint16_t field, int n) const {
    return image.subspan(layout::kFileDataBlock + field, size_t(n));
  }
  Byte* Palette() const { return &image[layout::kFilePictureBlock]; }
  Byte* Pixels() const { return &image[layout::kFilePictureBlock + layout::kPaletteBytes]; }
  Byte* FontSheet() const { return &image[layout::kFileFontSheet]; }

  void SetWord(uint16_t field, int v) const {
    At(field) = uint8_t(v);
    At(uint16_t(field + 1)) = uint8_t(v >> 8);
  }
  void SetEntry(uint16_t table, int i, int v) const { SetWord(uint16_t(table + 2 * i), v); }
};

using Fields = BasicFields<const uint8_t>;
using MutableFields = BasicFields<uint8_t>;

}  // namespace intro::data
