#include "drunk/gif/file_layer.h"

#include <gtest/gtest.h>

#include "drunk/gif/errors.h"
#include "drunk/gif/gif_test_support.h"

namespace gif {
namespace {

using namespace field;
using namespace region;
using testing::Bytes;
using testing::MemoryFile;

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + i / 251);
  return b;
}

struct FileLayerTest : ::testing::Test {
  pc::VirtualHost host;
  pc::Machine m{host};
  WorkArea w{m.memory(), 0x2000};
  int16_t lastError = 0;

  void SetUp() override { w.Clear(); }
};

TEST_F(FileLayerTest, ByteReaderRefillsTheMomentTheBufferIsUsedUp) {
  const Bytes data = Pattern(kFileBufferBytes + 100);
  MemoryFile file(w, data, lastError);
  FileLayer layer(w, file, lastError);

  ASSERT_TRUE(layer.Fill());
  EXPECT_EQ(w.Get16(kReadPos), kFileBuffer);
  EXPECT_EQ(w.Get16(kBytesLeft), kFileBufferBytes);
  EXPECT_EQ(w.Get8(kEndOfFile), 0);

  for (size_t i = 0; i < data.size(); ++i) {
    uint8_t b = 0;
    ASSERT_TRUE(layer.ReadByte(b)) << i;
    ASSERT_EQ(b, data[i]) << i;
    if (i + 1 == kFileBufferBytes) {
      // The last byte of the first buffer brings the next fill at once.
      ASSERT_EQ(file.calls.size(), 2u);
      EXPECT_EQ(w.Get16(kReadPos), kFileBuffer);
      EXPECT_EQ(w.Get16(kBytesLeft), 100);
    }
  }
  // The file's last byte brought a fill that found nothing.
  ASSERT_EQ(file.calls.size(), 3u);
  EXPECT_EQ(w.Get8(kEndOfFile), 0xFF);
  for (const auto& c : file.calls) {
    EXPECT_EQ(c.offset, kFileBuffer);
    EXPECT_EQ(c.count, kFileBufferBytes);
  }

  uint16_t word = 0;
  MemoryFile words(w, {0x34, 0x12}, lastError);
  FileLayer wordLayer(w, words, lastError);
  ASSERT_TRUE(wordLayer.Fill());
  ASSERT_TRUE(wordLayer.ReadWord(word));
  EXPECT_EQ(word, 0x1234);  // low byte first
}

TEST_F(FileLayerTest, AfterAnEmptyFillTheReaderServesTheBufferAndStopsAtItsEnd) {
  for (size_t i = 0; i < kFileBufferBytes; ++i) w.Set8(uint16_t(kFileBuffer + i), uint8_t(i));
  MemoryFile file(w, {}, lastError);
  FileLayer layer(w, file, lastError);
  ASSERT_TRUE(layer.Fill());
  EXPECT_EQ(w.Get8(kEndOfFile), 0xFF);
  for (size_t i = 0; i < kFileBufferBytes; ++i) {
    uint8_t b = 0;
    ASSERT_TRUE(layer.ReadByte(b)) << i;
    ASSERT_EQ(b, uint8_t(i));  // what the buffer held before
  }
  uint8_t b = 0;
  EXPECT_FALSE(layer.ReadByte(b));
  EXPECT_EQ(lastError, err::kEndOfFile);
  EXPECT_EQ(file.calls.size(), 1u);
}

TEST_F(FileLayerTest, AFailedRefillFailsWithItsCode) {
  MemoryFile file(w, Pattern(kFileBufferBytes + 10), lastError);
  file.failAt = 1;
  file.failCode = 105;
  FileLayer layer(w, file, lastError);
  ASSERT_TRUE(layer.Fill());
  uint8_t b = 0;
  for (size_t i = 0; i + 1 < kFileBufferBytes; ++i) ASSERT_TRUE(layer.ReadByte(b));
  EXPECT_FALSE(layer.ReadByte(b));
  EXPECT_EQ(lastError, 105);
}

TEST_F(FileLayerTest, TopUpMovesTheTailFrontKeepsTheCurrentByteAndReadsBehind) {
  const Bytes data = Pattern(10000);
  MemoryFile file(w, data, lastError);
  FileLayer layer(w, file, lastError);
  ASSERT_TRUE(layer.Fill());
  const uint16_t tail = 300;
  w.Set16(kReadPos, uint16_t(kFileBufferEnd - tail));
  w.Set8(uint16_t(kFileBufferEnd - tail - 1), 0xAB);  // the current byte

  ASSERT_TRUE(layer.TopUp());
  EXPECT_EQ(w.Get8(kCurrentByte), 0xAB);
  EXPECT_EQ(w.Get16(kReadPos), kFileBuffer);
  EXPECT_EQ(w.Get16(kBytesLeft), tail + (10000 - kFileBufferBytes));
  EXPECT_EQ(w.Get8(kEndOfFile), 0);
  ASSERT_EQ(file.calls.size(), 2u);
  EXPECT_EQ(file.calls[1].offset, kFileBuffer + tail);
  EXPECT_EQ(file.calls[1].count, kFileBufferBytes - tail);
  for (uint16_t i = 0; i < tail + (10000 - kFileBufferBytes); ++i) {
    ASSERT_EQ(w.Get8(uint16_t(kFileBuffer + i)), data[kFileBufferBytes - tail + i]) << i;
  }
  EXPECT_EQ(layer.validEnd(), kFileBuffer + tail + (10000 - kFileBufferBytes));
}

TEST_F(FileLayerTest, TopUpThatFindsNothingFailsAsEndOfFile) {
  MemoryFile file(w, Pattern(kFileBufferBytes), lastError);
  FileLayer layer(w, file, lastError);
  ASSERT_TRUE(layer.Fill());
  w.Set16(kReadPos, kFileBufferEnd);
  EXPECT_FALSE(layer.TopUp());
  EXPECT_EQ(lastError, err::kEndOfFile);
  EXPECT_EQ(w.Get8(kEndOfFile), 0xFF);
}

TEST_F(FileLayerTest, BytesLeftOverFromEarlierReadsNeverCountAsFileData) {
  // A short file: the first fill leaves old bytes behind its 5000; moving
  // part of them to the front must not make them file data.
  MemoryFile file(w, Pattern(5000), lastError);
  FileLayer layer(w, file, lastError);
  ASSERT_TRUE(layer.Fill());
  EXPECT_EQ(layer.validEnd(), kFileBuffer + 5000);
  w.Set16(kReadPos, uint16_t(kFileBufferEnd - 500));
  ASSERT_TRUE(layer.TopUp());  // 500 bytes are in the buffer, as far as its count goes
  EXPECT_EQ(w.Get16(kBytesLeft), 500);
  EXPECT_EQ(layer.validEnd(), kFileBuffer);
}

// A run of bytes read at once leaves everything as the same number of
// single-byte reads: the bytes, the buffer's state, the reads asked of
// the file, the error and where it came.
TEST(FileLayerRuns, ReadBytesTakesWhatAsManyByteReadsTake) {
  const struct {
    const char* what;
    size_t fileBytes;
    std::vector<uint16_t> runs;
    int failAt;
  } cases[] = {
      {"within the first fill", 9000, {13, 768, 5}, -1},
      {"across the refill", 9000, {8000, 300, 500}, -1},
      {"ending just at the refill", 9000, {kFileBufferBytes, 10}, -1},
      {"a short file: the fill after it delivers nothing", 100, {90, 10, 500}, -1},
      {"past what the buffer holds after that", 100, {100, kFileBufferBytes}, -1},
      {"an empty file", 0, {3}, -1},
      {"the refill fails", 9000, {kFileBufferBytes - 1, 5}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    struct Side {
      pc::VirtualHost host;
      pc::Machine m{host};
      WorkArea w{m.memory(), 0x2000};
      int16_t lastError = 0;
    } bytes, runs;
    const Bytes data = Pattern(c.fileBytes);
    MemoryFile fileA(bytes.w, data, bytes.lastError), fileB(runs.w, data, runs.lastError);
    fileA.failAt = fileB.failAt = c.failAt;
    fileA.failCode = fileB.failCode = 5;
    bytes.w.Clear();
    runs.w.Clear();
    FileLayer a(bytes.w, fileA, bytes.lastError), b(runs.w, fileB, runs.lastError);
    ASSERT_TRUE(a.Fill());
    ASSERT_TRUE(b.Fill());
    for (uint16_t run : c.runs) {
      Bytes gotA, gotB(run);
      bool okA = true;
      for (uint16_t i = 0; i < run && okA; ++i) {
        uint8_t v = 0;
        okA = a.ReadByte(v);
        if (okA) gotA.push_back(v);
      }
      bool okB = b.ReadBytes(gotB.data(), run);
      ASSERT_EQ(okA, okB);
      if (okA) {
        EXPECT_EQ(gotA, gotB);
      }
      EXPECT_EQ(bytes.w.Get16(kReadPos), runs.w.Get16(kReadPos));
      EXPECT_EQ(bytes.w.Get16(kBytesLeft), runs.w.Get16(kBytesLeft));
      EXPECT_EQ(bytes.w.Get8(kEndOfFile), runs.w.Get8(kEndOfFile));
      EXPECT_EQ(bytes.lastError, runs.lastError);
      EXPECT_EQ(fileA.calls.size(), fileB.calls.size());
      if (!okA) break;
    }
  }
}

}  // namespace
}  // namespace gif
