// The files intro-pack, intro and pcrun are handed: whatever a path turns
// out to be, they refuse what they must not read or write, with one line,
// and leave behind only whole files of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "intro/data/layout.h"
#include "intro/data/pack/indexed_png.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for each case, with a copy of the shipped sources in
// src/. Paths in the cases are written with "D/" for the folder.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "intro_files_XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      ADD_FAILURE() << "cannot make a folder in " << fs::temp_directory_path();
    path_ = pattern;
    fs::create_directory(path_ / "src");
    for (const char* name : {"intro.toml", "scroll.txt", "end_screen.txt", "end_screen.colours",
                             "picture.png", "font.png"}) {
      fs::copy_file(fs::path(INTRO_SHIPPED_SOURCES) / name, path_ / "src" / name);
    }
  }
  ~Folder() {
    // A case may leave a folder read-only; its contents must still go.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, ec);
    }
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string operator()(const std::string& relative) const { return (path_ / relative).string(); }
  // "D/x" for this folder's x, so a message can be compared with a case's.
  std::string Shown(std::string text) const {
    const std::string folder = path_.string() + "/";
    for (size_t at; (at = text.find(folder)) != std::string::npos;)
      text.replace(at, folder.size(), "D/");
    return text;
  }

 private:
  fs::path path_;
};

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Bin(const char* program) {
  const char* bin = std::getenv("BIN_DIR");
  return std::string(bin ? bin : ".") + "/" + program;
}

std::string ShippedImage() { return Bin("last-call/last-call.img"); }

struct Ran {
  int status = -1;  // -1 when it did not exit (a signal, the hang guard)
  std::string errors;
  long peakKiB = 0;  // the child's largest resident set
};

// Runs a program with its standard error caught. A child that blocks is
// ended by the alarm it carries, so a hang fails the case instead of the
// whole test run. It starts as a shell starts it, with SIGXFSZ at its
// default, under a file size limit of `fileSizeLimit` bytes when that is
// not 0.
Ran RunProgram(const std::vector<std::string>& argv, rlim_t fileSizeLimit = 0) {
  Ran ran;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return ran;
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_DFL);
    if (fileSizeLimit) {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    dup2(pipeFds[1], STDERR_FILENO);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    close(pipeFds[0]);
    alarm(60);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[1]);
  char buf[4096];
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) ran.errors.append(buf, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.peakKiB = usage.ru_maxrss;
  return ran;
}

// What lies under `dir`, one entry a line, sorted: "name" for a regular
// file, "name/" for a folder, "name|" for a FIFO, "name -> target" for a
// symbolic link, "name*" for anything else. `skip` is left out.
std::string Listing(const fs::path& dir, const std::string& skip = "") {
  std::vector<std::string> lines;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().lexically_relative(dir).string();
    if (!skip.empty() && (name == skip || name.starts_with(skip + "/"))) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    const fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st)) {
      lines.push_back(name + " -> " + fs::read_symlink(it->path()).string());
    } else if (fs::is_directory(st)) {
      lines.push_back(name + "/");
    } else if (fs::is_fifo(st)) {
      lines.push_back(name + "|");
    } else if (fs::is_regular_file(st)) {
      lines.push_back(name);
    } else {
      lines.push_back(name + "*");
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The sources as they stand, their bytes included (never read through
// anything but a regular file), to see that a run left them alone.
std::string Snapshot(const fs::path& dir) {
  std::string out = Listing(dir);
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && !entry.is_symlink())
      out += entry.path().filename().string() + Read(entry.path());
  }
  return out;
}

// Runs `shell` in a mount namespace of its own, where it may mount a small
// file system inside the case's folder; false where this machine allows no
// such namespace.
bool HaveMountNamespace() {
  static const bool have =
      std::system("unshare --user --map-root-user --mount true >/dev/null 2>&1") == 0;
  return have;
}

struct Case {
  const char* name;
  const char* program;  // in BIN_DIR
  // Makes the hostile path in the folder and returns the arguments.
  std::function<std::vector<std::string>(const Folder&)> setUp;
  int status;
  // Standard error after the program's name, "D/" standing for the folder;
  // one ending in "..." is compared up to there (the system's words for an
  // error follow).
  const char* message;
  // What is in the folder afterwards, outside src/ (whose bytes must not
  // change), as Listing gives it.
  std::string after;
  std::function<void(const Folder&)> check = nullptr;
  // Runs inside a mount namespace: `mount` is a shell line run first.
  const char* mount = nullptr;
  // The largest file the program may write, in bytes (0: no limit).
  rlim_t fileSizeLimit = 0;
};

std::vector<std::string> Pack(const Folder& d, const std::string& image) {
  return {d("src/intro.toml"), image};
}

void Fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path; }

// A socket's file stays when the socket is closed, and cannot be opened.
void Socket(const std::string& path) {
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path) << path;
  path.copy(address.sun_path, path.size());
  EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
  close(s);
}

// The longest name most file systems take for a file less a few bytes.
const std::string kLongName = std::string(246, 'n') + ".img";

void Keep(const Folder& d, const char* name) {
  EXPECT_EQ(Read(d(name)), "keep") << name << " was written through";
}

const Case kHostilePaths[] = {
    // Outputs that are no regular file.
    {"a FIFO as the image", "intro-pack",
     [](const Folder& d) {
       Fifo(d("out.img"));
       return Pack(d, d("out.img"));
     },
     1,
     "D/out.img: is a FIFO, not a regular file; nothing was written (--check MANIFEST checks the "
     "sources without writing)",
     "out.img|\n"},
    // Run only once the FIFO above is refused: a build that replaced it would
    // replace the machine's /dev/null when run as root.
    {"a device node as the image", "intro-pack",
     [](const Folder& d) { return Pack(d, "/dev/null"); }, 1,
     "/dev/null: is a device, not a regular file; nothing was written (--check MANIFEST checks the "
     "sources without writing)",
     "",
     [](const Folder&) {
       struct stat st {};
       EXPECT_EQ(stat("/dev/null", &st), 0);
       EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null is no longer a device";
     }},
    {"a symbolic link to a FIFO as the image", "intro-pack",
     [](const Folder& d) {
       Fifo(d("pipe"));
       fs::create_symlink("pipe", d("out.img"));
       return Pack(d, d("out.img"));
     },
     0, "", "out.img\npipe|\n"},
    {"a folder as the image", "intro-pack",
     [](const Folder& d) {
       fs::create_directory(d("out.img"));
       return Pack(d, d("out.img"));
     },
     1, "D/out.img: is a folder; name the image file to write", "out.img/\n"},
    {"checking without writing", "intro-pack",
     [](const Folder& d) {
       return std::vector<std::string>{"--check", d("src/intro.toml")};
     },
     0, "", ""},

    // Links in the way: replaced, never written through.
    {"a symbolic link to a file elsewhere as the image", "intro-pack",
     [](const Folder& d) {
       Write(d("elsewhere"), "keep");
       fs::create_symlink("elsewhere", d("out.img"));
       return Pack(d, d("out.img"));
     },
     0, "", "elsewhere\nout.img\n", [](const Folder& d) { Keep(d, "elsewhere"); }},
    {"a symbolic link planted at the image's old temporary name", "intro-pack",
     [](const Folder& d) {
       Write(d("victim"), "keep");
       fs::create_symlink("victim", d("out.img.part"));
       return Pack(d, d("out.img"));
     },
     0, "", "out.img\nout.img.part -> victim\nvictim\n",
     [](const Folder& d) { Keep(d, "victim"); }},
    {"a symbolic link planted at a block's old temporary name", "intro-pack",
     [](const Folder& d) {
       Write(d("victim"), "keep");
       fs::create_directory(d("blocks"));
       fs::create_symlink("../victim", d("blocks/data_block.bin.part"));
       auto args = Pack(d, d("out.img"));
       args.insert(args.end(), {"--blocks", d("blocks")});
       return args;
     },
     0, "",
     "blocks/\nblocks/data_block.bin\nblocks/data_block.bin.part -> "
     "../victim\nblocks/font_sheet.bin\n"
     "blocks/picture_block.bin\nout.img\nvictim\n",
     [](const Folder& d) { Keep(d, "victim"); }},
    {"a symbolic link planted at an unpacked source's old temporary name", "intro-pack",
     [](const Folder& d) {
       Write(d("victim"), "keep");
       fs::create_directory(d("un"));
       fs::create_symlink("../victim", d("un/intro.toml.part"));
       return std::vector<std::string>{"--unpack", ShippedImage(), d("un")};
     },
     0, "",
     "un/\nun/end_screen.colours\nun/end_screen.txt\nun/font.png\nun/intro.toml\nun/"
     "intro.toml.part -> ../victim\n"
     "un/picture.png\nun/scroll.txt\nvictim\n",
     [](const Folder& d) { Keep(d, "victim"); }},

    // Outputs that are the sources, however they are spelled.
    {"the manifest itself", "intro-pack",
     [](const Folder& d) { return Pack(d, d("src/intro.toml")); }, 1,
     "D/src/intro.toml: is the manifest; name another file to write", ""},
    {"the manifest spelled another way", "intro-pack",
     [](const Folder& d) { return Pack(d, d("src/../src/./intro.toml")); }, 1,
     "D/src/../src/./intro.toml: is the manifest; name another file to write", ""},
    {"a source through a hard link", "intro-pack",
     [](const Folder& d) {
       fs::create_hard_link(d("src/picture.png"), d("copy.png"));
       return Pack(d, d("copy.png"));
     },
     1, "D/copy.png: is D/src/picture.png, which the manifest names; name another file to write",
     "copy.png\n"},
    {"a source through a linked folder", "intro-pack",
     [](const Folder& d) {
       fs::create_directory_symlink("src", d("alias"));
       return Pack(d, d("alias/scroll.txt"));
     },
     1,
     "D/alias/scroll.txt: is D/src/scroll.txt, which the manifest names; name another file to "
     "write",
     "alias -> src\n"},
    {"a block onto a source", "intro-pack",
     [](const Folder& d) {
       fs::create_directory(d("blocks"));
       fs::create_symlink("../src/end_screen.txt", d("blocks/font_sheet.bin"));
       auto args = Pack(d, d("out.img"));
       args.insert(args.end(), {"--blocks", d("blocks")});
       return args;
     },
     1,
     "D/blocks/font_sheet.bin: is D/src/end_screen.txt, which the manifest names; name another "
     "file to write",
     "blocks/\nblocks/font_sheet.bin -> ../src/end_screen.txt\n"},
    {"unpacking over the image", "intro-pack",
     [](const Folder& d) {
       fs::create_directory(d("un"));
       fs::copy_file(ShippedImage(), d("un/scroll.txt"));
       return std::vector<std::string>{"--unpack", d("un/scroll.txt"), d("un")};
     },
     1, "D/un/scroll.txt: is the image being unpacked; name another folder to write",
     "un/\nun/scroll.txt\n"},

    // All or nothing.
    {"a blocks folder that cannot be made", "intro-pack",
     [](const Folder& d) {
       Write(d("file"), "keep");
       auto args = Pack(d, d("out.img"));
       args.insert(args.end(), {"--blocks", d("file/blocks")});
       return args;
     },
     1, "cannot make the folder D/file/blocks: Not a directory", "file\n"},
    {"a folder in the way of a block", "intro-pack",
     [](const Folder& d) {
       fs::create_directories(d("blocks/data_block.bin"));
       auto args = Pack(d, d("out.img"));
       args.insert(args.end(), {"--blocks", d("blocks")});
       return args;
     },
     1, "D/blocks/data_block.bin: is a folder, not a file; nothing was written",
     "blocks/\nblocks/data_block.bin/\n"},
    {"a folder in the way of the last unpacked source", "intro-pack",
     [](const Folder& d) {
       fs::create_directories(d("un/scroll.txt"));
       return std::vector<std::string>{"--unpack", ShippedImage(), d("un")};
     },
     1, "D/un/scroll.txt: is a folder, not a file; nothing was written", "un/\nun/scroll.txt/\n"},
    {"a read-only folder", "intro-pack",
     [](const Folder& d) {
       fs::create_directory(d("ro"));
       Write(d("ro/out.img"), "keep");
       return Pack(d, d("ro/out.img"));
     },
     1, "D/ro/out.img: cannot write beside it: Read-only file system", "ro/\nro/out.img\n",
     [](const Folder& d) { Keep(d, "ro/out.img"); },
     "mount --bind \"$D/ro\" \"$D/ro\" && mount -o remount,bind,ro \"$D/ro\""},
    {"a read-only folder to unpack into", "intro-pack",
     [](const Folder& d) {
       fs::create_directory(d("ro"));
       return std::vector<std::string>{"--unpack", ShippedImage(), d("ro")};
     },
     1, "D/ro/intro.toml: cannot write beside it: Read-only file system", "ro/\n", nullptr,
     "mount --bind \"$D/ro\" \"$D/ro\" && mount -o remount,bind,ro \"$D/ro\""},
    // The small file system goes with its namespace: what the run left on it
    // is listed into full.after before then.
    {"a full file system", "intro-pack",
     [](const Folder& d) {
       fs::create_directory(d("full"));
       return Pack(d, d("full/out.img"));
     },
     1, "D/full/out.img: cannot write: No space left on device", "full.after\nfull/\n",
     [](const Folder& d) {
       EXPECT_EQ(Read(d("full.after")), "out.img\nkeep") << "left on the full file system";
     },
     "mount -t tmpfs -o size=64k tmpfs \"$D/full\" && printf keep >\"$D/full/out.img\""},

    // Inputs that are no regular file: refused at once, never waited on.
    {"a FIFO as the manifest", "intro-pack",
     [](const Folder& d) {
       Fifo(d("src/fifo.toml"));
       return std::vector<std::string>{d("src/fifo.toml"), d("out.img")};
     },
     1, "D/src/fifo.toml: is a FIFO, not a regular file", ""},
    {"a FIFO as the picture", "intro-pack",
     [](const Folder& d) {
       fs::remove(d("src/picture.png"));
       Fifo(d("src/picture.png"));
       return Pack(d, d("out.img"));
     },
     1, "D/src/intro.toml:19: D/src/picture.png: is a FIFO, not a regular file", ""},
    {"a device as the scroll text", "intro-pack",
     [](const Folder& d) {
       fs::remove(d("src/scroll.txt"));
       fs::create_symlink("/dev/zero", d("src/scroll.txt"));
       return Pack(d, d("out.img"));
     },
     1, "D/src/intro.toml:21: D/src/scroll.txt: is a device, not a regular file", ""},
    {"a folder as the end screen", "intro-pack",
     [](const Folder& d) {
       fs::remove(d("src/end_screen.txt"));
       fs::create_directory(d("src/end_screen.txt"));
       return Pack(d, d("out.img"));
     },
     1, "D/src/intro.toml:22: D/src/end_screen.txt: is a folder, not a file", ""},
    {"a FIFO to unpack", "intro-pack",
     [](const Folder& d) {
       Fifo(d("src/fifo.img"));
       return std::vector<std::string>{"--unpack", d("src/fifo.img"), d("un")};
     },
     1, "D/src/fifo.img: is a FIFO, not a regular file", ""},
    {"a FIFO to play", "intro",
     [](const Folder& d) {
       Fifo(d("src/fifo.img"));
       return std::vector<std::string>{d("src/fifo.img")};
     },
     1, "D/src/fifo.img: is a FIFO, not a regular file", ""},
    {"a device to play", "intro",
     [](const Folder&) { return std::vector<std::string>{"/dev/zero"}; }, 1,
     "/dev/zero: is a device, not a regular file", ""},
    {"a FIFO as pcrun's image", "pcrun",
     [](const Folder& d) {
       Fifo(d("src/fifo.img"));
       return std::vector<std::string>{"--image", d("src/fifo.img"), "intro"};
     },
     2, "D/src/fifo.img: is a FIFO, not a regular file", ""},
    {"a socket as the manifest", "intro-pack",
     [](const Folder& d) {
       Socket(d("src/socket.toml"));
       return std::vector<std::string>{d("src/socket.toml"), d("out.img")};
     },
     1, "D/src/socket.toml: is a socket, not a regular file", ""},
    {"a socket as the font sheet", "intro-pack",
     [](const Folder& d) {
       fs::remove(d("src/font.png"));
       Socket(d("src/font.png"));
       return Pack(d, d("out.img"));
     },
     1, "D/src/intro.toml:20: D/src/font.png: is a socket, not a regular file", ""},
    {"a socket to play", "intro",
     [](const Folder& d) {
       Socket(d("src/socket.img"));
       return std::vector<std::string>{d("src/socket.img")};
     },
     1, "D/src/socket.img: is a socket, not a regular file", ""},
    {"a socket as pcrun's script", "pcrun",
     [](const Folder& d) {
       Socket(d("src/socket.pcrun"));
       return std::vector<std::string>{"--script", d("src/socket.pcrun"), "intro"};
     },
     2, "cannot read the script D/src/socket.pcrun: it is a socket, not a regular file\n...", ""},

    // Names as long as a folder takes: the temporary's name is cut to fit.
    {"an image of a 250-byte name", "intro-pack",
     [](const Folder& d) { return Pack(d, d(kLongName)); }, 0, "", kLongName + "\n"},

    // A file size limit: the write fails, is told with its file, and
    // leaves nothing behind.
    {"an image past the file size limit", "intro-pack",
     [](const Folder& d) { return Pack(d, d("out.img")); }, 1,
     "D/out.img: cannot write: File too large", "", nullptr, nullptr, 65536},
};

TEST(Files, EachHostilePathIsRefusedOrReplacedWhole) {
  bool fifoRefused = false;
  for (const Case& c : kHostilePaths) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "a device node as the image" && !fifoRefused) {
      ADD_FAILURE()
          << "not run: a FIFO output was not refused, and this case would replace /dev/null";
      continue;
    }
    if (c.mount && !HaveMountNamespace()) {
      std::printf("skipped \"%s\": no mount namespace here for a small file system of its own\n",
                  c.name);
      continue;
    }
    Folder d;
    std::vector<std::string> args = c.setUp(d);
    const std::string sources = Snapshot(d.path() / "src");
    args.insert(args.begin(), Bin(c.program));
    if (c.mount) {
      // sh -c LINE D PROGRAM ARGS...: mounts, runs, lists what is left.
      std::string line = std::string("D=\"$0\"; ") + c.mount + " || exit 99; \"$@\"; s=$?; " +
                         "if [ -d \"$D/full\" ]; then (cd \"$D/full\" && ls -A && cat out.img) "
                         ">\"$D/full.after\"; fi; exit $s";
      args.insert(args.begin(), {"/usr/bin/unshare", "--user", "--map-root-user", "--mount",
                                 "/bin/sh", "-c", line, d.path().string()});
    }
    const Ran ran = RunProgram(args, c.fileSizeLimit);
    EXPECT_EQ(ran.status, c.status) << ran.errors;
    std::string want = c.message;
    std::string got = d.Shown(ran.errors);
    if (!want.empty()) want = std::string(c.program) + ": " + want + "\n";
    if (want.ends_with("...\n")) {
      want.resize(want.size() - 4);
      got = got.substr(0, want.size());
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(Listing(d.path(), "src"), c.after);
    EXPECT_TRUE(Snapshot(d.path() / "src") == sources) << "the sources changed:\n"
                                                       << Listing(d.path() / "src");
    if (c.check) c.check(d);
    if (std::string(c.name) == "a FIFO as the image")
      fifoRefused = ran.status == 1 && Listing(d.path(), "src") == c.after;
  }
}

TEST(Files, ConcurrentPacksToOneImageAllSucceed) {
  Folder d;
  ASSERT_EQ(RunProgram({Bin("intro-pack"), d("src/intro.toml"), d("one.img")}).status, 0);
  const std::string image = Read(d("one.img"));
  fs::remove(d("one.img"));
  constexpr int kRuns = 8;
  std::vector<pid_t> children;
  for (int i = 0; i < kRuns; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(60);
      const std::string pack = Bin("intro-pack"), manifest = d("src/intro.toml"),
                        out = d("out.img"), blocks = d("blocks");
      execl(pack.c_str(), pack.c_str(), manifest.c_str(), out.c_str(), "--blocks", blocks.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  EXPECT_EQ(
      Listing(d.path(), "src"),
      "blocks/\nblocks/data_block.bin\nblocks/font_sheet.bin\nblocks/picture_block.bin\nout.img\n");
  EXPECT_TRUE(Read(d("out.img")) == image) << "the image is not whole";
}

constexpr char kBom[] = "\xEF\xBB\xBF";

TEST(Files, ALeadingByteOrderMarkIsSkippedInEveryTextSource) {
  Folder d;
  ASSERT_EQ(RunProgram({Bin("intro-pack"), d("src/intro.toml"), d("plain.img")}).status, 0);
  const std::string plain = Read(d("plain.img"));
  // The shipped end screen's first line takes all 80 columns.
  for (const char* name : {"intro.toml", "scroll.txt", "end_screen.txt", "end_screen.colours"}) {
    SCOPED_TRACE(name);
    Folder marked;
    Write(marked("src/" + std::string(name)), kBom + Read(marked("src/" + std::string(name))));
    const Ran ran = RunProgram({Bin("intro-pack"), marked("src/intro.toml"), marked("out.img")});
    EXPECT_EQ(ran.status, 0) << ran.errors;
    EXPECT_TRUE(Read(marked("out.img")) == plain) << "not the image the unmarked sources give";
  }
  // Anywhere else the mark is a character like any other, and quoted by its
  // code, since it does not show.
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } kElsewhere[] = {
      {"scroll.txt", "A" + std::string(kBom) + "B\n",
       "D/src/scroll.txt:1:2: U+FEFF is not a code page 437 character"},
      {"end_screen.txt", std::string("Hi") + kBom + "\n",
       "D/src/end_screen.txt:1:3: U+FEFF is not a code page 437 character"},
  };
  for (const auto& c : kElsewhere) {
    SCOPED_TRACE(c.name);
    Folder marked;
    Write(marked("src/" + std::string(c.name)), c.text);
    const Ran ran = RunProgram({Bin("intro-pack"), marked("src/intro.toml"), marked("out.img")});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(marked.Shown(ran.errors), "intro-pack: " + std::string(c.message) + "\n");
  }
}

// Keys, names and script lines are the file's, and a crafted file may hold
// escape sequences in them: a message quotes every control character, so
// that none reaches the user's terminal to retitle or recolour it.
TEST(Files, ControlCharactersInAMessageAreQuotedNeverRaw) {
  const struct {
    const char* name;
    const char* program;
    std::function<std::vector<std::string>(const Folder&)> setUp;
    int status;
    const char* message;  // standard error, "D/" standing for the folder
  } kCases[] = {
      {"a manifest key", "intro-pack",
       [](const Folder& d) {
         Write(d("src/intro.toml"), "\"\\u001b]0;owned\\u0007\" = 1\n" + Read(d("src/intro.toml")));
         return Pack(d, d("out.img"));
       },
       1, "intro-pack: D/src/intro.toml:1:1: unknown key \\x1B]0;owned\\x07"},
      {"an effect name", "intro-pack",
       [](const Folder& d) {
         std::string manifest = Read(d("src/intro.toml"));
         const std::string line = "pre_effect = \"none\"";
         manifest.replace(manifest.find(line), line.size(),
                          "pre_effect = \"\\u001b[2J\\u009b31m\\u0007\"");
         Write(d("src/intro.toml"), manifest);
         return Pack(d, d("out.img"));
       },
       1,
       "intro-pack: D/src/intro.toml:4: pre_effect \"\\x1B[2JU+009B31m\\x07\" is none of \"none\", "
       "\"text-fade-out\" (or give the byte value)"},
      {"a script line", "pcrun",
       [](const Folder& d) {
         Write(d("script"), "key \x1b]0;owned\x07\n\x1b[2J\n");
         return std::vector<std::string>{"--script", d("script"), "typist"};
       },
       2,
       "script line 1: key: unknown key '\\x1B]0;owned\\x07'\n"
       "script line 2: unknown command '\\x1B[2J'"},
      {"a capture's file name", "pcrun",
       [](const Folder& d) {
         Write(d("script"), "text " + d("nowhere/\x1b[2J") + "\n");
         return std::vector<std::string>{"--script", d("script"), "typist"};
       },
       2,
       "script line 1: cannot write D/nowhere/\\x1B[2J: cannot write beside it: No such file or "
       "directory"},
      {"a file to play", "intro",
       [](const Folder& d) { return std::vector<std::string>{d("\x1b]0;owned\x07.img")}; }, 1,
       "intro: D/\\x1B]0;owned\\x07.img: No such file or directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Folder d;
    std::vector<std::string> args = c.setUp(d);
    args.insert(args.begin(), Bin(c.program));
    const Ran ran = RunProgram(args);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(d.Shown(ran.errors), std::string(c.message) + "\n");
    EXPECT_EQ(std::count_if(ran.errors.begin(), ran.errors.end(),
                            [](char b) { return uint8_t(b) < 0x20 && b != '\n'; }),
              0);
  }
}

// A PNG of a palette picture that says it is width x height; no pixels follow.
std::string PngHeader(uint32_t width, uint32_t height) {
  auto crc = [](const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
  };
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(uint32_t(data.size())) + type + data + be32(crc(type + data));
  };
  return std::string("\x89PNG\r\n\x1A\n", 8) +
         chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x03\0\0\0", 5)) +
         chunk("PLTE", std::string(3, '\0')) + chunk("IDAT", "") + chunk("IEND", "");
}

TEST(Files, APictureTooLargeIsToldItsSizeAndTheRule) {
  Folder d;
  Write(d("src/picture.png"), PngHeader(5000, 5000));
  const Ran ran = RunProgram({Bin("intro-pack"), d("src/intro.toml"), d("out.img")});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(d.Shown(ran.errors),
            "intro-pack: D/src/picture.png: 5000x5000 pixels, the picture has 320x200\n");

  const std::string header = PngHeader(4097, 10);
  intro::pack::IndexedPicture picture;
  std::string error;
  EXPECT_FALSE(intro::pack::DecodeIndexedPng(std::vector<uint8_t>(header.begin(), header.end()),
                                             picture, error));
  EXPECT_EQ(error, "4097x10 pixels, a PNG may have at most 4096 a side");
}

// The largest resident set of intro-pack run on `manifest`, in KiB, taken
// by /usr/bin/time: a parent of its own, so that none of this test's memory
// is counted with the child's.
long PeakKiB(const Folder& d, const std::string& manifest, int& status, std::string& errors) {
  const std::string report = d("peak");
  const Ran ran = RunProgram(
      {"/usr/bin/time", "-f", "%M", "-o", report, Bin("intro-pack"), manifest, d("out.img")});
  status = ran.status;
  errors = ran.errors;
  std::string text = Read(report);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return std::atol(text.substr(text.find_last_of('\n') + 1).c_str());
}

// Sources far larger than any intro needs are refused from their size,
// which the message bounds; they cost no more memory than a run on the real
// sources, give or take the input's own size.
TEST(Files, OversizedSourcesAreRefusedWithinTheirBound) {
  Folder base;
  int status = 0;
  std::string errors;
  const long normal = PeakKiB(base, base("src/intro.toml"), status, errors);
  ASSERT_EQ(status, 0) << errors;
  ASSERT_GT(normal, 0) << "no peak from /usr/bin/time";
  constexpr size_t kHuge = size_t(16) << 20;
  const struct {
    const char* name;
    std::function<std::string(const std::string&)> grow;  // the file's own bytes to the huge ones
    const char* message;
  } kCases[] = {
      {"scroll.txt", [](const std::string&) { return std::string(kHuge, 'A'); },
       "D/src/intro.toml:21: D/src/scroll.txt: is larger than the 65536 bytes such a file can "
       "hold"},
      {"end_screen.txt", [](const std::string&) { return std::string(kHuge, ' '); },
       "D/src/intro.toml:22: D/src/end_screen.txt: is larger than the 65536 bytes such a file can "
       "hold"},
      {"end_screen.colours", [](const std::string&) { return std::string(kHuge, '#'); },
       "D/src/intro.toml:23: D/src/end_screen.colours: is larger than the 65536 bytes such a file "
       "can hold"},
      // A list of small numbers is a parser's costliest input byte for byte.
      {"intro.toml",
       [](const std::string&) {
         std::string list = "x = [";
         while (list.size() < (size_t(14) << 20) - 2) list += "0,";
         return list + "]\n";
       },
       "D/src/intro.toml: is larger than the 65536 bytes such a file can hold"},
      {"picture.png",
       [](const std::string& s) { return s.substr(0, 8) + std::string(kHuge - 8, '\0'); },
       "D/src/intro.toml:19: D/src/picture.png: is larger than the 4194304 bytes such a file can "
       "hold"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Folder d;
    const std::string path = d("src/" + std::string(c.name));
    const size_t hugeBytes = [&] {
      const std::string huge = c.grow(Read(path));
      Write(path, huge);
      return huge.size();
    }();
    const long peak = PeakKiB(d, d("src/intro.toml"), status, errors);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(d.Shown(errors), "intro-pack: " + std::string(c.message) + "\n");
    EXPECT_LE(peak, normal + long(hugeBytes / 1024))
        << "a run on the real sources peaks at " << normal << " KiB";
    EXPECT_FALSE(fs::exists(d("out.img")));
  }
}

}  // namespace
