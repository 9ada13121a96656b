#include "tools/pcrun/read_at_most.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pcrun {
namespace {

std::string Size(size_t bytes) {
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::optional<std::string> ReadAtMost(const std::string& path, size_t limitBytes,
                                      std::string& why) {
  int fd = path.empty() ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int saved = errno;
    struct stat st {};
    // A socket cannot be opened, and says so as "No such device or address".
    why = saved == ENXIO && stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)
              ? "it is a socket, not a regular file"
              : std::strerror(saved);
    return std::nullopt;
  }
  auto fail = [&](std::string reason) -> std::optional<std::string> {
    why = std::move(reason);
    if (fd != STDIN_FILENO) close(fd);
    return std::nullopt;
  };
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail("it is a folder");
    if (S_ISREG(st.st_mode) && size_t(st.st_size) > limitBytes)
      return fail("it is larger than " + Size(limitBytes));
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    if (text.size() + size_t(n) > limitBytes) return fail("it is larger than " + Size(limitBytes));
    text.append(buf, size_t(n));
  }
  if (fd != STDIN_FILENO) close(fd);
  return text;
}

}  // namespace pcrun
