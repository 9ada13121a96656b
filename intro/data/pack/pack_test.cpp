#include "intro/data/pack/pack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "intro/data/image.h"

namespace intro::pack {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() / (std::string("intro_pack_") + test->test_suite_name() + "_" + test->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteAll(const fs::path& dir, const std::vector<OutputFile>& files) {
  for (const OutputFile& f : files) {
    std::ofstream(dir / f.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
  }
}

TEST(Unpack, TheShippedImageComesBackByteForByte) {
  TempDir dir;
  const auto shipped = data::ShippedImage();
  WriteAll(dir.path(), UnpackIntro(shipped));
  const std::vector<uint8_t> again = PackIntro(dir.path() / kManifestName);
  ASSERT_EQ(again.size(), shipped.size());
  EXPECT_TRUE(std::equal(again.begin(), again.end(), shipped.begin()));
}

TEST(Palette, SixBitValuesSurviveThePng) {
  for (int v = 0; v < 64; ++v) EXPECT_EQ(SixBits(EightBits(v)), v) << v;
  // And every eight-bit value goes to the nearest six-bit one.
  for (int v = 0; v < 256; ++v) {
    const double exact = v * 63.0 / 255.0;
    EXPECT_LE(std::abs(SixBits(v) - exact), 0.5) << v;
  }
}

}  // namespace
}  // namespace intro::pack
