// intro-pack's two directions: an intro's editable sources to its image
// file, and an image file back to sources that pack to the same bytes.
// Both work in memory; the caller writes the files only when all went well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "intro/data/pack/text.h"

namespace intro::pack {

// Reads one source: all of the file at `path` when it is a file of at most
// `maxBytes`, else false with `error` giving the path first, then why.
// Each source has a bound of its own, far above what any intro needs, so
// that a wrong file is refused before it is read into memory.
using SourceReader = std::function<bool(const std::string& path, size_t maxBytes,
                                        std::string& bytes, std::string& error)>;

// The image built from the manifest (TOML) and the files it names, which
// lie beside it. Throws SourceError naming the source file, its line or
// field, and the limit. The sources are read with the standard library
// alone (which waits on a FIFO like any stream): for callers that know
// their files.
std::vector<uint8_t> PackIntro(const std::filesystem::path& manifest);
// The same, with a line in `warnings` for each thing that packs but may
// not show as meant (scroll speeds that leave gaps between glyphs or hide
// some of their columns, a colour range that is not used).
std::vector<uint8_t> PackIntro(const std::filesystem::path& manifest, std::vector<std::string>& warnings);
// The same, each source read through `read`.
std::vector<uint8_t> PackIntro(const std::filesystem::path& manifest, const SourceReader& read,
                               std::vector<std::string>& warnings);

struct OutputFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The sources of a checked image: intro.toml and the files it names.
// Throws SourceError naming the field for an image that breaks a limit or
// whose unused bytes are not all zero (the sources could not say them).
std::vector<OutputFile> UnpackIntro(std::span<const uint8_t> image);
inline constexpr const char* kManifestName = "intro.toml";

// The image's three blocks as files of their own.
std::vector<OutputFile> ImageBlocks(std::span<const uint8_t> image);

// The picture palette's six-bit components from a PNG's eight-bit ones and
// back, each value rounded to the nearest step of the other scale; all 64
// six-bit values come back as they were.
constexpr uint8_t SixBits(int eightBits) { return uint8_t((eightBits * 63 + 127) / 255); }
constexpr uint8_t EightBits(int sixBits) { return uint8_t((sixBits * 255 + 31) / 63); }

}  // namespace intro::pack
