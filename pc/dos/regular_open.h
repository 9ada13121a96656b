// Opening the files a program asks DOS for: regular files only, and
// without blocking. A FIFO, a device or a folder that has found its way
// into the program's folder is refused, and nothing waits for a FIFO's
// writer.
#pragma once

#include <cerrno>

namespace pc {

// The errno of an open refused because it did not meet a regular file:
// the kernel's own number, where the C library's headers do not have it yet.
#ifdef EFTYPE
constexpr int kNotRegularFile = EFTYPE;
#else
constexpr int kNotRegularFile = 134;
#endif

class RegularOpener {
 public:
  // Where the kernel can refuse anything but a regular file within the
  // open itself, that is the whole cost; elsewhere, or with `inTheOpen`
  // false, the open is followed by a look at what it opened. The first
  // open that finds the kernel without the check keeps to the second way.
  explicit RegularOpener(bool inTheOpen = true) : inTheOpen_(inTheOpen) {}

  // A descriptor, or -1 with errno set (kNotRegularFile for the refused).
  // `flags` are open(2)'s; O_NONBLOCK belongs in them, so that a FIFO
  // never holds up the open on a kernel that looks only afterwards.
  int Open(const char* path, int flags);

 private:
  bool inTheOpen_;
};

}  // namespace pc
