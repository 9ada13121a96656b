// Whole runs of drunk on the scripted machine: the screens a user sees, the
// gauge picture's captions and needle, and the way out.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "drunk/program.h"
#include "pc/host/script/script.h"
#include "pc/host/script/script_host.h"
#include "pc/machine.h"

namespace {

namespace fs = std::filesystem;

struct RunOutcome {
  pc::RunResult result;
  int beeps = 0;
  std::map<std::string, std::string> files;  // captures by name
};

RunOutcome RunDrunk(const std::string& scriptText, const std::string& dir) {
  pc::script::Script script = pc::script::Parse(scriptText);
  EXPECT_TRUE(script.errors.empty()) << script.errors.front();
  RunOutcome run;
  pc::ScriptHostOptions options;
  options.baseDirectory = "/";
  options.writeFile = [&run](const std::string& path, std::string_view bytes, std::string&) {
    run.files[fs::path(path).filename().string()] = std::string(bytes);
    return true;
  };
  pc::ScriptHost host(script.commands, options);
  pc::Machine m(host, {.currentDirectory = dir});
  pc::ProgramInfo drunk = DrunkProgram();
  run.result = m.Run(drunk.imageBytes, drunk.main);
  run.beeps = m.BeepCount();
  return run;
}

// The folder with the built gauge picture.
std::string PictureDir() { return DRUNK_DAT_DIR; }

// Keys up to the result for one drink from the menu.
std::string ToResult(int downs, const std::string& count, const std::string& weight,
                     const std::string& minutes) {
  std::string s = "key Space\n";
  for (int i = 0; i < downs; ++i) s += "key Down\n";
  s += "key Enter\ntype " + count + "\nkey Enter\ntype n\nkey Enter\ntype " + weight +
       "\nkey Enter\n";
  if (!minutes.empty()) s += "type " + minutes + "\n";
  s += "key Enter\n";
  return s;
}

uint8_t Pixel(const std::string& vram, int x, int y) { return uint8_t(vram.at(size_t(y) * 320 + x)); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(DrunkRunTest, OneBeerShowsBuzzedWithTheNeedleAtItsPlace) {
  RunOutcome run = RunDrunk(ToResult(3, "1", "160", "") + "vram gauge.vram\ndac gauge.dac\n"
                     "key Space\ntext closing.txt\nkey Space\n", PictureDir());
  EXPECT_EQ(run.result.exitCode, 0);
  EXPECT_FALSE(run.result.waiting);
  const std::string& vram = run.files.at("gauge.vram");
  ASSERT_EQ(vram.size(), 64000u);

  // The needle runs from the pivot to (69, 95) in colour 129.
  EXPECT_EQ(Pixel(vram, 160, 138), 129);
  EXPECT_EQ(Pixel(vram, 69, 95), 129);
  EXPECT_NE(Pixel(vram, 68, 94), 129);

  // Captions on black strips: row 1 in colour 190 ("You are buzzed." from
  // column 14), row 25 in 152; nothing else in those bands.
  int word = 0, number = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t p = Pixel(vram, x, y);
      EXPECT_TRUE(p == 0 || p == 190) << x << "," << y;
      word += p == 190;
      if (p == 190) {
        EXPECT_GE(x, 13 * 8) << "caption starts in column 14";
      }
      uint8_t q = Pixel(vram, x, 192 + y);
      EXPECT_TRUE(q == 0 || q == 152) << x << "," << 192 + y;
      number += q == 152;
    }
  }
  EXPECT_GT(word, 50);
  EXPECT_GT(number, 100);

  // The DAC holds the picture's colours for the three, not the defaults.
  const std::string& dac = run.files.at("gauge.dac");
  ASSERT_EQ(dac.size(), 768u);
  EXPECT_NE(std::string(dac.substr(129 * 3, 3)), std::string("\x3F\x15\x15", 3));

  // No tip below .1: an empty row, then the sign-off.
  std::vector<std::string> closing = Lines(run.files.at("closing.txt"));
  ASSERT_GE(closing.size(), 2u);
  EXPECT_EQ(closing[0], "");
  EXPECT_EQ(closing[1], std::string(34, ' ') + "vant audi...");
}

struct NeedleCase {
  const char* count;
  const char* weight;
  const char* minutes;
  int endX, endY;
  bool tip;
};

class NeedleTest : public ::testing::TestWithParam<NeedleCase> {};

TEST_P(NeedleTest, EndsWhereTheLevelPoints) {
  const NeedleCase& c = GetParam();
  RunOutcome run = RunDrunk(ToResult(3, c.count, c.weight, c.minutes) + "vram gauge.vram\n"
                     "key Space\ntext closing.txt\nkey Space\n", PictureDir());
  const std::string& vram = run.files.at("gauge.vram");
  ASSERT_EQ(vram.size(), 64000u);
  EXPECT_EQ(Pixel(vram, 160, 138), 129);
  EXPECT_EQ(Pixel(vram, c.endX, c.endY), 129);
  std::vector<std::string> closing = Lines(run.files.at("closing.txt"));
  ASSERT_GE(closing.size(), 1u);
  EXPECT_EQ(closing[0].find("TIP: You are considered legally drunk") != std::string::npos, c.tip);
  EXPECT_EQ(run.result.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, NeedleTest,
    ::testing::Values(
        NeedleCase{"0", "160", "", 62, 104, false},        // level 0
        NeedleCase{"5", "160", "", 113, 66, true},      // .1188: past .1
        NeedleCase{"40", "160", "", 259, 107, true},        // capped at the end stop
        // More time than the beer lasts: nothing left, the needle at 0.
        NeedleCase{"1", "160", "120", 62, 104, false}));

TEST(DrunkRunTest, MissingOrCorruptPictureEndsWithTheFatalMessage) {
  fs::path dir = fs::temp_directory_path() / "drunk_run_test_pictures";
  fs::remove_all(dir);
  fs::create_directories(dir / "missing");
  fs::create_directories(dir / "corrupt");
  std::ofstream(dir / "corrupt" / "DRUNK.DAT") << "GIF89a this is not a picture";
  for (const char* which : {"missing", "corrupt"}) {
    RunOutcome run = RunDrunk(ToResult(3, "1", "160", "") + "text end.txt\n", (dir / which).string());
    EXPECT_EQ(run.result.exitCode, 0) << which;
    EXPECT_FALSE(run.result.waiting) << which << ": no key wait after the message";
    EXPECT_EQ(run.beeps, 1) << which;
    std::vector<std::string> end = Lines(run.files.at("end.txt"));
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end[0], "A general fatal error has occured.") << which;
  }
  fs::remove_all(dir);
}

TEST(DrunkRunTest, EscOnTheMenuEndsAtOnceAfterAnyNumberOfDrinks) {
  RunOutcome run = RunDrunk(
      "key Space\nkey Enter\ntype 1\nkey Enter\ntype y\nkey Enter\nkey Enter\ntype 2\nkey Enter\n"
      "type Y\nkey Enter\nkey Esc\ntext end.txt\n",
      PictureDir());
  EXPECT_EQ(run.result.exitCode, 0);
  EXPECT_FALSE(run.result.waiting);
  for (const std::string& line : Lines(run.files.at("end.txt"))) EXPECT_EQ(line, "");
}

}  // namespace
