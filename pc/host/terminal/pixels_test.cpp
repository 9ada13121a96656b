#include "pc/host/terminal/pixels.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace pc::term {
namespace {

// A sixel image as a terminal reads it: its size, its pixels' registers
// (-1 where none was drawn) and the registers' colours in percent.
struct Sixel {
  int width = 0, height = 0;
  std::vector<int> pixels;
  std::map<int, std::array<int, 3>> registers;
};

// Reads the images in `s`, each with the cursor position sent before it.
std::vector<std::pair<std::string, Sixel>> DecodeSixels(const std::string& s) {
  std::vector<std::pair<std::string, Sixel>> images;
  size_t at = 0;
  while ((at = s.find("\x1bP", at)) != std::string::npos) {
    size_t before = s.rfind("\x1b[", at);
    std::string where = before == std::string::npos ? "" : s.substr(before, at - before);
    size_t q = s.find('q', at), end = s.find("\x1b\\", at);
    Sixel img;
    size_t i = q + 1;
    auto number = [&] {
      int n = 0;
      while (i < end && isdigit(static_cast<unsigned char>(s[i]))) n = n * 10 + (s[i++] - '0');
      return n;
    };
    EXPECT_EQ(s[i++], '"');
    number();
    ++i;
    number();
    ++i;
    img.width = number();
    ++i;
    img.height = number();
    img.pixels.assign(size_t(img.width) * img.height, -1);
    int x = 0, band = 0, colour = 0;
    while (i < end) {
      char c = s[i++];
      if (c == '#') {
        colour = number();
        if (i < end && s[i] == ';') {
          ++i;
          EXPECT_EQ(number(), 2);
          std::array<int, 3> rgb{};
          for (int& v : rgb) {
            ++i;
            v = number();
          }
          img.registers[colour] = rgb;
        }
      } else if (c == '$') {
        x = 0;
      } else if (c == '-') {
        x = 0;
        band += 6;
      } else {
        int n = 1;
        if (c == '!') {
          n = number();
          c = s[i++];
        }
        EXPECT_GE(c, '?');
        for (int k = 0; k < n; ++k, ++x)
          for (int b = 0; b < 6; ++b)
            if (((c - 63) >> b & 1) && band + b < img.height && x < img.width)
              img.pixels[size_t(band + b) * img.width + x] = colour;
      }
    }
    images.emplace_back(where, img);
    at = end;
  }
  return images;
}

TEST(Pixels, FitsAtWholeSizesCentredFromACell) {
  struct Case {
    int baseWidth, baseHeight, pixelWidth, pixelHeight, columns, rows, usable;
    PixelLayout want;
  };
  const Case cases[] = {
      // xterm's 80x24 of 6x13 cells, the last row kept free.
      {320, 240, 484, 316, 80, 24, 23, {6, 13, 2, 13, 2, 3, 320, 240}},
      // Three times, exactly.
      {320, 240, 960, 720, 96, 36, 36, {10, 20, 0, 0, 0, 0, 960, 720}},
      // Mode 12h in a small window: half its size.
      {640, 480, 484, 316, 80, 24, 23, {6, 13, 2, 13, 2, 3, 320, 240}},
      // Four times, centred across a wide window.
      {320, 240, 1920, 1000, 192, 50, 49, {10, 20, 0, 32, 0, 10, 1280, 960}},
  };
  for (const Case& c : cases) {
    PixelLayout l = FitPixels(c.baseWidth, c.baseHeight, c.pixelWidth, c.pixelHeight, c.columns,
                              c.rows, c.usable);
    EXPECT_EQ(l, c.want) << c.baseWidth << "x" << c.baseHeight << " in " << c.pixelWidth << "x"
                         << c.pixelHeight;
    EXPECT_LE(l.column * l.cellWidth + l.padX + l.width, c.pixelWidth);
    EXPECT_LE(l.row * l.cellHeight + l.padY + l.height, c.usable * l.cellHeight);
  }
}

TEST(Pixels, SixelCarriesEveryPixelAndOnlyTheColoursUsed) {
  // Runs long and short, a colour in two places, a height that is not a
  // whole number of bands.
  const int w = 23, h = 11;
  std::vector<uint8_t> indices(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) indices[size_t(y) * w + x] = uint8_t(x < 9 ? 0 : (x + y) % 5 + 2);
  std::vector<uint32_t> palette = {0x000000, 0x123456, 0xFF0000, 0x00FF00,
                                   0x0000FF, 0xFFFFFF, 0x808080};
  std::string out;
  EncodeSixel(indices.data(), w, h, w, palette.data(), int(palette.size()), out);
  auto images = DecodeSixels(out);
  ASSERT_EQ(images.size(), 1u);
  const Sixel& img = images[0].second;
  ASSERT_EQ(img.width, w);
  ASSERT_EQ(img.height, h);
  for (size_t i = 0; i < indices.size(); ++i) ASSERT_EQ(img.pixels[i], indices[i]) << i;
  EXPECT_EQ(img.registers.count(1), 0u) << "not used, not sent";
  EXPECT_EQ(img.registers.at(2), (std::array<int, 3>{100, 0, 0}));
  EXPECT_EQ(img.registers.at(6), (std::array<int, 3>{50, 50, 50}));
  EXPECT_NE(out.find("!9~"), std::string::npos) << "a run is counted";
}

Picture Stripes(int width, int height, int shift) {
  Picture p;
  p.width = width;
  p.height = height;
  p.pixels.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.pixels[size_t(y) * width + x] = uint32_t(((x / 2 + shift) % 7) * 0x202020 + y / 50);
  return p;
}

TEST(Pixels, OnlyTheChangedBandsAreSentAgain) {
  PixelPainter painter(Graphics::kSixel);
  painter.Resize(80, 24, 484, 316);
  // Mode 13h: 640x400, each pixel two by two.
  Picture p = Stripes(640, 400, 0);
  std::string out;
  painter.Draw(p, {2, 2}, nullptr, out);
  auto first = DecodeSixels(out);
  ASSERT_EQ(first.size(), 1u);
  const PixelLayout& l = painter.layout();
  const Sixel& whole = first[0].second;
  EXPECT_EQ(first[0].first, "\x1b[3;14H");
  ASSERT_EQ(whole.width, l.padX + l.width);
  ASSERT_EQ(whole.height, l.padY + l.height);
  // Every pixel of the picture at its place, black around it.
  for (int y = 0; y < whole.height; ++y) {
    for (int x = 0; x < whole.width; ++x) {
      int sx = x - l.padX, sy = y - l.padY;
      uint32_t want = sx < 0 || sy < 0 ? 0 : p.pixels[size_t(sy * 400 / 240) * 640 + sx * 2];
      int reg = whole.pixels[size_t(y) * whole.width + x];
      auto rgb = whole.registers.at(reg);
      uint32_t got = uint32_t(rgb[0] * 255 / 100) << 16 | uint32_t(rgb[1] * 255 / 100) << 8 |
                     uint32_t(rgb[2] * 255 / 100);
      uint32_t wantPercent = uint32_t(((want >> 16 & 255) * 100 + 127) / 255 * 255 / 100) << 16 |
                             uint32_t(((want >> 8 & 255) * 100 + 127) / 255 * 255 / 100) << 8 |
                             uint32_t(((want & 255) * 100 + 127) / 255 * 255 / 100);
      ASSERT_EQ(got, wantPercent) << x << "," << y;
    }
  }

  // Nothing changed: nothing sent.
  std::vector<uint8_t> changed(400, 0);
  out.clear();
  painter.Draw(p, {2, 2}, &changed, out);
  EXPECT_EQ(out, "");

  // Lines 200 to 209 changed: one image from the cell over them, a few
  // bands high, not the whole picture.
  Picture q = p;
  for (int y = 200; y < 210; ++y)
    for (int x = 0; x < 640; ++x) q.pixels[size_t(y) * 640 + x] = 0xFF0000;
  std::fill(changed.begin() + 200, changed.begin() + 210, 1);
  out.clear();
  painter.Draw(q, {2, 2}, &changed, out);
  auto band = DecodeSixels(out);
  ASSERT_EQ(band.size(), 1u);
  const Sixel& b = band[0].second;
  EXPECT_LE(b.height, 13 + 6 + 6 + 6);
  // It starts at a cell row: find that row's image rows in the picture.
  int cellRow = std::atoi(band[0].first.c_str() + 2) - 1;
  int top = (cellRow - l.row) * l.cellHeight;
  bool red = false;
  for (int y = 0; y < b.height; ++y) {
    int sy = top + y - l.padY;
    bool wantRed = sy >= 0 && sy * 400 / 240 >= 200 && sy * 400 / 240 < 210;
    int reg = b.pixels[size_t(y) * b.width + l.padX + 5];
    EXPECT_EQ(b.registers.at(reg) == (std::array<int, 3>{100, 0, 0}), wantRed) << y;
    red = red || wantRed;
  }
  EXPECT_TRUE(red);
}

TEST(Pixels, KittySendsTheWholePictureOnlyWhenItChanged) {
  PixelPainter painter(Graphics::kKitty);
  painter.Resize(80, 24, 640, 480);
  Picture p = Stripes(640, 400, 0);
  std::string out;
  painter.Draw(p, {2, 2}, nullptr, out);
  EXPECT_NE(out.find("\x1b_Ga=T,f=24,i=1,p=1,q=2,C=1,s=640,v=480,"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 2), "\x1b\\");
  std::vector<uint8_t> changed(400, 0);
  out.clear();
  painter.Draw(p, {2, 2}, &changed, out);
  EXPECT_EQ(out, "");
  changed[5] = 1;
  painter.Draw(p, {2, 2}, &changed, out);
  EXPECT_NE(out.find("a=T"), std::string::npos);
}

}  // namespace
}  // namespace pc::term
