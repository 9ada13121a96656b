// pcrun recording the shipped intro as a WebP, looked at as a viewer
// would see it: every display frame there, the whole as long as the
// frames asked, and a frame of it the very picture `shot` takes; and
// written as every capture is, replacing its file, never through a link.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/clock.h"
#include "pc/host/png.h"
#include "pc/host/recording/webp_reader.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "pcrun_record_XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

TEST(PcrunRecord, AWebpOfTheShippedIntroKeepsEveryFrameAtTheDisplaysPace) {
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  constexpr int kFrames = 140;
  constexpr int kShotAfter = 57;
  // Past the fade in, the scroller moves every frame.
  std::ofstream(folder.path / "script.pcrun")
      << "frames 200\nrecord scroll.webp " << kFrames << "\nframes " << kShotAfter
      << "\nshot scroll.png\nframes " << kFrames - kShotAfter << "\n";
  const char* bin = std::getenv("BIN_DIR");
  std::string command = "cd '" + folder.path.string() + "' && timeout 120 '" +
                        std::string(bin ? bin : ".") +
                        "/pcrun' --script script.pcrun intro >out.txt 2>&1";
  // Status 3: the intro still runs when the script ends.
  int status = std::system(command.c_str());
  std::vector<uint8_t> out = Bytes(folder.path / "out.txt");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << std::string(out.begin(), out.end());

  pc::WebpAnimation webp;
  std::string error;
  ASSERT_TRUE(pc::DecodeAnimatedWebp(Bytes(folder.path / "scroll.webp"), webp, error)) << error;
  EXPECT_EQ(webp.width, 320);
  EXPECT_EQ(webp.height, 200);
  ASSERT_EQ(webp.frames.size(), size_t(kFrames));
  double exactMs = kFrames * 1000.0 / pc::kFrameRateHz;
  EXPECT_LE(std::abs(webp.frames.back().endMs - exactMs), 1.0);
  for (int k = 1; k < kFrames; ++k) {
    double endMs = (k + 1) * 1000.0 / pc::kFrameRateHz;
    ASSERT_LE(std::abs(webp.frames[size_t(k)].endMs - endMs), 0.5) << k;
  }

  // The shot shows the machine as the frames before it left it: as the
  // last of them, at the recording's half size.
  pc::Picture shot;
  ASSERT_TRUE(pc::DecodePng(Bytes(folder.path / "scroll.png"), shot, error)) << error;
  ASSERT_EQ(shot.width, 640);
  ASSERT_EQ(shot.height, 400);
  const pc::Picture& frame = webp.frames[kShotAfter - 1].picture;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(frame.pixels[size_t(y) * 320 + size_t(x)],
                shot.pixels[size_t(y) * 2 * 640 + size_t(x) * 2])
          << x << "," << y;
  // And the frame before it is another picture: the scroller moved.
  EXPECT_NE(webp.frames[kShotAfter - 2].picture.pixels, frame.pixels);
}

TEST(PcrunRecord, ARecordingReplacesAPlantedLinkAndIsRefusedOverAFolder) {
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const fs::path outside = folder.path / "outside.txt";
  const fs::path work = folder.path / "work";
  fs::create_directories(work / "folder");
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, work / "link.webp");
  std::ofstream(work / "script.pcrun")
      << "record link.webp 3\nframes 3\nrecord folder 3\nframes 3\n";
  const char* bin = std::getenv("BIN_DIR");
  std::string command = "cd '" + work.string() + "' && timeout 120 '" +
                        std::string(bin ? bin : ".") +
                        "/pcrun' --script script.pcrun intro >out.txt 2>err.txt";
  int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
  std::vector<uint8_t> err = Bytes(work / "err.txt");
  EXPECT_EQ(std::string(err.begin(), err.end()),
            "script line 3: cannot write folder: is a folder, not a file; nothing was written\n");
  // The link's target keeps its bytes; the link gave way to the recording.
  std::vector<uint8_t> kept = Bytes(outside);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep");
  EXPECT_FALSE(fs::is_symlink(work / "link.webp"));
  pc::WebpAnimation webp;
  std::string error;
  EXPECT_TRUE(pc::DecodeAnimatedWebp(Bytes(work / "link.webp"), webp, error)) << error;
}

}  // namespace
