// The command line of a program started natively: the options every one
// of our programs shares (which host, the window's size, help, version)
// and, for a program that declares one, a FILE operand. The program
// itself never sees its command line, as it never had one on DOS.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/host/shared/ansi.h"
#include "pc/host/shared/window_scale.h"
#include "pc/host/shared/terminal_graphics.h"
#include "pc/program.h"

namespace pc {

// Exit statuses of the launcher itself; a program that runs ends with its
// own exit code.
inline constexpr int kStatusCannotRun = 1;
inline constexpr int kStatusBadUsage = 2;

// The window's settings, under the user's configuration folder.
inline constexpr const char* kSettingsFile = "quaffmeter/settings.toml";

enum class HostChoice { kAny, kWindow, kTerminal };

struct LaunchOptions {
  HostChoice host = HostChoice::kAny;
  bool fullScreen = false;
  int scale = 0;  // 0: as large as suits the screen
  // The terminal's colours, when the user says; otherwise as it says.
  std::optional<ansi::ColourDepth> colours;
  // How the terminal draws pictures, when the user says.
  std::optional<term::Graphics> graphics;
  std::optional<std::string> file;
  // Where the run (the keys the program got, see pc/host/run_file.h) is
  // written when the program ends, however it ends.
  std::optional<std::string> saveRun;
};

// What a program tells its launcher about itself.
struct ProgramLaunch {
  ProgramInfo program;
  const char* summary = "";  // what it is, for --help: lines without the trailing newline
  // Its own keys for --help, one "  KEY  what it does" per line.
  const char* keys = "";
  // What program.dataFile holds, for --help ("the gauge picture").
  const char* dataFileHelp = nullptr;
  // A program that takes one FILE names it for the usage line ("FILE"),
  // says what it is, and turns it into the program to run; returning false,
  // with the reason in `error`, ends with status 1 before any window or
  // terminal is taken.
  const char* fileOperand = nullptr;
  const char* fileHelp = nullptr;
  std::function<bool(const std::string& file, ProgramInfo& program, std::string& error)> useFile;
};

struct ParsedCommandLine {
  enum class Action { kRun, kHelp, kVersion, kBadUsage };
  Action action = Action::kRun;
  LaunchOptions options;
  std::string error;  // for kBadUsage: the one line to print, without the newline
};

// Reads the arguments after the program's name. The first of --help,
// --version or a fault, in the order given, decides; of --window and
// --terminal the last one counts. "--" ends the options.
ParsedCommandLine ParseCommandLine(const ProgramLaunch& launch,
                                   const std::vector<std::string>& args);

// --help's text; `installedData` is the installed data folder to name.
std::string HelpText(const ProgramLaunch& launch, const std::string& installedData);
// "NAME (package) VERSION", the line --version prints.
std::string VersionText(const char* name);

}  // namespace pc
