// The terminal host: the display drawn into the terminal the program was
// started from, keys from the terminal's input. The terminal is put back
// as it was on every way out: the program's end, a signal, a crash.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pc/host.h"
#include "pc/host/shared/ansi.h"
#include "pc/host/shared/host_stats.h"
#include "pc/host/terminal/query.h"

namespace pc {

class TerminalHost : public Host {
 public:
  // Takes over the terminal on standard input and output; null, with the
  // reason, when they are not both a terminal. Colours as the terminal
  // says it shows them (COLORTERM, TERM), unless `colours` says; pictures
  // as `graphics` says, else as QUAFFMETER_GRAPHICS says, else as the
  // terminal answers when asked.
  static std::unique_ptr<TerminalHost> Open(const std::string& title, std::string& why,
                                            std::optional<ansi::ColourDepth> colours = {},
                                            std::optional<term::Graphics> graphics = {});
  ~TerminalHost() override;

  Nanos Now() override;
  void Start(Machine& m) override;
  void Poll(Machine& m) override;
  void Wait(Machine& m, Nanos deadline, WaitReason why) override;
  void Beep(int frequencyHz, int durationMs) override;
  // Gives the terminal back.
  void Finish(Machine& m, int exitCode) override;

  // The signal that ended the program (SIGTERM, SIGINT, SIGUSR1 and every
  // other one whose default action ends a process), to be raised again
  // once the terminal is back, or 0. A hang-up ends the program as a
  // closed window does and is not raised again. Crash signals do not wait
  // for the program: they give the terminal back and end it at once.
  int EndingSignal() const;
  // The terminal went away: nothing more can be written to it.
  bool HungUp() const;

  const HostStats& stats() const;
  // The keys the program got so far, or until it ended, as a run.
  std::string SavedRun(Machine& m) const;
  // The colours it draws in, and how it draws pictures.
  ansi::ColourDepth colourDepth() const;
  term::Graphics graphics() const;

 private:
  struct Impl;
  explicit TerminalHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
