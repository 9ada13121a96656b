#include "pc/host/terminal/pixels.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "pc/host/shared/ansi.h"

namespace pc::term {
namespace {

constexpr int kSixelRows = 6;
constexpr int kRegisters = 256;
// The kitty protocol takes its data in pieces of at most this many
// base64 characters.
constexpr size_t kKittyChunk = 4096;

// A sixel's character: 63 plus its six bits, a run of four or more as
// "!count" and the character.
void AppendRun(std::string& out, char c, int n) {
  if (n >= 4) {
    out += '!';
    ansi::AppendNumber(out, n);
    out += c;
  } else {
    out.append(size_t(n), c);
  }
}

int Percent(uint32_t rgb, int shift) { return int((((rgb >> shift) & 0xFF) * 100 + 127) / 255); }

void AppendBase64(std::string& out, const uint8_t* data, size_t n) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < n) {
    uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < n ? uint32_t(data[i + 1]) << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < n ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

}  // namespace

PixelLayout FitPixels(int baseWidth, int baseHeight, int pixelWidth, int pixelHeight, int columns,
                      int rows, int usableRows) {
  PixelLayout l;
  if (columns <= 0 || rows <= 0 || baseWidth <= 0 || baseHeight <= 0) return l;
  l.cellWidth = std::max(pixelWidth / columns, 1);
  l.cellHeight = std::max(pixelHeight / rows, 1);
  int areaWidth = l.cellWidth * columns, areaHeight = l.cellHeight * std::max(usableRows, 1);
  int times = std::min(areaWidth / baseWidth, areaHeight / baseHeight);
  if (times >= 1) {
    l.width = baseWidth * times;
    l.height = baseHeight * times;
  } else {
    int part = std::max((baseWidth + areaWidth - 1) / std::max(areaWidth, 1),
                        (baseHeight + areaHeight - 1) / std::max(areaHeight, 1));
    l.width = baseWidth / part;
    l.height = baseHeight / part;
  }
  int x = (areaWidth - l.width) / 2, y = (areaHeight - l.height) / 2;
  l.column = x / l.cellWidth;
  l.row = y / l.cellHeight;
  l.padX = x - l.column * l.cellWidth;
  l.padY = y - l.row * l.cellHeight;
  return l;
}

void EncodeSixel(const uint8_t* indices, int width, int height, int stride,
                 const uint32_t* palette, int colours, std::string& out) {
  // Transparent where no colour is drawn: every pixel has one anyway, and
  // the terminal need not clear the area first.
  out += "\x1bP0;1;0q\"1;1;";
  ansi::AppendNumber(out, width);
  out += ';';
  ansi::AppendNumber(out, height);
  std::array<uint8_t, kRegisters> used{};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) used[indices[size_t(y) * stride + x]] = 1;
  for (int c = 0; c < colours && c < kRegisters; ++c) {
    if (!used[size_t(c)]) continue;
    out += '#';
    ansi::AppendNumber(out, c);
    out += ";2;";
    ansi::AppendNumber(out, Percent(palette[c], 16));
    out += ';';
    ansi::AppendNumber(out, Percent(palette[c], 8));
    out += ';';
    ansi::AppendNumber(out, Percent(palette[c], 0));
  }
  // Per band, each colour's six bits at every column, and the columns
  // where it first and last shows, so that a colour costs only its span.
  std::vector<uint8_t> bits(size_t(kRegisters) * width, 0);
  std::array<int, kRegisters> first, last;
  std::vector<uint8_t> order;
  for (int top = 0; top < height; top += kSixelRows) {
    first.fill(width);
    last.fill(-1);
    order.clear();
    int rows = std::min(kSixelRows, height - top);
    for (int k = 0; k < rows; ++k) {
      const uint8_t* row = indices + size_t(top + k) * stride;
      for (int x = 0; x < width; ++x) {
        uint8_t c = row[x];
        bits[size_t(c) * width + x] |= uint8_t(1 << k);
        if (last[c] < 0) order.push_back(c);
        first[c] = std::min(first[c], x);
        last[c] = std::max(last[c], x);
      }
    }
    for (size_t n = 0; n < order.size(); ++n) {
      uint8_t c = order[n];
      if (n > 0) out += '$';
      out += '#';
      ansi::AppendNumber(out, c);
      if (first[c] > 0) AppendRun(out, '?', first[c]);
      uint8_t* b = &bits[size_t(c) * width];
      char run = 0;
      int count = 0;
      for (int x = first[c]; x <= last[c]; ++x) {
        char ch = char(63 + b[x]);
        b[x] = 0;
        if (ch == run) {
          ++count;
        } else {
          if (count) AppendRun(out, run, count);
          run = ch;
          count = 1;
        }
      }
      if (count) AppendRun(out, run, count);
    }
    if (top + kSixelRows < height) out += '-';
  }
  out += "\x1b\\";
}

void PixelPainter::Resize(int columns, int rows, int pixelWidth, int pixelHeight) {
  columns_ = columns;
  rows_ = rows;
  pixelWidth_ = pixelWidth;
  pixelHeight_ = pixelHeight;
  valid_ = false;
}

void PixelPainter::Layout(const Picture& p, PixelShape shape) {
  pictureWidth_ = p.width;
  pictureHeight_ = p.height;
  shape_ = shape;
  int baseWidth = p.width / std::max(shape.width, 1);
  int baseHeight = baseWidth * 3 / 4;
  // A sixel image that reaches the last row scrolls the screen; kitty's
  // is placed without moving the cursor.
  int usable = graphics_ == Graphics::kSixel ? rows_ - 1 : rows_;
  layout_ = FitPixels(baseWidth, baseHeight, pixelWidth_, pixelHeight_, columns_, rows_, usable);
  const PixelLayout& l = layout_;
  int width = l.padX + l.width, height = l.padY + l.height;
  sourceColumn_.assign(size_t(width), -1);
  for (int x = 0; x < l.width; ++x)
    sourceColumn_[size_t(l.padX + x)] = int(int64_t(x) * p.width / l.width);
  sourceLine_.assign(size_t(height), -1);
  for (int y = 0; y < l.height; ++y)
    sourceLine_[size_t(l.padY + y)] = int(int64_t(y) * p.height / l.height);
}

void PixelPainter::IndexRows(const Picture& p, int top, int end) {
  int width = int(sourceColumn_.size());
  indices_.resize(size_t(end - top) * width);
  palette_.clear();
  // Colour to palette entry, by open addressing; the picture has at most
  // the VGA's 256 colours and the black around it.
  constexpr size_t kSlots = 1024;
  std::array<uint32_t, kSlots> keys;
  std::array<uint8_t, kSlots> values;
  keys.fill(0);
  auto entry = [&](uint32_t rgb) -> uint8_t {
    uint32_t key = rgb | 1u << 31;
    size_t h = (rgb * 2654435761u) >> 22;
    while (keys[h] != 0 && keys[h] != key) h = (h + 1) & (kSlots - 1);
    if (keys[h] == key) return values[h];
    uint8_t v;
    if (palette_.size() < size_t(kRegisters)) {
      v = uint8_t(palette_.size());
      palette_.push_back(rgb);
    } else {
      // More colours than registers: the nearest one already there.
      int best = 0, bestDistance = 1 << 30;
      for (size_t i = 0; i < palette_.size(); ++i) {
        int d = 0;
        for (int s : {0, 8, 16}) {
          int c = int((palette_[i] >> s) & 0xFF) - int((rgb >> s) & 0xFF);
          d += c * c;
        }
        if (d < bestDistance) {
          best = int(i);
          bestDistance = d;
        }
      }
      v = uint8_t(best);
    }
    keys[h] = key;
    values[h] = v;
    return v;
  };
  std::vector<uint8_t> line(size_t(p.width));
  int lineShown = -2;
  uint32_t lastColour = 0;
  uint8_t lastEntry = entry(0);
  for (int y = top; y < end; ++y) {
    uint8_t* row = &indices_[size_t(y - top) * width];
    int source = sourceLine_[size_t(y)];
    if (source < 0) {
      std::fill(row, row + width, entry(0));
      continue;
    }
    if (source != lineShown) {
      const uint32_t* px = p.pixels.data() + size_t(source) * p.width;
      for (int x = 0; x < p.width; ++x) {
        uint32_t c = px[x] & 0xFFFFFF;
        if (c != lastColour) {
          lastColour = c;
          lastEntry = entry(c);
        }
        line[size_t(x)] = lastEntry;
      }
      lineShown = source;
    }
    uint8_t black = entry(0);
    for (int x = 0; x < width; ++x) {
      int column = sourceColumn_[size_t(x)];
      row[x] = column < 0 ? black : line[size_t(column)];
    }
  }
}

void PixelPainter::MoveTo(std::string& out, int row, int column) {
  out += "\x1b[";
  ansi::AppendNumber(out, row + 1);
  out += ';';
  ansi::AppendNumber(out, column + 1);
  out += 'H';
}

void PixelPainter::SendSixel(const Picture& p, int top, int end, std::string& out) {
  IndexRows(p, top, end);
  MoveTo(out, layout_.row + top / layout_.cellHeight, layout_.column);
  int width = int(sourceColumn_.size());
  EncodeSixel(indices_.data(), width, end - top, width, palette_.data(), int(palette_.size()),
              out);
}

void PixelPainter::SendKitty(const Picture& p, std::string& out) {
  const PixelLayout& l = layout_;
  rgb_.resize(size_t(l.width) * l.height * 3);
  uint8_t* o = rgb_.data();
  for (int y = 0; y < l.height; ++y) {
    const uint32_t* px = p.pixels.data() + size_t(sourceLine_[size_t(l.padY + y)]) * p.width;
    for (int x = 0; x < l.width; ++x) {
      uint32_t c = px[sourceColumn_[size_t(l.padX + x)]];
      *o++ = uint8_t(c >> 16);
      *o++ = uint8_t(c >> 8);
      *o++ = uint8_t(c);
    }
  }
  // The picture is mostly runs of a few colours: compressed it is a small
  // part of its size, quickly.
  uLongf packedSize = compressBound(uLong(rgb_.size()));
  packed_.resize(packedSize);
  bool zipped = compress2(packed_.data(), &packedSize, rgb_.data(), uLong(rgb_.size()), 1) == Z_OK;
  const uint8_t* data = zipped ? packed_.data() : rgb_.data();
  size_t size = zipped ? size_t(packedSize) : rgb_.size();
  std::string& encoded = encoded_;
  encoded.clear();
  AppendBase64(encoded, data, size);
  MoveTo(out, l.row, l.column);
  // The same image and placement each time, so the new picture takes the
  // old one's place; quiet, so that no answer comes back among the keys.
  for (size_t at = 0; at < encoded.size() || at == 0; at += kKittyChunk) {
    bool more = at + kKittyChunk < encoded.size();
    out += "\x1b_G";
    if (at == 0) {
      out += "a=T,f=24,i=1,p=1,q=2,C=1,s=";
      ansi::AppendNumber(out, l.width);
      out += ",v=";
      ansi::AppendNumber(out, l.height);
      out += ",X=";
      ansi::AppendNumber(out, l.padX);
      out += ",Y=";
      ansi::AppendNumber(out, l.padY);
      if (zipped) out += ",o=z";
      out += ',';
    }
    out += more ? "m=1;" : "m=0;";
    out.append(encoded, at, std::min(kKittyChunk, encoded.size() - std::min(at, encoded.size())));
    out += "\x1b\\";
    if (!more) break;
  }
}

void PixelPainter::Draw(const Picture& p, PixelShape shape,
                        const std::vector<uint8_t>* changedLines, std::string& out) {
  if (p.width <= 0 || p.height <= 0 || p.pixels.size() < size_t(p.width) * p.height) return;
  bool whole = !valid_ || p.width != pictureWidth_ || p.height != pictureHeight_ ||
               !(shape == shape_) || !changedLines ||
               changedLines->size() != size_t(p.height);
  if (whole) {
    Layout(p, shape);
    if (!valid_) out += "\x1b[?25l\x1b[0m\x1b[2J";
  }
  valid_ = true;
  if (layout_.width <= 0 || layout_.height <= 0) return;
  int height = int(sourceLine_.size());
  auto changed = [&](int y) {
    int source = sourceLine_[size_t(y)];
    return whole || (source >= 0 && (*changedLines)[size_t(source)]);
  };
  if (graphics_ == Graphics::kKitty) {
    bool any = whole;
    for (int y = 0; y < height && !any; ++y) any = changed(y);
    if (any) SendKitty(p, out);
    return;
  }
  // Images start at a cell's top; each one runs from the cell over its
  // first changed row to its last changed row's band. Changes less than two
  // cells apart go in one image, cheaper than a second image's palette.
  const int cell = layout_.cellHeight;
  for (int y = 0; y < height;) {
    if (!changed(y)) {
      ++y;
      continue;
    }
    int top = y / cell * cell, last = y;
    for (int k = y + 1; k < height && k <= last + 2 * cell; ++k)
      if (changed(k)) last = k;
    int end = std::min(height, top + (last - top) / kSixelRows * kSixelRows + kSixelRows);
    SendSixel(p, top, end, out);
    y = end;
  }
}

void PixelPainter::Clear(std::string& out) {
  if (graphics_ == Graphics::kKitty) out += "\x1b_Ga=d,d=A,q=2\x1b\\";
  out += "\x1b[0m\x1b[2J";
  valid_ = false;
}

}  // namespace pc::term
