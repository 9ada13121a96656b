// The pcrun script: one command a line, checked as a whole before the
// program starts, so a typo never shows up halfway through a long run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host/recording/recording.h"
#include "pc/host/run_file.h"

namespace pc::script {

enum class Op {
  // Input: scan-code bytes for the keyboard controller.
  kType,
  kKey,
  kPress,
  kRelease,
  // Time.
  kFrames,
  kIdle,
  // Starts an animation (WebP or GIF) of the next frames; the script goes on.
  kRecord,
  // Captures, each to a file ("-" is standard output for the text ones).
  kText,
  kAttrs,
  kShot,
  kVram,
  kDac,
  kCursor,
  kCrtc,
};

struct Command {
  Op op = Op::kIdle;
  int line = 0;                // 1-based line of the script
  std::vector<uint8_t> bytes;  // input: the bytes the keyboard sends, in order
  int64_t frames = 0;          // kFrames, kRecord
  std::string file;            // captures
};

constexpr bool IsInput(Op op) { return op <= Op::kRelease; }
constexpr bool IsCapture(Op op) { return op >= Op::kText; }

// The largest `frames` count: about four days of display time, far beyond
// any run we make, and far from overflowing the clock.
constexpr int64_t kMaxFrames = 25'000'000;
// The longest recording: pc::kMaxRecordFrames (recording.h).
using pc::kMaxRecordFrames;

// One line: a command; or nothing, for a blank line or a comment; or the
// problem with it.
struct LineResult {
  std::optional<Command> command;
  std::string error;
};
LineResult ParseLine(std::string_view line, int lineNumber);

struct Script {
  std::vector<Command> commands;
  // "script line N: <problem>", one per bad line, in order.
  std::vector<std::string> errors;
};
Script Parse(std::string_view text);

// A script for `program` that may be a run (pc/host/run_file.h). A run of
// another program, or one longer than run::kMaxRunFrames, is refused with
// one error and no commands; one saved by another version replays, and
// `note` says so.
struct Replay {
  Script script;
  bool run = false;
  std::string note;
};
Replay ParseReplay(std::string_view text, std::string_view program);

// The keys of a script that holds nothing but keys and frames, with the
// frame each goes in at (counted from the start), and the frames it lasts:
// what a replay away from pcrun (the page) can do. False, with `error`
// naming the first line that is anything else.
bool KeysByFrame(const Script& script, std::vector<run::KeyLog::Handed>& keys, int64_t& frames,
                 std::string& error);

// The bytes a key stroke sends, with Shift, Ctrl and Alt (given as
// "Shift+", "Ctrl+", "Alt+" prefixes) held around it; empty with `error`
// set for a name that is no key.
std::optional<std::vector<uint8_t>> StrokeBytes(std::string_view combination, std::string& error);

}  // namespace pc::script
