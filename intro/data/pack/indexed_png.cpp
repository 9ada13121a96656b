/*
 * Turns PNG bytes in memory into colour indices or RGBA pixels, and an indexed picture back into
 * PNG bytes, through libpng. The two public functions check their arguments, create libpng's
 * structures and destroy them whether or not the work succeeded. The work between runs in ReadInto
 * and WriteFrom, which hold the setjmp that libpng's errors come back to. One Stream on the public
 * function's stack serves as both error pointer and I/O pointer, so the callbacks find the input
 * position, the output vector and the message there.
 */
#include "intro/data/pack/indexed_png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace intro::pack {
namespace {

// What libpng's callbacks work on. Plain data only: libpng reports errors
// by a long jump, which must not pass over anything with a destructor.
struct Stream {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  std::vector<uint8_t>* sink = nullptr;
  char message[160] = "";
};

void OnError(png_structp png, png_const_charp message) {
  auto* s = static_cast<Stream*>(png_get_error_ptr(png));
  std::snprintf(s->message, sizeof s->message, "%s", message);
  // An error handler must not return to libpng; the jump lands in the setjmp of ReadInto or
  // WriteFrom, whichever is running.
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, size_t n) {
  auto* s = static_cast<Stream*>(png_get_io_ptr(png));
  // `pos` never passes `size`, so this difference cannot wrap, while `pos + n` could overflow for
  // a huge `n`.
  if (s->size - s->pos < n) png_error(png, "the file ends inside the PNG");
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

void WriteBytes(png_structp png, png_bytep in, size_t n) {
  auto* s = static_cast<Stream*>(png_get_io_ptr(png));
  s->sink->insert(s->sink->end(), in, in + n);
}

void Flush(png_structp) {}

void Refuse(Stream& s, const char* why) { std::snprintf(s.message, sizeof s.message, "%s", why); }

// Nothing in here has a destructor, so libpng may jump out of any call.
bool ReadInto(png_structp png, png_infop info, Stream& s, IndexedPicture& out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &s, ReadBytes);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // Comes before the pixel buffers are sized: 4096 x 4096 pixels at four bytes each bounds them to
  // 64 MiB.
  if (width > kMaxPngSide || height > kMaxPngSide) {
    Refuse(s, PngTooLarge(width, height).c_str());
    return false;
  }
  const bool indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
  if (indexed) {
    // Gives one, two and four bit indices a byte each without scaling them, so index 3 stays 3.
    png_set_packing(png);
  } else {
    // Every other kind as eight-bit red, green, blue and alpha.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Has to be asked for before png_read_update_info; it gives seven passes for an interlaced PNG
  // and one otherwise.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = int(width);
  out.height = int(height);
  out.pixels.clear();
  out.rgba.clear();
  if (indexed) {
    out.pixels.assign(size_t(width) * height, 0);
  } else {
    out.rgba.assign(size_t(width) * height, {0, 0, 0, 0});
  }
  // Each pass adds its pixels to the rows the earlier ones left, so all passes must go over the
  // same buffer.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_bytep row = indexed ? &out.pixels[size_t(y) * width] : out.rgba[size_t(y) * width].data();
      png_read_row(png, row, nullptr);
    }
  }
  png_colorp colours = nullptr;
  int count = 0;
  out.palette.clear();
  // A truecolour PNG may carry a suggested palette too; `indexed` keeps that one out, so `palette`
  // stays empty beside `rgba`.
  if (indexed && png_get_PLTE(png, info, &colours, &count) & PNG_INFO_PLTE) {
    for (int i = 0; i < count && i < 256; ++i) {
      out.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
    }
  }
  // Reads on to the closing chunk, so a file cut off after its pixels still fails, with `out`
  // already filled.
  png_read_end(png, nullptr);
  return true;
}

bool WriteFrom(png_structp png, png_infop info, Stream& s, const IndexedPicture& picture,
               const png_color* colours) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &s, WriteBytes, Flush);
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, int(picture.palette.size()));
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    png_write_row(png, &picture.pixels[size_t(y) * size_t(picture.width)]);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

bool DecodeIndexedPng(const std::vector<uint8_t>& bytes, IndexedPicture& out, std::string& error) {
  Stream s;
  s.data = bytes.data();
  s.size = bytes.size();
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    error = kNotPng;
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // `info` is null when either structure could not be made, and ReadInto is then skipped; the
  // destroy call accepts null pointers.
  const bool ok = info && ReadInto(png, info, s, out);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) error = s.message[0] ? s.message : "libpng could not start";
  return ok;
}

bool EncodeIndexedPng(const IndexedPicture& picture, std::vector<uint8_t>& out, std::string& error) {
  // WriteFrom takes its row pointers on the strength of these checks: a 320x200 picture must bring
  // exactly 64000 indices.
  if (picture.width <= 0 || picture.height <= 0 || png_uint_32(picture.width) > kMaxPngSide ||
      png_uint_32(picture.height) > kMaxPngSide ||
      picture.pixels.size() != size_t(picture.width) * size_t(picture.height) ||
      picture.palette.empty() || picture.palette.size() > 256) {
    error = "no picture to write";
    return false;
  }
  png_color colours[256];
  for (size_t i = 0; i < picture.palette.size(); ++i) {
    colours[i] = {picture.palette[i][0], picture.palette[i][1], picture.palette[i][2]};
  }
  Stream s;
  // WriteBytes appends, so old contents would end up before the signature. After a failure `out`
  // may hold part of a PNG.
  out.clear();
  s.sink = &out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool ok = info && WriteFrom(png, info, s, picture, colours);
  png_destroy_write_struct(&png, &info);
  if (!ok) error = s.message[0] ? s.message : "libpng could not start";
  return ok;
}

}  // namespace intro::pack
