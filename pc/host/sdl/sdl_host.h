// The window host: the display in a resizable desktop window through SDL,
// keys from the window as set-1 scan codes, the beep through SDL audio.
// Nothing of SDL shows through this header.
#pragma once

#include <memory>
#include <string>

#include "pc/host.h"
#include "pc/host/shared/host_stats.h"

namespace pc {

struct WindowOptions {
  bool fullScreen = false;
  // The window is this many times 320x240; 0 for as large as suits the screen.
  int scale = 0;
};

class SdlHost : public Host {
 public:
  // Opens a window titled `title`; null, with the reason, when no display
  // can be opened.
  static std::unique_ptr<SdlHost> Open(const std::string& title, const WindowOptions& options,
                                       std::string& why);
  ~SdlHost() override;

  Nanos Now() override;
  void Start(Machine& m) override;
  void Poll(Machine& m) override;
  void Wait(Machine& m, Nanos deadline, WaitReason why) override;
  void Beep(int frequencyHz, int durationMs) override;
  void Finish(Machine& m, int exitCode) override;

  const HostStats& stats() const;

 private:
  struct Impl;
  explicit SdlHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
