// The window host: the display in a resizable desktop window through SDL,
// keys from the window as set-1 scan codes, the beep through SDL audio.
// Nothing of SDL shows through this header.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pc/host.h"
#include "pc/host/shared/host_stats.h"

namespace pc {

struct WindowOptions {
  bool fullScreen = false;
  // The window is this many times 320x240; 0 for as large as suits the screen.
  int scale = 0;
  // A scale from the last run rather than the command line: on a screen
  // too small for it, the window is as large as suits the screen.
  bool scaleRemembered = false;
  // Every line of the mode the same whole number of window rows.
  bool integerScaling = false;
};

// What the user changed in the window while it was open, each only when
// it was changed, so that the next run can open the same way.
struct WindowChanges {
  std::optional<int> scale;  // the window's size as the nearest whole scale
  std::optional<bool> fullScreen;
  std::optional<bool> integerScaling;
  bool operator==(const WindowChanges&) const = default;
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

  // Once the program has ended: a last text screen that holds anything
  // but blanks stays in the window, as the program left it, until a key,
  // a click or closing the window; then, or at once, the window closes.
  void KeepFinalScreen(Machine& m);

  WindowChanges changes() const;
  // The keys the program got so far, or until it ended, as a run.
  std::string SavedRun(Machine& m) const;
  // From now on `keep` is handed changes() soon after they change, at most
  // once a second, so that a run that is killed loses no more than that.
  void KeepChangesWith(std::function<void(const WindowChanges&)> keep);
  const HostStats& stats() const;

 private:
  struct Impl;
  explicit SdlHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc
