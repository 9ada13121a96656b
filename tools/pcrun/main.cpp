// pcrun [--dir DIR] [--script FILE] [--image FILE] PROGRAM
//
// Runs one of our programs on a headless machine driven by a script (from
// FILE, or standard input), with DIR as the folder DOS sees (without it,
// the folder the program's data file is found in, as the programs
// themselves choose it), for the intro an image file of intro-pack's in
// place of its own, and prints
// "exit CODE beeps N frames N" when it is over. Exit status: 0 when the
// program ended, 3 when the script ran out while it still waited for a key,
// 2 for a bad script or argument.
#include <csignal>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>

#include "pc/clock.h"
#include "pc/host/launcher/launch_options.h"
#include "pc/host/program_folder.h"
#include "pc/host/script/script.h"
#include "pc/host/script/script_host.h"
#include "pc/host/utf8.h"
#include "pc/machine.h"
#include "tools/pcrun/programs.h"
#include "tools/pcrun/read_at_most.h"

namespace {

constexpr int kEnded = 0;
constexpr int kBadInput = 2;
constexpr int kStillWaiting = 3;

constexpr char kUsage[] = "usage: pcrun [--dir DIR] [--script FILE] [--image FILE] PROGRAM\n";

struct Arguments {
  std::optional<std::string> dir;
  std::optional<std::string> scriptFile;
  std::optional<std::string> imageFile;
  std::string program;
};

// Every message goes through here: a script line or a file name of the
// user's never reaches the terminal with its control characters raw.
void Say(const std::string& message) { std::cerr << pc::Printable(message) << "\n"; }

int Fail(const std::string& message) {
  Say("pcrun: " + message);
  std::cerr << kUsage;
  return kBadInput;
}

std::string KnownPrograms() {
  std::string list;
  for (const std::string& name : pcrun::ProgramNames()) list += (list.empty() ? "" : ", ") + name;
  return list;
}

// Returns an exit status when pcrun should stop here.
std::optional<int> ParseArguments(int argc, char** argv, Arguments& args) {
  bool haveProgram = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage << "       pcrun --help | --version\n"
                << "programs: " << KnownPrograms() << "\n"
                << "Without --dir, the folder DOS sees is the current one when it holds the\n"
                << "program's data file, else the folder of pcrun, else the installed one.\n"
                << "--image FILE plays an intro image of intro-pack's instead of intro's own.\n"
                << "\nScript commands, one a line (# starts a comment; see man pcrun):\n"
                << "  type TEXT          type the keys of TEXT\n"
                << "  key NAME...        press and release keys: a, Enter, F1, Ctrl+C, KP5 ...\n"
                << "  press NAME         hold a key down\n"
                << "  release NAME       let it go\n"
                << "  frames N           let N display frames pass (70 a second)\n"
                << "  idle               run until the program waits for a key\n"
                << "  text FILE          the text screen as UTF-8 (- is standard output); in\n"
                << "                     graphics, the characters the BIOS wrote on it\n"
                << "  attrs FILE         the text screen's attribute bytes in hex\n"
                << "  cursor FILE        the cursor's row, column and visibility\n"
                << "  shot FILE          what the display shows, as a PNG\n"
                << "  vram FILE          the 64,000 bytes of the mode 13h frame buffer\n"
                << "  dac FILE           the 768 colour register bytes\n"
                << "  crtc FILE          the start address and line compare, one line\n"
                << "  record FILE N      the next N frames as an animation: FILE.webp keeps\n"
                << "                     every frame, any other name is a GIF (eight at once)\n"
                << "\nA run saved by drunk or intro (--save-run, Ctrl+Shift+F6, the page's\n"
                << "\"Share this run\") is such a script: it replays frame for frame and stops\n"
                << "where the run ended.\n"
                << "\nExit status: 0 the program ended, 3 the script ran out while it waited\n"
                << "for a key (or a run ended before the program), 2 a bad script or argument\n"
                << "(or out of memory).\n";
      return kEnded;
    }
    if (a == "--version") {
      std::cout << pc::VersionText("pcrun");
      return kEnded;
    }
    if (a == "--dir" || a == "--script" || a == "--image") {
      if (i + 1 >= argc) return Fail(a + " needs a value");
      std::string value = argv[++i];
      if (a == "--dir") {
        args.dir = value;
      } else if (a == "--script") {
        args.scriptFile = value;
      } else {
        args.imageFile = value;
      }
      continue;
    }
    if (a.size() > 1 && a[0] == '-') return Fail("unknown option " + a);
    if (haveProgram) return Fail("one program only, not also " + a);
    args.program = a;
    haveProgram = true;
  }
  if (!haveProgram) return Fail("which program? one of " + KnownPrograms());
  return std::nullopt;
}

// Far more than any script a person or a test writes; what is larger is
// a wrong file (or a device without end), refused before it fills memory.
constexpr size_t kLongestScriptBytes = size_t(16) << 20;

int Run(int argc, char** argv) {
  Arguments args;
  if (auto status = ParseArguments(argc, argv, args)) return *status;

  std::optional<pc::ProgramInfo> program = pcrun::FindProgram(args.program);
  if (!program) return Fail("no program named " + args.program + "; one of " + KnownPrograms());
  if (args.imageFile) {
    std::string why;
    program = pcrun::ProgramWithImage(args.program, *args.imageFile, why);
    if (!program) {
      Say("pcrun: " + why);
      return kBadInput;
    }
  }

  std::error_code ec;
  if (args.dir && !std::filesystem::is_directory(*args.dir, ec))
    return Fail("no folder " + *args.dir);

  std::string why;
  std::optional<std::string> text =
      pcrun::ReadAtMost(args.scriptFile.value_or(""), kLongestScriptBytes, why);
  if (!text) {
    return Fail("cannot read the script " +
                (args.scriptFile ? *args.scriptFile : std::string("from standard input")) + ": " +
                why);
  }
  pc::script::Replay replay = pc::script::ParseReplay(*text, args.program);
  pc::script::Script& script = replay.script;
  const std::string scriptName = args.scriptFile ? *args.scriptFile : "standard input";
  if (!script.errors.empty()) {
    for (const std::string& e : script.errors)
      Say((e.starts_with("script line ") ? "" : "pcrun: " + scriptName + ": ") + e);
    return kBadInput;
  }
  if (!replay.note.empty()) Say("pcrun: " + scriptName + ": " + replay.note);

  // Captures land where pcrun was started, whatever folder DOS is given.
  pc::ScriptHostOptions hostOptions;
  hostOptions.baseDirectory = std::filesystem::current_path(ec).string();
  if (ec) hostOptions.baseDirectory = ".";
  hostOptions.endWithScript = replay.run;
  pc::ScriptHost host(std::move(script.commands), hostOptions);

  pc::MachineOptions machineOptions;
  machineOptions.currentDirectory =
      args.dir ? *args.dir
               : pc::ChooseProgramFolder(program->dataFile, pc::ProgramFolderCandidates());
  pc::Machine machine(host, machineOptions);
  pc::RunResult result = machine.Run(program->imageBytes, program->main);

  std::cout << "exit "
            << (result.waiting ? std::string("waiting") : std::to_string(result.exitCode))
            << " beeps " << machine.BeepCount() << " frames " << pc::FrameAt(host.Now()) << "\n";
  std::cout.flush();

  for (const std::string& e : host.Errors()) Say(e);
  if (!host.Errors().empty()) return kBadInput;
  return result.waiting ? kStillWaiting : kEnded;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file size limit a capture's write fails with EFBIG and is
  // reported with its file, instead of a signal that ends the run.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // A script can ask for more than the machine has (long recordings of
    // a program that changes every frame): said, not an abort.
    std::cerr << "pcrun: out of memory: the script asks for more than this machine can give\n";
    return kBadInput;
  }
}
