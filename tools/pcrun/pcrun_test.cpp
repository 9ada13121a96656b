// pcrun given a script file that is no script: each is refused at once,
// with the reason and status 2, before the program starts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Ran {
  int status = -1;
  std::string output;
};

// Runs pcrun through the shell (for its redirections), with a bound so
// that one that reads without end fails rather than hangs.
Ran Pcrun(const std::string& arguments) {
  const char* bin = std::getenv("BIN_DIR");
  std::string command =
      "timeout 60 '" + std::string(bin ? bin : ".") + "/pcrun' " + arguments + " 2>&1 >/dev/null";
  Ran ran;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return ran;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) ran.output.append(buf, n);
  int s = pclose(p);
  ran.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return ran;
}

TEST(Pcrun, AScriptThatIsNoFileOfTextIsRefused) {
  struct Case {
    std::string arguments;
    std::string firstLine;
  } cases[] = {
      {"--script / typist", "pcrun: cannot read the script /: it is a folder"},
      {"--script /proc/self/mem typist",
       "pcrun: cannot read the script /proc/self/mem: Input/output error"},
      {"--script /nowhere/script typist",
       "pcrun: cannot read the script /nowhere/script: No such file or directory"},
      {"--script /dev/zero typist",
       "pcrun: cannot read the script /dev/zero: it is larger than 16 MiB"},
      {"typist </dev/zero",
       "pcrun: cannot read the script from standard input: it is larger than 16 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Ran ran = Pcrun(c.arguments);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.output.substr(0, ran.output.find('\n')), c.firstLine) << ran.output;
  }
}

}  // namespace
