#include "pc/host/script/script.h"

#include <gtest/gtest.h>

namespace pc::script {
namespace {

using Bytes = std::vector<uint8_t>;

struct GoodLine {
  const char* line;
  Op op;
  Bytes bytes;
  int64_t frames = 0;
  const char* file = "";
};

TEST(ScriptParseTest, GoodLines) {
  const GoodLine cases[] = {
      {"type ab", Op::kType, {0x1E, 0x9E, 0x30, 0xB0}},
      // Shift goes down around each shifted character, and only those.
      {"type aB!", Op::kType, {0x1E, 0x9E, 0x2A, 0x30, 0xB0, 0xAA, 0x2A, 0x02, 0x82, 0xAA}},
      // Everything after the first blank is typed, blanks included.
      {"type  x ", Op::kType, {0x39, 0xB9, 0x2D, 0xAD, 0x39, 0xB9}},
      {"type #1", Op::kType, {0x2A, 0x04, 0x84, 0xAA, 0x02, 0x82}},  // not a comment
      {"key Enter", Op::kKey, {0x1C, 0x9C}},
      {"key a Enter", Op::kKey, {0x1E, 0x9E, 0x1C, 0x9C}},
      {"key Ctrl+C", Op::kKey, {0x1D, 0x2E, 0xAE, 0x9D}},
      {"key ctrl+c", Op::kKey, {0x1D, 0x2E, 0xAE, 0x9D}},
      {"key Ctrl+\\", Op::kKey, {0x1D, 0x2B, 0xAB, 0x9D}},
      {"key Ctrl+Left", Op::kKey, {0x1D, 0xE0, 0x4B, 0xE0, 0xCB, 0x9D}},
      {"key Shift+Tab", Op::kKey, {0x2A, 0x0F, 0x8F, 0xAA}},
      {"key Alt+x", Op::kKey, {0x38, 0x2D, 0xAD, 0xB8}},
      {"key Ctrl+Alt+Del", Op::kKey, {0x1D, 0x38, 0xE0, 0x53, 0xE0, 0xD3, 0xB8, 0x9D}},
      {"key Ctrl+Break", Op::kKey, {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}},
      // With Ctrl held the Pause key sends what Break sends.
      {"key Ctrl+Pause", Op::kKey, {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}},
      {"key Pause", Op::kKey, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
      {"key KP+ Ctrl+KP+", Op::kKey, {0x4E, 0xCE, 0x1D, 0x4E, 0xCE, 0x9D}},
      {"key PrtSc", Op::kKey, {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA}},
      {"press LShift", Op::kPress, {0x2A}},
      {"release LShift", Op::kRelease, {0xAA}},
      {"press Up", Op::kPress, {0xE0, 0x48}},
      {"release Pause", Op::kRelease, {}},
      {"frames 0", Op::kFrames, {}, 0},
      {"frames 10", Op::kFrames, {}, 10},
      {"  frames\t25000000  ", Op::kFrames, {}, 25000000},
      {"idle", Op::kIdle, {}},
      {"idle\r", Op::kIdle, {}},
      {"text -", Op::kText, {}, 0, "-"},
      {"text screen.txt", Op::kText, {}, 0, "screen.txt"},
      {"attrs out/a.txt", Op::kAttrs, {}, 0, "out/a.txt"},
      {"cursor -", Op::kCursor, {}, 0, "-"},
      {"shot s.png", Op::kShot, {}, 0, "s.png"},
      {"vram v.bin", Op::kVram, {}, 0, "v.bin"},
      {"dac d.bin", Op::kDac, {}, 0, "d.bin"},
      {"crtc -", Op::kCrtc, {}, 0, "-"},
      {"crtc split.txt", Op::kCrtc, {}, 0, "split.txt"},
      {"record intro.gif 700", Op::kRecord, {}, 700, "intro.gif"},
      {"record a.gif 21000", Op::kRecord, {}, 21000, "a.gif"},
  };
  for (const GoodLine& c : cases) {
    SCOPED_TRACE(c.line);
    LineResult r = ParseLine(c.line, 7);
    ASSERT_EQ(r.error, "");
    ASSERT_TRUE(r.command.has_value());
    EXPECT_EQ(r.command->op, c.op);
    EXPECT_EQ(r.command->line, 7);
    EXPECT_EQ(r.command->bytes, c.bytes);
    EXPECT_EQ(r.command->frames, c.frames);
    EXPECT_EQ(r.command->file, c.file);
  }
}

TEST(ScriptParseTest, LinesThatSayNothing) {
  for (const char* line :
       {"", "   ", "\t", "\r", "# a comment", "   # indented comment", "#idle"}) {
    SCOPED_TRACE(line);
    LineResult r = ParseLine(line, 1);
    EXPECT_FALSE(r.command.has_value());
    EXPECT_EQ(r.error, "");
  }
}

TEST(ScriptParseTest, BadLinesSayWhatIsWrong) {
  const std::pair<const char*, const char*> cases[] = {
      {"typo abc", "unknown command 'typo'"},
      {"Idle", "unknown command 'Idle'"},
      {"type", "type: nothing to type"},
      {"type ", "type: nothing to type"},
      {"type caf\xC3\xA9", "type: no key types the byte 0xC3"},
      {"type a\x01", "type: no key types the byte 0x01"},
      {"key", "key: key name expected"},
      {"key Foo", "key: unknown key 'Foo'"},
      {"key a Entr", "key: unknown key 'Entr'"},
      {"key !", "key: '!' is typed with Shift: write Shift+1"},
      {"key Ctrl+{", "key: '{' is typed with Shift: write Shift+["},
      {"key Ctrl+", "key: unknown key 'Ctrl+'"},
      {"key Hyper+a", "key: unknown key 'Hyper+a'"},
      {"press", "press: one key name expected"},
      {"press a b", "press: one key name expected"},
      {"press Ctrl+C", "press: takes one key, not the combination 'Ctrl+C'"},
      {"release Nope", "release: unknown key 'Nope'"},
      {"frames", "frames: one number of frames expected"},
      {"frames 1 2", "frames: one number of frames expected"},
      {"frames ten", "frames: 'ten' is not a number of frames"},
      {"frames -1", "frames: '-1' is not a number of frames"},
      {"frames +1", "frames: '+1' is not a number of frames"},
      {"frames 12x", "frames: '12x' is not a number of frames"},
      {"frames 25000001", "frames: 25000001 is more than 25000000"},
      {"frames 99999999999999999999999", "frames: 99999999999999999999999 is more than 25000000"},
      {"idle 5", "idle takes nothing after it"},
      {"text", "text: one file name expected"},
      {"text a b", "text: one file name expected"},
      {"shot -", "shot: writes binary data; give a file name, not '-'"},
      {"vram -", "vram: writes binary data; give a file name, not '-'"},
      {"dac -", "dac: writes binary data; give a file name, not '-'"},
      {"crtc", "crtc: one file name expected"},
      {"record", "record: a file name and a number of frames expected"},
      {"record a.gif", "record: a file name and a number of frames expected"},
      {"record a.gif 5 6", "record: a file name and a number of frames expected"},
      {"record - 5", "record: writes binary data; give a file name, not '-'"},
      {"record a.gif 0", "record: at least one frame"},
      {"record a.gif x", "record: 'x' is not a number of frames"},
      {"record a.gif 21001", "record: 21001 is more than 21000 (five minutes)"},
  };
  for (const auto& [line, message] : cases) {
    SCOPED_TRACE(line);
    LineResult r = ParseLine(line, 1);
    EXPECT_FALSE(r.command.has_value());
    EXPECT_EQ(r.error, message);
  }
}

TEST(ScriptParseTest, WholeScriptNumbersItsLinesAndReportsEveryBadOne) {
  Script s = Parse("# start\n\ntype hi\r\nframes x\nidle\nbogus\ntext -");
  ASSERT_EQ(s.errors.size(), 2u);
  EXPECT_EQ(s.errors[0], "script line 4: frames: 'x' is not a number of frames");
  EXPECT_EQ(s.errors[1], "script line 6: unknown command 'bogus'");
  ASSERT_EQ(s.commands.size(), 3u);
  EXPECT_EQ(s.commands[0].line, 3);
  EXPECT_EQ(s.commands[1].op, Op::kIdle);
  EXPECT_EQ(s.commands[1].line, 5);
  EXPECT_EQ(s.commands[2].op, Op::kText);
  EXPECT_EQ(s.commands[2].line, 7);

  EXPECT_TRUE(Parse("").commands.empty());
  EXPECT_TRUE(Parse("\n\n\n").errors.empty());
}

}  // namespace
}  // namespace pc::script
