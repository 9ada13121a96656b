#include "pc/host/recording/recording.h"

#include <gtest/gtest.h>

#include "pc/clock.h"
#include "pc/host/recording/gif_reader.h"
#include "pc/host/recording/gif_writer.h"
#include "pc/host/recording/webp_reader.h"
#include "pc/host/recording/webp_writer.h"
#include "pc/vga/modes.h"

namespace pc {
namespace {

// Every second pixel of every second line: a mode 13h picture at the size
// of its video memory.
std::vector<uint32_t> Halved(const Picture& p) {
  std::vector<uint32_t> out;
  for (int y = 0; y < p.height; y += 2)
    for (int x = 0; x < p.width; x += 2) out.push_back(p.pixels[size_t(y) * p.width + x]);
  return out;
}

GifAnimation Decoded(Recording& r) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(r.Finish(bytes, error)) << error;
  GifAnimation gif;
  EXPECT_TRUE(DecodeAnimatedGif(bytes, gif, error)) << error;
  return gif;
}

int TotalCs(const GifAnimation& gif) {
  int total = 0;
  for (const auto& f : gif.frames) total += f.delayCs;
  return total;
}

TEST(RecordingTest, StepsComeEveryTwoHundredthsAndTheWholeLastsTheFramesRounded) {
  // Two frames in seven are dropped, evenly.
  std::vector<int64_t> steps;
  for (int64_t j = 0; j < 8; ++j) steps.push_back(Recording::StepFrame(j));
  EXPECT_EQ(steps, (std::vector<int64_t>{0, 1, 2, 4, 5, 7, 8, 9}));

  const struct {
    int64_t frames;
    int totalCs;  // the frames at 70.086 Hz, rounded; two at least
    size_t images;
  } cases[] = {{1, 2, 1},     {2, 3, 1},     {3, 4, 2},      {7, 10, 5},
               {70, 100, 50}, {71, 101, 50}, {700, 999, 499}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    constexpr int64_t kFirst = 1000;
    Vga vga;
    LoadVgaMode(vga, 0x13);
    Recording r(kFirst, c.frames);
    std::vector<std::vector<uint32_t>> shown;
    Picture picture;
    for (int64_t k = 0; k < c.frames; ++k) {
      // Every frame differs from the one before by a pixel, of a colour
      // that is not black in the default palette.
      vga.WriteWindow(uint16_t(k * 4), uint8_t(32 + k % 200));
      ScanOut(vga, kFirst + k, picture);
      shown.push_back(Halved(picture));
      r.FramesEnded(vga, kFirst + k);
    }
    EXPECT_TRUE(r.Done());
    GifAnimation gif = Decoded(r);
    EXPECT_EQ(gif.width, 320);
    EXPECT_EQ(gif.height, 200);
    EXPECT_TRUE(gif.loops);
    ASSERT_EQ(gif.frames.size(), c.images);
    EXPECT_EQ(TotalCs(gif), c.totalCs);
    for (size_t j = 0; j < gif.frames.size(); ++j) {
      SCOPED_TRACE(j);
      // The last step takes the odd hundredth.
      EXPECT_EQ(gif.frames[j].delayCs, j + 1 < gif.frames.size() ? 2 : 2 + c.totalCs % 2);
      EXPECT_EQ(gif.frames[j].picture.pixels, shown[size_t(Recording::StepFrame(int64_t(j)))]);
    }
  }
}

TEST(RecordingTest, StepsThatShowNoChangeLengthenTheOneBefore) {
  Vga vga;
  LoadVgaMode(vga, 0x13);
  Recording r(0, 70);
  r.FramesEnded(vga, 34);
  // Frame 35 is first shown by step 25, at 50 hundredths.
  vga.WriteWindow(100 * 320 + 40, 9);
  r.FramesEnded(vga, 69);
  GifAnimation gif = Decoded(r);
  ASSERT_EQ(gif.frames.size(), 2u);
  EXPECT_EQ(gif.frames[0].delayCs, 50);
  EXPECT_EQ(gif.frames[1].delayCs, 50);
  // Only what changed is stored: the one pixel, at half its picture place.
  EXPECT_EQ(gif.frames[1].left, 40);
  EXPECT_EQ(gif.frames[1].top, 100);
  EXPECT_EQ(gif.frames[1].width, 1);
  EXPECT_EQ(gif.frames[1].height, 1);
  Picture shot;
  ScanOut(vga, 69, shot);
  EXPECT_EQ(gif.frames[1].picture.pixels, Halved(shot));
}

TEST(RecordingTest, TextKeepsItsSizeAndColoursAndALaterModeIsScaledToIt) {
  Vga vga;
  LoadVgaMode(vga, 0x03);
  for (int cell = 0; cell < 80 * 25; ++cell) {
    vga.TextMemory()[cell * 2] = uint8_t('A' + cell % 26);
    vga.TextMemory()[cell * 2 + 1] = uint8_t(cell % 128);  // all 16 colours on all 8 backgrounds
  }
  vga.Touch();
  Recording r(0, 20);
  r.FramesEnded(vga, 9);
  Picture text;
  ScanOut(vga, 0, text);
  LoadVgaMode(vga, 0x13);
  vga.FillWindow(0, 40, 64000);
  r.FramesEnded(vga, 19);
  Picture graphics;
  ScanOut(vga, 19, graphics);
  GifAnimation gif = Decoded(r);
  EXPECT_EQ(gif.width, 720);
  EXPECT_EQ(gif.height, 400);
  ASSERT_GE(gif.frames.size(), 2u);
  EXPECT_EQ(gif.frames.front().picture.pixels, text.pixels);
  const Picture& last = gif.frames.back().picture;
  for (int y = 0; y < 400; y += 7) {
    for (int x = 0; x < 720; x += 5) {
      ASSERT_EQ(last.pixels[size_t(y) * 720 + x],
                graphics.pixels[size_t(y) * 640 + size_t(x) * 640 / 720])
          << x << "," << y;
    }
  }
}

TEST(RecordingTest, TheProgramsEndIsTheLastFrameAndTheEndOfTheRecording) {
  Vga vga;
  LoadVgaMode(vga, 0x13);
  Recording r(5, 100);
  r.FramesEnded(vga, 9);
  vga.FillWindow(0, 3, 320);
  r.FramesEnded(vga, 14);
  // Steps 0 to 7 show frames 0 to 9 of the recording; step 8 would show
  // 11, but the program ends in frame 10, which gets a step of its own.
  vga.FillWindow(320, 5, 320);
  r.ProgramEnded(vga, 15);
  EXPECT_TRUE(r.Done());
  GifAnimation gif = Decoded(r);
  ASSERT_EQ(gif.frames.size(), 3u);
  EXPECT_EQ(gif.frames[0].delayCs, 8);  // frames 0 to 4: steps 0 to 3
  EXPECT_EQ(gif.frames[1].delayCs, 8);  // frames 5 to 9: steps 4 to 7
  EXPECT_EQ(gif.frames[2].delayCs, 2);  // the screen it ended on, and no more
  Picture shot;
  ScanOut(vga, 15, shot);
  EXPECT_EQ(gif.frames[2].picture.pixels, Halved(shot));
}

WebpAnimation DecodedWebp(Recording& r) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(r.Finish(bytes, error)) << error;
  WebpAnimation webp;
  EXPECT_TRUE(DecodeAnimatedWebp(bytes, webp, error)) << error;
  return webp;
}

TEST(RecordingTest, FormatFollowsTheFileName) {
  const struct {
    const char* name;
    RecordingFormat format;
  } cases[] = {{"a.webp", RecordingFormat::kWebp}, {"dir/A.WebP", RecordingFormat::kWebp},
               {".webp", RecordingFormat::kWebp},  {"a.gif", RecordingFormat::kGif},
               {"webp", RecordingFormat::kGif},    {"a.webp.gif", RecordingFormat::kGif},
               {"a", RecordingFormat::kGif}};
  for (const auto& c : cases) EXPECT_EQ(RecordingFormatFor(c.name), c.format) << c.name;
}

TEST(RecordingTest, AWebpKeepsEveryFrameEndingOnItsOwnMillisecond) {
  const struct {
    int64_t frames;
    std::vector<int> endsMs;  // k frames at 70.086 Hz, rounded
  } cases[] = {{2, {14, 29}}, {3, {14, 29, 43}}, {8, {14, 29, 43, 57, 71, 86, 100, 114}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    constexpr int64_t kFirst = 500;
    Vga vga;
    LoadVgaMode(vga, 0x13);
    Recording r(kFirst, c.frames, RecordingFormat::kWebp);
    std::vector<std::vector<uint32_t>> shown;
    Picture picture;
    for (int64_t k = 0; k < c.frames; ++k) {
      vga.WriteWindow(uint16_t(k * 4 + 321), uint8_t(32 + k));
      ScanOut(vga, kFirst + k, picture);
      shown.push_back(Halved(picture));
      r.FramesEnded(vga, kFirst + k);
    }
    EXPECT_TRUE(r.Done());
    WebpAnimation webp = DecodedWebp(r);
    EXPECT_EQ(webp.width, 320);
    EXPECT_EQ(webp.height, 200);
    EXPECT_EQ(webp.loopCount, 0);
    ASSERT_EQ(webp.frames.size(), shown.size());
    for (size_t j = 0; j < shown.size(); ++j) {
      SCOPED_TRACE(j);
      EXPECT_EQ(webp.frames[j].endMs, c.endsMs[j]);
      EXPECT_EQ(webp.frames[j].picture.pixels, shown[j]);
    }
  }
  // Over a long run the ends never drift from the display's clock.
  EXPECT_EQ(Recording::FramesMs(21'000), 299'631);
}

TEST(RecordingTest, AWebpFrameThatChangesNothingLengthensTheOneBeforeAndTheEndCutsItShort) {
  Vga vga;
  LoadVgaMode(vga, 0x13);
  Recording r(0, 100, RecordingFormat::kWebp);
  r.FramesEnded(vga, 9);
  vga.FillWindow(0, 3, 320);
  r.FramesEnded(vga, 14);
  vga.FillWindow(320, 5, 320);
  r.ProgramEnded(vga, 15);
  EXPECT_TRUE(r.Done());
  WebpAnimation webp = DecodedWebp(r);
  ASSERT_EQ(webp.frames.size(), 3u);
  EXPECT_EQ(webp.frames[0].endMs, Recording::FramesMs(10));
  EXPECT_EQ(webp.frames[1].endMs, Recording::FramesMs(15));
  EXPECT_EQ(webp.frames[2].endMs, Recording::FramesMs(16));  // the screen it ended on, one frame
  Picture shot;
  ScanOut(vga, 15, shot);
  EXPECT_EQ(webp.frames[2].picture.pixels, Halved(shot));
}

TEST(RecordingTest, AStillScreenLastsAsLongAsItWasRecorded) {
  const struct {
    RecordingFormat format;
    int64_t frames;
    std::vector<int> ends;  // each image's end: milliseconds, or hundredths added up
  } cases[] = {
      {RecordingFormat::kWebp, 140, {1978, 1998}},
      {RecordingFormat::kWebp, 1, {7, 14}},
      {RecordingFormat::kGif, 140, {198, 200}},
      {RecordingFormat::kGif, 3, {2, 4}},
      {RecordingFormat::kGif, 1, {2}},  // one step: nothing to share
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    Vga vga;
    LoadVgaMode(vga, 0x13);
    vga.FillWindow(0, 40, 64000);
    Recording r(300, c.frames, c.format);
    r.FramesEnded(vga, 300 + c.frames - 1);
    ASSERT_TRUE(r.Done());
    Picture shot;
    ScanOut(vga, 300, shot);
    std::vector<int> ends;
    std::vector<std::vector<uint32_t>> pictures;
    if (c.format == RecordingFormat::kWebp) {
      for (const auto& f : DecodedWebp(r).frames) {
        ends.push_back(f.endMs);
        pictures.push_back(f.picture.pixels);
      }
    } else {
      for (const auto& f : Decoded(r).frames) {
        ends.push_back((ends.empty() ? 0 : ends.back()) + f.delayCs);
        pictures.push_back(f.picture.pixels);
      }
    }
    EXPECT_EQ(ends, c.ends);
    for (const auto& p : pictures) EXPECT_EQ(p, Halved(shot));
  }
}

TEST(RecordingTest, AStoppedRecordingEndsAtTheMomentItWasStopped) {
  Vga vga;
  LoadVgaMode(vga, 0x13);
  Recording r(100, 1000, RecordingFormat::kWebp);
  r.FramesEnded(vga, 109);
  vga.FillWindow(0, 3, 320);
  r.FramesEnded(vga, 111);
  // Stopped 3 ms into frame 112 (12 of the recording, shown from 171 ms),
  // which shows one more change.
  vga.FillWindow(320, 5, 320);
  r.StoppedAt(vga, FrameStart(112) + 3'000'000);
  EXPECT_TRUE(r.Done());
  WebpAnimation webp = DecodedWebp(r);
  ASSERT_EQ(webp.frames.size(), 3u);
  EXPECT_EQ(webp.frames[0].endMs, Recording::FramesMs(10));
  EXPECT_EQ(webp.frames[1].endMs, Recording::FramesMs(12));
  EXPECT_EQ(webp.frames[2].endMs, Recording::FramesMs(12) + 3);
  Picture shot;
  ScanOut(vga, 112, shot);
  EXPECT_EQ(webp.frames[2].picture.pixels, Halved(shot));
}

TEST(AnimatedWebpTest, KeepsEveryColourAndRefusesWhatItCannotHold) {
  const int w = 64, h = 48;
  std::vector<uint32_t> px(size_t(w) * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 0x010305 + 0x123) & 0xFFFFFF;
  AnimatedWebp writer(w, h);
  std::string error;
  ASSERT_TRUE(writer.Add(px, 7, error)) << error;
  px[5] = 0;
  ASSERT_TRUE(writer.Add(px, 1, error)) << error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writer.Finish(bytes, error)) << error;
  WebpAnimation webp;
  ASSERT_TRUE(DecodeAnimatedWebp(bytes, webp, error)) << error;
  ASSERT_EQ(webp.frames.size(), 2u);
  EXPECT_EQ(webp.frames[0].endMs, 7);
  EXPECT_EQ(webp.frames[1].endMs, 8);
  EXPECT_EQ(webp.frames[1].picture.pixels, px);

  AnimatedWebp other(4, 4);
  EXPECT_FALSE(other.Add(std::vector<uint32_t>(15), 2, error));
  EXPECT_EQ(error, "a frame of 15 pixels for a 4x4 WebP");
  EXPECT_FALSE(other.Add(std::vector<uint32_t>(16), 0, error));
  EXPECT_FALSE(other.Finish(bytes, error));
  EXPECT_EQ(error, "a WebP needs at least one frame");
  EXPECT_FALSE(writer.Finish(bytes, error));
  EXPECT_EQ(error, "the WebP is already finished");
  EXPECT_FALSE(
      DecodeAnimatedWebp(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20), webp, error));
}

TEST(AnimatedGifTest, MoreThan256ColoursComeOutNearTheirOwn) {
  const int w = 64, h = 64;
  std::vector<uint32_t> px(size_t(w) * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 0x010305) & 0xFFFFFF;
  AnimatedGif writer(w, h);
  std::string error;
  ASSERT_TRUE(writer.Add(px, 7, error)) << error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writer.Finish(bytes, error)) << error;
  GifAnimation gif;
  ASSERT_TRUE(DecodeAnimatedGif(bytes, gif, error)) << error;
  ASSERT_EQ(gif.frames.size(), 1u);
  EXPECT_EQ(gif.frames[0].delayCs, 7);
  for (size_t i = 0; i < px.size(); ++i) {
    uint32_t a = px[i], b = gif.frames[0].picture.pixels[i];
    for (int shift : {16, 8, 0}) {
      int off = std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
      ASSERT_LE(off, shift == 0 ? 43 : 19) << i;  // half a step of 3, 3 and 2 bits
    }
  }
  // Wrong sizes, a second Finish and a GIF of no frames are refused.
  AnimatedGif other(4, 4);
  EXPECT_FALSE(other.Add(std::vector<uint32_t>(15), 2, error));
  EXPECT_FALSE(other.Finish(bytes, error));
  EXPECT_EQ(error, "a GIF needs at least one frame");
}

TEST(AnimatedGifTest, EachFrameStoresWhatChangedOverTheFrameBefore) {
  // 256 colours, as a scan-out picture may have, four pixels each.
  auto colour = [](int k) { return uint32_t(k) << 16 | uint32_t(255 - k) << 8 | 7; };
  const int w = 32, h = 32;
  std::vector<std::vector<uint32_t>> frames;
  std::vector<uint32_t> px(size_t(w) * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = colour(int(i % 256));
  frames.push_back(px);
  // Two corners: the rectangle is the whole picture, most of it as it was.
  px.front() = colour(9);
  px.back() = colour(200);
  frames.push_back(px);
  // All 256 colours among the changed pixels: no index is left for the
  // pixels that stay as they were, so they are written again.
  for (int i = 0; i < 256; ++i) px[size_t(i)] = colour((i + 1) % 256);
  px[300] = colour(1);
  frames.push_back(px);
  frames.push_back(px);  // nothing changed: one pixel carries the delay
  AnimatedGif writer(w, h);
  std::string error;
  for (const auto& f : frames) ASSERT_TRUE(writer.Add(f, 3, error)) << error;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(writer.Finish(bytes, error)) << error;
  GifAnimation gif;
  ASSERT_TRUE(DecodeAnimatedGif(bytes, gif, error)) << error;
  ASSERT_EQ(gif.frames.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(gif.frames[i].picture.pixels, frames[i]);
    EXPECT_EQ(gif.frames[i].delayCs, 3);
  }
  EXPECT_EQ(gif.frames[1].width * gif.frames[1].height, w * h);
  EXPECT_EQ(gif.frames[3].width * gif.frames[3].height, 1);
}

}  // namespace
}  // namespace pc
