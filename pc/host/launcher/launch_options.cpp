/*
 * Turns a program's arguments into options or a one-line error, and builds the texts for --help
 * and --version. ParseCommandLine walks the arguments once and stops at the first fault, help or
 * version request; it prints nothing and leaves the action to the caller. HelpText assembles its
 * page from the program's own description, laying out most entries through Item and Wrap. The
 * limits in the help and in the error messages come from the same constants the parser checks, so
 * they change together.
 */
#include "pc/host/launcher/launch_options.h"

#include <charconv>
#include <sstream>
#include <string_view>

#ifndef PC_PACKAGE_NAME
// Must stay a string literal, as must the version below: VersionText joins them by literal
// concatenation.
#define PC_PACKAGE_NAME "quaffmeter"
#endif
#ifndef PC_PACKAGE_VERSION
#define PC_PACKAGE_VERSION "unknown"
#endif

namespace pc {
namespace {

// One column short of the usual 80, so that a full line does not touch the terminal's edge.
constexpr int kHelpWidth = 79;
constexpr int kHelpIndent = 20;

std::string SeeHelp(const ProgramLaunch& launch) {
  return std::string("; see '") + launch.program.name + " --help'";
}

// Builds a fresh result, so options read before the fault are not in what the caller gets.
ParsedCommandLine Bad(const ProgramLaunch& launch, const std::string& what) {
  ParsedCommandLine r;
  r.action = ParsedCommandLine::Action::kBadUsage;
  r.error = std::string(launch.program.name) + ": " + what + SeeHelp(launch);
  return r;
}

std::optional<int> ParseScale(std::string_view text) {
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops at the first character it cannot use, so the end check is what refuses "2x".
  // Empty or overflowing text sets ec, and "-1" parses but falls below 1.
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > kMaxScale)
    return std::nullopt;
  return n;
}

// `text` wrapped to the help's width, every line after the first indented
// by `indent`; the first goes on from `line`, after a blank when `spaced`.
void Wrap(std::ostringstream& out, std::string line, const std::string& text, int indent,
          bool spaced) {
  std::istringstream words(text);
  // While `first` is true the next word joins the line without a blank and without a width check.
  // That suits a line already padded to its column, and it lets a word wider than the page go out
  // whole instead of looping.
  bool first = !spaced;
  // Extraction splits at any whitespace, so line breaks and runs of blanks in the text become
  // single blanks.
  for (std::string w; words >> w;) {
    // The 1 is the blank before the word: at 74 columns a four-letter word still fits, making 79,
    // and a five-letter one moves to the next line.
    if (!first && int(line.size() + 1 + w.size()) > kHelpWidth) {
      out << line << "\n";
      line.assign(size_t(indent), ' ');
      first = true;
    }
    if (!first) line += ' ';
    line += w;
    first = false;
  }
  out << line << "\n";
}

// "  NAME" padded to the description column, then the description wrapped
// under that column.
void Item(std::ostringstream& out, const std::string& name, const std::string& text,
          int indent = kHelpIndent) {
  std::string line = "  " + name;
  // A name that reaches the description column gets a line of its own. "    --save-run PATH" makes
  // 21 columns with the margin, past 20, so its description starts on the next line.
  if (int(line.size()) >= indent) {
    out << line << "\n";
    line.clear();
  }
  // Pads a short name to the column, or makes a line of blanks after the clear above.
  line.resize(size_t(indent), ' ');
  Wrap(out, line, text, indent, false);
}

}  // namespace

ParsedCommandLine ParseCommandLine(const ProgramLaunch& launch,
                                   const std::vector<std::string>& args) {
  using Action = ParsedCommandLine::Action;
  ParsedCommandLine r;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty argument count as operands, not options.
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      if (!launch.fileOperand) return Bad(launch, "unexpected argument '" + a + "'");
      // Tests whether a file was given, not whether its name is empty, so a second operand after
      // "" is refused too.
      if (r.options.file) {
        return Bad(launch, "unexpected argument '" + a + "' after " + launch.fileOperand + " '" +
                               *r.options.file + "'");
      }
      r.options.file = a;
      continue;
    }
    if (a == "--") {
      // Only the first "--" is swallowed; a later one is taken as an operand.
      optionsEnded = true;
      continue;
    }
    // --name=value is --name value, the GNU way.
    std::string name = a;
    std::optional<std::string> value;
    // Splits at the first '=', so --save-run=a=b gives the value "a=b". A single-dash argument is
    // not split: "-h=1" stays whole and is unknown.
    if (size_t eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    }
    // Assumes an option without a value; the branches that take one clear this, and the check
    // after the chain relies on it.
    bool flag = true;
    if (name == "--help" || name == "-h") {
      r.action = Action::kHelp;
    } else if (name == "--version") {
      r.action = Action::kVersion;
    } else if (name == "--window") {
      r.options.host = HostChoice::kWindow;
    } else if (name == "--terminal") {
      r.options.host = HostChoice::kTerminal;
    } else if (name == "--fullscreen") {
      r.options.fullScreen = true;
    } else if (name == "--scale") {
      flag = false;
      // Takes the next argument even if it starts with '-', so "--scale -1" complains about '-1'
      // rather than a missing value. The increment keeps the loop from reading it again.
      if (!value && i + 1 < args.size()) value = args[++i];
      std::string range = "a whole number from 1 to " + std::to_string(kMaxScale);
      if (!value) return Bad(launch, "option '--scale' needs " + range);
      std::optional<int> n = ParseScale(*value);
      if (!n) return Bad(launch, "option '--scale' takes " + range + ", not '" + *value + "'");
      r.options.scale = *n;
    } else if (name == "--save-run") {
      flag = false;
      if (!value && i + 1 < args.size()) value = args[++i];
      // An empty name counts as missing here, whereas "--scale=" is reported as a wrong value.
      if (!value || value->empty()) return Bad(launch, "option '--save-run' needs a file name");
      r.options.saveRun = *value;
    } else if (name == "--colors") {
      flag = false;
      if (!value && i + 1 < args.size()) value = args[++i];
      const std::string choices = "16, 256 or truecolor";
      if (!value) return Bad(launch, "option '--colors' needs " + choices);
      ansi::ColourDepth depth;
      if (!ansi::ParseColourDepth(value->c_str(), depth))
        return Bad(launch, "option '--colors' takes " + choices + ", not '" + *value + "'");
      r.options.colours = depth;
    } else if (name == "--graphics") {
      flag = false;
      if (!value && i + 1 < args.size()) value = args[++i];
      const std::string choices = "auto, sixel, kitty or blocks";
      if (!value) return Bad(launch, "option '--graphics' needs " + choices);
      term::Graphics graphics;
      if (!term::ParseGraphics(*value, graphics))
        return Bad(launch, "option '--graphics' takes " + choices + ", not '" + *value + "'");
      r.options.graphics = graphics;
    } else {
      return Bad(launch, "unknown option '" + name + "'");
    }
    // Comes before the early return below, so "--help=1" is a fault and not a request for help.
    if (flag && value) return Bad(launch, "option '" + name + "' takes no value");
    // Help or version ends the reading at once: in "--window --help --bogus" the last argument is
    // never looked at.
    if (r.action != Action::kRun) return r;
  }
  return r;
}

std::string HelpText(const ProgramLaunch& launch, const std::string& installedData) {
  const std::string name = launch.program.name;
  std::ostringstream out;
  out << "Usage: " << name << " [OPTION]...";
  if (launch.fileOperand) out << " [" << launch.fileOperand << "]";
  out << "\n" << launch.summary << "\n";
  // An operand without a help text still shows in the usage line, but gets no sentence here.
  if (launch.fileOperand && launch.fileHelp) {
    Wrap(out, std::string("With ") + launch.fileOperand + ",", launch.fileHelp, 0, true);
  }
  out << "\nIt runs in a window where a display can be opened, else in this terminal.\n"
      << "\nOptions:\n";
  Item(out, "    --window", "run in a window, or fail if none can be opened");
  Item(out, "    --terminal", "run in this terminal, even where a window could open");
  Item(out, "    --fullscreen", "start the window full screen");
  Item(out, "    --scale N",
       "open the window at N times " + std::to_string(kScaleWidth) + "x" +
           std::to_string(kScaleHeight) + " pixels (N from 1 to " + std::to_string(kMaxScale) +
           ")");
  Item(out, "    --colors N",
       "draw the terminal in N colours: 16, 256 or truecolor; without it, truecolor where "
       "COLORTERM is truecolor or 24bit or TERM ends in -direct, 16 on the Linux console, "
       "else 256");
  Item(out, "    --graphics G",
       "draw pictures in the terminal as G: sixel or kitty (real pixels), blocks (half-block "
       "characters), or auto, the default: pixels where the terminal says it draws them, "
       "except inside tmux or screen; $QUAFFMETER_GRAPHICS says the same where the option "
       "is not given");
  Item(out, "    --save-run PATH",
       "when the program ends, however it ends, write the keys it got, each with its "
       "frame, to PATH as a script that 'pcrun --script PATH " +
           name + "' replays");
  Item(out, "-h, --help", "show this help and exit");
  Item(out, "    --version", "show the version and exit");

  // Printed as given, without wrapping, so the program must keep these lines within the width
  // itself.
  out << "\nKeys:\n" << launch.keys << "\n";
  out << "\nWindow keys:\n";
  Item(out, "Alt+Enter", "full screen on or off");
  Item(out, "F12", "integer scaling on or off (every line the same height)");
  Item(out, "Ctrl+F5", "save a screenshot, " + name + "-NNNN.png, in the current folder");
  Item(out, "Ctrl+Shift+F5",
       "start or stop a recording, " + name +
           "-NNNN.webp, in the current folder (the title says "
           "it records; five minutes at most)");
  Item(out, "Ctrl+Shift+F6",
       "save the run so far, " + name +
           "-NNNN.pcrun, in the current folder, and go on (pcrun replays it)");
  // These lines are broken by hand. The name lengthens the second one, which stays within 79
  // columns for names of up to 13 characters.
  out << "Closing the window ends the program. A program that ends on a text screen\n"
      << "leaves it in the window, titled \"" << name << " has ended\", until a key, a click\n"
      << "or closing the window. In a terminal every key goes to the program, and\n"
      << "closing the terminal ends it.\n";

  out << "\nFiles:\n";
  if (launch.program.dataFile) {
    std::string where = "looked for in the current folder, then beside the program";
    // Added before the closing remark, so the sentence reads on whether or not there is an
    // installed folder.
    if (!installedData.empty()) where += ", then in " + installedData;
    where += " (the name in any case of letters)";
    Item(out, launch.program.dataFile,
         std::string(launch.dataFileHelp ? launch.dataFileHelp : "its data") + ", " + where);
  }
  Item(out, std::string("~/.config/") + kSettingsFile,
       std::string("how the window opens, as you last left it (its size, full screen, integer "
                   "scaling); in $XDG_CONFIG_HOME/") +
           kSettingsFile + " where that is set. Options on the command line win for their run.");

  out << "\nExit status:\n";
  // A one-digit status needs only a narrow column: "  0" is padded to 6.
  constexpr int kStatusIndent = 6;
  Item(out, "0", "the program ended", kStatusIndent);
  std::string cannot = "it cannot run: no window or terminal to run in, or not the one asked for";
  if (launch.fileOperand) cannot += std::string(", or ") + launch.fileOperand + " is refused";
  // The statuses are spelled out here and must agree with kStatusCannotRun and, below,
  // kStatusBadUsage.
  Item(out, "1", cannot, kStatusIndent);
  Item(out, "2", "a bad option or argument", kStatusIndent);
  return out.str();
}

// With neither macro set by the build, "prog" gives "prog (quaffmeter) unknown" and a newline.
std::string VersionText(const char* name) {
  return std::string(name) + " (" PC_PACKAGE_NAME ") " PC_PACKAGE_VERSION "\n";
}

}  // namespace pc
