// The pcrun script: one command a line, checked as a whole before the
// program starts, so a typo never shows up halfway through a long run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host/recording/recording.h"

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

// The bytes a key stroke sends, with Shift, Ctrl and Alt (given as
// "Shift+", "Ctrl+", "Alt+" prefixes) held around it; empty with `error`
// set for a name that is no key.
std::optional<std::vector<uint8_t>> StrokeBytes(std::string_view combination, std::string& error);

}  // namespace pc::script
