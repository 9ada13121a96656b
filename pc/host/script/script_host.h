// The host that pcrun and the tests run programs on: virtual time, no
// display, input from a script and captures on request.
//
// The script runs inside the machine's calls to Wait, whenever the program
// cannot go on. Keys are queued at the keyboard controller and reach the
// program a byte at a time; `frames` lets display time pass up to a target
// while the program keeps running; `idle` lasts until the program looks
// for a key, finds none, and nothing typed is still on its way. `record`
// takes the frames whose display period ends while time moves on, until
// it has them all or the program ends, then writes its file.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host.h"
#include "pc/host/recording/recording.h"
#include "pc/host/script/script.h"

namespace pc {

struct ScriptHostOptions {
  // Capture files with a relative name are written under this folder.
  std::string baseDirectory = ".";
  // Where the text captures named "-" go; null: standard output.
  std::ostream* standardOutput = nullptr;
  // Writes one capture file; null: to the file system. Returns false and
  // says why when it cannot.
  std::function<bool(const std::string& path, std::string_view bytes, std::string& error)>
      writeFile;
  // A run ends where its script does: once the commands are done the
  // program is stopped at its next wait for time or keys, as the window
  // that saved it was closed or its key pressed then.
  bool endWithScript = false;
};

class ScriptHost : public Host {
 public:
  explicit ScriptHost(std::vector<script::Command> commands, ScriptHostOptions options = {});

  Nanos Now() override { return now_; }
  void Start(Machine& m) override;
  void Wait(Machine& m, Nanos deadline, WaitReason why) override;
  void Finish(Machine& m, int exitCode) override;

  // Captures that could not be written, as "script line N: ..." messages.
  const std::vector<std::string>& Errors() const { return errors_; }

 private:
  // Runs commands from the current one until one has to wait for the
  // program. `atKeyboard`: the program is waiting for a key and nothing
  // typed can reach it, which is what `idle` waits for.
  void RunScript(Machine& m, bool atKeyboard);
  bool Exhausted() const { return next_ >= commands_.size(); }
  void Queue(Machine& m, const std::vector<uint8_t>& bytes);
  void Capture(Machine& m, const script::Command& c);
  void Write(const script::Command& c, std::string_view bytes);
  void Fail(const script::Command& c, const std::string& message);
  // Moves the clock on to `t`, handing every frame that ends on the way to
  // the recordings.
  void AdvanceTo(Machine& m, Nanos t);
  void StartRecording(Machine& m, const script::Command& c);
  // Writes the files of the recordings that have all their frames.
  void WriteFinishedRecordings();

  std::vector<script::Command> commands_;
  // Per command: a capture that first waits as `idle` does.
  std::vector<bool> idleFirst_;
  ScriptHostOptions options_;
  size_t next_ = 0;
  bool ended_ = false;

  Nanos now_ = 0;
  bool framesRunning_ = false;
  Nanos framesTarget_ = 0;

  // What the keyboard controller had taken and held at the last keyboard
  // wait, to tell input on its way from input the program cannot take.
  uint64_t queued_ = 0;
  uint64_t queuedAtLastWait_ = 0;
  size_t pendingAtLastWait_ = 0;

  struct ActiveRecording {
    script::Command command;
    std::unique_ptr<Recording> recording;
  };
  std::vector<ActiveRecording> recordings_;

  std::vector<std::string> errors_;
};

}  // namespace pc
