#include "pc/host/launcher/window_settings.h"

#include <errno.h>
#include <sys/stat.h>
#include <toml++/toml.h>

#include <cstring>

#include "pc/host/safe_files.h"
#include "pc/host/shared/window_scale.h"

namespace pc {
namespace {

constexpr size_t kMaxSettingsBytes = 64 * 1024;
constexpr const char* kTable = "window";

std::string At(const toml::source_region& where) {
  return std::to_string(where.begin.line) + ":" + std::to_string(where.begin.column) + ": ";
}

bool ReadBool(const toml::node& node, bool& out, std::string& error) {
  if (std::optional<bool> v = node.value_exact<bool>()) {
    out = *v;
    return true;
  }
  error = At(node.source()) + "true or false expected";
  return false;
}

// Makes `folder` (one level) unless it is there; the XDG rules want a
// configuration folder that only its user can read.
bool MakeFolder(const std::string& folder, std::string& error) {
  if (mkdir(folder.c_str(), 0700) == 0) return true;
  int e = errno;
  struct stat st;
  if (e == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  error = folder + ": " + (e == EEXIST ? "not a folder" : std::strerror(e));
  return false;
}

}  // namespace

std::string WindowSettingsPath(const char* xdgConfigHome, const char* home) {
  std::string base;
  if (xdgConfigHome && xdgConfigHome[0] == '/') {
    base = xdgConfigHome;
  } else if (home && home[0] == '/') {
    base = std::string(home) + "/.config";
  } else {
    return "";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + kSettingsFile;
}

bool ParseWindowSettings(std::string_view text, WindowSettings& out, std::string& error) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    error = At(e.source()) + std::string(e.description());
    return false;
  }
  WindowSettings s;
  for (const auto& [key, node] : root) {
    if (key.str() != kTable || !node.is_table()) {
      error = At(key.source()) + "unknown setting '" + std::string(key.str()) +
              "' (the window's settings go under [window])";
      return false;
    }
  }
  if (const toml::table* window = root[kTable].as_table()) {
    for (const auto& [key, node] : *window) {
      if (key.str() == "scale") {
        std::optional<int64_t> n = node.value_exact<int64_t>();
        if (!n || *n < 0 || *n > kMaxScale) {
          error = At(node.source()) + "scale takes a whole number from 0 to " +
                  std::to_string(kMaxScale);
          return false;
        }
        s.scale = int(*n);
      } else if (key.str() == "fullscreen") {
        if (!ReadBool(node, s.fullScreen, error)) return false;
      } else if (key.str() == "integer_scaling") {
        if (!ReadBool(node, s.integerScaling, error)) return false;
      } else {
        error = At(key.source()) + "unknown setting '" + std::string(key.str()) + "'";
        return false;
      }
    }
  }
  out = s;
  return true;
}

std::string FormatWindowSettings(const WindowSettings& s) {
  auto yes = [](bool b) { return b ? "true" : "false"; };
  return "# How drunk and intro open their window, as you last left it: written when\n"
         "# you change it in the window. Options on the command line win for a run.\n"
         "[window]\n"
         "# The window is this many times 320x240; 0 for as large as suits the screen.\n"
         "scale = " +
         std::to_string(s.scale) +
         "\n"
         "fullscreen = " +
         yes(s.fullScreen) +
         "\n"
         "# Every line of the picture the same whole number of screen rows (F12).\n"
         "integer_scaling = " +
         yes(s.integerScaling) + "\n";
}

LoadedSettings LoadWindowSettings(const std::string& path) {
  LoadedSettings loaded;
  if (path.empty()) return loaded;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 && errno == ENOENT) return loaded;
  std::string text, error;
  if (!ReadRegularFile(path, kMaxSettingsBytes, text, error)) {
    loaded.writable = false;
    loaded.warning = error;
  } else if (!ParseWindowSettings(text, loaded.settings, error)) {
    loaded.writable = false;
    loaded.warning = path + ":" + error;
  }
  return loaded;
}

bool SaveWindowSettings(const std::string& path, const WindowSettings& settings,
                        std::string& error) {
  // Each folder above the file, the configuration folder itself included.
  size_t slash = path.rfind('/');
  size_t above = slash == std::string::npos ? std::string::npos : path.rfind('/', slash - 1);
  if (above == std::string::npos || above == 0) {
    error = path + ": no folder to keep it in";
    return false;
  }
  if (!MakeFolder(path.substr(0, above), error) || !MakeFolder(path.substr(0, slash), error))
    return false;
  return ReplaceFileAtomically(path, FormatWindowSettings(settings), error);
}

bool SettingsKeeper::Keep(const WindowChanges& changes, std::string& error) {
  if (!writable_ || changes == kept_) return true;
  LoadedSettings now = LoadWindowSettings(path_);
  if (!now.writable) {
    error = now.warning;
    return false;
  }
  WindowSettings merged = Remembered(now.settings, changes);
  if (!(merged == now.settings) && !SaveWindowSettings(path_, merged, error)) return false;
  kept_ = changes;
  return true;
}

WindowOptions WindowOptionsFor(const LaunchOptions& options, const WindowSettings& settings) {
  WindowOptions w;
  w.scale = options.scale > 0 ? options.scale : settings.scale;
  w.scaleRemembered = options.scale == 0 && settings.scale > 0;
  w.fullScreen = options.fullScreen || settings.fullScreen;
  w.integerScaling = settings.integerScaling;
  return w;
}

WindowSettings Remembered(const WindowSettings& settings, const WindowChanges& changes) {
  WindowSettings s = settings;
  if (changes.scale) s.scale = *changes.scale;
  if (changes.fullScreen) s.fullScreen = *changes.fullScreen;
  if (changes.integerScaling) s.integerScaling = *changes.integerScaling;
  return s;
}

}  // namespace pc
