#include "pc/host/safe_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace pc {
namespace {

namespace fs = std::filesystem;

class SafeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "safe_files_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Get(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every name in the folder: what a failed or finished write left behind.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.insert(entry.path().filename().string());
    return names;
  }
  static std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
  }

  // A listening socket bound at `name`, closed with the test.
  void Socket(const std::string& name) {
    socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket_, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = Path(name);
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(socket_, 1), 0);
  }
  ~SafeFilesTest() override {
    if (socket_ >= 0) close(socket_);
  }

  std::string dir_;
  int socket_ = -1;
};

TEST_F(SafeFilesTest, ReadsOnlyRegularFilesWithinTheirBound) {
  Put("ok", "hello");
  Put("big", std::string(11, 'x'));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  fs::create_symlink(Path("ok"), Path("link"));
  Socket("socket");

  struct Case {
    std::string path;
    bool ok;
    std::string why;  // part of the message
  };
  const Case cases[] = {
      {Path("ok"), true, ""},
      {Path("link"), true, ""},  // a symlink to a regular file is read like it
      {Path("big"), false, "larger than the 10 bytes"},
      {Path("fifo"), false, "is a FIFO"},  // refused at once: nothing writes to it
      {Path("folder"), false, "is a folder"},
      {Path("socket"), false, "is a socket, not a regular file"},
      {"/dev/null", false, "is a device"},
      {Path("missing"), false, "No such file"},
  };
  for (const Case& c : cases) {
    std::string text, error;
    EXPECT_EQ(ReadRegularFile(c.path, 10, text, error), c.ok) << c.path;
    if (c.ok) {
      EXPECT_EQ(text, "hello");
    } else {
      EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
      EXPECT_NE(error.find(c.why), std::string::npos) << error;
      EXPECT_TRUE(text.empty());
    }
  }
}

TEST_F(SafeFilesTest, ReplaceWritesANewFileAndNeverThroughWhatIsInTheWay) {
  Put("elsewhere", "precious");
  fs::create_symlink(Path("elsewhere"), Path("planted"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  Put("old", "old");
  chmod(Path("old").c_str(), 0640);

  std::string error;
  EXPECT_TRUE(ReplaceFileAtomically(Path("new"), std::string_view("1"), error)) << error;
  EXPECT_EQ(Get(Path("new")), "1");

  EXPECT_TRUE(ReplaceFileAtomically(Path("old"), std::string_view("2"), error)) << error;
  EXPECT_EQ(Get(Path("old")), "2");
  struct stat st {};
  ASSERT_EQ(stat(Path("old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "an existing file keeps its permissions";

  // The symlink is replaced by the file; what it pointed at is untouched.
  EXPECT_TRUE(ReplaceFileAtomically(Path("planted"), std::string_view("3"), error)) << error;
  EXPECT_FALSE(fs::is_symlink(Path("planted")));
  EXPECT_EQ(Get(Path("planted")), "3");
  EXPECT_EQ(Get(Path("elsewhere")), "precious");

  for (const char* name : {"fifo", "folder"}) {
    error.clear();
    EXPECT_FALSE(ReplaceFileAtomically(Path(name), std::string_view("4"), error)) << name;
    EXPECT_NE(error.find("nothing was written"), std::string::npos) << error;
  }
  EXPECT_FALSE(ReplaceFileAtomically("/dev/null", std::string_view("5"), error));
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));
  EXPECT_EQ(Names(),
            (std::set<std::string>{"elsewhere", "planted", "fifo", "folder", "old", "new"}))
      << "no temporary is left behind";
}

TEST_F(SafeFilesTest, AFailedReplaceLeavesTheOldFileAndNoTemporary) {
  Put("kept", "old");
  // A disk that fills up half way, for root too: writes past two bytes fail.
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  auto* handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  bool ok = ReplaceFileAtomically(Path("kept"), std::string_view("new and longer"), error);
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, handler);

  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
  EXPECT_EQ(Get(Path("kept")), "old");
  EXPECT_EQ(Names(), std::set<std::string>{"kept"});
}

// A temporary's name is longer than its target's: for a target whose name
// is as long as the folder takes, the temporary's copy of it is cut short,
// and never in the middle of a character.
TEST_F(SafeFilesTest, ANameAsLongAsTheFolderTakesIsWrittenByEveryWriter) {
  std::string heart = "\xe2\x99\xa5";
  const std::string names[] = {
      std::string(250, 'a'), std::string(255, 'b'),
      std::string(246, 'c') + heart + heart + heart,  // 255 bytes
      std::string(247, 'd'),                          // its temporary fits just so
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    std::string error;
    EXPECT_TRUE(ReplaceFileAtomically(Path(name), std::string_view("new"), error)) << error;
    EXPECT_TRUE(ReplaceFileAtomically(Path(name), std::string_view("again"), error)) << error;
    EXPECT_EQ(Get(Path(name)), "again");
    fs::remove(Path(name));
    EXPECT_TRUE(CreateFileExclusively(Path(name), Bytes("once"), error)) << error;
    EXPECT_EQ(Get(Path(name)), "once");
    fs::remove(Path(name));
    {
      StagedFiles staged;
      EXPECT_TRUE(staged.Stage(Path(name), Bytes("staged"), error)) << error;
      EXPECT_TRUE(staged.Commit(error)) << error;
    }
    EXPECT_EQ(Get(Path(name)), "staged");
    EXPECT_EQ(Names(), std::set<std::string>{name}) << "a temporary is left behind";
    fs::remove(Path(name));
  }
}

TEST_F(SafeFilesTest, ExclusiveCreationRefusesEveryNameThatExists) {
  Put("taken", "mine");
  fs::create_symlink(Path("nowhere"), Path("dangling"));
  std::string error;
  EXPECT_TRUE(CreateFileExclusively(Path("fresh"), Bytes("a"), error)) << error;
  EXPECT_EQ(Get(Path("fresh")), "a");
  for (const char* name : {"taken", "dangling"}) {
    error.clear();
    EXPECT_FALSE(CreateFileExclusively(Path(name), Bytes("b"), error)) << name;
    EXPECT_NE(error.find("exists"), std::string::npos) << error;
  }
  EXPECT_EQ(Get(Path("taken")), "mine");
  EXPECT_FALSE(fs::exists(Path("nowhere"))) << "a dangling symlink is not followed";
}

TEST_F(SafeFilesTest, NumberedFilesTakeTheFirstFreeNumber) {
  Put("shot-0001.png", "");
  fs::create_symlink(Path("nowhere"), Path("shot-0002.png"));
  std::string error;
  EXPECT_EQ(CreateNumberedFile(dir_, "shot", "png", Bytes("p"), error), Path("shot-0003.png"))
      << error;
  EXPECT_EQ(CreateNumberedFile(dir_, "shot", "png", Bytes("q"), error), Path("shot-0004.png"));
  EXPECT_EQ(Get(Path("shot-0003.png")), "p");
  EXPECT_FALSE(fs::exists(Path("nowhere")));
}

TEST_F(SafeFilesTest, StagedFilesAreAllOrNothing) {
  Put("a", "old a");
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  std::string error;
  {
    StagedFiles staged;
    EXPECT_TRUE(staged.Stage(Path("a"), Bytes("new a"), error)) << error;
    EXPECT_TRUE(staged.Stage(Path("b"), Bytes("new b"), error)) << error;
    EXPECT_FALSE(staged.Stage(Path("fifo"), Bytes("x"), error));
    // Given up without a commit.
  }
  EXPECT_EQ(Get(Path("a")), "old a");
  EXPECT_EQ(Names(), (std::set<std::string>{"a", "fifo"}));

  StagedFiles staged;
  EXPECT_TRUE(staged.Stage(Path("a"), Bytes("new a"), error)) << error;
  EXPECT_TRUE(staged.Stage(Path("b"), Bytes("new b"), error)) << error;
  EXPECT_TRUE(staged.Commit(error)) << error;
  EXPECT_EQ(Get(Path("a")), "new a");
  EXPECT_EQ(Get(Path("b")), "new b");
  EXPECT_EQ(Names(), (std::set<std::string>{"a", "b", "fifo"}));
}

}  // namespace
}  // namespace pc
