// A program recorded on its own host gives the file that a script's
// `record` line gives for the same frames from the start.
#include "pc/host/recording/recorded_run.h"

#include <gtest/gtest.h>

#include "pc/host/script/script.h"
#include "pc/host/script/script_host.h"
#include "tests/programs/cycler.h"

namespace pc {
namespace {

std::vector<uint8_t> Recorded(const std::string& file, int64_t frames) {
  const std::string n = std::to_string(frames);
  script::Script s = script::Parse("record " + file + " " + n + "\nframes " + n + "\n");
  std::vector<uint8_t> out;
  ScriptHostOptions options;
  options.writeFile = [&out](const std::string&, std::string_view bytes, std::string&) {
    out.assign(bytes.begin(), bytes.end());
    return true;
  };
  ScriptHost host(std::move(s.commands), options);
  Machine m(host);
  const ProgramInfo program = CyclerProgram();
  m.Run(program.imageBytes, program.main);
  return out;
}

TEST(RecordedRunTest, GivesTheFileOfARecordLineFromTheStart) {
  struct Case {
    const char* file;
    RecordingFormat format;
    int64_t frames;
  };
  for (const Case& c :
       {Case{"a.gif", RecordingFormat::kGif, 1}, Case{"a.gif", RecordingFormat::kGif, 57},
        Case{"a.webp", RecordingFormat::kWebp, 40}}) {
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(RecordProgram(CyclerProgram(), c.frames, c.format, file, error)) << error;
    const std::vector<uint8_t> expected = Recorded(c.file, c.frames);
    ASSERT_FALSE(expected.empty()) << c.file;
    EXPECT_EQ(file, expected) << c.file << " " << c.frames;
  }
}

TEST(RecordedRunTest, RefusesARecordingOfNoFramesOrOverFiveMinutes) {
  for (int64_t frames : {int64_t(0), int64_t(-3), kMaxRecordFrames + 1}) {
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_FALSE(RecordProgram(CyclerProgram(), frames, RecordingFormat::kGif, file, error));
    EXPECT_EQ(error, "a recording takes 1 to 21000 frames (five minutes)");
  }
}

}  // namespace
}  // namespace pc
