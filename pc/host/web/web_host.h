// The web host: the display on the page's canvas, keys from the page's key
// events as set-1 scan codes, the beep through Web Audio, the clock from
// the browser's. Everything it needs of the browser goes through a Tab.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pc/host.h"
#include "pc/host/keys.h"
#include "pc/host/run_file.h"
#include "pc/host/shared/screen_words.h"
#include "pc/host/shared/text_screen.h"
#include "pc/host/web/tab.h"
#include "pc/host/web/web_programs.h"
#include "pc/program.h"
#include "pc/vga/scanout.h"

namespace pc::web {

class WebHost : public Host {
 public:
  // `program`: the name a run of it goes by.
  explicit WebHost(Tab& tab, std::string program = "");
  // Before the run: `keys` go in at their frames, counted from the start,
  // and the person's keys count only once `frames` have passed.
  void Replay(std::vector<run::KeyLog::Handed> keys, int64_t frames, std::string note);

  Nanos Now() override;
  void Start(Machine& m) override;
  void Poll(Machine& m) override;
  void Wait(Machine& m, Nanos deadline, WaitReason why) override;
  void Beep(int frequencyHz, int durationMs) override;
  void Finish(Machine& m, int exitCode) override;

  // After the run: whether the page stopped it, and the run it asked for
  // instead, if it did.
  bool Stopped() const { return stopped_; }
  bool Closed() const { return closed_; }
  std::optional<TabEvent> TakeNextStart() { return std::exchange(nextStart_, std::nullopt); }

 private:
  void TakeEvents(Machine& m);
  void Event(Machine& m, const TabEvent& e);
  void Key(Machine& m, const TabEvent& e);
  void Enqueue(Machine& m, const std::vector<uint8_t>& codes);
  bool Holding(keys::Key a, keys::Key b) const;
  std::vector<uint8_t> WithModifiers(const TabEvent& e, keys::Key key,
                                     std::vector<uint8_t> codes) const;
  void ReleaseAll(Machine& m);
  // The replay's keys whose frame has come go to the machine; true when any did.
  bool FeedReplay(Machine& m);
  Nanos NextReplayAt() const;
  void Present(Machine& m, int64_t frame);
  bool ConvertRuns(const Picture& picture, PixelShape scale, bool whole);
  void Mirror(Machine& m, bool say);
  Nanos NextChange(Machine& m);

  Tab& tab_;
  std::string program_;
  Nanos epoch_;
  // Display time a skip to the end of a replay jumped over.
  Nanos skipped_ = 0;
  // Time the browser held the tab up for, left out of the clock.
  Nanos stalled_ = 0;
  // The frame last shown, and the frame of the last service point's look.
  int64_t shownFrame_ = -1;
  int64_t polledFrame_ = -1;
  bool inputQueued_ = false;
  bool stopped_ = false, closed_ = false;
  std::optional<TabEvent> nextStart_;
  // Keys down, by code, with what went to the machine for them.
  std::unordered_map<std::string, keys::Key> held_;
  run::KeyLog keyLog_;

  std::vector<run::KeyLog::Handed> replayKeys_;
  size_t replayNext_ = 0;
  int64_t replayFrames_ = 0;
  std::string replayNote_;
  bool replaying_ = false, skipping_ = false;
  int64_t skipSliceFrame_ = 0;  // where a skip last gave the page its turn

  IncrementalScanOut scanOut_;
  std::vector<uint8_t> rgba_;
  bool shownValid_ = false;
  uint64_t shownGeneration_ = 0;
  int64_t shownBlinkStep_ = -1;
  int shownWidth_ = 0, shownHeight_ = 0;
  // Picture pixels to a canvas pixel, as last drawn.
  PixelShape shownScale_;
  std::vector<uint8_t> rowsChanged_;
  std::vector<std::pair<int, int>> runs_;  // first and last row of each run drawn
  BlinkWatch blink_;

  // The screen's rows as last handed to the page, and what of them has
  // been said.
  ScreenLines mirrored_;
  bool mirrorValid_ = false;
  uint64_t mirroredGeneration_ = 0;
  std::optional<BlankPicture> mirroredBlank_;  // the rows' screen, where it is a blank picture
  bool unsaid_ = false;
  ScreenNews news_;
};

// Runs the program each kStart names, one at a time, until the page goes
// away; a kStart during a run ends that run first. Each program has
// `root`/NAME as the current directory DOS shows it; its data file, if it
// has one, is fetched from the page's folder into it before its first run;
// without it the program meets a missing file, as it would on a disk.
// Returns 0.
int RunInTab(const std::vector<WebProgram>& programs, Tab& tab, const std::string& root);

}  // namespace pc::web
