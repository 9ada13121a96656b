// Reads back the drunk.dat that the build put beside drunk, as any GIF reader sees it, and
// checks what drunk relies on: the layout its loader accepts, palette entries left free for
// the captions and the needle, and a scale that lies where the needle points.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "drunk/gauge/artwork.h"
#include "drunk/gauge/picture.h"

namespace gauge {
namespace {

struct GifFile {
  std::string error;  // empty when the file was read
  int screenWidth = 0, screenHeight = 0;
  int imageCount = 0;
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  bool localTable = false;
  int globalColours = 0;  // 0: no global table
  std::vector<Rgb> palette;
  std::vector<uint8_t> pixels;
};

GifFile ReadGif(const std::string& path) {
  GifFile out;
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (!gif) {
    out.error = path + ": " + GifErrorString(code);
    return out;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    out.error = path + ": " + GifErrorString(gif->Error);
  } else {
    out.screenWidth = gif->SWidth;
    out.screenHeight = gif->SHeight;
    out.imageCount = gif->ImageCount;
    if (gif->SColorMap) {
      out.globalColours = gif->SColorMap->ColorCount;
      for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
        const GifColorType c = gif->SColorMap->Colors[i];
        out.palette.push_back({c.Red, c.Green, c.Blue});
      }
    }
    if (gif->ImageCount > 0) {
      const SavedImage& image = gif->SavedImages[0];
      out.left = image.ImageDesc.Left;
      out.top = image.ImageDesc.Top;
      out.width = image.ImageDesc.Width;
      out.height = image.ImageDesc.Height;
      out.interlaced = image.ImageDesc.Interlace;
      out.localTable = image.ImageDesc.ColorMap != nullptr;
      out.pixels.assign(image.RasterBits, image.RasterBits + out.width * out.height);
    }
  }
  DGifCloseFile(gif, &code);
  return out;
}

const GifFile& Shipped() {
  // The build names the file it makes; BIN_DIR, when set, points at another build's.
  static const GifFile file = [] {
    const char* bin = std::getenv("BIN_DIR");
    return ReadGif(bin && *bin ? std::string(bin) + "/drunk.dat" : std::string(DRUNK_DAT_PATH));
  }();
  return file;
}

// Every check below reads pixels of a whole 320x200 picture with a full table.
bool Usable(const GifFile& f) {
  return f.error.empty() && f.width == kWidth && f.height == kHeight &&
         f.globalColours == kPaletteSize;
}

Rgb ColourAt(const GifFile& f, int x, int y) {
  return f.palette[f.pixels[static_cast<size_t>(y * kWidth + x)]];
}

double Distance(Rgb a, Rgb b) {
  const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return std::sqrt(dr * dr + dg * dg + db * db);
}
double Luma(Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

struct Pixel {
  int x, y;
};

// The needle's end as drunk works it out: single precision, its own radians factor, and
// halves rounded to the even neighbour. `scale` stretches the needle about its pivot.
Pixel NeedleEnd(double level, double scale = 1) {
  const float angle = static_cast<float>(155.0L - 330.0L * static_cast<float>(level));
  const float a = static_cast<float>(static_cast<long double>(angle) * 0.01745329f);
  const float x = static_cast<float>(std::cos(static_cast<long double>(a)) * 108 * scale + 160);
  const float y = static_cast<float>(std::sin(static_cast<long double>(a)) * (-80) * scale + 138);
  return {static_cast<int>(std::nearbyint(x)), static_cast<int>(std::nearbyint(y))};
}

// drunk's solid line, left to right, with its error terms, both ends drawn.
std::vector<Pixel> LinePixels(Pixel from, Pixel to) {
  if (from.x > to.x) std::swap(from, to);
  const int dx = to.x - from.x, ady = std::abs(to.y - from.y), sy = to.y >= from.y ? 1 : -1;
  std::vector<Pixel> out;
  int x = from.x, y = from.y;
  if (dx == 0) {
    for (int i = 0; i <= ady; ++i, y += sy) out.push_back({x, y});
  } else if (ady < dx) {
    for (int i = 0, e = 4 * ady - dx; i <= dx; ++i, ++x) {
      out.push_back({x, y});
      if (e < 0) {
        e += 4 * ady;
      } else {
        e += 4 * (ady - dx);
        y += sy;
      }
    }
  } else {
    for (int i = 0, e = 4 * dx - ady; i <= ady; ++i, y += sy) {
      out.push_back({x, y});
      if (e < 0) {
        e += 4 * dx;
      } else {
        e += 4 * (dx - ady);
        ++x;
      }
    }
  }
  return out;
}

constexpr int kReserved[] = {kNeedleIndex, kNumberLineIndex, kWordLineIndex};
// Far apart in 8-bit RGB: a third of the way across the colour cube.
constexpr double kFarApart = 100;

TEST(DrunkDat, IsOneFullScreenImageThatTheLoaderAccepts) {
  const GifFile& f = Shipped();
  ASSERT_EQ(f.error, "");
  EXPECT_EQ(f.screenWidth, kWidth);
  EXPECT_EQ(f.screenHeight, kHeight);
  EXPECT_EQ(f.imageCount, 1);
  EXPECT_EQ(f.left, 0);
  EXPECT_EQ(f.top, 0);
  EXPECT_EQ(f.width, kWidth);
  EXPECT_EQ(f.height, kHeight);
  EXPECT_EQ(f.globalColours, kPaletteSize);
  EXPECT_FALSE(f.localTable);
  EXPECT_FALSE(f.interlaced);
}

// The build's file must be what the generator draws now, byte for byte once decoded: a
// stale file or a writer that garbles rows or entries fails here.
TEST(DrunkDat, HoldsTheGeneratorsPicture) {
  const GifFile& f = Shipped();
  ASSERT_TRUE(Usable(f)) << f.error;
  const Picture drawn = DrawGauge();
  ASSERT_EQ(f.pixels.size(), drawn.pixels.size());
  for (size_t i = 0; i < drawn.pixels.size(); ++i) {
    ASSERT_EQ(f.pixels[i], drawn.pixels[i]) << "pixel " << i % kWidth << "," << i / kWidth;
  }
  for (int i = 0; i < kPaletteSize; ++i) EXPECT_EQ(f.palette[i], drawn.palette[i]) << "entry " << i;
}

TEST(DrunkDat, KeepsCaptionAndNeedleColoursForThemselves) {
  const GifFile& f = Shipped();
  ASSERT_TRUE(Usable(f)) << f.error;
  for (uint8_t index : f.pixels) {
    for (int reserved : kReserved)
      ASSERT_NE(index, reserved) << "the picture paints in entry " << reserved;
  }
  for (int a : kReserved) {
    for (int b : kReserved) {
      if (a >= b) continue;
      EXPECT_GE(Distance(f.palette[a], f.palette[b]), kFarApart) << a << " vs " << b;
    }
  }

  // Entry 0 is what the blank caption cells paint; then whatever the strips hold, everything
  // inside the needle's ellipse (also below the pivot, where a level under 0 would point) and
  // every pixel of every needle from level 0 to the end stop.
  std::set<int> under{kStripIndex};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double sx = (x - 160) / 108.0, sy = (y - 138) / 80.0;
      if (y < 8 || y >= 192 || sx * sx + sy * sy <= 1)
        under.insert(f.pixels[static_cast<size_t>(y * kWidth + x)]);
    }
  }
  for (int step = 0; step <= 400; ++step) {
    for (Pixel p : LinePixels({160, 138}, NeedleEnd(step / 1000.0))) {
      under.insert(f.pixels[static_cast<size_t>(p.y * kWidth + p.x)]);
    }
  }
  for (int reserved : kReserved) {
    for (int entry : under) {
      EXPECT_GE(Distance(f.palette[reserved], f.palette[entry]), kFarApart)
          << "entry " << reserved << " too close to entry " << entry
          << " under the captions or needle";
    }
  }
}

// A major mark at every .05: bright where the needle's tip lands and a little way in along
// the needle, dark halfway to the next minor mark on either side and on the face inside.
TEST(DrunkDat, ScaleMarksSitOnTheNeedlesEllipse) {
  const GifFile& f = Shipped();
  ASSERT_TRUE(Usable(f)) << f.error;
  for (int step = 0; step <= 8; ++step) {
    const double level = step * 0.05;
    SCOPED_TRACE("level " + std::to_string(level));
    const Pixel tip = NeedleEnd(level);
    const Pixel inward = NeedleEnd(level, 0.93);
    const Pixel face = NeedleEnd(level, 0.8);
    const Pixel before = NeedleEnd(level - 0.005), after = NeedleEnd(level + 0.005);
    const double mark = Luma(ColourAt(f, tip.x, tip.y));
    EXPECT_GE(mark, 140);
    EXPECT_GE(Luma(ColourAt(f, inward.x, inward.y)), 140);
    EXPECT_LE(Luma(ColourAt(f, face.x, face.y)), 60);
    EXPECT_GE(mark - Luma(ColourAt(f, before.x, before.y)), 60);
    EXPECT_GE(mark - Luma(ColourAt(f, after.x, after.y)), 60);
  }
}

TEST(DrunkDat, BandWarmsFromGreenThroughYellowToRed) {
  const GifFile& f = Shipped();
  ASSERT_TRUE(Usable(f)) << f.error;
  enum Hue { kGreen, kYellow, kRed };
  const struct {
    double level;
    Hue hue;
  } kCases[] = {{0.005, kGreen}, {0.02, kGreen}, {0.08, kYellow}, {0.25, kRed}, {0.395, kRed}};
  for (const auto& c : kCases) {
    // The band runs just beyond the needle's reach.
    const Pixel p = NeedleEnd(c.level, 1.105);
    const Rgb rgb = ColourAt(f, p.x, p.y);
    SCOPED_TRACE("level " + std::to_string(c.level) + ": " + std::to_string(rgb.r) + "," +
                 std::to_string(rgb.g) + "," + std::to_string(rgb.b));
    switch (c.hue) {
      case kGreen:
        EXPECT_GT(rgb.g, rgb.r + 40);
        EXPECT_GT(rgb.g, rgb.b + 40);
        break;
      case kYellow:
        EXPECT_GT(rgb.r, 150);
        EXPECT_GT(rgb.g, 150);
        EXPECT_LT(rgb.b, 100);
        break;
      case kRed:
        EXPECT_GT(rgb.r, rgb.g + 80);
        EXPECT_GT(rgb.r, rgb.b + 60);
        break;
    }
  }
}

}  // namespace
}  // namespace gauge
