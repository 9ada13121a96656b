#include "pc/host/script/script_host.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "pc/clock.h"
#include "pc/host/safe_files.h"
#include "pc/host/script/captures.h"
#include "pc/host/utf8.h"
#include "pc/machine.h"

namespace pc {
namespace {

using script::Op;

// A keyboard poll that finds nothing while frames are to pass costs the
// program a display line. A program that polls between other calls would
// otherwise never see the clock move, since only waits move it.
constexpr Nanos kPollNs = kLineNs;

// Each recording at work holds a few megabytes of frames, and its file
// grows as it goes: a script of a thousand `record` lines would otherwise
// take all the memory there is. More at once than this shows nothing a
// script needs.
constexpr size_t kMaxRecordingsAtOnce = 8;

// A capture replaces its file whole, never writing through a link or into
// a device; the reason comes without the path, which the caller names.
bool WriteToFileSystem(const std::string& path, std::string_view bytes, std::string& error) {
  if (ReplaceFileAtomically(path, bytes, error)) return true;
  if (error.starts_with(path + ": ")) error.erase(0, path.size() + 2);
  return false;
}

}  // namespace

ScriptHost::ScriptHost(std::vector<script::Command> commands, ScriptHostOptions options)
    : commands_(std::move(commands)), options_(std::move(options)) {
  // Captures right after `frames` (or after other such captures, or a
  // `record`, which takes no time) show that very moment; every other
  // capture first lets the program settle.
  bool afterFrames = false;
  idleFirst_.resize(commands_.size());
  for (size_t i = 0; i < commands_.size(); ++i) {
    Op op = commands_[i].op;
    if (script::IsCapture(op)) {
      idleFirst_[i] = !afterFrames;
    } else if (op != Op::kRecord) {
      afterFrames = op == Op::kFrames;
    }
  }
}

void ScriptHost::Queue(Machine& m, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) m.keyboard().Enqueue(b);
  queued_ += bytes.size();
}

void ScriptHost::Start(Machine& m) {
  // Input before anything else counts as typed before the program starts.
  while (!Exhausted() && script::IsInput(commands_[next_].op)) {
    Queue(m, commands_[next_].bytes);
    ++next_;
  }
}

void ScriptHost::RunScript(Machine& m, bool atKeyboard) {
  while (!Exhausted()) {
    const script::Command& c = commands_[next_];
    if (script::IsInput(c.op)) {
      Queue(m, c.bytes);
      atKeyboard = false;
      ++next_;
      continue;
    }
    if (c.op == Op::kFrames) {
      if (!ended_) {
        if (!framesRunning_) {
          framesTarget_ = FrameStart(FrameAt(now_) + c.frames);
          framesRunning_ = true;
        }
        if (now_ < framesTarget_) return;
      }
      framesRunning_ = false;
      ++next_;
      continue;
    }
    if (c.op == Op::kRecord) {
      // From where the script stands: `idle` first, if that is wanted, is
      // a line of its own.
      StartRecording(m, c);
      ++next_;
      continue;
    }
    bool waitsForIdle = c.op == Op::kIdle || idleFirst_[next_];
    if (waitsForIdle && !atKeyboard && !ended_) return;
    if (script::IsCapture(c.op)) Capture(m, c);
    ++next_;
  }
}

void ScriptHost::Wait(Machine& m, Nanos deadline, WaitReason why) {
  bool atKeyboard = false;
  if (why == WaitReason::kKeyboard) {
    // Input that has not moved since the last keyboard wait cannot reach the
    // program (interrupts off, IRQ 1 masked): waiting for it would never end.
    size_t pending = m.keyboard().PendingCount();
    bool stuck = pending > 0 && queued_ == queuedAtLastWait_ && pending == pendingAtLastWait_;
    queuedAtLastWait_ = queued_;
    pendingAtLastWait_ = pending;
    if (pending > 0 && !stuck) return;  // the machine delivers it as we return
    atKeyboard = true;
  } else if (deadline == kForever) {
    m.Abandon(false);  // a wait for the clock that never ends; nothing can help
  }

  for (;;) {
    uint64_t queuedBefore = queued_;
    RunScript(m, atKeyboard);
    if (why == WaitReason::kKeyboard && queued_ != queuedBefore) return;  // typed for it
    if (Exhausted()) {
      if (why == WaitReason::kKeyboard || (options_.endWithScript && deadline > now_))
        m.Abandon(/*waiting=*/true);
      AdvanceTo(m, deadline);
      return;
    }
    if (commands_[next_].op == Op::kFrames) {
      Nanos until = deadline == kForever ? framesTarget_ : std::min(deadline, framesTarget_);
      if (why == WaitReason::kKeyboard && until <= now_) {
        until = std::min(framesTarget_, now_ + kPollNs);
      }
      AdvanceTo(m, until);
      if (now_ >= framesTarget_) continue;  // the frames have passed: on with the script
      return;
    }
    // Waiting for the program to look for a key: its clock runs as it asks.
    if (deadline != kForever) AdvanceTo(m, deadline);
    return;
  }
}

void ScriptHost::AdvanceTo(Machine& m, Nanos t) {
  if (t <= now_) return;
  // The frames whose display period ends by t, each showing what the
  // machine shows now: nothing changes while the clock runs.
  int64_t lastEnded = FrameAt(t) - 1;
  if (!recordings_.empty() && lastEnded >= FrameAt(now_)) {
    for (ActiveRecording& r : recordings_) r.recording->FramesEnded(m.vga(), lastEnded);
    WriteFinishedRecordings();
  }
  now_ = t;
}

void ScriptHost::StartRecording(Machine& m, const script::Command& c) {
  if (recordings_.size() >= kMaxRecordingsAtOnce) {
    return Fail(c, "record: " + std::to_string(kMaxRecordingsAtOnce) +
                       " recordings are running already, the most there may be at once");
  }
  recordings_.push_back(
      {c, std::make_unique<Recording>(FrameAt(now_), c.frames, RecordingFormatFor(c.file))});
  // After the end the screen stays as the program left it: one frame.
  if (ended_) recordings_.back().recording->ProgramEnded(m.vga(), FrameAt(now_));
  WriteFinishedRecordings();
}

void ScriptHost::WriteFinishedRecordings() {
  for (auto it = recordings_.begin(); it != recordings_.end();) {
    if (!it->recording->Done()) {
      ++it;
      continue;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (it->recording->Finish(bytes, error)) {
      Write(it->command,
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else {
      Fail(it->command, "record: " + error);
    }
    it = recordings_.erase(it);
  }
}

void ScriptHost::Finish(Machine& m, int) {
  ended_ = true;
  // The frame the program ended in is the last any recording takes.
  for (ActiveRecording& r : recordings_) r.recording->ProgramEnded(m.vga(), FrameAt(now_));
  WriteFinishedRecordings();
  RunScript(m, true);
}

void ScriptHost::Capture(Machine& m, const script::Command& c) {
  switch (c.op) {
    case Op::kText:
      Write(c, capture::Text(m));
      return;
    case Op::kAttrs:
      Write(c, capture::Attrs(m));
      return;
    case Op::kCursor:
      Write(c, capture::Cursor(m));
      return;
    case Op::kVram:
      Write(c, capture::Vram(m));
      return;
    case Op::kDac:
      Write(c, capture::Dac(m));
      return;
    case Op::kCrtc:
      Write(c, capture::Crtc(m));
      return;
    case Op::kShot: {
      std::vector<uint8_t> png;
      std::string error;
      if (!capture::Shot(m, png, error)) return Fail(c, "shot: " + error);
      Write(c, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
      return;
    }
    default:
      return;
  }
}

void ScriptHost::Write(const script::Command& c, std::string_view bytes) {
  if (c.file == "-") {
    std::ostream& out = options_.standardOutput ? *options_.standardOutput : std::cout;
    out << bytes;
    out.flush();
    return;
  }
  std::filesystem::path path(c.file);
  if (path.is_relative()) path = std::filesystem::path(options_.baseDirectory) / path;
  std::string error;
  bool ok = options_.writeFile ? options_.writeFile(path.string(), bytes, error)
                               : WriteToFileSystem(path.string(), bytes, error);
  if (!ok) Fail(c, "cannot write " + c.file + ": " + error);
}

void ScriptHost::Fail(const script::Command& c, const std::string& message) {
  errors_.push_back("script line " + std::to_string(c.line) + ": " + Printable(message));
}

}  // namespace pc
