#include "pc/host/native/native.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "pc/host/native/ansi.h"
#include "pc/host/native/final_screen.h"
#include "pc/host/native/text_screen.h"
#include "pc/host/sdl/sdl_host.h"
#include "pc/host/terminal/terminal_host.h"
#include "pc/machine.h"

namespace pc {

int RunNative(const ProgramInfo& program) {
  std::string windowWhy, terminalWhy;
  std::unique_ptr<SdlHost> window = SdlHost::Open(program.name, windowWhy);
  std::unique_ptr<TerminalHost> terminal;
  if (!window) terminal = TerminalHost::Open(program.name, terminalWhy);
  if (!window && !terminal) {
    std::fprintf(stderr, "%s: cannot run: %s, and %s\n", program.name, windowWhy.c_str(),
                 terminalWhy.c_str());
    return 1;
  }
  Host& host = window ? static_cast<Host&>(*window) : static_cast<Host&>(*terminal);
  MachineOptions options;
  options.currentDirectory = ".";
  int exitCode = 0;
  int endingSignal = 0;
  {
    Machine m{host, options};
    exitCode = m.Run(program.imageBytes, program.main).exitCode;
    bool terminalGone = terminal && terminal->HungUp();
    if (!terminalGone && ShowsText(m.vga())) {
      // Colour for a person at a terminal; plain text into a file or a pipe.
      std::string text = FinalScreenText(ReadTextScreen(m), isatty(STDOUT_FILENO),
                                         ansi::DepthFromColorterm(std::getenv("COLORTERM")));
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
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
