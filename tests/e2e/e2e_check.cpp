// e2e_check [--no-pictures] PCRUN CASE_DIR WORK_DIR
//
// Runs one end-to-end case: pcrun with the case's script, in a fresh work
// folder, then compares what came out with the case's expected/ folder.
// See README.md beside this file for the layout of a case.
//
// --no-pictures is for a pcrun that writes no PNGs or GIFs (the
// WebAssembly one): each `shot` of the script becomes a capture that
// writes nothing, which waits just as a shot does, each `record` (which
// takes no time) is left out, and the pictures are not looked for.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "pc/host/png.h"
#include "pc/host/recording/gif_reader.h"
#include "pc/host/recording/webp_reader.h"

namespace fs = std::filesystem;

namespace {

constexpr char kStdout[] = "pcrun.stdout";
constexpr char kStderr[] = "pcrun.stderr";

bool ReadFile(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t start = 0;
  while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start]))) ++start;
  return s.substr(start);
}

// Runs pcrun (or another of our tools) in `work` with its output in files
// there; the exit status, or -1 when it did not exit normally.
int RunPcrun(const std::string& pcrun, const std::vector<std::string>& args, const fs::path& work) {
  std::cout.flush();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    int out = open(kStdout, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(kStderr, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(pcrun.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(pcrun.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Checker {
  fs::path work;
  int failures = 0;

  void Fail(const std::string& message) {
    std::cout << "FAIL: " << message << "\n";
    ++failures;
  }

  void SameText(const std::string& what, const fs::path& expectedFile, const std::string& expected,
                const fs::path& actualFile) {
    std::string actual;
    if (!ReadFile(actualFile, actual))
      return Fail(what + ": " + actualFile.string() + " was not written");
    if (actual == expected) return;
    Fail(what + " differs (- expected, + actual):");
    std::string diff = "diff -u '" + expectedFile.string() + "' '" + actualFile.string() + "'";
    if (std::system(diff.c_str()) == -1) std::cout << "(cannot run diff)\n";
  }

  void ValidPng(const std::string& name, int width, int height) {
    std::string bytes;
    if (!ReadFile(work / name, bytes)) return Fail(name + " was not written");
    pc::Picture picture;
    std::string error;
    if (!pc::DecodePng(std::vector<uint8_t>(bytes.begin(), bytes.end()), picture, error)) {
      return Fail(name + " is not a valid PNG: " + error);
    }
    if (picture.width != width || picture.height != height) {
      Fail(name + " is " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
           ", expected " + std::to_string(width) + "x" + std::to_string(height));
    }
  }

  // An animated GIF (`webp` false, its length in hundredths) or WebP (in
  // milliseconds) of that size, with that many images lasting that long.
  void ValidAnimation(const std::string& name, bool webp, int width, int height, size_t images,
                      int length) {
    std::string bytes;
    if (!ReadFile(work / name, bytes)) return Fail(name + " was not written");
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    std::string error;
    int w = 0, h = 0, total = 0;
    size_t frames = 0;
    if (webp) {
      pc::WebpAnimation animation;
      if (!pc::DecodeAnimatedWebp(data, animation, error))
        return Fail(name + " is not a valid WebP: " + error);
      w = animation.width;
      h = animation.height;
      frames = animation.frames.size();
      total = frames ? animation.frames.back().endMs : 0;
    } else {
      pc::GifAnimation gif;
      if (!pc::DecodeAnimatedGif(data, gif, error))
        return Fail(name + " is not a valid GIF: " + error);
      w = gif.width;
      h = gif.height;
      frames = gif.frames.size();
      for (const auto& f : gif.frames) total += f.delayCs;
    }
    auto describe = [&](int dw, int dh, size_t n, int t) {
      return std::to_string(dw) + "x" + std::to_string(dh) + ", " + std::to_string(n) +
             " images, " + std::to_string(t) + (webp ? " ms" : " hundredths");
    };
    std::string got = describe(w, h, frames, total), want = describe(width, height, images, length);
    if (got != want) Fail(name + " is " + got + ", expected " + want);
  }
};

// Each line "NAME N1 N2 ..." of the file `list` in `expected`, with
// `count` numbers after the name, handed to `check`; bad lines fail.
template <typename Check>
void EachListed(Checker& checker, const fs::path& expected, const std::string& list, size_t count,
                Check check) {
  std::string text;
  if (!ReadFile(expected / list, text)) return;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name;
    if (!(words >> name)) continue;
    std::vector<int> n(count);
    bool ok = true;
    for (int& v : n) ok = ok && bool(words >> v);
    if (!ok) {
      checker.Fail(list + ": bad line '" + line + "'");
      continue;
    }
    check(name, n);
  }
}

// The script without its pictures, as --no-pictures runs it.
std::string WithoutPictures(const std::string& script) {
  std::istringstream lines(script);
  std::string out, line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "shot") {
      // A capture in the shot's place keeps its timing; captures are
      // written as files of their own, never into a device.
      out += "cursor left-out-shot.txt";
    } else if (command != "record") {
      out += line;
    }
    out += "\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  bool noPictures = argc > 1 && std::string(argv[1]) == "--no-pictures";
  if (noPictures) {
    --argc;
    ++argv;
  }
  if (argc != 4) {
    std::cerr << "usage: e2e_check [--no-pictures] PCRUN CASE_DIR WORK_DIR\n";
    return 2;
  }
  std::string pcrun = fs::absolute(argv[1]).string();
  fs::path caseDir = fs::absolute(argv[2]);
  fs::path work = fs::absolute(argv[3]);
  fs::path expected = caseDir / "expected";

  std::error_code ec;
  fs::remove_all(work, ec);
  fs::create_directories(work, ec);
  if (ec) {
    std::cerr << "cannot make " << work << ": " << ec.message() << "\n";
    return 2;
  }

  std::string program;
  if (!ReadFile(caseDir / "program", program) || Trim(program).empty()) {
    std::cerr << caseDir / "program"
              << " must name the program to run\n";
    return 2;
  }
  fs::path script = caseDir / "script.pcrun";
  if (noPictures) {
    std::string text;
    if (!ReadFile(script, text)) {
      std::cerr << "cannot read " << script << "\n";
      return 2;
    }
    script = work / "script-without-pictures.pcrun";
    std::ofstream(script, std::ios::binary) << WithoutPictures(text);
  }
  std::vector<std::string> args = {"--script", script.string()};
  std::string dir;
  if (ReadFile(caseDir / "dir", dir)) {
    // "@bin" is the folder the programs were built into, where drunk.dat lies.
    fs::path where = Trim(dir) == "@bin" ? fs::path(pcrun).parent_path() : caseDir / Trim(dir);
    args.push_back("--dir");
    args.push_back(fs::weakly_canonical(where).string());
  }
  std::string manifest;
  if (ReadFile(caseDir / "image", manifest)) {
    // An intro image packed from sources by intro-pack, from beside pcrun,
    // into the work folder, and played in place of the built-in one.
    fs::path intoImage = work / "intro.img";
    std::string pack = (fs::path(pcrun).parent_path() / "intro-pack").string();
    if (RunPcrun(pack, {(caseDir / Trim(manifest)).string(), intoImage.string()}, work) != 0) {
      std::string why;
      ReadFile(work / kStderr, why);
      std::cerr << "intro-pack refused " << Trim(manifest) << ": " << why;
      return 2;
    }
    args.push_back("--image");
    args.push_back(intoImage.string());
  }
  args.push_back(Trim(program));

  int status = RunPcrun(pcrun, args, work);
  Checker check{work};

  std::string text;
  int expectedStatus = ReadFile(expected / "status", text) ? std::atoi(Trim(text).c_str()) : 0;
  if (status != expectedStatus) {
    check.Fail("exit status " + std::to_string(status) + ", expected " +
               std::to_string(expectedStatus));
  }

  // Standard error must be as expected, or empty.
  std::string expectedStderr;
  fs::path stderrFile = expected / "stderr";
  if (!ReadFile(stderrFile, expectedStderr)) stderrFile = "/dev/null";
  check.SameText("standard error", stderrFile, expectedStderr, work / kStderr);

  // Every other expected file is compared with the file of that name.
  for (const auto& entry : fs::directory_iterator(expected, ec)) {
    std::string name = entry.path().filename().string();
    if (name == "status" || name == "stderr" || name == "pngs" || name == "gifs" || name == "webps")
      continue;
    ReadFile(entry.path(), text);
    fs::path actual = work / (name == "stdout" ? std::string(kStdout) : name);
    check.SameText(name, entry.path(), text, actual);
  }

  if (!noPictures) {
    // "NAME WIDTH HEIGHT": NAME must be a PNG of that size.
    EachListed(check, expected, "pngs", 2, [&](const std::string& name, const std::vector<int>& n) {
      check.ValidPng(name, n[0], n[1]);
    });
    // "NAME WIDTH HEIGHT IMAGES HUNDREDTHS": NAME must be an animated GIF of
    // that size, with that many images lasting that long together.
    EachListed(check, expected, "gifs", 4, [&](const std::string& name, const std::vector<int>& n) {
      check.ValidAnimation(name, false, n[0], n[1], size_t(n[2]), n[3]);
    });
    // "NAME WIDTH HEIGHT IMAGES MILLISECONDS": the same for an animated WebP.
    EachListed(check, expected, "webps", 4,
               [&](const std::string& name, const std::vector<int>& n) {
                 check.ValidAnimation(name, true, n[0], n[1], size_t(n[2]), n[3]);
               });
  }

  if (check.failures) std::cout << "work folder kept: " << work << "\n";
  return check.failures ? 1 : 0;
}
