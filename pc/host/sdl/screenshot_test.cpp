#include "pc/host/sdl/screenshot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "pc/host/png.h"

namespace pc::sdl {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
  fs::path path;
  TempFolder() {
    char name[] = "/tmp/screenshot_test.XXXXXX";
    path = mkdtemp(name);
  }
  ~TempFolder() { fs::remove_all(path); }
};

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Screenshot, EachShotTakesTheNextFreeNameAndHoldsThePicture) {
  TempFolder dir;
  Picture p;
  p.width = 3;
  p.height = 2;
  p.pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF, 0x123456};
  { std::ofstream(dir.path / "typist-0002.png") << "keep"; }
  // A link planted under a free name is passed over, never written through.
  std::filesystem::create_symlink("victim", dir.path / "typist-0003.png");
  std::string error;
  std::string first = SaveScreenshot(p, dir.path, "typist", error);
  std::string second = SaveScreenshot(p, dir.path, "typist", error);
  EXPECT_EQ(first, (dir.path / "typist-0001.png").string()) << error;
  EXPECT_EQ(second, (dir.path / "typist-0004.png").string()) << error;
  EXPECT_EQ(ReadFile(dir.path / "typist-0002.png"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "victim"));
  Picture back;
  ASSERT_TRUE(DecodePng(ReadFile(first), back, error)) << error;
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.pixels, p.pixels);
}

TEST(Screenshot, AFolderThatCannotBeWrittenGivesAReason) {
  Picture p;
  p.width = 1;
  p.height = 1;
  p.pixels = {0};
  std::string error;
  EXPECT_EQ(SaveScreenshot(p, "/nonexistent/folder", "typist", error), "");
  EXPECT_NE(error.find("/nonexistent/folder/typist-0001.png"), std::string::npos) << error;
  Picture broken;
  broken.width = 5;
  broken.height = 5;
  error.clear();
  EXPECT_EQ(SaveScreenshot(broken, "/tmp", "typist", error), "");
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace pc::sdl
