#include "pc/dos/regular_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pc {
namespace {

namespace fs = std::filesystem;

// Both ways of refusing, the kernel's within the open and the look
// afterwards, give the same answers; a FIFO with no writer would hang a
// blocking open, so it returning at all is half of what is tested.
TEST(RegularOpenerTest, OpensRegularFilesAndRefusesEverythingElseWithoutBlocking) {
  std::string dir = (fs::temp_directory_path() / "regular_open.XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::ofstream(dir + "/file.dat") << "bytes";
  ASSERT_EQ(mkfifo((dir + "/fifo.dat").c_str(), 0600), 0);
  fs::create_directory(dir + "/folder.dat");
  fs::create_symlink(dir + "/file.dat", dir + "/link.dat");
  fs::create_symlink("/dev/null", dir + "/device.dat");
  fs::create_symlink(dir + "/fifo.dat", dir + "/fifolink.dat");
  struct Case {
    const char* name;
    int error;  // 0: opened
  };
  const Case cases[] = {
      {"file.dat", 0},
      {"link.dat", 0},
      {"fifo.dat", kNotRegularFile},
      {"fifolink.dat", kNotRegularFile},
      {"folder.dat", kNotRegularFile},
      {"device.dat", kNotRegularFile},
      {"missing.dat", ENOENT},
  };
  for (bool inTheOpen : {true, false}) {
    RegularOpener opener(inTheOpen);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (inTheOpen ? " in the open" : " looked at after"));
      errno = 0;
      int fd = opener.Open((dir + "/" + c.name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (c.error == 0) {
        ASSERT_GE(fd, 0) << "errno " << errno;
        char bytes[8];
        EXPECT_EQ(::read(fd, bytes, sizeof bytes), 5);
        ::close(fd);
      } else {
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(errno, c.error);
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace pc
