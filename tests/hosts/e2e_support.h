// Starting programs and tools for the end-to-end tests of the hosts, and
// waiting on them with generous bounds (a bound that runs out is a failure,
// never a measurement).
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hosts_e2e {

// The full path of a tool on PATH, or "".
std::string Which(const std::string& tool);
// Where the test programs were built.
std::string BinDir();
// A fresh folder under /tmp, removed with the object.
struct TempFolder {
  std::string path;
  TempFolder();
  ~TempFolder();
};

struct SpawnOptions {
  std::vector<std::string> argv;
  std::vector<std::string> setEnv;    // NAME=VALUE
  std::vector<std::string> unsetEnv;  // NAME
  std::string cwd;
  std::string stdoutPath;  // "" for /dev/null
  std::string stderrPath;
  int passFd = -1;    // kept open in the child under the same number
  int stdoutFd = -1;  // standard output, in place of stdoutPath
};
pid_t Spawn(const SpawnOptions& options);

// The exit status (as waitpid gives it) once the child ends within the
// bound; nothing otherwise.
std::optional<int> WaitExit(pid_t pid, int boundMs);
// Stops a child that is still running and reaps it.
void Stop(pid_t pid);

// Starts a virtual X display (1280x1024, no listening socket); `display`
// gets its name (":N"), and Xvfb `options` besides. -1, with `display`
// empty, if it did not start.
pid_t StartXvfb(std::string& display, const std::vector<std::string>& options = {});

// Runs a command line through the shell and returns what it printed.
std::string Output(const std::string& command, int* status = nullptr);

// Retries `check` until it holds or the bound runs out.
bool Eventually(const std::function<bool()>& check, int boundMs = 10000);

std::string ReadFile(const std::string& path);
// Variables that keep a sanitizer build's children quiet about leaks in
// the system's display and sound libraries.
std::vector<std::string> QuietSanitizers();

}  // namespace hosts_e2e
