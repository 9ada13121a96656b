#include "pc/dos/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/dos/regular_open.h"
#include "pc/machine.h"

namespace pc {
namespace {

// The longest path a program may hand to DOS, terminator included; a name
// that runs on beyond it is not a name at all.
constexpr size_t kMaxPathBytes = 128;

// Memory control block: 'M' for a block with more after it, 'Z' for the
// last; the owner is the PSP segment of the program holding the block, 0
// when it is free.
constexpr uint8_t kMcbMore = 'M';
constexpr uint8_t kMcbLast = 'Z';
constexpr uint16_t kOwnerFree = 0;
// Blocks allocated while no program runs belong to DOS itself.
constexpr uint16_t kOwnerDos = 0x0008;

// Critical-error flags in AH: a disk error (bit 7 clear) on a read (bit 0
// clear), in the area of bits 1-2, with fail, retry and ignore allowed.
constexpr uint8_t kCriticalAllowed = 0x38;
constexpr uint8_t kAreaDirectory = 0x04;
constexpr uint8_t kAreaData = 0x06;

constexpr uint8_t kAccessRead = 0;
constexpr uint8_t kAccessWrite = 1;
constexpr uint8_t kAccessReadWrite = 2;

// What 59h adds to an extended error code: class, suggested action, locus.
struct ErrorInfo {
  uint8_t errorClass;
  uint8_t action;
  uint8_t locus;
};

namespace cls {
constexpr uint8_t kOutOfResource = 0x01;
constexpr uint8_t kAuthorization = 0x03;
constexpr uint8_t kHardware = 0x05;
constexpr uint8_t kApplication = 0x07;
constexpr uint8_t kNotFound = 0x08;
constexpr uint8_t kUnknown = 0x0D;
}  // namespace cls
namespace action {
constexpr uint8_t kRetry = 0x01;
constexpr uint8_t kUser = 0x03;
constexpr uint8_t kAbort = 0x04;
constexpr uint8_t kImmediateAbort = 0x05;
}  // namespace action
namespace locus {
constexpr uint8_t kUnknown = 0x01;
constexpr uint8_t kBlockDevice = 0x02;
constexpr uint8_t kMemory = 0x05;
}  // namespace locus

ErrorInfo InfoFor(uint16_t code) {
  switch (code) {
    case 0:
      return {0, 0, 0};
    case doserr::kFileNotFound:
    case doserr::kPathNotFound:
    case doserr::kInvalidDrive:
      return {cls::kNotFound, action::kUser, locus::kBlockDevice};
    case doserr::kTooManyOpenFiles:
      return {cls::kOutOfResource, action::kAbort, locus::kUnknown};
    case doserr::kAccessDenied:
      return {cls::kAuthorization, action::kUser, locus::kBlockDevice};
    case doserr::kInvalidFunction:
    case doserr::kInvalidHandle:
    case doserr::kInvalidAccessCode:
      return {cls::kApplication, action::kAbort, locus::kUnknown};
    case doserr::kMemoryBlocksDestroyed:
      return {cls::kApplication, action::kImmediateAbort, locus::kMemory};
    case doserr::kInsufficientMemory:
      return {cls::kOutOfResource, action::kAbort, locus::kMemory};
    case doserr::kInvalidMemoryBlock:
      return {cls::kApplication, action::kAbort, locus::kMemory};
    case doserr::kFailOnInt24:
      return {cls::kHardware, action::kRetry, locus::kBlockDevice};
    default:
      return {cls::kUnknown, action::kAbort, locus::kUnknown};
  }
}

// Host errors as DOS would have met them. `lastComponent` tells a missing
// file from a missing directory on the way to it.
uint16_t FromErrno(int e, bool lastComponent) {
  switch (e) {
    case kNotRegularFile:
      return doserr::kAccessDenied;
    case ENOENT:
      return lastComponent ? doserr::kFileNotFound : doserr::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return doserr::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return doserr::kAccessDenied;
    case EBADF:
      return doserr::kInvalidHandle;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return doserr::kPathNotFound;
    default:
      return doserr::kGeneralFailure;
  }
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// DOS upper-cases names before it looks for them, so two names that differ
// only in the case of their letters are the same name.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// Characters that no DOS name can hold; a name with them matches nothing.
bool ValidName(std::string_view name) {
  for (char c : name) {
    if (uint8_t(c) < 0x20 || c == '*' || c == '?') return false;
  }
  return true;
}

// The entry of `dir` whose name is `want` but for case; an exact match
// wins, and among others the first in byte order, so the answer does not
// depend on the order the host lists them.
uint16_t FindEntry(const std::string& dir, std::string_view want, bool lastComponent,
                   std::string* found) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return FromErrno(errno, false);
  bool any = false;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    if (entry == "." || entry == ".." || !SameName(entry, want)) continue;
    if (entry == want) {
      *found = entry;
      any = true;
      break;
    }
    if (!any || entry < *found) *found = entry;
    any = true;
  }
  ::closedir(d);
  if (any) return 0;
  return lastComponent ? doserr::kFileNotFound : doserr::kPathNotFound;
}

// What every open adds to its access mode: non-blocking, so that nothing
// waits for a FIFO's writer.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// What one host read of a file takes in: programs read a few kilobytes a
// call, and every host call costs more than copying what it brings.
constexpr size_t kReadAheadBytes = 65536;

struct Handle {
  enum class Kind { kFree, kDevice, kFile };
  Kind kind = Kind::kFree;
  int fd = -1;
  uint8_t access = kAccessRead;
  // Bytes read from the host ahead of the program, [aheadAt, aheadEnd) not
  // yet handed out. Only a read moves the file on (there is no seek or
  // write), so they are what the next reads of this handle would bring.
  std::unique_ptr<uint8_t[]> ahead;
  size_t aheadAt = 0, aheadEnd = 0;
  // A host read came back short: a regular file does that only at its
  // end, so the next read ends there without asking the host again.
  bool ended = false;
};

struct Process {
  uint16_t psp = 0;  // 0: nothing runs, the machine itself calls
  std::array<Handle, kHandlesPerProgram> handles{};

  Process() {
    for (int i = 0; i < kStandardHandles; ++i) handles[i].kind = Handle::Kind::kDevice;
  }
  uint16_t Owner() const { return psp ? psp : kOwnerDos; }
};

struct Mcb {
  uint16_t segment;  // of the control block; the block itself starts one paragraph on
  uint8_t signature;
  uint16_t owner;
  uint16_t size;  // paragraphs, control block not counted
};

// What the critical-error routine decided about a call.
enum class Verdict { kProceed, kIgnore, kFail };

}  // namespace

struct Dos::Impl {
  explicit Impl(Machine& machine) : m(machine) {
    hostPath.assign(CurrentFolder()).append("/");
    folderPrefix = hostPath.size();
  }
  ~Impl() {
    for (Process& p : processes) CloseAll(p);
  }

  Machine& m;
  // The running program is the last one; the first stands for the machine
  // itself, so a call made while no program runs still has handles.
  std::vector<Process> processes{1};
  std::optional<uint8_t> injectedCriticalError;
  uint16_t lastError = 0;
  RegularOpener opener;
  // The current folder and a separator, kept with room behind them, so an
  // open of a plain name builds its path without allocating.
  std::string hostPath;
  size_t folderPrefix = 0;
  // The read-ahead buffer of the last file closed, for the next one opened.
  std::unique_ptr<uint8_t[]> spareAhead;

  Process& Current() { return processes.back(); }

  void Service(Regs& r);

  // Every failure ends a call the same way, and 59h can tell about it.
  void Fail(Regs& r, uint16_t code) {
    lastError = code;
    r.ax = code;
    r.carry = true;
  }
  static void Succeed(Regs& r) { r.carry = false; }

  // --- console ---
  void Teletype(uint8_t c) {
    Regs t;
    t.ax = uint16_t(0x0E00 | c);
    t.bx = 0x0007;  // page 0; light grey where a graphics mode needs a colour
    m.Int(kVectorVideo, t);
  }
  void PrintString(FarPtr s) {
    Memory& mem = m.memory();
    // A string with no "$" in its segment ends once the whole segment is out.
    for (uint32_t n = 0; n < 0x10000; ++n) {
      uint8_t c = mem.Read8(s);
      if (c == '$') return;
      Teletype(c);
      s = s + 1;
    }
  }

  // --- the critical-error path ---
  // Lets a pending hardware error reach the routine in vector 24h and
  // returns what that routine decided; retry repeats until it answers
  // something else or the error is gone.
  Verdict MeetHardware(uint8_t area) {
    while (injectedCriticalError) {
      uint8_t code = *injectedCriticalError;
      injectedCriticalError.reset();  // used up: a retry finds the disk well again
      Regs c;
      c.ax = uint16_t(((kCriticalAllowed | area) << 8) | kCurrentDrive);
      c.di = code;
      c.bp = kDiskDeviceHeader.segment;
      c.si = kDiskDeviceHeader.offset;
      m.Int(kVectorCriticalError, c);
      switch (c.Al()) {
        case critical::kIgnore:
          return Verdict::kIgnore;
        case critical::kRetry:
          continue;
        case critical::kAbort:
          // The program ends as if it had asked to, with code 0.
          m.Exit(0);
        default:
          // Anything else a routine may answer counts as fail.
          return Verdict::kFail;
      }
    }
    return Verdict::kProceed;
  }

  // --- files ---
  Handle* Lookup(uint16_t handle) {
    if (handle >= kHandlesPerProgram) return nullptr;
    Handle& h = Current().handles[handle];
    return h.kind == Handle::Kind::kFree ? nullptr : &h;
  }

  // The lowest free handle, as DOS gives them out; -1 when all are taken.
  int FreeHandle() {
    const auto& handles = Current().handles;
    for (size_t i = 0; i < handles.size(); ++i) {
      if (handles[i].kind == Handle::Kind::kFree) return int(i);
    }
    return -1;
  }

  static void CloseAll(Process& p) {
    for (Handle& h : p.handles) {
      if (h.kind == Handle::Kind::kFile) ::close(h.fd);
      h = Handle{};
    }
  }

  // Reads the zero-terminated name at `at`; false when it has no end
  // within the limit.
  bool ReadName(FarPtr at, std::string* name) {
    if (const uint8_t* run = m.memory().PlainRun(at, kMaxPathBytes)) {
      const uint8_t* end = std::find(run, run + kMaxPathBytes, 0);
      if (end == run + kMaxPathBytes) return false;
      name->assign(reinterpret_cast<const char*>(run), size_t(end - run));
      return true;
    }
    name->clear();
    for (size_t i = 0; i < kMaxPathBytes; ++i) {
      char c = char(m.memory().Read8(at + uint16_t(i)));
      if (c == '\0') return true;
      name->push_back(c);
    }
    return false;
  }

  // The host folder of the current directory, drive C:'s root.
  std::string_view CurrentFolder() const {
    // An empty setting must not turn into the host's root.
    const std::string& folder = m.options().currentDirectory;
    return folder.empty() ? std::string_view(".") : std::string_view(folder);
  }

  // A name that Resolve would look up as it stands, in the current folder:
  // one part, no drive, nothing it treats apart.
  static bool PlainName(std::string_view name) {
    return !name.empty() && ValidName(name) && name != "." && name != ".." &&
           std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '\\' || c == '/' || c == ':'; });
  }

  // Turns a DOS path into a host path below the current directory, which is
  // also the root of drive C:. Returns 0 or the DOS error.
  uint16_t Resolve(std::string path, std::string* resolved) {
    if (path.size() >= 2 && path[1] == ':') {
      if (Upper(path[0]) != 'A' + kCurrentDrive) return doserr::kInvalidDrive;
      path.erase(0, 2);
    }
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    for (;;) {
      size_t cut = rest.find_first_of("\\/");
      parts.push_back(rest.substr(0, cut));
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
    // A leading separator names the root, which is where we already are.
    if (parts.size() > 1 && parts.front().empty()) parts.erase(parts.begin());

    std::vector<std::string> at;  // host names from the root down
    auto hostDir = [&] {
      std::string dir(CurrentFolder());
      for (const std::string& name : at) dir += "/" + name;
      return dir;
    };
    for (size_t i = 0; i < parts.size(); ++i) {
      bool last = i + 1 == parts.size();
      std::string_view part = parts[i];
      uint16_t missing = last ? doserr::kFileNotFound : doserr::kPathNotFound;
      if (part.empty() || !ValidName(part)) return missing;
      if (part == ".") {
        if (last) return doserr::kAccessDenied;  // a directory, not a file
        continue;
      }
      if (part == "..") {
        if (at.empty()) return doserr::kPathNotFound;  // nothing lies above the root
        if (last) return doserr::kAccessDenied;
        at.pop_back();
        continue;
      }
      std::string found;
      // The name as given is the exact match that would win: looked up by
      // itself, the folder need not be listed.
      struct stat st;
      if (::lstat((hostDir() + "/" + std::string(part)).c_str(), &st) == 0) {
        found = part;
      } else if (uint16_t e = FindEntry(hostDir(), part, last, &found)) {
        return e;
      }
      at.push_back(std::move(found));
    }
    *resolved = hostDir();
    return 0;
  }

  void Open(Regs& r) {
    uint8_t access = r.Al() & 0x07;  // the sharing bits mean nothing on one machine
    if (access > kAccessReadWrite) return Fail(r, doserr::kInvalidAccessCode);
    std::string name;
    if (!ReadName({r.ds, r.dx}, &name)) return Fail(r, doserr::kPathNotFound);
    if (FreeHandle() < 0) return Fail(r, doserr::kTooManyOpenFiles);
    if (MeetHardware(kAreaDirectory) == Verdict::kFail) return Fail(r, doserr::kFailOnInt24);

    int flags = kOpenFlags;
    flags |= access == kAccessRead ? O_RDONLY : access == kAccessWrite ? O_WRONLY : O_RDWR;
    // A plain name in the current folder, as given, is the exact match that
    // would win: opened straight away, the folder is neither looked up nor
    // listed. Only when nothing has that name does the name go the whole
    // way; any other answer is the one the whole way would come to.
    int fd = -1;
    bool plain = PlainName(name);
    if (plain) {
      hostPath.resize(folderPrefix);
      hostPath.append(name);
      fd = opener.Open(hostPath.c_str(), flags);
    }
    if (fd < 0 && (!plain || errno == ENOENT)) {
      std::string resolved;
      if (uint16_t e = Resolve(name, &resolved)) return Fail(r, e);
      fd = opener.Open(resolved.c_str(), flags);
    }
    if (fd < 0) return Fail(r, FromErrno(errno, true));
    // Looked for again: a critical-error routine may have opened files itself.
    int slot = FreeHandle();
    if (slot < 0) {
      ::close(fd);
      return Fail(r, doserr::kTooManyOpenFiles);
    }
    Handle& h = Current().handles[size_t(slot)];
    h = Handle{};
    h.kind = Handle::Kind::kFile;
    h.fd = fd;
    h.access = access;
    r.ax = uint16_t(slot);
    Succeed(r);
  }

  void Read(Regs& r) {
    Handle* h = Lookup(r.bx);
    if (!h) return Fail(r, doserr::kInvalidHandle);
    if (h->kind == Handle::Kind::kFile && h->access == kAccessWrite) {
      return Fail(r, doserr::kAccessDenied);
    }
    switch (MeetHardware(kAreaData)) {
      case Verdict::kFail:
        return Fail(r, doserr::kFailOnInt24);
      case Verdict::kIgnore:
        // The sector is given up for lost: nothing arrives.
        r.ax = 0;
        return Succeed(r);
      case Verdict::kProceed:
        break;
    }
    // A critical-error routine may have closed the handle meanwhile.
    h = Lookup(r.bx);
    if (!h) return Fail(r, doserr::kInvalidHandle);
    // The standard devices have nothing to give.
    size_t got = 0;
    if (h->kind == Handle::Kind::kFile) {
      while (got < r.cx) {
        if (h->aheadAt == h->aheadEnd) {
          if (h->ended) break;
          // Left uninitialised: only what a read brings in is ever handed out.
          if (!h->ahead) {
            h->ahead = spareAhead ? std::move(spareAhead)
                                  : std::unique_ptr<uint8_t[]>(new uint8_t[kReadAheadBytes]);
          }
          ssize_t n = ::read(h->fd, h->ahead.get(), kReadAheadBytes);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return Fail(r, FromErrno(errno, true));
          h->ended = size_t(n) < kReadAheadBytes;
          h->aheadAt = 0;
          h->aheadEnd = size_t(n);
          continue;
        }
        size_t k = std::min(size_t(r.cx) - got, h->aheadEnd - h->aheadAt);
        // The buffer's offset wraps within its segment, as DOS's transfer does.
        m.memory().Write({r.ds, uint16_t(r.dx + got)}, h->ahead.get() + h->aheadAt, k);
        h->aheadAt += k;
        got += k;
      }
    }
    r.ax = uint16_t(got);
    Succeed(r);
  }

  void Close(Regs& r) {
    Handle* h = Lookup(r.bx);
    if (!h) return Fail(r, doserr::kInvalidHandle);
    if (MeetHardware(kAreaDirectory) == Verdict::kFail) return Fail(r, doserr::kFailOnInt24);
    h = Lookup(r.bx);
    if (!h) return Fail(r, doserr::kInvalidHandle);
    int fd = h->kind == Handle::Kind::kFile ? h->fd : -1;
    if (!spareAhead) spareAhead = std::move(h->ahead);
    *h = Handle{};
    // The host lets go of the descriptor even when its close fails, so
    // the handle is free either way.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
      return Fail(r, FromErrno(errno, true));
    }
    Succeed(r);
  }

  void ExtendedError(Regs& r) {
    ErrorInfo info = InfoFor(lastError);
    r.ax = lastError;
    r.SetBh(info.errorClass);
    r.SetBl(info.action);
    r.SetCh(info.locus);
  }

  // --- memory blocks ---
  Mcb ReadMcb(uint16_t segment) const {
    const Memory& mem = m.memory();
    return {segment, mem.Read8({segment, 0}), mem.Read16({segment, 1}), mem.Read16({segment, 3})};
  }
  void WriteMcb(const Mcb& b) {
    Memory& mem = m.memory();
    mem.Write8({b.segment, 0}, b.signature);
    mem.Write16({b.segment, 1}, b.owner);
    mem.Write16({b.segment, 3}, b.size);
  }

  void InitArena() {
    WriteMcb(
        {kArenaSegment, kMcbLast, kOwnerFree, uint16_t(kTopOfMemorySegment - kArenaSegment - 1)});
  }

  // The chain of control blocks, or nothing when a program has written over
  // one of them. Every step moves forward, so the walk always ends.
  std::optional<std::vector<Mcb>> Chain() const {
    std::vector<Mcb> chain;
    uint16_t at = kArenaSegment;
    for (;;) {
      Mcb b = ReadMcb(at);
      uint32_t end = uint32_t(at) + 1 + b.size;
      if (b.signature == kMcbLast) {
        if (end != kTopOfMemorySegment) return std::nullopt;
        chain.push_back(b);
        return chain;
      }
      if (b.signature != kMcbMore || end >= kTopOfMemorySegment) return std::nullopt;
      chain.push_back(b);
      at = uint16_t(end);
    }
  }

  // Joins neighbouring free blocks, so a free list never gets in its own way.
  void Coalesce(std::vector<Mcb>& chain) {
    std::vector<Mcb> joined;
    joined.reserve(chain.size());
    for (const Mcb& b : chain) {
      if (!joined.empty() && joined.back().owner == kOwnerFree && b.owner == kOwnerFree) {
        joined.back().size = uint16_t(joined.back().size + 1 + b.size);
        joined.back().signature = b.signature;
        WriteMcb(joined.back());
      } else {
        joined.push_back(b);
      }
    }
    chain = std::move(joined);
  }

  static uint16_t Largest(const std::vector<Mcb>& chain) {
    uint16_t largest = 0;
    for (const Mcb& b : chain) {
      if (b.owner == kOwnerFree) largest = std::max(largest, b.size);
    }
    return largest;
  }

  // Cuts block `b` to `size` paragraphs; what is left over becomes a free
  // block of its own behind it.
  void Split(Mcb b, uint16_t size) {
    if (size < b.size) {
      WriteMcb(
          {uint16_t(b.segment + 1 + size), b.signature, kOwnerFree, uint16_t(b.size - size - 1)});
      b.signature = kMcbMore;
      b.size = size;
    }
    WriteMcb(b);
  }

  // First fit. Returns the block's segment, or 0 with the error and the
  // largest free block.
  uint16_t Allocate(uint16_t size, uint16_t owner, uint16_t* error, uint16_t* largest) {
    auto chain = Chain();
    if (!chain) {
      *error = doserr::kMemoryBlocksDestroyed;
      *largest = 0;
      return 0;
    }
    Coalesce(*chain);
    for (Mcb b : *chain) {
      // A block of no paragraphs fits anywhere there is a free block.
      if (b.owner != kOwnerFree || b.size < size) continue;
      b.owner = owner;
      Split(b, size);
      return uint16_t(b.segment + 1);
    }
    *error = doserr::kInsufficientMemory;
    *largest = Largest(*chain);
    return 0;
  }

  // Finds the allocated block at `segment` in the chain; 0 or the error.
  uint16_t FindBlock(std::vector<Mcb>* chain, uint16_t segment, size_t* index) {
    auto found = Chain();
    if (!found) return doserr::kMemoryBlocksDestroyed;
    *chain = std::move(*found);
    for (size_t i = 0; i < chain->size(); ++i) {
      const Mcb& b = (*chain)[i];
      if (uint16_t(b.segment + 1) != segment) continue;
      if (b.owner == kOwnerFree) break;  // freeing or resizing it twice is a program's fault
      *index = i;
      return 0;
    }
    return doserr::kInvalidMemoryBlock;
  }

  void AllocateCall(Regs& r) {
    uint16_t error = 0, largest = 0;
    uint16_t segment = Allocate(r.bx, Current().Owner(), &error, &largest);
    if (!segment) {
      r.bx = largest;
      return Fail(r, error);
    }
    r.ax = segment;
    Succeed(r);
  }

  void FreeCall(Regs& r) {
    std::vector<Mcb> chain;
    size_t i = 0;
    if (uint16_t e = FindBlock(&chain, r.es, &i)) return Fail(r, e);
    chain[i].owner = kOwnerFree;
    WriteMcb(chain[i]);
    Coalesce(chain);
    Succeed(r);
  }

  void ResizeCall(Regs& r) {
    std::vector<Mcb> chain;
    size_t i = 0;
    if (uint16_t e = FindBlock(&chain, r.es, &i)) {
      if (e == doserr::kMemoryBlocksDestroyed) r.bx = 0;
      return Fail(r, e);
    }
    Coalesce(chain);
    // Coalescing never moves an allocated block, but it may shift indices.
    auto it = std::find_if(chain.begin(), chain.end(),
                           [&](const Mcb& b) { return uint16_t(b.segment + 1) == r.es; });
    i = size_t(it - chain.begin());
    Mcb b = chain[i];
    uint32_t room = b.size;
    if (i + 1 < chain.size() && chain[i + 1].owner == kOwnerFree) {
      room += 1u + chain[i + 1].size;
    }
    if (r.bx > room) {
      r.bx = uint16_t(room);
      return Fail(r, doserr::kInsufficientMemory);
    }
    if (r.bx > b.size) {  // take in the free block behind
      b.signature = chain[i + 1].signature;
      b.size = uint16_t(room);
    }
    Split(b, r.bx);
    if (auto after = Chain()) Coalesce(*after);
    Succeed(r);
  }

  void FreeAllOf(uint16_t owner) {
    auto chain = Chain();
    if (!chain) {
      // Only a program can have broken the chain; once nothing runs any
      // more, the whole arena is free again.
      if (processes.size() == 1) InitArena();
      return;
    }
    for (Mcb& b : *chain) {
      if (b.owner != owner) continue;
      b.owner = kOwnerFree;
      WriteMcb(b);
    }
    Coalesce(*chain);
  }

  // --- program lifetime ---
  uint16_t StartProgram(uint32_t imageBytes) {
    if (!Chain()) InitArena();
    constexpr uint16_t kArenaParagraphs = kTopOfMemorySegment - kArenaSegment - 1;
    uint64_t wanted = (uint64_t(imageBytes) + 15) / 16 + kPspParagraphs;
    uint16_t size = uint16_t(std::min<uint64_t>(wanted, kArenaParagraphs));
    uint16_t error = 0, largest = 0;
    uint16_t psp = Allocate(size, kOwnerDos, &error, &largest);
    if (!psp && largest >= kPspParagraphs) {
      // A load image larger than the memory left gets what there is.
      size = largest;
      psp = Allocate(size, kOwnerDos, &error, &largest);
    }
    if (!psp) {
      // Not even room for a PSP: whatever the machine itself held is taken
      // back, as a fresh boot would.
      InitArena();
      psp = Allocate(size, kOwnerDos, &error, &largest);
    }
    Mcb own = ReadMcb(uint16_t(psp - 1));
    own.owner = psp;
    WriteMcb(own);

    uint8_t* ram = m.memory().Conventional();
    uint32_t base = uint32_t(psp) << 4;
    std::memset(ram + base, 0,
                std::min<uint32_t>(uint32_t(own.size) << 4, kConventionalBytes - base));
    ram[base + 0x00] = 0xCD;  // INT 20h: a return to offset 0 ends the program
    ram[base + 0x01] = 0x20;
    ram[base + 0x02] = uint8_t(kTopOfMemorySegment);
    ram[base + 0x03] = uint8_t(kTopOfMemorySegment >> 8);
    ram[base + 0x80] = 0;  // an empty command tail
    ram[base + 0x81] = 0x0D;

    Process p;
    p.psp = psp;
    processes.push_back(std::move(p));
    return uint16_t(psp + kPspParagraphs);
  }

  void EndProgram() {
    if (processes.size() <= 1) return;
    Process& p = Current();
    CloseAll(p);
    uint16_t psp = p.psp;
    processes.pop_back();
    FreeAllOf(psp);
  }
};

void Dos::Impl::Service(Regs& r) {
  switch (r.Ah()) {
    case 0x00:
      m.Exit(0);
    case 0x02:
      Teletype(r.Dl());
      r.SetAl(r.Dl());
      return;
    case 0x09:
      PrintString({r.ds, r.dx});
      r.SetAl('$');
      return;
    case 0x25:
      m.SetVector(r.Al(), {r.ds, r.dx});
      return;
    case 0x30:
      r.ax = m.options().dosVersion;
      r.bx = 0;
      r.cx = 0;
      return;
    case 0x35: {
      FarPtr v = m.Vector(r.Al());
      r.es = v.segment;
      r.bx = v.offset;
      return;
    }
    case 0x3D:
      return Open(r);
    case 0x3E:
      return Close(r);
    case 0x3F:
      return Read(r);
    case 0x48:
      return AllocateCall(r);
    case 0x49:
      return FreeCall(r);
    case 0x4A:
      return ResizeCall(r);
    case 0x4C:
      m.Exit(r.Al());
    case 0x59:
      return ExtendedError(r);
    default:
      // What DOS does with a function it does not know.
      r.SetAl(0);
      return;
  }
}

Dos::Dos(Machine& m) : impl_(std::make_unique<Impl>(m)) {}
Dos::~Dos() = default;

void Dos::Install() {
  Machine& m = impl_->m;
  Impl* impl = impl_.get();
  m.SetVector(kVectorDos, m.RegisterRoutine([impl](Machine&, Regs& r) { impl->Service(r); }));
  // Ctrl-C while DOS is busy: the program goes on.
  m.SetVector(kVectorCtrlC, m.RegisterRoutine([](Machine&, Regs&) {}));
  // With no one to ask, a failing disk fails the call.
  m.SetVector(kVectorCriticalError,
              m.RegisterRoutine([](Machine&, Regs& r) { r.SetAl(critical::kFail); }));

  // The disk's device header, where a critical-error routine may look for
  // which device failed: no next device, a block device with three units.
  Memory& mem = m.memory();
  mem.Fill(kDiskDeviceHeader, 0, 18);
  mem.WriteFar(kDiskDeviceHeader, {0xFFFF, 0xFFFF});
  mem.Write8(kDiskDeviceHeader + 0x0A, 3);
  impl_->InitArena();
}

uint16_t Dos::StartProgram(uint32_t imageBytes) { return impl_->StartProgram(imageBytes); }
void Dos::EndProgram() { impl_->EndProgram(); }
void Dos::InjectCriticalError(uint8_t code) { impl_->injectedCriticalError = code; }
uint16_t Dos::LastError() const { return impl_->lastError; }
uint16_t Dos::CurrentPsp() const { return impl_->processes.back().psp; }

bool HoldsDosFile(const std::string& folder, std::string_view name) {
  if (name.empty() || !ValidName(name) || name.find_first_of("\\/:") != std::string_view::npos)
    return false;
  std::string dir = folder.empty() ? "." : folder, found;
  if (FindEntry(dir, name, true, &found) != 0) return false;
  // The same open that the program's own open makes, so the answer is the one it would get.
  int fd = RegularOpener().Open((dir + "/" + found).c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace pc
