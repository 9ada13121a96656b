// A run: the keys a person gave a program in one of the hosts, each with
// the frame at which the machine took it, kept as a pcrun script that
// replays it frame for frame. Its first line, a comment, names the program
// and the version that saved it; the rest is `frames`, `press`, `release`
// and `key` lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

namespace pc::run {

// The longest run that replays: about 40 hours of display time. Anything
// longer is a damaged or made-up file, not a run anyone sat through.
inline constexpr int64_t kMaxRunFrames = 10'000'000;
// The file name's ending and the version the build carries.
inline constexpr const char* kExtension = "pcrun";
const char* BuildVersion();

// Keys on their way from a host to the machine. What the person types
// during a frame is held until that frame is over and then handed to the
// keyboard controller at once, at the host's next wait. A replay queues a
// frame's keys as that frame begins, so held back this way every key
// reaches the program at the same point of its work in the window, the
// terminal, the page and pcrun alike, whatever moment of the frame it came
// in. What was handed over is noted, with its frame counted from the
// program's start, for the run.
class KeyLog {
 public:
  // The program starts now: frames count from here.
  void Start(Machine& m);
  // Bytes the keyboard sends, in the order it sends them.
  void Add(Machine& m, const std::vector<uint8_t>& bytes);
  // Hands over what was held, once the frame it came in is over (`now`:
  // whatever the frame, as keys typed ahead go in before the first step).
  // True when anything went to the machine.
  bool HandOver(Machine& m, bool now = false);
  // When held keys can next go to the machine, on the host's clock.
  Nanos HandOverAt() const;
  bool Holding() const { return !held_.empty(); }
  // The machine's frame at the program's start.
  int64_t startFrame() const { return startFrame_; }
  // The frame now, counted from the program's start.
  int64_t Frame(Machine& m) const { return m.FrameNumber() - startFrame_; }
  // The program has ended: the run lasts until now.
  void End(Machine& m) { endFrame_ = Frame(m); }

  // The run as a script: up to `endFrame` (from the start), or, with
  // none, to the program's end or, while it runs, to now.
  std::string Text(Machine& m, const std::string& program) const;
  std::string Text(const std::string& program, int64_t endFrame) const;

  struct Handed {
    int64_t frame;
    std::vector<uint8_t> bytes;
  };
  const std::vector<Handed>& handed() const { return handed_; }

 private:
  int64_t startFrame_ = 0;
  std::optional<int64_t> endFrame_;
  std::vector<uint8_t> held_;
  int64_t heldFrame_ = 0;  // on the machine's clock
  std::vector<Handed> handed_;
};

// The script of keys handed over as `handed` says, lasting `endFrame`
// frames from the program's start.
std::string RunScript(const std::string& program, const std::vector<KeyLog::Handed>& handed,
                      int64_t endFrame);

// The first line of a run.
std::string HeaderLine(const std::string& program);

// What a run's first line says. A script whose first line is no such
// comment is an ordinary script.
struct Header {
  std::string program;
  std::string version;
};
std::optional<Header> ReadHeader(std::string_view script);

}  // namespace pc::run
