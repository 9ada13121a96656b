#include "pc/host/launcher/launch_options.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

using Action = ParsedCommandLine::Action;

ProgramLaunch TestLaunch(bool takesFile) {
  ProgramLaunch launch;
  launch.program.name = "prog";
  launch.program.dataFile = "prog.dat";
  launch.summary = "A program.";
  launch.keys = "  Esc               quits";
  launch.dataFileHelp = "its picture";
  if (takesFile) {
    launch.fileOperand = "FILE";
    launch.fileHelp = "it plays FILE, an image that another tool of ours wrote, not its own.";
  }
  return launch;
}

TEST(LaunchOptions, CommandLinesAndWhatTheyAskFor) {
  struct Case {
    std::vector<std::string> args;
    bool takesFile;
    Action action;
    HostChoice host = HostChoice::kAny;
    bool fullScreen = false;
    int scale = 0;
    std::optional<std::string> file = std::nullopt;
    std::optional<ansi::ColourDepth> colours = std::nullopt;
    std::optional<term::Graphics> graphics = std::nullopt;
    std::optional<std::string> saveRun = std::nullopt;
  };
  const Case cases[] = {
      {{}, false, Action::kRun},
      {{"--window"}, false, Action::kRun, HostChoice::kWindow},
      {{"--terminal"}, false, Action::kRun, HostChoice::kTerminal},
      // The last choice counts, so an alias can be overridden.
      {{"--window", "--terminal"}, false, Action::kRun, HostChoice::kTerminal},
      {{"--terminal", "--window"}, false, Action::kRun, HostChoice::kWindow},
      {{"--fullscreen", "--scale", "2"}, false, Action::kRun, HostChoice::kAny, true, 2},
      {{"--scale=8"}, false, Action::kRun, HostChoice::kAny, false, 8},
      {{"--scale", "1"}, false, Action::kRun, HostChoice::kAny, false, 1},
      {{"-h"}, false, Action::kHelp},
      {{"--window", "--help", "--bogus"}, false, Action::kHelp, HostChoice::kWindow},
      {{"--version"}, false, Action::kVersion},
      {{"image.dat"}, true, Action::kRun, HostChoice::kAny, false, 0, "image.dat"},
      {{"--window", "image.dat", "--scale", "2"},
       true,
       Action::kRun,
       HostChoice::kWindow,
       false,
       2,
       "image.dat"},
      {{"--", "--help"}, true, Action::kRun, HostChoice::kAny, false, 0, "--help"},
      {{"-"}, true, Action::kRun, HostChoice::kAny, false, 0, "-"},
      {{"--colors", "16"},
       false,
       Action::kRun,
       HostChoice::kAny,
       false,
       0,
       std::nullopt,
       ansi::ColourDepth::k16},
      {{"--colors=truecolor", "--terminal", "--colors=256"},
       false,
       Action::kRun,
       HostChoice::kTerminal,
       false,
       0,
       std::nullopt,
       ansi::ColourDepth::k256},
      {{"--save-run", "a.pcrun", "image.dat"},
       true,
       Action::kRun,
       HostChoice::kAny,
       false,
       0,
       "image.dat",
       std::nullopt,
       std::nullopt,
       "a.pcrun"},
      {{"--save-run=-x"},
       false,
       Action::kRun,
       HostChoice::kAny,
       false,
       0,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       "-x"},
      {{"--graphics", "sixel", "--graphics=blocks"},
       false,
       Action::kRun,
       HostChoice::kAny,
       false,
       0,
       std::nullopt,
       std::nullopt,
       term::Graphics::kBlocks},
      {{"--graphics=kitty"},
       false,
       Action::kRun,
       HostChoice::kAny,
       false,
       0,
       std::nullopt,
       std::nullopt,
       term::Graphics::kKitty},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    ParsedCommandLine r = ParseCommandLine(TestLaunch(c.takesFile), c.args);
    EXPECT_EQ(r.action, c.action) << r.error;
    EXPECT_EQ(r.options.host, c.host);
    EXPECT_EQ(r.options.fullScreen, c.fullScreen);
    EXPECT_EQ(r.options.scale, c.scale);
    EXPECT_EQ(r.options.file, c.file);
    EXPECT_EQ(r.options.colours, c.colours);
    EXPECT_EQ(r.options.graphics, c.graphics);
    EXPECT_EQ(r.options.saveRun, c.saveRun);
  }
}

TEST(LaunchOptions, EveryFaultIsOneLineNamingItAndPointingAtHelp) {
  struct Case {
    std::vector<std::string> args;
    bool takesFile;
    const char* error;
  };
  const Case cases[] = {
      {{"--bogus"}, false, "prog: unknown option '--bogus'; see 'prog --help'"},
      {{"-x"}, false, "prog: unknown option '-x'; see 'prog --help'"},
      {{"--win"}, false, "prog: unknown option '--win'; see 'prog --help'"},
      {{"--bogus=1"}, false, "prog: unknown option '--bogus'; see 'prog --help'"},
      {{"--bogus", "--help"}, false, "prog: unknown option '--bogus'; see 'prog --help'"},
      {{"--window=yes"}, false, "prog: option '--window' takes no value; see 'prog --help'"},
      {{"--scale"},
       false,
       "prog: option '--scale' needs a whole number from 1 to 8; see 'prog --help'"},
      {{"--scale", "0"},
       false,
       "prog: option '--scale' takes a whole number from 1 to 8, not '0'; see 'prog --help'"},
      {{"--scale=9"},
       false,
       "prog: option '--scale' takes a whole number from 1 to 8, not '9'; see 'prog --help'"},
      {{"--scale", "2x"},
       false,
       "prog: option '--scale' takes a whole number from 1 to 8, not '2x'; see 'prog --help'"},
      {{"--scale", "-1"},
       false,
       "prog: option '--scale' takes a whole number from 1 to 8, not '-1'; see 'prog --help'"},
      {{"--scale="},
       false,
       "prog: option '--scale' takes a whole number from 1 to 8, not ''; see 'prog --help'"},
      {{"--colors"},
       false,
       "prog: option '--colors' needs 16, 256 or truecolor; see 'prog --help'"},
      {{"--colors", "8"},
       false,
       "prog: option '--colors' takes 16, 256 or truecolor, not '8'; see 'prog --help'"},
      {{"--graphics"},
       false,
       "prog: option '--graphics' needs auto, sixel, kitty or blocks; see 'prog --help'"},
      {{"--graphics", "png"},
       false,
       "prog: option '--graphics' takes auto, sixel, kitty or blocks, not 'png'; see 'prog "
       "--help'"},
      {{"--save-run"}, false, "prog: option '--save-run' needs a file name; see 'prog --help'"},
      {{"--save-run="}, false, "prog: option '--save-run' needs a file name; see 'prog --help'"},
      {{"picture.gif"}, false, "prog: unexpected argument 'picture.gif'; see 'prog --help'"},
      {{"a", "b"}, true, "prog: unexpected argument 'b' after FILE 'a'; see 'prog --help'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ParsedCommandLine r = ParseCommandLine(TestLaunch(c.takesFile), c.args);
    EXPECT_EQ(r.action, Action::kBadUsage);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(LaunchOptions, HelpNamesTheOperandTheDataFolderAndFitsATerminal) {
  std::string plain = HelpText(TestLaunch(false), "/opt/q/share/quaffmeter");
  EXPECT_TRUE(plain.starts_with("Usage: prog [OPTION]...\nA program.\n")) << plain;
  EXPECT_NE(plain.find("  Esc               quits\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("prog-NNNN.png"), std::string::npos) << plain;
  EXPECT_NE(plain.find("/opt/q/share/quaffmeter"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("FILE"), std::string::npos) << plain;
  // The window's settings file, by both of its names.
  EXPECT_NE(plain.find("  ~/.config/quaffmeter/settings.toml\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("$XDG_CONFIG_HOME/quaffmeter/settings.toml"), std::string::npos) << plain;

  std::string withFile = HelpText(TestLaunch(true), "");
  EXPECT_TRUE(
      withFile.starts_with("Usage: prog [OPTION]... [FILE]\nA program.\n"
                           "With FILE, it plays FILE, an image that another tool of ours wrote, "
                           "not its\nown.\n"))
      << withFile;
  EXPECT_NE(withFile.find("or FILE is refused"), std::string::npos) << withFile;

  for (const std::string& text : {plain, withFile}) {
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
    EXPECT_EQ(start, text.size()) << "ends with a newline";
  }
  EXPECT_TRUE(VersionText("prog").starts_with("prog (quaffmeter) "));
}

}  // namespace
}  // namespace pc
