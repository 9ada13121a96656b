#include "drunk/gif/decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "drunk/gif/errors.h"
#include "drunk/gif/gif_test_support.h"

namespace gif {
namespace {

using namespace field;
using namespace region;
using namespace testing;

constexpr uint16_t kCallerSegment = 0x1000;
constexpr uint16_t kPaletteAt = 0x0200;
constexpr uint16_t kCountAt = 0x0600;

struct Setup {
  uint16_t maxColours = 256;
  int16_t offsetY = 0;
  int16_t clipY2 = 0x7FFF;
  bool paletteBuffer = true;
  int failRead = -1;  // this read of the file (0 = the first fill) fails
  int16_t failCode = 0;
};

struct Decoded {
  bool parsed = false;
  bool decoded = false;
  int16_t lastError = 0;
  std::vector<uint16_t> rowOrder;
  std::vector<Bytes> rows;
  int16_t colourCount = 0;
  Bytes palette;
  std::vector<MemoryFile::Call> reads;
  uint16_t nextFree = 0;

  // The rows joined, for a plain image delivered top to bottom.
  Bytes Joined() const {
    Bytes all;
    for (const Bytes& r : rows) all.insert(all.end(), r.begin(), r.end());
    return all;
  }
};

class RowCapture : public LineSink {
 public:
  explicit RowCapture(Decoded& out) : out_(out) {}
  void Rows(const uint8_t* pixels, uint32_t width, const uint16_t* imageRows,
            uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) {
      out_.rowOrder.push_back(imageRows[i]);
      out_.rows.emplace_back(pixels + i * width, pixels + (i + 1) * width);
    }
  }

 private:
  Decoded& out_;
};

// The header parse and the decoder over a file held in host memory, with
// the window's bottom edge as the load sequence would have stored it.
Decoded Decode(const Bytes& file, const Setup& s = {}) {
  pc::VirtualHost host;
  pc::Machine m{host};
  WorkArea w(m.memory(), 0x2000);
  w.Clear();
  w.Set16(kMaxColours, s.maxColours);
  w.Set16(kOffsetY, uint16_t(s.offsetY));
  w.Set16(kClipY2, uint16_t(s.clipY2));
  m.memory().Fill({kCallerSegment, kPaletteAt}, 0xFF, 768);
  m.memory().Write16({kCallerSegment, kCountAt}, uint16_t(kCountUnwritten));

  Decoded out;
  MemoryFile source(w, file, out.lastError);
  source.failAt = s.failRead;
  source.failCode = s.failCode;
  FileLayer layer(w, source, out.lastError);
  CallerBuffers caller{m.memory(), uint16_t(s.paletteBuffer ? kCallerSegment : 0), kPaletteAt,
                       kCallerSegment, kCountAt};
  RowCapture capture(out);
  out.parsed = layer.Fill() && ParseHeader(w, layer, caller, out.lastError);
  if (out.parsed) out.decoded = DecodeImage(w, layer, capture, out.lastError);
  out.colourCount = int16_t(m.memory().Read16({kCallerSegment, kCountAt}));
  out.palette.resize(768);
  m.memory().Read({kCallerSegment, kPaletteAt}, out.palette.data(), 768);
  out.reads = source.calls;
  out.nextFree = w.Get16(kNextFree);
  return out;
}

// Fills are whole buffers at its start; top-ups read exactly what fits
// behind a tail of at most 768 bytes.
void ExpectReadsWellFormed(const std::vector<MemoryFile::Call>& reads) {
  for (const auto& r : reads) {
    uint16_t moved = uint16_t(r.offset - kFileBuffer);
    EXPECT_EQ(moved + r.count, kFileBufferBytes);
    EXPECT_LE(moved, 768);
  }
}

// The 4x2 picture most cases below use: a 4-entry table, pixels 0..3, 3..0.
const Bytes kSmallPixels = {0, 1, 2, 3, 3, 2, 1, 0};

GifWriter& SmallImage(GifWriter& g, uint16_t left = 0, uint8_t packed = 0) {
  return g.Image(left, 0, 4, 2, packed).Data(2, LzwEncode(kSmallPixels, 2)).Trailer();
}

Bytes SmallGif() {
  GifWriter g;
  g.Header().Screen(4, 2, true, 1).RampTable(4);
  return SmallImage(g).bytes();
}

struct HeaderCase {
  const char* name;
  std::function<Bytes()> make;
  uint16_t maxColours;
  int16_t error;  // 0: the header parses
  int16_t colourCount;
};

class HeaderParse : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderParse, AcceptsOrRefusesWithItsCode) {
  const HeaderCase& c = GetParam();
  Decoded d = Decode(c.make(), {.maxColours = c.maxColours});
  EXPECT_EQ(d.parsed, c.error == 0);
  EXPECT_EQ(d.lastError, c.error);
  EXPECT_EQ(d.colourCount, c.colourCount);
}

Bytes WithHeader(const std::string& version) {
  GifWriter g;
  g.Header(version).Screen(4, 2, true, 1).RampTable(4);
  return SmallImage(g).bytes();
}

Bytes WithScreen(bool table, int bits) {
  GifWriter g;
  g.Header().Screen(4, 2, table, bits);
  if (table) g.RampTable(2 << bits);
  return SmallImage(g).bytes();
}

Bytes WithBlock(std::initializer_list<uint8_t> block) {
  GifWriter g;
  g.Header().Screen(4, 2, true, 1).RampTable(4).Raw(block);
  return SmallImage(g).bytes();
}

Bytes WithImage(bool globalTable, uint16_t left, uint16_t width, uint8_t packed) {
  GifWriter g;
  g.Header().Screen(4, 2, globalTable, 1);
  if (globalTable) g.RampTable(4);
  g.Image(left, 0, width, 2, packed);
  if (packed & 0x80) g.RampTable(4);  // the local table behind the descriptor
  return g.Data(2, LzwEncode(Bytes(size_t(width) * 2, 1), 2)).Trailer().bytes();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderParse,
    ::testing::Values(
        HeaderCase{"Version87a", [] { return WithHeader("87a"); }, 256, 0, 4},
        HeaderCase{"Version89a", [] { return WithHeader("89a"); }, 256, 0, 4},
        HeaderCase{"AnyVersion", [] { return WithHeader("x7?"); }, 256, 0, 4},
        HeaderCase{"NotGif", [] { return Bytes{'G', 'I', 'X', '8', '9', 'a', 0, 0}; }, 256,
                   err::kNotGif, kCountUnwritten},
        HeaderCase{"LowerCase", [] { return Bytes{'g', 'i', 'f', '8', '9', 'a', 0, 0}; }, 256,
                   err::kNotGif, kCountUnwritten},
        HeaderCase{"EmptyFile", [] { return Bytes{}; }, 256, err::kNotGif, kCountUnwritten},
        HeaderCase{"TableTooBigFor16Colours", [] { return WithScreen(true, 7); }, 16,
                   err::kTooManyColours, kCountUnwritten},
        HeaderCase{"SizeFieldCountsWithoutTable", [] { return WithScreen(false, 7); }, 16,
                   err::kTooManyColours, kCountUnwritten},
        HeaderCase{"SixteenOn16Colours", [] { return WithScreen(true, 3); }, 16, 0, 16},
        HeaderCase{"NoGlobalTableNegativeCount", [] { return WithScreen(false, 2); }, 256, 0, -8},
        HeaderCase{"TrailerFirst", [] { return WithBlock({0x3B}); }, 256, err::kBadBlock, 4},
        HeaderCase{"UnknownIntroducer", [] { return WithBlock({0x00}); }, 256, err::kBadBlock, 4},
        HeaderCase{"LocalTable", [] { return WithImage(true, 0, 4, 0x80); }, 256, err::kBadBlock,
                   4},
        HeaderCase{"LocalTableNoGlobal", [] { return WithImage(false, 0, 4, 0x81); }, 256,
                   err::kBadBlock, -4},
        HeaderCase{"EndsAtColumn1536", [] { return WithImage(true, 1530, 6, 0); }, 256, 0, 4},
        HeaderCase{"EndsAtColumn1537", [] { return WithImage(true, 1531, 6, 0); }, 256,
                   err::kBadBlock, 4},
        HeaderCase{"EndBeyond16Bits", [] { return WithImage(true, 65535, 2, 0); }, 256,
                   err::kBadBlock, 4},
        HeaderCase{"WidthZero", [] { return WithImage(true, 3, 0, 0); }, 256, err::kBadBlock, 4}),
    CaseName());

TEST(Decoder, CallerGetsTheTableUnchangedAndNothingBeyondIt) {
  GifWriter g;
  g.Header().Screen(4, 2, true, 1).Table({255, 128, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  Decoded d = Decode(SmallImage(g).bytes());
  ASSERT_TRUE(d.decoded);
  EXPECT_EQ(Bytes(d.palette.begin(), d.palette.begin() + 12),
            (Bytes{255, 128, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(Bytes(d.palette.begin() + 12, d.palette.end()), Bytes(768 - 12, 0xFF));

  Decoded none = Decode(SmallImage(g).bytes(), {.paletteBuffer = false});
  EXPECT_EQ(none.palette, Bytes(768, 0xFF));
  EXPECT_EQ(none.colourCount, 4);
}

TEST(Decoder, ExtensionsOfEveryLabelArePassedOver) {
  const Bytes plain = SmallGif();
  GifWriter g;
  g.Header().Screen(4, 2, true, 1).RampTable(4);
  g.Extension(0xF9, {{0x01, 0, 0, 3}});  // graphic control: index 3 transparent
  g.Extension(0xFE, {{'h', 'i'}, Bytes(255, 'x')});
  g.Extension(0xFF, {{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, {1, 0, 0}});
  g.Extension(0x01, {Bytes(12, 0), {'t'}});
  g.Extension(0x77, {});
  Decoded with = Decode(SmallImage(g).bytes());
  Decoded without = Decode(plain);
  ASSERT_TRUE(with.decoded);
  EXPECT_EQ(with.rows, without.rows);
  EXPECT_EQ(with.Joined(), kSmallPixels);  // the transparent index is drawn as a colour
}

// Codes for the hand-made streams: minimum code size 2, so clear 4, end 5,
// first free code 6, three bits until the table reaches 8.
Bytes Stream(std::initializer_list<std::pair<uint32_t, int>> codes) {
  CodePacker p;
  for (auto [code, bits] : codes) p.Put(code, bits);
  return p.Finish();
}

Bytes HandMade(uint16_t width, uint16_t height, const Bytes& lzw) {
  GifWriter g;
  g.Header().Screen(width, height, true, 1).RampTable(4);
  return g.Image(0, 0, width, height).Data(2, lzw).Trailer().bytes();
}

TEST(Decoder, CodeEqualToNextFreeIsPreviousStringAndItsFirstPixel) {
  // 2, 3 (enters 6 = "23"), 6 (enters 7 = "32"), then 8 before it exists:
  // "23" + "2"; the width grows to four bits as the table reaches 8. Using
  // 8 once more shows it was entered.
  Bytes lzw = Stream({{4, 3}, {2, 3}, {3, 3}, {6, 3}, {8, 4}, {8, 4}, {5, 4}});
  Decoded d = Decode(HandMade(10, 1, lzw));
  ASSERT_TRUE(d.decoded) << d.lastError;
  EXPECT_EQ(d.Joined(), (Bytes{2, 3, 2, 3, 2, 3, 2, 2, 3, 2}));
}

TEST(Decoder, CodeAboveNextFreeFailsAndKeepsTheRowsDrawn) {
  // After 1, 2, 3 the table has 6 and 7 and codes have four bits; after 0
  // it has 8 too, so the next free code is 9.
  Bytes bad = Stream({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}, {10, 4}, {5, 4}});
  Decoded d = Decode(HandMade(2, 3, bad));
  EXPECT_FALSE(d.decoded);
  EXPECT_EQ(d.lastError, err::kBadCode);
  EXPECT_EQ(d.rows, (std::vector<Bytes>{{1, 2}, {3, 0}}));
}

TEST(Decoder, AfterAClearComeMoreClearsThenAPixelOrTheEnd) {
  // 1, 2 fill the first row; after the clear: further clears reset again,
  // the end code ends the image, a table code names nothing.
  struct Case {
    std::initializer_list<std::pair<uint32_t, int>> afterClear;
    bool decoded;
    std::vector<Bytes> rows;
  };
  const Case cases[] = {
      {{{3, 3}, {0, 3}, {5, 3}}, true, {{1, 2}, {3, 0}}},
      {{{4, 3}, {3, 3}, {0, 3}, {5, 3}}, true, {{1, 2}, {3, 0}}},
      {{{4, 3}, {4, 3}, {4, 3}, {4, 3}, {3, 3}, {6, 3}, {5, 3}}, true, {{1, 2}, {3, 3}}},
      {{{5, 3}}, true, {{1, 2}}},
      {{{4, 3}, {5, 3}}, true, {{1, 2}}},
      {{{6, 3}, {5, 3}}, false, {{1, 2}}},
      {{{4, 3}, {7, 3}, {5, 3}}, false, {{1, 2}}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    CodePacker p;
    for (auto [code, bits] : {std::pair{4u, 3}, {1u, 3}, {2u, 3}, {4u, 3}}) p.Put(code, bits);
    for (auto [code, bits] : c.afterClear) p.Put(code, bits);
    Decoded d = Decode(HandMade(2, 2, p.Finish()));
    EXPECT_EQ(d.decoded, c.decoded) << i;
    EXPECT_EQ(d.lastError, c.decoded ? err::kNone : err::kBadCode) << i;
    EXPECT_EQ(d.rows, c.rows) << i;
  }
}

TEST(Decoder, MinimumCodeSizeOutsideTwoToElevenIsRefused) {
  const Bytes pixels = RandomPixels(30 * 7, 4, 11);
  for (int size : {0, 1, 2, 11, 12, 255}) {
    GifWriter g;
    g.Header().Screen(30, 7, true, 1).RampTable(4).Image(0, 0, 30, 7);
    Bytes lzw = LzwEncode(pixels, std::clamp(size, 2, 11));
    Decoded d = Decode(g.Data(size, lzw).Trailer().bytes());
    bool usable = size >= 2 && size <= 11;
    EXPECT_EQ(d.decoded, usable) << size;
    if (usable) {
      EXPECT_EQ(d.Joined(), pixels) << size;
    } else {
      EXPECT_EQ(d.lastError, err::kBadCode) << size;
    }
  }
}

struct StreamCase {
  const char* name;
  int width, height, colours, minCodeSize;
  LzwOptions lzw;
  bool endsFull;  // the stream ends with the table still full
};

class StreamShapes : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamShapes, DecodeToTheEncodedPixels) {
  const StreamCase& c = GetParam();
  SimpleGif g;
  g.screenWidth = g.width = uint16_t(c.width);
  g.screenHeight = g.height = uint16_t(c.height);
  g.tableBits = 7;
  g.minCodeSize = c.minCodeSize;
  g.pixels = RandomPixels(size_t(c.width) * size_t(c.height), c.colours, uint32_t(c.width));
  g.lzw = c.lzw;
  Decoded d = Decode(MakeGif(g));
  ASSERT_TRUE(d.decoded) << d.lastError;
  std::vector<uint16_t> order(size_t(c.height));
  std::iota(order.begin(), order.end(), 0);
  EXPECT_EQ(d.rowOrder, order);
  EXPECT_EQ(d.Joined(), g.pixels);
  if (c.endsFull) {
    EXPECT_EQ(d.nextFree, 4096);
  }
  ExpectReadsWellFormed(d.reads);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamShapes,
    ::testing::Values(
        StreamCase{"NoLeadingClear", 37, 11, 16, 4, {.leadingClear = false}, false},
        StreamCase{"ClearAfterEveryCode", 23, 9, 4, 2, {.clearEvery = 1}, false},
        StreamCase{"ClearEverySevenCodes", 51, 13, 256, 8, {.clearEvery = 7}, false},
        StreamCase{"FullTableRunsOn", 200, 100, 256, 8, {.clearWhenFull = false}, true},
        StreamCase{"FullTableThenClear",
                   200,
                   100,
                   256,
                   8,
                   {.clearWhenFull = false, .clearEvery = 9000},
                   false},
        StreamCase{"FullTableTwoColours", 400, 150, 2, 2, {.clearWhenFull = false}, true},
        StreamCase{"WiderCodesThanPixels", 64, 40, 4, 8, {}, false},
        StreamCase{"ElevenBitMinimum", 64, 40, 256, 11, {.clearWhenFull = false}, true},
        StreamCase{"DoubledClears", 37, 11, 16, 4, {.clearEvery = 5, .clearRepeat = 2}, false},
        StreamCase{
            "ManyClearsInARow", 60, 20, 256, 8, {.clearEvery = 40, .clearRepeat = 25}, false},
        StreamCase{"NoEndCode", 45, 17, 256, 8, {.endCode = false}, false},
        StreamCase{"NeitherClearNorEndCode",
                   45,
                   17,
                   8,
                   3,
                   {.leadingClear = false, .endCode = false},
                   false}),
    CaseName());

// An image one pixel wide, nearly all of one colour: its strings grow
// longer than the rows the decoder hands on at a time, and run on through
// several of them.
TEST(Decoder, StringsLongerThanManyRows) {
  const int h = 60000;
  Bytes pixels(h, 1);
  for (int y = 7; y < h; y += 9973) pixels[size_t(y)] = 2;
  SimpleGif g;
  g.screenWidth = g.width = 1;
  g.screenHeight = g.height = uint16_t(h);
  g.minCodeSize = 2;
  g.tableBits = 1;
  g.pixels = pixels;
  Decoded d = Decode(MakeGif(g));
  ASSERT_TRUE(d.decoded) << d.lastError;
  ASSERT_EQ(d.rowOrder.size(), size_t(h));
  EXPECT_EQ(d.rowOrder.back(), h - 1);
  EXPECT_EQ(d.Joined(), pixels);
}

TEST(Decoder, SubBlocksOfAnySizeAcrossManyBuffers) {
  const int w = 250, h = 120;
  const Bytes pixels = RandomPixels(size_t(w) * h, 256, 5);
  const Bytes lzw = LzwEncode(pixels, 8);
  for (int block : {1, 2, 17, 254, 255}) {
    GifWriter g;
    g.Header().Screen(w, h, true, 7).RampTable(256).Image(0, 0, w, h).Data(8, lzw, block).Trailer();
    Decoded d = Decode(g.bytes());
    ASSERT_TRUE(d.decoded) << block << ": " << d.lastError;
    EXPECT_EQ(d.Joined(), pixels) << block;
    EXPECT_GT(d.reads.size(), 4u) << block;
    ExpectReadsWellFormed(d.reads);
  }
}

// Comment extensions that take exactly `n` bytes (n of 3 or at least 5).
void Padding(GifWriter& g, size_t n) {
  if (n == 0) return;
  std::vector<Bytes> blocks;
  size_t left = n - 3;
  while (left > 256) {
    blocks.push_back(Bytes(255, 'p'));
    left -= 256;
  }
  if (left == 1) {
    blocks.back().pop_back();
    left = 2;
  }
  if (left > 0) blocks.push_back(Bytes(left - 1, 'q'));
  g.Extension(0xFE, blocks);
}

TEST(Decoder, ImageDataStartingAnywhereAroundTheBufferEnds) {
  const int w = 64, h = 64;
  const Bytes pixels = RandomPixels(size_t(w) * h, 256, 9);
  const size_t lead = 6 + 7 + 768;  // header, screen, table
  // Where the first sub-block's length byte lands in the file, around the
  // first top-up point (768 bytes before the end) and the buffer's end, and
  // how much the first read after the first fill finds left to move: a
  // top-up at the start of the data when 768 or fewer bytes are left, else
  // after the first sub-block of 255; nothing once the byte reader has
  // refilled the buffer.
  struct Case {
    size_t at;
    uint16_t firstMoved;
  };
  for (Case c : {Case{7421, 514},
                 {7422, 513},
                 {7423, 768},
                 {7424, 767},
                 {7425, 766},
                 {8189, 2},
                 {8190, 1},
                 {8191, 0},
                 {8192, 0},
                 {8193, 0}}) {
    const size_t at = c.at;
    GifWriter g;
    g.Header().Screen(w, h, true, 7).RampTable(256);
    Padding(g, at - lead - 11);  // the image descriptor and the code size come between
    g.Image(0, 0, w, h).Data(8, LzwEncode(pixels, 8)).Trailer();
    ASSERT_EQ(g.bytes()[at], 255) << at;
    ASSERT_EQ(g.bytes()[at - 1], 8) << at;
    Decoded d = Decode(g.bytes());
    ASSERT_TRUE(d.decoded) << at << ": " << d.lastError;
    EXPECT_EQ(d.Joined(), pixels) << at;
    ExpectReadsWellFormed(d.reads);
    ASSERT_GE(d.reads.size(), 2u);
    EXPECT_EQ(d.reads[1].offset - kFileBuffer, c.firstMoved) << at;
  }
}

TEST(Decoder, DataThatRunsOutFailsAsEndOfFileKeepingTheRowsDrawn) {
  const int w = 160, h = 150;
  const Bytes pixels = RandomPixels(size_t(w) * h, 256, 3);
  const Bytes lzw = LzwEncode(pixels, 8);
  GifWriter whole;
  whole.Header().Screen(w, h, true, 7).RampTable(256).Image(0, 0, w, h).Data(8, lzw).Trailer();
  ASSERT_GT(whole.bytes().size(), 3u * kFileBufferBytes);

  // Cut inside the data, in the first buffer and in later ones (where the
  // buffer still holds older bytes of the same stream behind the end), and
  // a zero-length sub-block long before the end code.
  GifWriter early;
  early.Header().Screen(w, h, true, 7).RampTable(256).Image(0, 0, w, h);
  early.Raw({8}).Raw({255}).Raw(Bytes(lzw.begin(), lzw.begin() + 255)).Raw({0}).Raw({255});
  early.Raw(Bytes(lzw.begin() + 255, lzw.begin() + 510)).Raw({0, 0x3B});
  std::vector<Bytes> files = {Bytes(whole.bytes().begin(), whole.bytes().begin() + 3000),
                              Bytes(whole.bytes().begin(), whole.bytes().begin() + 10000),
                              Bytes(whole.bytes().begin(), whole.bytes().begin() + 20000),
                              early.bytes()};
  for (size_t i = 0; i < files.size(); ++i) {
    Decoded d = Decode(files[i]);
    EXPECT_FALSE(d.decoded) << i;
    EXPECT_EQ(d.lastError, err::kEndOfFile) << i;
    ASSERT_FALSE(d.rows.empty()) << i;
    ASSERT_LT(d.rows.size(), size_t(h)) << i;
    Bytes drawn = d.Joined();
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), pixels.begin())) << i;
  }
}

TEST(Decoder, DataEndingWithoutAnEndCodeIsWholeOnceTheLastRowIsOut) {
  const int w = 45, h = 17;
  const Bytes pixels = RandomPixels(size_t(w) * h, 256, 8);
  for (bool interlaced : {false, true}) {
    SimpleGif g;
    g.screenWidth = g.width = w;
    g.screenHeight = g.height = h;
    g.interlaced = interlaced;
    g.pixels = pixels;
    g.lzw.endCode = false;
    // The data ends with a zero-length sub-block, or with the file itself;
    // a byte less and the last row is missing.
    const Bytes terminated = MakeGif(g);
    const Bytes unterminated(terminated.begin(), terminated.end() - 2);
    const Bytes cut(terminated.begin(), terminated.end() - 3);
    for (const Bytes* file : {&terminated, &unterminated}) {
      Decoded d = Decode(*file);
      EXPECT_TRUE(d.decoded) << interlaced << ": " << d.lastError << " rows " << d.rows.size();
      EXPECT_EQ(d.lastError, err::kNone) << interlaced;
      EXPECT_EQ(d.Joined(), pixels) << interlaced;
    }
    Decoded d = Decode(cut);
    EXPECT_FALSE(d.decoded) << interlaced;
    EXPECT_EQ(d.lastError, err::kEndOfFile) << interlaced;
    EXPECT_EQ(d.rows.size(), size_t(h - 1)) << interlaced;
  }
}

TEST(Decoder, ADosErrorAfterTheLastRowStillFails) {
  // One sub-block whose last byte only pads; it ends late enough in the
  // buffer that taking it makes a top-up, after the last row is out.
  const int w = 16, h = 8;
  const Bytes pixels = RandomPixels(size_t(w) * h, 256, 12);
  Bytes lzw = LzwEncode(pixels, 8, {.endCode = false});
  lzw.push_back(0);
  ASSERT_LT(lzw.size(), 255u);
  GifWriter g;
  g.Header().Screen(w, h, true, 7).RampTable(256);
  Padding(g, 6608);  // the first sub-block length at 7400
  g.Image(0, 0, w, h).Data(8, lzw).Trailer();

  Decoded whole = Decode(g.bytes());
  ASSERT_TRUE(whole.decoded) << whole.lastError;
  EXPECT_EQ(whole.Joined(), pixels);
  ASSERT_EQ(whole.reads.size(), 2u);  // the fill and that top-up

  Decoded failed = Decode(g.bytes(), {.failRead = 1, .failCode = 130});
  EXPECT_FALSE(failed.decoded);
  EXPECT_EQ(failed.lastError, 130);
  EXPECT_EQ(failed.Joined(), pixels);
}

TEST(Decoder, PlainImageStopsBelowTheWindowWithoutReadingOn) {
  const int w = 4, h = 100;
  const Bytes pixels = RandomPixels(size_t(w) * h, 256, 4);
  GifWriter g;
  g.Header().Screen(w, h, true, 7).RampTable(256).Image(0, 0, w, h).Data(8, LzwEncode(pixels, 8));
  // Half the data is gone: only a decoder that reads on would notice.
  Bytes cut(g.bytes().begin(), g.bytes().end() - long(pixels.size() / 2));
  Decoded d = Decode(cut, {.offsetY = 5, .clipY2 = 14});
  ASSERT_TRUE(d.decoded) << d.lastError;
  std::vector<uint16_t> order(10);
  std::iota(order.begin(), order.end(), 0);
  EXPECT_EQ(d.rowOrder, order);  // image row 9 lands on screen row 14
}

struct InterlaceCase {
  uint16_t top, height;
  std::vector<uint16_t> order;
};

class InterlaceOrder : public ::testing::TestWithParam<InterlaceCase> {};

TEST_P(InterlaceOrder, RowsComeInPassOrder) {
  const InterlaceCase& c = GetParam();
  const int w = 3;
  Bytes pixels = RandomPixels(size_t(w) * c.height, 256, c.height);
  GifWriter g;
  g.Header().Screen(w, uint16_t(c.top + c.height), true, 7).RampTable(256);
  g.Image(0, c.top, w, c.height, 0x40).Data(8, LzwEncode(pixels, 8)).Trailer();
  Decoded d = Decode(g.bytes(), {.clipY2 = 0});  // an interlaced image never stops early
  ASSERT_TRUE(d.decoded) << d.lastError;
  EXPECT_EQ(d.rowOrder, c.order);
  EXPECT_EQ(d.Joined(), pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterlaceOrder,
    ::testing::Values(InterlaceCase{20, 10, {20, 28, 24, 22, 26, 21, 23, 25, 27, 29}},
                      InterlaceCase{0, 3, {0, 2, 1}}, InterlaceCase{0, 2, {0, 1}},
                      InterlaceCase{7, 1, {7}}, InterlaceCase{0, 5, {0, 4, 2, 1, 3}}));

}  // namespace
}  // namespace gif
