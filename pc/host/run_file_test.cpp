// A run written by the key log replays through pcrun's script as the
// program got it, and a damaged one is refused whole, with one line.
#include "pc/host/run_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "pc/clock.h"
#include "pc/host/keys.h"
#include "pc/host/script/script.h"
#include "pc/host/script/script_host.h"
#include "pc/host/virtual_host.h"
#include "tests/programs/cycler.h"

namespace pc::run {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Make(keys::Key k) { return keys::MakeCodes(k); }
Bytes Break(keys::Key k) { return keys::BreakCodes(k); }
// Joins the byte strings in the order given, so a test can spell out what one frame's hand-over
// contained.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// What a script's input commands send, frame by frame.
std::map<int64_t, Bytes> Sent(const script::Script& s) {
  std::map<int64_t, Bytes> sent;
  int64_t frame = 0;
  for (const script::Command& c : s.commands) {
    // Frame commands move the position on, and input commands between two of them add to the same
    // entry. That matches the log, which notes one batch for a hand-over however many keys it
    // holds.
    if (c.op == script::Op::kFrames) frame += c.frames;
    if (script::IsInput(c.op)) {
      Bytes& b = sent[frame];
      b.insert(b.end(), c.bytes.begin(), c.bytes.end());
    }
  }
  return sent;
}

// The four batches cover the forms a line can take. Both strokes in frame 0 are complete, so they
// share a `key` line with no `frames` before it; the shift and the `a` at 12 are still down when
// their batch ends, so they become `press` lines. The gaps 12, 1, 7 and 75 add up to the 95 frames
// asked for.
TEST(RunFileTest, ReadsAsAScriptOfFramesAndKeys) {
  std::vector<KeyLog::Handed> handed = {
      {0, Cat({Make(0x1E), Break(0x1E), Make(0x30), Break(0x30)})},
      {12, Cat({Make(keys::kLeftShift), Make(0x1E)})},
      {13, Make(0x1E)},  // the key repeating
      {20, Cat({Break(0x1E), Break(keys::kLeftShift), Make(keys::kPause)})},
  };
  EXPECT_EQ(RunScript("drunk", handed, 95), HeaderLine("drunk") +
                                                "\nkey a b\n"
                                                "frames 12\npress LShift\npress a\n"
                                                "frames 1\npress a\n"
                                                "frames 7\nrelease a\nrelease LShift\nkey Pause\n"
                                                "frames 75\n");
  EXPECT_EQ(HeaderLine("intro"), std::string("# intro run, saved by quaffmeter ") + BuildVersion());
}

TEST(RunFileTest, EveryKeyReplaysAsTheBytesTheMachineGot) {
  std::vector<KeyLog::Handed> handed;
  int64_t frame = 0;
  std::vector<keys::Key> all;
  for (const keys::NamedKey& k : keys::AllKeys()) all.push_back(k.key);
  // These three are added by hand to what AllKeys lists, so that their byte sequences go through
  // the round trip too.
  for (keys::Key k : {keys::kBreak, keys::kSysRq, keys::kPrintScreenAlone}) all.push_back(k);
  // One key takes up six frames, so the first has its batches at 3, 4 and 6 and the second at 9,
  // 10 and 12. No two batches share a frame, which lets the map below be compared entry by entry.
  for (keys::Key k : all) {
    // Down in one frame and up in the next, then a whole stroke in one.
    handed.push_back({frame += 3, Make(k)});
    handed.push_back({frame += 1, Break(k)});
    handed.push_back({frame += 2, Cat({Make(k), Break(k)})});
  }
  std::string text = RunScript("drunk", handed, frame + 5);
  script::Script s = script::Parse(text);
  ASSERT_TRUE(s.errors.empty()) << s.errors[0];
  std::map<int64_t, Bytes> want;
  for (const KeyLog::Handed& h : handed) {
    // A key without break codes leaves an empty batch for its release. The script sends nothing
    // there, so Sent has no entry for that frame and none may be expected.
    if (!h.bytes.empty()) want[h.frame] = h.bytes;
  }
  EXPECT_EQ(Sent(s), want);
  int64_t frames = 0;
  for (const script::Command& c : s.commands) frames += c.frames;
  // Empty batches still split the waiting into separate `frames` lines; the sum shows that no
  // frame is lost or gained by it.
  EXPECT_EQ(frames, frame + 5);
  // The search starts at 1 to pass over the header's own `#`. Another one would start the line
  // that lists stray bytes.
  EXPECT_EQ(text.find("#", 1), std::string::npos) << "bytes left out:\n" << text;
}

TEST(RunFileTest, KeysWaitForTheEndOfTheFrameTheyCameIn) {
  VirtualHost host;
  Machine m(host);
  KeyLog log;
  host.now_ = FrameStart(5) + 1000;  // the program starts part way into a frame
  log.Start(m);
  log.Add(m, {0x1E});
  ASSERT_TRUE(log.HandOver(m, /*now=*/true));  // typed ahead: goes in at once
  host.now_ = FrameStart(7) + 4000;
  log.Add(m, {0x9E});
  log.Add(m, {0x30});
  EXPECT_FALSE(log.HandOver(m));
  // The keys came in during frame 7, so the start of frame 8 is the earliest moment they may go
  // in. Until then the machine has just the byte typed ahead.
  EXPECT_EQ(log.HandOverAt(), FrameStart(8));
  EXPECT_EQ(m.keyboard().PendingCount(), 1u);
  host.now_ = FrameStart(8);
  EXPECT_TRUE(log.HandOver(m));
  EXPECT_FALSE(log.Holding());
  EXPECT_EQ(m.keyboard().PendingCount(), 3u);
  ASSERT_EQ(log.handed().size(), 2u);
  EXPECT_EQ(log.handed()[0].frame, 0);
  // Handed over in frame 8 by a program started in frame 5. The two Add calls made in frame 7 come
  // out as one batch.
  EXPECT_EQ(log.handed()[1].frame, 3);
  EXPECT_EQ(log.handed()[1].bytes, (Bytes{0x9E, 0x30}));
  EXPECT_EQ(log.HandOverAt(), kForever);
}

// A host on a clock of its own that moves as real time does: a little at
// every wait for the program's work, and keys coming at moments of a
// person's choosing, not at frame starts.
class LiveHost : public Host {
 public:
  // The keys must be sorted by time, as Wait walks through them with a single index.
  LiveHost(std::vector<std::pair<Nanos, Bytes>> keys, Nanos workNs)
      : keys_(std::move(keys)), workNs_(workNs) {}
  Nanos Now() override { return now_; }
  void Start(Machine& m) override {
    log.Start(m);
    log.HandOver(m, true);
  }
  void Wait(Machine& m, Nanos deadline, WaitReason) override {
    now_ += workNs_;
    for (;;) {
      while (next_ < keys_.size() && keys_[next_].first <= now_) log.Add(m, keys_[next_++].second);
      // The hand-over is tried before the deadline is looked at, so keys due at the very moment
      // the wait ends still go in during this wait.
      if (log.HandOver(m) || now_ >= deadline) return;
      Nanos wake = std::min(
          {deadline, log.HandOverAt(), next_ < keys_.size() ? keys_[next_].first : kForever});
      // With no deadline, nothing held and no key to come, nothing could ever end this wait.
      if (wake == kForever) m.Abandon(true);
      now_ = std::max(now_, wake);
    }
  }
  void Finish(Machine& m, int) override { log.End(m); }
  KeyLog log;

 private:
  std::vector<std::pair<Nanos, Bytes>> keys_;
  Nanos workNs_;
  size_t next_ = 0;
  Nanos now_ = 0;
};

TEST(RunFileTest, ARunReplaysToTheFrameTheProgramEndedIn) {
  const Nanos kFrame = FrameStart(1);
  struct Case {
    Nanos keyAt;
    Nanos workNs;
  };
  // The key falls on a frame's start, just after it, in its middle, on its last nanosecond and
  // early in the run with 3 ms of work a wait. The release follows a third of a frame later: from
  // the middle it stays in frame 40 (1/2 + 1/3 = 5/6), from the last nanosecond it lands in frame
  // 41.
  for (const Case& c : {Case{FrameStart(40), 0}, Case{FrameStart(40) + 30'000, 50'000},
                        Case{FrameStart(40) + kFrame / 2, 100'000},
                        Case{FrameStart(41) - 1, 20'000}, Case{FrameStart(3) + 7, 3'000'000}}) {
    SCOPED_TRACE(c.keyAt);
    LiveHost live({{c.keyAt, Make(0x39)}, {c.keyAt + kFrame / 3, Break(0x39)}}, c.workNs);
    ProgramInfo cycler = CyclerProgram();
    int64_t liveEnd = 0;
    {
      Machine m(live);
      m.Run(cycler.imageBytes, cycler.main);
      // Read while the machine still exists, because Frame asks it for the current frame number.
      liveEnd = live.log.Frame(m);
    }
    std::string text = live.log.Text("cycler", liveEnd);
    script::Replay replay = script::ParseReplay(text, "cycler");
    ASSERT_TRUE(replay.script.errors.empty());
    ASSERT_TRUE(replay.run);
    ScriptHostOptions options;
    options.endWithScript = true;
    ScriptHost host(replay.script.commands, options);
    Machine m(host);
    RunResult r = m.Run(cycler.imageBytes, cycler.main);
    EXPECT_FALSE(r.waiting) << text;
    // `liveEnd` counts from the program's start. LiveHost's clock begins at zero, so the count can
    // be set against the frame on the replay host's clock.
    EXPECT_EQ(FrameAt(host.Now()), liveEnd) << text;
  }
}

TEST(RunFileTest, DamagedRunsAreRefusedWithOneLine) {
  const std::string head = HeaderLine("drunk") + "\n";
  struct Case {
    std::string text;
    std::string error;  // "" for a run that replays
    std::string note = "";
  };
  const Case cases[] = {
      {head + "frames 3\nkey a\n", ""},
      {"frames 3\nkey a\n", ""},  // a plain script, no run
      {HeaderLine("intro") + "\nframes 3\n", "this is a run of 'intro', not of drunk"},
      {"# drnk run, saved by quaffmeter 0.1.0\nkey a\n", "this is a run of 'drnk', not of drunk"},
      {head + "frames 3\npress Shfit\n", "script line 3: press: unknown key 'Shfit'"},
      {head + "key a\nkey Ctrl+\n", "script line 3: key: unknown key 'Ctrl+'"},
      {head + "frames 5000000\nkey a\nframes 5000001\n",
       "the run lasts 10000001 frames, more than a run's 10000000 (40 hours)"},
      {head + "frames 99999999999\n", "script line 2: frames: 99999999999 is more than 25000000"},
      {"# drunk run, saved by quaffmeter 0.0.1\nframes 2\n", "",
       std::string("this run was saved by version 0.0.1; replaying it with ") + BuildVersion()},
      {"# drunk run, saved by quaffmeter\nframes 2\n", "",
       std::string("this run was saved by version (none named); replaying it with ") +
           BuildVersion()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    script::Replay r = script::ParseReplay(c.text, "drunk");
    if (c.error.empty()) {
      EXPECT_TRUE(r.script.errors.empty()) << r.script.errors[0];
      EXPECT_FALSE(r.script.commands.empty());
    } else {
      // Comparing the whole list proves there is exactly one message. The commands must be gone as
      // well, even where a valid `frames 3` came before the bad line.
      EXPECT_EQ(r.script.errors, std::vector<std::string>{c.error});
      EXPECT_TRUE(r.script.commands.empty());
    }
    // Checked for refused runs too, which must come back without a note.
    EXPECT_EQ(r.note, c.note);
  }
}

}  // namespace
}  // namespace pc::run
