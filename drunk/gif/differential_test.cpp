// The loader's pixels against giflib's decoding of the same files, on the
// virtual PC's screen.
#include <gtest/gtest.h>

#include "drunk/gif/gif_test_support.h"
#include "drunk/gif/giflib_oracle.h"

namespace gif {
namespace {

using namespace testing;

enum class Pattern { kRandom, kRuns, kGradient };

// Gives the same pixels for the same seed, row by row. In the runs and gradient patterns each
// index stays below colours, so it fits the case's colour table.
Bytes MakePixels(Pattern p, int w, int h, int colours, uint32_t seed) {
  if (p == Pattern::kRandom) return RandomPixels(size_t(w) * size_t(h), colours, seed);
  Bytes out(size_t(w) * size_t(h));
  // A zero here moves a pixel of the run pattern on to the next colour, so the runs are broken at
  // scattered places; the gradient ignores the noise.
  Bytes noise = RandomPixels(out.size(), 997, seed);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      size_t i = size_t(y) * size_t(w) + size_t(x);
      // Runs are blocks 23 pixels wide and 7 rows high: x 50, y 15 gives 2 + 2 = 4, or 5 where the
      // noise is zero. The gradient stays below colours by itself, since x + y is at most w + h -
      // 2.
      int v = p == Pattern::kRuns ? (x / 23 + y / 7 + (noise[i] == 0 ? 1 : 0))
                                  : ((x + y) * colours / (w + h));
      // Only the runs need the wrap: in a 300x40 picture of 8 colours the last corner reaches 13 +
      // 5 = 18, which becomes 2.
      out[i] = uint8_t(v % colours);
    }
  }
  return out;
}

// The screen after a load: untouched but for the image's visible pixels.
Bytes ExpectedScreen(const ReferenceImage& r) {
  Bytes v(64000, kUntouched);
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) {
      int sx = r.left + x, sy = r.top + y;
      // Both edges must be tested before the index is formed, or column 320 would land on column 0
      // of the next row. A 300x200 image at 50, 60 keeps its columns 0 to 269 and rows 0 to 139.
      if (sx < 320 && sy < 200) v[size_t(sy * 320 + sx)] = r.pixels[size_t(y * r.width + x)];
    }
  }
  return v;
}

// Checks the reference before the loader: giflib must first give back the source pixels, so that a
// mismatch on the screen afterwards points at the loader and not at the test file. Source is in
// top-to-bottom order for interlaced images too.
void ExpectLoaderMatchesGiflib(const Bytes& file, const Bytes& source) {
  std::optional<ReferenceImage> ref = GiflibDecodeFirst(file);
  ASSERT_TRUE(ref.has_value()) << "giflib cannot decode the test file";
  ASSERT_EQ(ref->pixels, source) << "giflib disagrees with the pixels encoded";
  LoadRun run;
  LoadOutcome o = run.Load(file);
  ASSERT_EQ(o.result, 0) << o.lastError;
  Bytes screen(o.cpuView.begin(), o.cpuView.begin() + 64000);
  Bytes expected = ExpectedScreen(*ref);
  for (size_t i = 0; i < screen.size(); ++i) {
    // Compared as int so that a failure prints numbers rather than characters; it stops at the
    // first wrong pixel.
    ASSERT_EQ(int(screen[i]), int(expected[i])) << "at x " << i % 320 << " y " << i / 320;
  }
}

struct EncoderCase {
  const char* name;
  int screenWidth, screenHeight, left, top, width, height, colours;
  bool interlaced, extensions;
  Pattern pattern;
};

class GiflibEncoded : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(GiflibEncoded, LoaderDrawsWhatGiflibDecodes) {
  const EncoderCase& c = GetParam();
  PictureToEncode s;
  s.screenWidth = c.screenWidth;
  s.screenHeight = c.screenHeight;
  s.left = c.left;
  s.top = c.top;
  s.width = c.width;
  s.height = c.height;
  s.colours = c.colours;
  s.interlaced = c.interlaced;
  s.extensions = c.extensions;
  // The seed comes from the size, so a case repeats exactly: 17x13 uses 17 * 31 + 13 = 540.
  s.pixels = MakePixels(c.pattern, c.width, c.height, c.colours, uint32_t(c.width * 31 + c.height));
  ExpectLoaderMatchesGiflib(GiflibEncode(s), s.pixels);
}

// WidestLine ends at column 1536, the furthest right edge the header parse accepts. The two tall
// images run past the 200 screen lines: the plain one may stop there, but the interlaced one must
// be read into its last pass, which brings the visible odd rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, GiflibEncoded,
    ::testing::Values(
        EncoderCase{"TwoColours", 17, 13, 0, 0, 17, 13, 2, false, false, Pattern::kRandom},
        EncoderCase{"FourColoursInterlaced", 33, 21, 0, 0, 33, 21, 4, true, false,
                    Pattern::kRandom},
        EncoderCase{"SixteenOffsetInScreen", 200, 150, 37, 23, 101, 57, 16, false, false,
                    Pattern::kRandom},
        EncoderCase{"FullScreenManyClears", 320, 200, 0, 0, 320, 200, 256, false, false,
                    Pattern::kRandom},
        EncoderCase{"OddSizeInterlacedManyClears", 319, 199, 0, 0, 319, 199, 256, true, false,
                    Pattern::kRandom},
        EncoderCase{"TallNarrowStopsAtTheBottom", 1, 300, 0, 0, 1, 300, 128, false, false,
                    Pattern::kRandom},
        EncoderCase{"TallInterlacedClipped", 5, 333, 0, 0, 5, 333, 64, true, false,
                    Pattern::kRandom},
        EncoderCase{"WidestLine", 1536, 3, 0, 0, 1536, 3, 64, false, false, Pattern::kRandom},
        EncoderCase{"LongRuns", 300, 40, 0, 0, 300, 40, 8, false, false, Pattern::kRuns},
        EncoderCase{"Gradient", 250, 180, 0, 0, 250, 180, 256, false, false, Pattern::kGradient},
        EncoderCase{"ExtensionsFirst", 63, 47, 0, 0, 63, 47, 32, false, true, Pattern::kRandom},
        EncoderCase{"PartlyOffTheScreen", 400, 300, 50, 60, 300, 200, 256, false, false,
                    Pattern::kRuns},
        EncoderCase{"InterlacedOffsetExtensions", 90, 90, 11, 7, 71, 67, 128, true, true,
                    Pattern::kGradient}),
    CaseName());

// Streams our own encoder makes, which giflib's never does: a table that
// stays full (a deferred clear), no leading clear, clears at odd places and
// in runs, no end code, codes wider than the pixels need.
struct StreamCase {
  const char* name;
  // minCodeSize may be larger than colours needs but never smaller. With 8, codes start at nine
  // bits: clear is 256, end 257 and the first free code 258, even for a picture of 4 colours.
  int width, height, colours, minCodeSize;
  LzwOptions lzw;
  Pattern pattern;
};

class HandEncoded : public ::testing::TestWithParam<StreamCase> {};

TEST_P(HandEncoded, LoaderDrawsWhatGiflibDecodes) {
  const StreamCase& c = GetParam();
  SimpleGif g;
  g.screenWidth = g.width = uint16_t(c.width);
  g.screenHeight = g.height = uint16_t(c.height);
  // A size field of 7 means 2 << 7 = 256 table entries, enough for every case's colours.
  g.tableBits = 7;
  g.minCodeSize = c.minCodeSize;
  g.pixels = MakePixels(c.pattern, c.width, c.height, c.colours, 77);
  g.lzw = c.lzw;
  ExpectLoaderMatchesGiflib(MakeGif(g), g.pixels);
}

// FullTableThenClears needs its 6000: a table with 258 as first free code is full at 4096, after
// some 3840 codes, so about two thousand more are read with it full before the clear.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandEncoded,
    ::testing::Values(
        StreamCase{"FullTableRunsOn", 320, 200, 256, 8, {.clearWhenFull = false}, Pattern::kRandom},
        StreamCase{
            "FullTableRunsOnLongStrings", 320, 200, 4, 2, {.clearWhenFull = false}, Pattern::kRuns},
        StreamCase{"FullTableThenClears",
                   300,
                   200,
                   256,
                   8,
                   {.clearWhenFull = false, .clearEvery = 6000},
                   Pattern::kRandom},
        StreamCase{"NoLeadingClear", 100, 80, 16, 4, {.leadingClear = false}, Pattern::kRandom},
        StreamCase{"ClearEveryThreeCodes", 120, 50, 8, 3, {.clearEvery = 3}, Pattern::kRandom},
        StreamCase{"WideCodesForFewColours", 150, 100, 4, 8, {}, Pattern::kRuns},
        StreamCase{
            "DoubledClears", 90, 60, 16, 4, {.clearEvery = 50, .clearRepeat = 2}, Pattern::kRandom},
        StreamCase{"ManyClearsInARow",
                   90,
                   60,
                   256,
                   8,
                   {.clearEvery = 300, .clearRepeat = 40},
                   Pattern::kRandom},
        StreamCase{"NoEndCode", 120, 80, 256, 8, {.endCode = false}, Pattern::kGradient},
        StreamCase{"NeitherClearNorEndCode",
                   120,
                   80,
                   8,
                   3,
                   {.leadingClear = false, .endCode = false},
                   Pattern::kRuns}),
    CaseName());

TEST(Writers, AllThreeDrawTheSamePixels) {
  PictureToEncode s;
  s.screenWidth = 140;
  s.screenHeight = 70;
  // Left edge 13 and right edge 130 are multiples of neither 4 nor 8, so in the planar modes the
  // image starts and ends inside a byte address shared with pixels outside it.
  s.left = 13;
  s.top = 9;
  s.width = 117;
  s.height = 53;
  s.colours = 16;
  s.pixels = MakePixels(Pattern::kRandom, s.width, s.height, 16, 5);
  const Bytes file = GiflibEncode(s);

  struct Mode {
    uint16_t drawMode, maxX, maxY;
    std::function<uint8_t(const LoadOutcome&, int x, int y)> pixel;
  };
  // Each entry reads a pixel back from its mode's own layout. For x 13, y 9: mode 1 has a byte at
  // 2893, mode 2 a byte at 723 in plane 1, and mode 0 one bit, bit 2 of byte 721, in each of the
  // four planes.
  const Mode modes[] = {
      {1, 319, 199,
       [](const LoadOutcome& o, int x, int y) { return o.cpuView[size_t(y * 320 + x)]; }},
      {2, 319, 199,
       [](const LoadOutcome& o, int x, int y) { return o.planes[x % 4][size_t(y * 80 + x / 4)]; }},
      {0, 639, 479, [](const LoadOutcome& o, int x, int y) {
         uint8_t v = 0;
         for (int p = 0; p < 4; ++p) {
           // Plane p supplies bit p of the colour, so colour 10 has its bit set in planes 1 and 3.
           v = uint8_t(v | (((o.planes[p][size_t(y * 80 + x / 8)] >> (7 - x % 8)) & 1) << p));
         }
         return v;
       }}};
  for (const Mode& mode : modes) {
    LoadArgs a;
    a.drawMode = mode.drawMode;
    // Planar rows take 80 bytes either way: 320 pixels at four to an address, or 640 at eight.
    a.bytesPerRow = mode.drawMode == 1 ? 320 : 80;
    a.maxX = mode.maxX;
    a.maxY = mode.maxY;
    // The window's far corner is the screen's last pixel, so nothing of the image is clipped.
    a.winX2 = int16_t(mode.maxX);
    a.winY2 = int16_t(mode.maxY);
    a.paletteKind = 1;
    // A new run for each mode, so pixels left by one writer cannot hide what the next fails to
    // draw.
    LoadRun run;
    LoadOutcome o = run.Load(file, a);
    ASSERT_EQ(o.result, 0) << mode.drawMode << ": " << o.lastError;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        ASSERT_EQ(mode.pixel(o, s.left + x, s.top + y), s.pixels[size_t(y * s.width + x)])
            << "mode " << mode.drawMode << " x " << x << " y " << y;
      }
    }
    // Just outside the image nothing was drawn: the pattern's bits in
    // every plane make 0 or 15 in the 16-colour screen.
    auto untouched = [&](int x) -> uint8_t {
      if (mode.drawMode != 0) return kUntouched;
      return (kUntouched >> (7 - x % 8)) & 1 ? 0x0F : 0x00;
    };
    int right = s.left + s.width;
    // Column 12 shares its address with the image's first column in both planar modes, as column
    // 130 does with the last; a writer that stores whole bytes without masking would spoil them.
    EXPECT_EQ(mode.pixel(o, s.left - 1, s.top), untouched(s.left - 1)) << mode.drawMode;
    EXPECT_EQ(mode.pixel(o, right, s.top + s.height - 1), untouched(right)) << mode.drawMode;
  }
}

}  // namespace
}  // namespace gif
