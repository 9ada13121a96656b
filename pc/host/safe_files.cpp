#include "pc/host/safe_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace pc {
namespace {

std::string Failure(const std::string& path, const std::string& why) { return path + ": " + why; }

std::string ErrnoFailure(const std::string& path) { return Failure(path, std::strerror(errno)); }

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
  return "is not a regular file";
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// Why `path` could not be opened for reading. A socket cannot be opened
// at all (ENXIO, "No such device or address"), which names no reason a
// user would recognise: it is told as what it is.
std::string OpenFailure(const std::string& path) {
  const int saved = errno;
  struct stat st {};
  if (saved == ENXIO && stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
    return Failure(path, KindOf(st.st_mode));
  errno = saved;
  return ErrnoFailure(path);
}

template <typename Bytes>
bool ReadInto(const std::string& path, size_t maxBytes, Bytes& out, std::string& error) {
  out.clear();
  // Non-blocking, so that opening a FIFO with no writer returns at once;
  // no controlling terminal taken by opening a tty.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = OpenFailure(path);
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = ErrnoFailure(path);
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = Failure(path, KindOf(st.st_mode));
    close(fd);
    return false;
  }
  auto tooLarge = [&] {
    error = Failure(
        path, "is larger than the " + std::to_string(maxBytes) + " bytes such a file can hold");
    close(fd);
    return false;
  };
  if (uint64_t(st.st_size) > maxBytes) return tooLarge();
  out.resize(size_t(st.st_size));
  size_t done = 0;
  // The file may grow while we read: read one byte past what it said, so
  // growth beyond the bound is still caught.
  for (;;) {
    if (done == out.size()) {
      if (done > maxBytes) return tooLarge();
      out.resize(done + 1);
    }
    ssize_t n = read(fd, reinterpret_cast<char*>(out.data()) + done, out.size() - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      error = ErrnoFailure(path);
      close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  if (done > maxBytes) return tooLarge();
  out.resize(done);
  close(fd);
  return true;
}

// A file created by mkstemp is private to its owner; what we write is the
// user's file, so it gets the permissions any new file of theirs would.
mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The name of a temporary beside `target`: ".NAME.XXXXXX" for mkstemp, with
// NAME cut short (at a character's start) where the whole would pass the
// longest name the folder takes, so that a target of a legal name can
// always be written.
std::string TemporaryPattern(const std::string& target) {
  const std::string folder = FolderOf(target);
  constexpr std::string_view kOwn = "..XXXXXX";
  long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  std::string name = NameOf(target);
  const size_t room = size_t(longest) > kOwn.size() ? size_t(longest) - kOwn.size() : 1;
  if (name.size() > room) {
    size_t cut = room;
    while (cut > 1 && (uint8_t(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return folder + "/." + name + ".XXXXXX";
}

// Writes `bytes` into a fresh exclusive temporary beside `target`, flushed
// to the disk; returns its path or "" with the reason.
std::string WriteTemporary(const std::string& target, std::span<const uint8_t> bytes, mode_t mode,
                           std::string& error) {
  std::string pattern = TemporaryPattern(target);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    error = Failure(target, std::string("cannot write beside it: ") + std::strerror(errno));
    return "";
  }
  std::string temporary(name.data());
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    error = Failure(target, std::string("cannot write: ") + std::strerror(saved));
    return "";
  }
  return temporary;
}

// The mode an existing regular file at `path` has, else a new file's.
mode_t ModeFor(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return NewFileMode();
}

}  // namespace

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out,
                     std::string& error) {
  return ReadInto(path, maxBytes, out, error);
}

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& out,
                     std::string& error) {
  return ReadInto(path, maxBytes, out, error);
}

bool CheckReplaceable(const std::string& path, std::string& error) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    error = ErrnoFailure(path);
    return false;
  }
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return true;
  error = Failure(path, KindOf(st.st_mode) + "; nothing was written");
  return false;
}

bool ReplaceFileAtomically(const std::string& path, std::span<const uint8_t> bytes,
                           std::string& error) {
  if (!CheckReplaceable(path, error)) return false;
  std::string temporary = WriteTemporary(path, bytes, ModeFor(path), error);
  if (temporary.empty()) return false;
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    error = Failure(path, std::string("cannot put the new file in place: ") + std::strerror(errno));
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view text, std::string& error) {
  return ReplaceFileAtomically(
      path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error);
}

bool CreateFileExclusively(const std::string& path, std::span<const uint8_t> bytes,
                           std::string& error) {
  // Written whole under a temporary name, then linked to its own: link()
  // fails on any name that exists, a dangling symlink included, so the file
  // appears complete or not at all.
  std::string temporary = WriteTemporary(path, bytes, NewFileMode(), error);
  if (temporary.empty()) return false;
  if (link(temporary.c_str(), path.c_str()) == 0) {
    unlink(temporary.c_str());
    return true;
  }
  int saved = errno;
  unlink(temporary.c_str());
  if (saved != EPERM && saved != ENOSYS && saved != EOPNOTSUPP) {
    errno = saved;
    error = ErrnoFailure(path);
    return false;
  }
  // A file system without hard links: an exclusive create, which refuses
  // an existing name or symlink as well, only not all at once.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = ErrnoFailure(path);
    return false;
  }
  bool ok = WriteAll(fd, bytes);
  saved = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(path.c_str());
    errno = saved;
    error = ErrnoFailure(path);
  }
  return ok;
}

std::string CreateNumberedFile(const std::string& folder, const std::string& stem,
                               const std::string& extension, std::span<const uint8_t> bytes,
                               std::string& error) {
  constexpr int kMaxNumber = 9999;
  for (int n = 1; n <= kMaxNumber; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "-%04d.", n);
    std::string path = folder + "/" + stem + number + extension;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) continue;
    std::string why;
    if (CreateFileExclusively(path, bytes, why)) return path;
    if (errno == EEXIST) continue;  // taken between the look and the create
    error = why;
    return "";
  }
  error = folder + ": every name up to " + stem + "-" + std::to_string(kMaxNumber) + "." +
          extension + " is taken";
  return "";
}

StagedFiles::~StagedFiles() {
  for (const auto& [temporary, target] : staged_) unlink(temporary.c_str());
}

bool StagedFiles::Stage(const std::string& path, std::span<const uint8_t> bytes,
                        std::string& error) {
  if (!CheckReplaceable(path, error)) return false;
  std::string temporary = WriteTemporary(path, bytes, ModeFor(path), error);
  if (temporary.empty()) return false;
  staged_.emplace_back(temporary, path);
  return true;
}

bool StagedFiles::Commit(std::string& error) {
  while (!staged_.empty()) {
    const auto& [temporary, target] = staged_.front();
    if (!CheckReplaceable(target, error)) return false;
    if (rename(temporary.c_str(), target.c_str()) != 0) {
      error =
          Failure(target, std::string("cannot put the new file in place: ") + std::strerror(errno));
      return false;
    }
    staged_.erase(staged_.begin());
  }
  return true;
}

}  // namespace pc
