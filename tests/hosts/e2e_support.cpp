#include "tests/hosts/e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace hosts_e2e {

std::string Which(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string full = dir + "/" + tool;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return "";
}

std::string BinDir() {
  // CTest says where the programs are; run by hand, the build's own folder.
  const char* bin = std::getenv("BIN_DIR");
  return bin ? bin : HOSTS_E2E_BIN_DIR;
}

TempFolder::TempFolder() {
  char name[] = "/tmp/hosts_e2e.XXXXXX";
  path = mkdtemp(name);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

pid_t Spawn(const SpawnOptions& o) {
  std::vector<char*> argv;
  for (const std::string& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only calls that are safe after fork.
  for (const std::string& name : o.unsetEnv) unsetenv(name.c_str());
  for (const std::string& kv : o.setEnv) putenv(const_cast<char*>(kv.c_str()));
  if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
  int in = open("/dev/null", O_RDONLY);
  dup2(in, 0);
  int out = o.stdoutFd >= 0 ? o.stdoutFd
                            : open(o.stdoutPath.empty() ? "/dev/null" : o.stdoutPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(out, 1);
  int err = open(o.stderrPath.empty() ? "/dev/null" : o.stderrPath.c_str(),
                 O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(err, 2);
  for (int fd = 3; fd < 256; ++fd)
    if (fd != o.passFd) close(fd);
  setpgid(0, 0);
  execv(argv[0], argv.data());
  _exit(127);
}

std::optional<int> WaitExit(pid_t pid, int boundMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  int status;
  if (waitpid(pid, &status, WNOHANG) == pid) return;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

pid_t StartXvfb(std::string& display, const std::vector<std::string>& options) {
  display.clear();
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::vector<std::string> argv = {Which("Xvfb"), "-displayfd", std::to_string(fds[1]),
                                   "-screen",     "0",          "1280x1024x24",
                                   "-nolisten",   "tcp"};
  argv.insert(argv.end(), options.begin(), options.end());
  pid_t xvfb = Spawn({argv, {}, {}, "", "", "", fds[1]});
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  char c;
  while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    Stop(xvfb);
    return -1;
  }
  display = ":" + number;
  return xvfb;
}

std::string Output(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int s = pclose(p);
  if (status) *status = s;
  return out;
}

bool Eventually(const std::function<bool()>& check, int boundMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  while (!check()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> QuietSanitizers() {
  return {"ASAN_OPTIONS=detect_leaks=0", "LSAN_OPTIONS=detect_leaks=0"};
}

}  // namespace hosts_e2e
