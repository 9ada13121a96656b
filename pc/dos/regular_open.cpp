#include "pc/dos/regular_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#if defined(__linux__) && defined(SYS_openat2) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#define PC_OPEN_REGULAR_IN_THE_OPEN 1
#ifndef OPENAT2_REGULAR
#define OPENAT2_REGULAR (uint64_t(1) << 32)
#endif
#endif

namespace pc {
namespace {

// What OpenInTheOpen answers where the kernel cannot check in the open.
constexpr int kNoSuchOpen = -2;

int OpenInTheOpen(const char* path, int flags) {
#ifdef PC_OPEN_REGULAR_IN_THE_OPEN
  open_how how{};
  how.flags = uint64_t(uint32_t(flags)) | OPENAT2_REGULAR;
  long fd = ::syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
  if (fd >= 0) return int(fd);
  // An older kernel knows the call but not the flag (EINVAL) or not the
  // call at all; a sandbox may forbid it.
  return errno == EINVAL || errno == ENOSYS || errno == EPERM ? kNoSuchOpen : -1;
#else
  (void)path;
  (void)flags;
  return kNoSuchOpen;
#endif
}

}  // namespace

int RegularOpener::Open(const char* path, int flags) {
  if (inTheOpen_) {
    int fd = OpenInTheOpen(path, flags);
    if (fd != kNoSuchOpen) return fd;
    inTheOpen_ = false;
  }
  int fd = ::open(path, flags);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = kNotRegularFile;
    return -1;
  }
  return fd;
}

}  // namespace pc
