// The manifest as intro-pack reads it before anything else: the bound of
// each kind of source, and the TOML read with every key checked against
// the format's, so that the studio reading a manifest it is handed says
// what intro-pack says of it.
#pragma once

#include <toml++/toml.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "intro/data/layout.h"
#include "intro/data/pack/pack.h"

namespace intro::pack {

// What each source may hold: many times what any intro needs (a scroll
// text fills at most 4000 bytes, an end screen 80x25 cells, a manifest a
// few hundred lines), small enough that parsing never takes much memory.
inline constexpr size_t kManifestBytes = 64 << 10;
inline constexpr size_t kTextBytes = 64 << 10;
inline constexpr size_t kPictureBytes = 4 << 20;
inline constexpr size_t kRawScreenBytes = layout::field::kEndScreenBytes;

// The manifest at `path`, read through `read` within its bound and parsed;
// a key the format does not have, at any level, is refused with its place.
// Throws SourceError.
toml::table ReadManifest(const std::filesystem::path& path, const SourceReader& read);

}  // namespace intro::pack
