// The studio's tools module: intro-pack's packing, unpacking and checks as
// the page calls them. The sources lie in the module's file system, where
// the page writes them, so everything reads them exactly as intro-pack
// reads files; each call answers with a JSON text that stays valid until
// the next call, and the bytes it made stay in `studio_bytes`.
//
// The module links libimagequant (GPL-3 or later) and so must hold none of
// the PC's font glyphs (GPL-2): what the studio draws in the VGA's text
// mode, the player's module draws (intro/web_main.cpp).
#include <emscripten/emscripten.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "intro/data/fields.h"
#include "intro/data/image.h"
#include "intro/data/image_file.h"
#include "intro/data/layout.h"
#include "intro/data/pack/end_screen.h"
#include "intro/data/pack/indexed_png.h"
#include "intro/data/pack/manifest.h"
#include "intro/data/pack/pack.h"
#include "intro/data/pack/quantise.h"
#include "intro/data/pack/text.h"
#include "intro/data/pack/tile_orders.h"
#include "pc/host/recording/webp_writer.h"
#include "pc/host/safe_files.h"

namespace {

namespace field = intro::layout::field;
using intro::pack::SourceError;

std::string answer;
std::vector<uint8_t> bytes;
std::unique_ptr<pc::AnimatedWebp> webp;  // a recording under way
std::string webpError;

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

const char* Answer(std::string json) {
  answer = std::move(json);
  return answer.c_str();
}

const char* Ok(const std::string& more = "") {
  return Answer("{\"ok\":true" + (more.empty() ? "" : "," + more) + "}");
}

const char* Refused(const std::string& message, const std::string& file = "", int line = 0,
                    int column = 0, const std::string& reason = "") {
  return Answer("{\"fault\":{\"message\":" + Quoted(message) + ",\"file\":" + Quoted(file) +
                ",\"line\":" + std::to_string(line) + ",\"column\":" + std::to_string(column) +
                ",\"reason\":" + Quoted(reason.empty() ? message : reason) + "}}");
}

const char* Refused(const SourceError& e) {
  return Refused(e.what(), e.file, e.line, e.column, e.reason);
}

// Sources read as intro-pack reads them, within their bounds.
bool ReadSource(const std::string& path, size_t maxBytes, std::string& out, std::string& error) {
  return pc::ReadRegularFile(path, maxBytes, out, error);
}

// A call that cannot finish (memory runs out, a library throws) answers
// with why, like any refusal, and leaves the module able to take the next.
template <typename Call>
const char* Guarded(Call call) {
  try {
    return call();
  } catch (const SourceError& e) {
    return Refused(e);
  } catch (const std::bad_alloc&) {
    bytes.clear();
    bytes.shrink_to_fit();
    return Refused("the studio ran out of memory");
  } catch (const std::exception& e) {
    return Refused(e.what());
  }
}

}  // namespace

extern "C" {

// Where the answers' bytes are.
EMSCRIPTEN_KEEPALIVE const uint8_t* studio_bytes() { return bytes.data(); }
EMSCRIPTEN_KEEPALIVE int studio_bytes_size() { return int(bytes.size()); }

// What this build of the tools can do: map truecolour pictures (with
// libimagequant) and write WebP recordings (with libwebp).
EMSCRIPTEN_KEEPALIVE const char* studio_abilities() {
#ifdef STUDIO_WEBP
  constexpr bool kWebp = true;
#else
  constexpr bool kWebp = false;
#endif
  return Ok(std::string("\"quantiser\":") + (intro::pack::HaveQuantiser() ? "true" : "false") +
            ",\"webp\":" + (kWebp ? "true" : "false"));
}

// The image of the manifest at `manifest` and the files it names, as
// intro-pack makes it, into the bytes, with intro-pack's warnings; or
// intro-pack's refusal.
EMSCRIPTEN_KEEPALIVE const char* studio_pack(const char* manifest) {
  bytes.clear();
  return Guarded([&] {
    std::vector<std::string> warnings;
    bytes = intro::pack::PackIntro(manifest, warnings);
    std::string list;
    for (const std::string& w : warnings) list += (list.empty() ? "" : ",") + Quoted(w);
    return Ok("\"warnings\":[" + list + "]");
  });
}

// A PNG as intro-pack reads it (within its bound for a picture), drawn for
// the eye: its pixels as RGBA into the bytes (a palette PNG's through the
// palette of `paletteFrom`, when one is named, as the intro shows a font
// sheet through the picture's).
EMSCRIPTEN_KEEPALIVE const char* studio_png_picture(const char* path, const char* paletteFrom) {
  bytes.clear();
  return Guarded([&] {
    auto decode = [](const char* file, intro::pack::IndexedPicture& out, std::string& why) {
      std::string data;
      if (!ReadSource(file, intro::pack::kPictureBytes, data, why)) return false;
      return intro::pack::DecodeIndexedPng(std::vector<uint8_t>(data.begin(), data.end()), out, why);
    };
    intro::pack::IndexedPicture picture, other;
    std::string why;
    if (!decode(path, picture, why)) return Refused(why);
    const auto* palette = &picture.palette;
    if (*paletteFrom && decode(paletteFrom, other, why) && !other.truecolour()) palette = &other.palette;
    const size_t count = size_t(picture.width) * size_t(picture.height);
    bytes.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
      if (picture.truecolour()) {
        std::copy(picture.rgba[i].begin(), picture.rgba[i].end(), &bytes[4 * i]);
        continue;
      }
      const uint8_t index = picture.pixels[i];
      for (size_t c = 0; c < 3; ++c) bytes[4 * i + c] = index < palette->size() ? (*palette)[index][c] : 0;
      bytes[4 * i + 3] = 0xFF;
    }
    return Ok("\"width\":" + std::to_string(picture.width) +
              ",\"height\":" + std::to_string(picture.height));
  });
}

// The bytes, an image, changed to start at its frame loop: no effect
// before the picture, which is there at once.
EMSCRIPTEN_KEEPALIVE const char* studio_start_at_frame_loop() {
  if (bytes.size() != intro::layout::kImageFileBytes) return Refused("no image");
  const intro::data::MutableFields f{bytes};
  f.At(field::pre_effect) = 1;
  f.At(field::in_effect) = 1;
  return Ok();
}

// Where the glyphs of the image in the bytes lie in its font sheet: the
// glyph size and each glyph place the glyph map gives (a byte it does not
// name points at the top-left corner).
EMSCRIPTEN_KEEPALIVE const char* studio_glyph_places() {
  if (bytes.size() != intro::layout::kImageFileBytes) return Refused("no image");
  const intro::data::Fields f{bytes};
  std::vector<bool> seen(intro::layout::kFontSheetBytes, false);
  std::string places;
  for (int b = 0; b < 256; ++b) {
    const int offset = f.Entry(field::glyph_offsets, b);
    if (size_t(offset) >= seen.size() || seen[size_t(offset)]) continue;
    seen[size_t(offset)] = true;
    places += (places.empty() ? "" : ",") + std::to_string(offset);
  }
  return Ok("\"width\":" + std::to_string(f.Word(field::glyph_width)) + ",\"height\":" +
            std::to_string(f.Word(field::glyph_height)) + ",\"offsets\":[" + places + "]");
}

// An image file checked as `intro FILE` checks it, into the bytes.
EMSCRIPTEN_KEEPALIVE const char* studio_load_image(const char* path) {
  bytes.clear();
  return Guarded([&] {
    std::string why;
    auto image = intro::data::LoadImageFile(path, why);
    if (!image) return Refused(why);
    bytes = std::move(*image);
    return Ok();
  });
}

// The sources of the image in the bytes, as intro-pack --unpack writes
// them, into `dir`; the answer lists their names.
EMSCRIPTEN_KEEPALIVE const char* studio_unpack(const char* dir) {
  return Guarded([&] {
    const std::vector<intro::pack::OutputFile> files = intro::pack::UnpackIntro(bytes);
    std::string names;
    for (const auto& file : files) {
      std::ofstream out(std::string(dir) + "/" + file.name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(file.bytes.data()),
                std::streamsize(file.bytes.size()));
      if (!out) return Refused("cannot write " + file.name);
      names += (names.empty() ? "" : ",") + Quoted(file.name);
    }
    return Ok("\"files\":[" + names + "]");
  });
}

// The manifest's keys and values as JSON, for the page's fields, with the
// line that names each file; or intro-pack's refusal of it (its size, its
// TOML, a key the format does not have) with its place.
EMSCRIPTEN_KEEPALIVE const char* studio_read_manifest(const char* path) {
  return Guarded([&] {
    const toml::table root = intro::pack::ReadManifest(path, ReadSource);
    std::ostringstream json;
    json << toml::json_formatter{root, toml::format_flags::none};
    std::string lines;
    for (const char* key : {"picture", "font_sheet", "scroll_text", "end_screen",
                            "end_screen_colours", "end_screen_raw"}) {
      if (const toml::node* node = root.get(key)) {
        lines += (lines.empty() ? "" : ",") + Quoted(key) + ":" +
                 std::to_string(node->source().begin.line);
      }
    }
    return Ok("\"manifest\":" + json.str() + ",\"lines\":{" + lines + "}");
  });
}

// What intro-pack reads of each kind of source at the most, in bytes.
EMSCRIPTEN_KEEPALIVE const char* studio_source_bounds() {
  using namespace intro::pack;
  return Ok("\"manifest\":" + std::to_string(kManifestBytes) + ",\"text\":" +
            std::to_string(kTextBytes) + ",\"picture\":" + std::to_string(kPictureBytes) +
            ",\"raw\":" + std::to_string(kRawScreenBytes) +
            ",\"image\":" + std::to_string(intro::layout::kImageFileBytes));
}

// The end screen's 4,000 bytes from its two layers, into the bytes.
EMSCRIPTEN_KEEPALIVE const char* studio_read_end_screen(const char* textPath,
                                                        const char* coloursPath) {
  return Guarded([&] {
    std::string text, colours, why;
    if (!ReadSource(textPath, intro::pack::kTextBytes, text, why) ||
        !ReadSource(coloursPath, intro::pack::kTextBytes, colours, why)) {
      return Refused(why);
    }
    const intro::pack::EndScreen screen =
        intro::pack::ParseEndScreen(text, textPath, colours, coloursPath);
    bytes.assign(screen.begin(), screen.end());
    return Ok();
  });
}

// The two layers for the first `length` of 4,000 cell bytes, or "raw"
// when they cannot say them.
EMSCRIPTEN_KEEPALIVE const char* studio_format_end_screen(const uint8_t* cells, int length) {
  const auto screen =
      intro::pack::FormatEndScreen(std::span<const uint8_t>(cells, field::kEndScreenBytes), length);
  if (!screen) return Ok("\"raw\":true");
  return Ok("\"text\":" + Quoted(screen->text) + ",\"colours\":" + Quoted(screen->colours));
}

// The 160 tile codes of a named order.
EMSCRIPTEN_KEEPALIVE const char* studio_tile_order(const char* name) {
  const auto order = intro::pack::NamedOrder(name);
  if (!order) return Refused(std::string(name) + " is none of " + intro::pack::kOrderNames);
  std::string codes;
  for (uint8_t c : *order) codes += (codes.empty() ? "" : ",") + std::to_string(c);
  return Ok("\"codes\":[" + codes + "]");
}

// The code page 437 byte that shows a character, or -1: what typing a
// character into the end screen puts there.
EMSCRIPTEN_KEEPALIVE int studio_byte_of(int codePoint) {
  return intro::pack::ByteOf(char32_t(codePoint));
}

// The recorder's WebP file, for the player's module to hand its frames
// to (Module.webpWriter in the page): pcrun's writer, with libwebp.
EMSCRIPTEN_KEEPALIVE void studio_webp_begin(int width, int height) {
  webp = std::make_unique<pc::AnimatedWebp>(width, height);
  webpError.clear();
}

// One frame of `count` pixels (0x00RRGGBB) for `durationMs`; "" or why not.
EMSCRIPTEN_KEEPALIVE const char* studio_webp_frame(const uint32_t* pixels, int count,
                                                   int durationMs) {
  webpError.clear();
  if (!webp) return webpError.assign("no WebP begun").c_str();
  try {
    webp->Add(std::vector<uint32_t>(pixels, pixels + std::max(count, 0)), durationMs, webpError);
  } catch (const std::bad_alloc&) {
    webp.reset();
    webpError = "the studio ran out of memory";
  }
  return webpError.c_str();
}

// The finished file into the bytes; "" or why not.
EMSCRIPTEN_KEEPALIVE const char* studio_webp_end() {
  webpError.clear();
  bytes.clear();
  if (!webp) return webpError.assign("no WebP begun").c_str();
  try {
    webp->Finish(bytes, webpError);
  } catch (const std::bad_alloc&) {
    webpError = "the studio ran out of memory";
  }
  webp.reset();
  return webpError.c_str();
}

}  // extern "C"
