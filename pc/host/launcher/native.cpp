#include "pc/host/launcher/native.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pc/host/launcher/window_settings.h"
#include "pc/host/program_folder.h"
#include "pc/host/safe_files.h"
#include "pc/host/sdl/sdl_host.h"
#include "pc/host/shared/ansi.h"
#include "pc/host/shared/final_screen.h"
#include "pc/host/shared/text_screen.h"
#include "pc/host/terminal/terminal_host.h"
#include "pc/host/utf8.h"
#include "pc/machine.h"

namespace pc {

int Launch(const ProgramLaunch& launch, int argc, char** argv) {
  ParsedCommandLine command =
      ParseCommandLine(launch, std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  switch (command.action) {
    case ParsedCommandLine::Action::kHelp:
      std::fputs(HelpText(launch, InstalledDataFolder()).c_str(), stdout);
      return 0;
    case ParsedCommandLine::Action::kVersion:
      std::fputs(VersionText(launch.program.name).c_str(), stdout);
      return 0;
    case ParsedCommandLine::Action::kBadUsage:
      // What the user typed comes back in the message: never its control
      // characters raw, which a terminal would act on.
      std::fprintf(stderr, "%s\n", Printable(command.error).c_str());
      return kStatusBadUsage;
    case ParsedCommandLine::Action::kRun:
      break;
  }
  ProgramInfo program = launch.program;
  if (command.options.file) {
    std::string error;
    if (!launch.useFile || !launch.useFile(*command.options.file, program, error)) {
      std::fprintf(stderr, "%s: %s\n", launch.program.name, Printable(error).c_str());
      return kStatusCannotRun;
    }
  }
  return RunNative(program, command.options);
}

namespace {

void SaveRun(const std::string& path, const char* program, const std::string& text) {
  std::string error;
  if (!ReplaceFileAtomically(path, text, error))
    std::fprintf(stderr, "%s: run not saved: %s\n", program, error.c_str());
}

}  // namespace

int RunNative(const ProgramInfo& program, const LaunchOptions& options) {
  std::string windowWhy, terminalWhy;
  std::unique_ptr<SdlHost> window;
  std::unique_ptr<TerminalHost> terminal;
  std::string settingsPath =
      WindowSettingsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  LoadedSettings settings;
  if (options.host != HostChoice::kTerminal) {
    settings = LoadWindowSettings(settingsPath);
    window = SdlHost::Open(program.name, WindowOptionsFor(options, settings.settings), windowWhy);
    // Said only where the window it is about opened.
    if (window && !settings.warning.empty()) {
      std::fprintf(stderr, "%s: window settings ignored: %s\n", program.name,
                   Printable(settings.warning).c_str());
    }
  }
  if (!window && options.host != HostChoice::kWindow) {
    terminal = TerminalHost::Open(program.name, terminalWhy, options.colours, options.graphics);
  }
  if (!window && !terminal) {
    switch (options.host) {
      case HostChoice::kWindow:
        std::fprintf(stderr, "%s: cannot run in a window: %s\n", program.name, windowWhy.c_str());
        break;
      case HostChoice::kTerminal:
        std::fprintf(stderr, "%s: cannot run in the terminal: %s\n", program.name,
                     terminalWhy.c_str());
        break;
      case HostChoice::kAny:
        std::fprintf(stderr, "%s: cannot run: %s, and %s\n", program.name, windowWhy.c_str(),
                     terminalWhy.c_str());
        break;
    }
    return kStatusCannotRun;
  }
  SettingsKeeper keeper(settingsPath, settings.writable);
  bool keepingFailed = false;
  // Said once, however often it is tried again.
  auto keepChanges = [&](const WindowChanges& changes) {
    std::string error;
    if (!keeper.Keep(changes, error) && !keepingFailed) {
      keepingFailed = true;
      std::fprintf(stderr, "%s: window settings not saved: %s\n", program.name, error.c_str());
    }
  };
  if (window) window->KeepChangesWith(keepChanges);
  Host& host = window ? static_cast<Host&>(*window) : static_cast<Host&>(*terminal);
  MachineOptions machineOptions;
  // Where the program finds its data file, wherever the user started it
  // from; screenshots still go into the user's own current folder.
  machineOptions.currentDirectory =
      ChooseProgramFolder(program.dataFile, ProgramFolderCandidates());
  int exitCode = 0;
  int endingSignal = 0;
  {
    Machine m{host, machineOptions};
    exitCode = m.Run(program.imageBytes, program.main).exitCode;
    if (options.saveRun)
      SaveRun(*options.saveRun, program.name, window ? window->SavedRun(m) : terminal->SavedRun(m));
    bool terminalGone = terminal && terminal->HungUp();
    if (!terminalGone && ShowsText(m.vga())) {
      // Colour for a person at a terminal; plain text into a file or a pipe.
      ansi::ColourDepth depth = terminal ? terminal->colourDepth()
                                         : options.colours.value_or(ansi::DetectColourDepth(
                                               std::getenv("COLORTERM"), std::getenv("TERM")));
      std::string text = FinalScreenText(ReadTextScreen(m), isatty(STDOUT_FILENO), depth);
      // A pipe whose reader has gone (`intro --window | true`) loses the
      // echo, not the window's end screen nor the settings still to be
      // written. The terminal host answers for its own terminal.
      if (window) signal(SIGPIPE, SIG_IGN);
      if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
          std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: the end screen was not written to standard output: %s\n",
                     program.name, std::strerror(errno));
      }
    }
    if (window) {
      window->KeepFinalScreen(m);
      keepChanges(window->changes());
    }
    if (terminal) endingSignal = terminal->EndingSignal();
  }
  window.reset();
  terminal.reset();
  if (endingSignal) {
    // Whoever sent it sees the program end by it, now that the terminal is back.
    signal(endingSignal, SIG_DFL);
    raise(endingSignal);
  }
  return exitCode;
}

}  // namespace pc
