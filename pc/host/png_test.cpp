#include "pc/host/png.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace pc {
namespace {

Picture Sample() {
  Picture p;
  p.width = 3;
  p.height = 2;
  p.pixels = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF};
  return p;
}

TEST(PngTest, RoundTripKeepsSizeAndEveryPixel) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(EncodePng(Sample(), bytes, error)) << error;
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_TRUE(std::equal(signature, signature + 8, bytes.begin()));

  Picture back;
  ASSERT_TRUE(DecodePng(bytes, back, error)) << error;
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.pixels, Sample().pixels);
}

TEST(PngTest, FileHoldsTheSameBytes) {
  auto path = std::filesystem::temp_directory_path() / "pc_png_test.png";
  std::string error;
  ASSERT_TRUE(WritePngFile(Sample(), path.string(), error)) << error;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> fromFile{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove(path);
  std::vector<uint8_t> inMemory;
  ASSERT_TRUE(EncodePng(Sample(), inMemory, error));
  EXPECT_EQ(fromFile, inMemory);

  EXPECT_FALSE(WritePngFile(Sample(), "/nonexistent-folder/x.png", error));
  EXPECT_NE(error.find("/nonexistent-folder/x.png"), std::string::npos);
}

TEST(PngTest, RefusesPicturesThatDoNotAddUp) {
  Picture wrongCount = Sample();
  wrongCount.pixels.pop_back();
  Picture empty;
  Picture negative = Sample();
  negative.width = -3;
  negative.height = -2;
  Picture huge = Sample();
  huge.width = 1 << 20;
  for (const Picture* p : {&wrongCount, &empty, &negative, &huge}) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(EncodePng(*p, bytes, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(PngTest, DecodeRejectsDamagedFiles) {
  std::vector<uint8_t> good;
  std::string error;
  ASSERT_TRUE(EncodePng(Sample(), good, error));
  std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<uint8_t> corrupt = good;
  corrupt[corrupt.size() / 2] ^= 0xFF;
  const std::vector<uint8_t> cases[] = {{}, {1, 2, 3}, truncated, corrupt};
  for (const auto& bytes : cases) {
    Picture out;
    EXPECT_FALSE(DecodePng(bytes, out, error));
  }
}

}  // namespace
}  // namespace pc
