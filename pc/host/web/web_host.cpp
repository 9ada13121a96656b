#include "pc/host/web/web_host.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "pc/clock.h"
#include "pc/host/safe_files.h"
#include "pc/host/script/script.h"
#include "pc/host/shared/final_screen.h"
#include "pc/host/shared/text_screen.h"
#include "pc/host/web/keymap.h"
#include "pc/host/web/rgba.h"
#include "pc/machine.h"

namespace pc::web {
namespace {

// A wake later than this past its deadline means the browser held the tab
// up (a busy page, a tab in the background, a slow machine), not timer
// jitter: the clock leaves that time out, so a program that counts frames
// misses none and goes on where it was. Half a frame, so the wake still
// falls in the frame it was meant for.
constexpr Nanos kStallNs = FrameStart(1) / 2;
// Unchanged lines between two changed ones that are still drawn with them.
constexpr int kLinesWorthACopy = 16;
// A skip to the end of a replay runs the machine as fast as it goes, and
// gives the page its turn (and the screen a picture) every so many frames:
// ten seconds of display time, a few milliseconds of the page's.
constexpr int64_t kSkipSliceFrames = 700;
// The longest run the page reads: far more than a run of the longest
// questionnaire, and a bound on what a link can make it hold.
constexpr size_t kLongestRunBytes = size_t(4) << 20;

}  // namespace

WebHost::WebHost(Tab& tab, std::string program)
    : tab_(tab), program_(std::move(program)), epoch_(tab.Now()) {}

Nanos WebHost::Now() { return tab_.Now() - epoch_ - stalled_ + skipped_; }

void WebHost::Replay(std::vector<run::KeyLog::Handed> keys, int64_t frames, std::string note) {
  replayKeys_ = std::move(keys);
  replayNext_ = 0;
  replayFrames_ = frames;
  replayNote_ = std::move(note);
  replaying_ = true;
}

void WebHost::Start(Machine& m) {
  keyLog_.Start(m);
  if (replaying_) tab_.Replay(false, replayNote_);
  FeedReplay(m);
  // Keys typed while the program was loading are the first it gets.
  TakeEvents(m);
  keyLog_.HandOver(m, /*now=*/true);
}

// A replay's keys go in as their frame begins, as pcrun's do, and are kept
// in the run as the person's are: a run shared after a replay holds both.
bool WebHost::FeedReplay(Machine& m) {
  if (!replaying_) return false;
  const int64_t frame = keyLog_.Frame(m);
  bool fed = false;
  while (replayNext_ < replayKeys_.size() && replayKeys_[replayNext_].frame <= frame) {
    keyLog_.Add(m, replayKeys_[replayNext_++].bytes);
    fed = keyLog_.HandOver(m, /*now=*/true) || fed;
  }
  if (replayNext_ == replayKeys_.size() && frame >= replayFrames_) {
    replaying_ = skipping_ = false;
    tab_.Replay(true, "");
  }
  return fed;
}

Nanos WebHost::NextReplayAt() const {
  if (!replaying_) return kForever;
  int64_t frame = replayNext_ < replayKeys_.size() ? replayKeys_[replayNext_].frame : replayFrames_;
  return FrameStart(keyLog_.startFrame() + frame);
}

// A frame's picture is what the program has drawn when it first waits in
// that frame: a program drawing right after the retrace has its drawing in
// the frame, as the VGA scans it out after the retrace. A program that goes
// on without waiting is shown where it is once a frame has passed.
void WebHost::Poll(Machine& m) {
  int64_t frame = FrameAt(Now());
  if (frame == polledFrame_) return;
  polledFrame_ = frame;
  TakeEvents(m);
  if (frame > shownFrame_ + 1 && !skipping_) Present(m, frame);
}

void WebHost::Wait(Machine& m, Nanos deadline, WaitReason why) {
  inputQueued_ = false;
  for (;;) {
    TakeEvents(m);
    if (FeedReplay(m)) inputQueued_ = true;
    if (keyLog_.HandOver(m)) inputQueued_ = true;
    Nanos now = Now();
    if (inputQueued_ || now >= deadline) return;
    Nanos wake = std::min({deadline, keyLog_.HandOverAt(), NextReplayAt()});
    if (skipping_) {
      // The clock jumps to what the program waits for; every so many
      // frames the screen shows where the replay is and the page gets its
      // turn, a wait that the program's clock leaves out.
      if (wake != kForever) skipped_ += std::max<Nanos>(wake - now, 0);
      if (FrameAt(Now()) - skipSliceFrame_ >= kSkipSliceFrames) {
        skipSliceFrame_ = FrameAt(Now());
        Present(m, skipSliceFrame_);
        const Nanos before = tab_.Now();
        tab_.Sleep(before + FrameStart(1));
        skipped_ -= tab_.Now() - before;
      }
      continue;
    }
    if (FrameAt(now) > shownFrame_) Present(m, FrameAt(now));
    wake = std::min(wake, NextChange(m));
    bool waitingForKey = why == WaitReason::kKeyboard && !m.keyboard().Pending() &&
                         !keyLog_.Holding() && !replaying_ && shownValid_ &&
                         shownGeneration_ == m.vga().Generation();
    if (waitingForKey) Mirror(m, true);
    tab_.Waiting(waitingForKey);
    tab_.Sleep(wake == kForever ? kForever : wake + epoch_ + stalled_ - skipped_);
    if (wake != kForever && Now() - wake > kStallNs) stalled_ += Now() - wake - kStallNs;
  }
}

void WebHost::Beep(int frequencyHz, int durationMs) { tab_.Beep(frequencyHz, durationMs); }

void WebHost::Finish(Machine& m, int) {
  held_.clear();
  keyLog_.End(m);
  if (replaying_) {
    replaying_ = skipping_ = false;
    tab_.Replay(true, "");
  }
  if (!stopped_) tab_.RunText(keyLog_.Text(m, program_));
  // The page has moved on from a run it stopped; the last picture of any
  // other is the one left on the screen: show it whole.
  if (stopped_) return;
  shownValid_ = false;
  Present(m, FrameAt(Now()));
  Mirror(m, true);
}

void WebHost::TakeEvents(Machine& m) {
  while (std::optional<TabEvent> e = tab_.NextEvent()) Event(m, *e);
}

void WebHost::Event(Machine& m, const TabEvent& e) {
  switch (e.kind) {
    case TabEvent::Kind::kKeyDown:
    case TabEvent::Kind::kKeyUp:
      Key(m, e);
      break;
    case TabEvent::Kind::kBlur:
      ReleaseAll(m);
      break;
    case TabEvent::Kind::kSkip:
      if (replaying_ && !skipping_) {
        skipping_ = true;
        skipSliceFrame_ = FrameAt(Now());
      }
      break;
    case TabEvent::Kind::kRunWanted:
      tab_.RunText(keyLog_.Text(m, program_));
      break;
    case TabEvent::Kind::kReplay:
    case TabEvent::Kind::kStart:
      nextStart_ = e;
      [[fallthrough]];
    case TabEvent::Kind::kStop:
      stopped_ = true;
      m.Abandon(false);
    case TabEvent::Kind::kClose:
      stopped_ = closed_ = true;
      m.Abandon(false);
  }
}

void WebHost::Enqueue(Machine& m, const std::vector<uint8_t>& codes) { keyLog_.Add(m, codes); }

void WebHost::ReleaseAll(Machine& m) {
  for (const auto& [code, key] : held_) Enqueue(m, keys::BreakCodes(key));
  held_.clear();
}

void WebHost::Key(Machine& m, const TabEvent& e) {
  // The keyboard is the run's until its replay is over.
  if (replaying_) return;
  auto it = held_.find(e.code);
  if (e.kind == TabEvent::Kind::kKeyUp) {
    if (it == held_.end()) return;
    Enqueue(m, keys::BreakCodes(it->second));
    held_.erase(it);
    return;
  }
  // A key keeps the meaning it went down with, whatever the modifiers do
  // while it is held.
  std::optional<keys::Key> key =
      it != held_.end() ? std::optional(it->second) : KeyForCode(e.code, e.ctrl, e.alt, e.shift);
  if (!key) return;
  bool once = *key == keys::kPause || *key == keys::kBreak;
  // These send everything at once and never repeat.
  if (once && e.repeat) return;
  // A held key repeats by sending its make code again, as the keyboard's
  // typematic does.
  Enqueue(m, WithModifiers(e, *key, keys::MakeCodes(*key)));
  if (!once) held_[e.code] = *key;
}

bool WebHost::Holding(keys::Key a, keys::Key b) const {
  for (const auto& [code, key] : held_)
    if (key == a || key == b) return true;
  return false;
}

// A key that comes with a modifier whose own key never went down here (an
// on-screen keyboard, a test driver, Shift pressed before the screen had
// the focus) gets that modifier around it, as a PC keyboard would have
// sent it, so Shift+Y still types a capital Y.
std::vector<uint8_t> WebHost::WithModifiers(const TabEvent& e, keys::Key key,
                                            std::vector<uint8_t> codes) const {
  struct Modifier {
    bool down;
    keys::Key left, right;
  } modifiers[] = {{e.shift, keys::kLeftShift, keys::kRightShift},
                   {e.ctrl, keys::kLeftCtrl, keys::kRightCtrl},
                   {e.alt, keys::kLeftAlt, keys::kRightAlt}};
  for (const Modifier& mod : modifiers) {
    if (!mod.down || key == mod.left || key == mod.right || Holding(mod.left, mod.right)) continue;
    std::vector<uint8_t> make = keys::MakeCodes(mod.left), up = keys::BreakCodes(mod.left);
    codes.insert(codes.begin(), make.begin(), make.end());
    codes.insert(codes.end(), up.begin(), up.end());
  }
  return codes;
}

// When the picture can next look different: the next frame when it has
// changed since it was shown, the next blink step when only blinking can
// change it.
Nanos WebHost::NextChange(Machine& m) {
  Nanos nextFrame = FrameStart(shownFrame_ + 1);
  if (!shownValid_ || m.vga().Generation() != shownGeneration_) return nextFrame;
  if (!blink_.Matters(m)) return kForever;
  return std::max(nextFrame, NextBlinkStep(Now()));
}

void WebHost::Present(Machine& m, int64_t frame) {
  shownFrame_ = frame;
  uint64_t generation = m.vga().Generation();
  int64_t blinkStep = blink_.Matters(m) ? frame >> kBlinkStepShift : -1;
  if (shownValid_ && generation == shownGeneration_ && blinkStep == shownBlinkStep_) return;
  scanOut_.Update(m.vga(), frame);
  const Picture& picture = scanOut_.picture();
  const std::vector<uint8_t>& changed = scanOut_.changedLines();
  // Where the VGA repeats each pixel of its memory, the canvas holds it
  // once (a quarter of the pixels in mode 13h) and the page scales it up:
  // less to convert, to copy onto the canvas and to hand to the compositor.
  PixelShape scale = PixelShapeOf(m.vga());
  if (scale.width < 1 || scale.height < 1 || picture.width % scale.width ||
      picture.height % scale.height) {
    scale = PixelShape{};
  }
  bool whole = !shownValid_ || picture.width != shownWidth_ || picture.height != shownHeight_ ||
               scale != shownScale_;
  const int rows = picture.height / scale.height;
  rowsChanged_.assign(size_t(rows), 0);
  for (int y = 0; y < picture.height; ++y) {
    if (changed[size_t(y)]) rowsChanged_[size_t(y / scale.height)] = 1;
  }
  if (!ConvertRuns(picture, scale, whole)) {
    scale = PixelShape{};
    whole = whole || scale != shownScale_;
    rowsChanged_ = changed;
    ConvertRuns(picture, scale, whole);
  }
  const int width = picture.width / scale.width, height = picture.height / scale.height;
  for (auto [first, last] : runs_) {
    tab_.Draw(width, height, scale, rgba_.data(), first, last - first + 1, frame);
  }
  shownValid_ = true;
  shownGeneration_ = generation;
  shownBlinkStep_ = blinkStep;
  shownWidth_ = picture.width;
  shownHeight_ = picture.height;
  shownScale_ = scale;
  Mirror(m, false);
}

// The runs of rows to draw (changed rows, with the unchanged ones between
// two changes when they are few: one copy onto the canvas costs more than
// converting a few rows again) into `rgba_`, one pixel for each block of
// `scale`; false where a block of them holds more than one colour.
bool WebHost::ConvertRuns(const Picture& picture, PixelShape scale, bool whole) {
  const int width = picture.width / scale.width, height = picture.height / scale.height;
  rgba_.resize(size_t(width) * size_t(height) * 4);
  runs_.clear();
  for (int y = 0; y < height;) {
    if (!whole && !rowsChanged_[size_t(y)]) {
      ++y;
      continue;
    }
    int first = y, last = y;
    while (++y < height) {
      if (whole || rowsChanged_[size_t(y)]) {
        last = y;
      } else if ((y - last) * scale.height > kLinesWorthACopy) {
        break;
      }
    }
    if (!ToRgba(picture, scale, first, last, rgba_.data())) return false;
    runs_.emplace_back(first, last);
  }
  return true;
}

// The page's text of the screen follows the picture; what is new in it is
// said once the program has done writing, as it waits for a key.
void WebHost::Mirror(Machine& m, bool say) {
  uint64_t generation = m.vga().Generation();
  // A picture with no character on it, whose frames change nothing of its
  // rows: nothing to read.
  if (mirrorValid_ && generation != mirroredGeneration_ && mirroredBlank_ &&
      BlankPictureOf(m.vga()) == mirroredBlank_) {
    mirroredGeneration_ = generation;
  }
  if (!mirrorValid_ || generation != mirroredGeneration_) {
    mirroredGeneration_ = generation;
    mirroredBlank_ = BlankPictureOf(m.vga());
    ScreenLines lines = ReadScreenLines(m);
    if (!mirrorValid_ || lines != mirrored_) {
      mirrored_ = std::move(lines);
      mirrorValid_ = true;
      unsaid_ = true;
      tab_.Text(mirrored_);
    }
  }
  if (!say || !unsaid_) return;
  unsaid_ = false;
  std::vector<std::string> news = news_.Since(mirrored_);
  if (!news.empty()) tab_.Say(news);
}

namespace {

// Between runs: the next run the page asks for, or none when it goes away.
std::optional<TabEvent> WaitForStart(Tab& tab) {
  for (;;) {
    while (std::optional<TabEvent> e = tab.NextEvent()) {
      if (e->kind == TabEvent::Kind::kStart || e->kind == TabEvent::Kind::kReplay) return e;
      if (e->kind == TabEvent::Kind::kClose) return std::nullopt;
    }
    tab.Sleep(kForever);
  }
}

// The run in `path`, for `program`, as the keys to replay; false with
// `why` saying in one line what is wrong with it.
bool ReadRun(const std::string& path, const std::string& program,
             std::vector<run::KeyLog::Handed>& keys, int64_t& frames, std::string& note,
             std::string& why) {
  std::string text, error;
  if (!ReadRegularFile(path, kLongestRunBytes, text, error)) {
    why = "The run cannot be read: " + error;
    return false;
  }
  script::Replay replay = script::ParseReplay(text, program);
  if (!replay.run && replay.script.errors.empty()) error = "it is no run of " + program;
  if (!replay.script.errors.empty()) error = replay.script.errors.front();
  if (error.empty() && !script::KeysByFrame(replay.script, keys, frames, error)) {
    error = "the page replays keys and frames only, and " + error;
  }
  if (!error.empty()) {
    why = "This run cannot be replayed: " + error + ".";
    return false;
  }
  note = replay.note;
  if (!note.empty()) {
    note[0] = char(std::toupper(static_cast<unsigned char>(note[0])));
    note += ".";
  }
  return true;
}

}  // namespace

int RunInTab(const std::vector<WebProgram>& programs, Tab& tab, const std::string& root) {
  tab.TakeKeys(KeyCodes());
  std::set<std::string> fetched;
  std::optional<TabEvent> start = WaitForStart(tab);
  while (start) {
    auto found = std::find_if(programs.begin(), programs.end(),
                              [&](const WebProgram& p) { return start->code == p.name; });
    ProgramInfo program{};
    std::string why;
    const bool replay = start->kind == TabEvent::Kind::kReplay;
    std::vector<run::KeyLog::Handed> keys;
    int64_t frames = 0;
    std::string note;
    if (found == programs.end()) {
      why = "There is no program " + start->code + " here.";
    } else if (replay) {
      program = found->make();
      ReadRun(start->file, program.name, keys, frames, note, why);
    } else {
      program = found->make();
      if (!start->file.empty() && !found->useFile) {
        why = start->code + " plays no file.";
      } else if (!start->file.empty()) {
        found->useFile(start->file, program, why);
      }
    }
    if (!why.empty()) {
      tab.Refused(why);
      start = WaitForStart(tab);
      continue;
    }
    std::string folder = root + "/" + program.name;
    if (fetched.insert(program.name).second) {
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      if (program.dataFile) tab.FetchFile(program.dataFile, folder);
    }
    WebHost host(tab, program.name);
    if (replay) host.Replay(std::move(keys), frames, note);
    RunEnd end;
    {
      MachineOptions options;
      options.currentDirectory = folder;
      Machine m(host, options);
      end.exitCode = m.Run(program.imageBytes, program.main).exitCode;
      end.blank = ShowsText(m.vga()) && HoldsOnlyBlanks(ReadTextScreen(m));
    }
    end.stopped = host.Stopped();
    tab.Ended(end);
    if (host.Closed()) return 0;
    start = host.TakeNextStart();
    if (!start) start = WaitForStart(tab);
  }
  return 0;
}

}  // namespace pc::web
