// How the window opens: what the user last changed in it (its size, full
// screen, integer scaling), kept in one small TOML file between runs.
// Options on the command line win over the file for that run, and are
// never written to it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "pc/host/launcher/launch_options.h"
#include "pc/host/sdl/sdl_host.h"

namespace pc {

struct WindowSettings {
  int scale = 0;  // 0: as large as suits the screen
  bool fullScreen = false;
  bool integerScaling = false;
  bool operator==(const WindowSettings&) const = default;
};

// $XDG_CONFIG_HOME/quaffmeter/settings.toml, with ~/.config for an
// XDG_CONFIG_HOME that is unset, empty or not absolute (as the XDG rules
// say); "" when there is no home either.
std::string WindowSettingsPath(const char* xdgConfigHome, const char* home);

// The file's text; false, with "LINE:COLUMN: why" in `error`, for text
// that is not TOML or holds a key or value the window does not know.
bool ParseWindowSettings(std::string_view text, WindowSettings& out, std::string& error);
std::string FormatWindowSettings(const WindowSettings& settings);

struct LoadedSettings {
  WindowSettings settings;  // the defaults unless the file could be used
  // Whether the next run's settings may be written: not over a file that
  // is there but could not be used, which the user may be mending.
  bool writable = true;
  std::string warning;  // "PATH: why" when the file could not be used
};
// A missing file is the defaults, quietly.
LoadedSettings LoadWindowSettings(const std::string& path);

// Writes the file atomically, making its folders as needed.
bool SaveWindowSettings(const std::string& path, const WindowSettings& settings,
                        std::string& error);

// Keeps what one run changes in the window, each time it changes: only the
// keys the run changed, written into what the file holds at that moment,
// so that two windows open at once each keep their own change. A file that
// could not be used when the run began (which the user may be mending),
// or cannot be now, is not written.
class SettingsKeeper {
 public:
  SettingsKeeper(std::string path, bool writable)
      : path_(std::move(path)), writable_(writable && !path_.empty()) {}
  // False, with the reason, when the changes could not be written; they
  // are tried again the next time.
  bool Keep(const WindowChanges& changes, std::string& error);

 private:
  std::string path_;
  bool writable_;
  WindowChanges kept_;  // what the file was last brought up to
};

// How the window opens: the command line's choices, the file's otherwise.
WindowOptions WindowOptionsFor(const LaunchOptions& options, const WindowSettings& settings);
// The settings to keep: the file's, with what the user changed in the window.
WindowSettings Remembered(const WindowSettings& settings, const WindowChanges& changes);

}  // namespace pc
