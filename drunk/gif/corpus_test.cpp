// Public GIF test data: reference palette indices, and a crash and hang
// check over every file, with giflib's decoding as the reference wherever
// both decoders finish.
#include <gtest/gtest.h>

#include <algorithm>

#include "drunk/gif/errors.h"
#include "drunk/gif/gif_test_support.h"
#include "drunk/gif/giflib_oracle.h"

namespace gif {
namespace {

using namespace testing;
namespace fs = std::filesystem;

std::vector<fs::path> GifsUnder(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".gif") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Corpus, DrawsTheReferenceIndexes) {
  auto dir = CorpusDir();
  if (!dir) GTEST_SKIP() << "no corpus at ../shared/corpus/gif beside the project";
  int compared = 0;
  for (const auto& e : fs::directory_iterator(*dir / "wuffs")) {
    if (e.path().extension() != ".indexes") continue;
    fs::path gif = e.path();
    gif.replace_extension(".gif");
    if (!fs::exists(gif)) continue;
    const Bytes file = ReadFile(gif);
    const Bytes indexes = ReadFile(e.path());
    const int width = file[6] | (file[7] << 8);
    const int height = file[8] | (file[9] << 8);
    ASSERT_EQ(indexes.size(), size_t(width * height)) << gif;
    ASSERT_LE(width, 320);
    ASSERT_LE(height, 200);
    LoadRun run;
    LoadOutcome o = run.Load(file);
    ASSERT_EQ(o.result, 0) << gif << ": " << o.lastError;
    for (int y = 0; y < height; ++y) {
      ASSERT_TRUE(std::equal(indexes.begin() + y * width, indexes.begin() + (y + 1) * width,
                             o.cpuView.begin() + y * 320))
          << gif << " row " << y;
    }
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

TEST(Corpus, EveryFileLoadsOrFailsCleanly) {
  auto dir = CorpusDir();
  if (!dir) GTEST_SKIP() << "no corpus at ../shared/corpus/gif beside the project";
  const std::vector<int16_t> known = {
      0, err::kEndOfFile, err::kBadCode, err::kNotGif, err::kTooManyColours, err::kBadBlock};
  for (const char* folder : {"wuffs", "libnsgif"}) {
    for (const fs::path& gif : GifsUnder(*dir / folder)) {
      const Bytes file = ReadFile(gif);
      LoadRun run;
      LoadOutcome o = run.Load(file);
      EXPECT_TRUE(o.result == 0 || o.result == -1) << gif;
      EXPECT_EQ(o.result == 0, o.lastError == 0) << gif;
      EXPECT_NE(std::find(known.begin(), known.end(), o.lastError), known.end())
          << gif << ": " << o.lastError;
      if (o.result != 0) continue;

      // Where giflib decodes the same first image, the screen shows it.
      std::optional<ReferenceImage> ref = GiflibDecodeFirst(file);
      if (!ref || ref->localTable) continue;
      for (int y = 0; y < std::min(ref->height, 200 - ref->top); ++y) {
        for (int x = 0; x < std::min(ref->width, 320 - ref->left); ++x) {
          ASSERT_EQ(o.cpuView[size_t((ref->top + y) * 320 + ref->left + x)],
                    ref->pixels[size_t(y * ref->width + x)])
              << gif << " at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace gif
