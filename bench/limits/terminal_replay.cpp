// The terminal host's limit: a program that writes to the terminal the
// very bytes the host wrote, at the same times after its first write, and
// does nothing else. The trace comes from the host run with
// QUAFFMETER_TERMINAL_TRACE=FILE.
//
//   terminal_replay TRACE
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/host/safe_files.h"

namespace {

constexpr size_t kMostTraced = size_t(256) << 20;

bool WriteAll(const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

uint64_t Little(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int k = 0; k < bytes; ++k) v |= uint64_t(p[k]) << (8 * k);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: terminal_replay TRACE\n");
    return 2;
  }
  std::vector<uint8_t> trace;
  std::string error;
  if (!pc::ReadRegularFile(argv[1], kMostTraced, trace, error)) {
    std::fprintf(stderr, "terminal_replay: %s\n", error.c_str());
    return 1;
  }
  // The host writes with output processing off; so must its limit, or
  // each line feed would cost the terminal a carriage return more.
  termios saved{}, raw{};
  bool tty = tcgetattr(STDOUT_FILENO, &saved) == 0;
  if (tty) {
    raw = saved;
    raw.c_oflag &= tcflag_t(~OPOST);
    raw.c_lflag &= tcflag_t(~ECHO);
    tcsetattr(STDOUT_FILENO, TCSANOW, &raw);
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  size_t at = 0;
  while (at + 12 <= trace.size()) {
    uint64_t when = Little(&trace[at], 8);
    size_t n = size_t(Little(&trace[at + 8], 4));
    at += 12;
    if (n > trace.size() - at) break;
    uint64_t ns = uint64_t(start.tv_nsec) + when;
    timespec due{start.tv_sec + time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
    }
    if (!WriteAll(&trace[at], n)) break;
    at += n;
  }
  if (tty) tcsetattr(STDOUT_FILENO, TCSANOW, &saved);
  return 0;
}
