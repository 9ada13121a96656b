#include "pc/host/sdl/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pc/host/png.h"

namespace pc::sdl {
namespace {

constexpr int kMaxNumber = 9999;

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

std::string SaveScreenshot(const Picture& picture, const std::string& folder,
                           const std::string& program, std::string& error) {
  std::vector<uint8_t> png;
  if (!EncodePng(picture, png, error)) return "";
  for (int n = 1; n <= kMaxNumber; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "-%04d.png", n);
    std::string path = folder + "/" + program + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      error = path + ": " + std::strerror(errno);
      return "";
    }
    bool ok = WriteAll(fd, png);
    if (close(fd) != 0) ok = false;
    if (!ok) {
      error = path + ": could not write the picture";
      unlink(path.c_str());
      return "";
    }
    return path;
  }
  error = "every screenshot name up to " + std::to_string(kMaxNumber) + " is taken";
  return "";
}

}  // namespace pc::sdl
