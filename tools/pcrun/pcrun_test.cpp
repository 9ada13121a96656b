// pcrun given a script file that is no script: each is refused at once,
// with the reason and status 2, before the program starts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Ran {
  int status = -1;
  std::string output;
};

// Runs pcrun through the shell (for its redirections), with a bound so
// that one that reads without end fails rather than hangs; in `folder`
// when one is given, where its captures land, after `limits` (ulimit
// lines, which hold for that shell alone).
Ran Pcrun(const std::string& arguments, const std::string& folder = "",
          const std::string& limits = "") {
  const char* bin = std::getenv("BIN_DIR");
  std::string command = limits + (folder.empty() ? "" : "cd '" + folder + "' && ") +
                        "timeout 60 '" + std::string(bin ? bin : ".") + "/pcrun' " + arguments +
                        " 2>&1 >/dev/null";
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

// A run (a script whose first line says which program saved it) that is
// damaged is refused whole, in one line; one from another version replays
// and says so once.
TEST(Pcrun, ADamagedRunIsRefusedInOneLineAndAnotherVersionsIsSaidOnce) {
  namespace fs = std::filesystem;
  const std::string head = "# typist run, saved by quaffmeter ";
  struct Case {
    std::string run;
    int status;
    std::string said;  // all of standard error; a trailing '*' for "then anything"
  } cases[] = {
      {"# intro run, saved by quaffmeter 0.1.0\nkey a Enter\n", 2,
       "pcrun: run: this is a run of 'intro', not of typist\n"},
      {head + "0.1.0\nframes 2\npress Hyper\n", 2, "script line 3: press: unknown key 'Hyper'\n"},
      {head + "0.1.0\nframes 9999999\nkey a\nframes 2\n", 2,
       "pcrun: run: the run lasts 10000001 frames, more than a run's 10000000 (40 hours)\n"},
      {head + "0.0.1\nframes 2\nkey a\nframes 1\nkey Enter\n", 0,
       "pcrun: run: this run was saved by version 0.0.1; replaying it with *"},
  };
  std::string pattern = (fs::temp_directory_path() / "pcrun_run_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    std::ofstream(fs::path(pattern) / "run") << c.run;
    Ran ran = Pcrun("--script run typist", pattern);
    EXPECT_EQ(ran.status, c.status);
    if (c.said.ends_with('*')) {
      EXPECT_TRUE(ran.output.starts_with(c.said.substr(0, c.said.size() - 1))) << ran.output;
      EXPECT_EQ(std::count(ran.output.begin(), ran.output.end(), '\n'), 1) << ran.output;
    } else {
      EXPECT_EQ(ran.output, c.said);
    }
  }
  fs::remove_all(pattern);
}

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A capture replaces its file whole: never a FIFO in its place, never the
// file a planted link leads to.
TEST(Pcrun, ACaptureReplacesOnlyARegularFileAndNeverWritesThroughALink) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;  // what is in the folder first
    int status;
    const char* output;  // standard error
    std::function<void(const fs::path&)> check;
    const char* limits = "";  // ulimit lines for pcrun's shell
  } cases[] = {
      {"a FIFO", [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "out.txt").c_str(), 0600), 0); }, 2,
       "script line 2: cannot write out.txt: is a FIFO, not a regular file; nothing was written\n",
       [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(d / "out.txt"))); }},
      {"a link to a file elsewhere",
       [](const fs::path& d) {
         std::ofstream(d / "victim") << "keep";
         fs::create_symlink("victim", d / "out.txt");
       },
       0, "",
       [](const fs::path& d) {
         EXPECT_EQ(Read(d / "victim"), "keep");
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d / "out.txt")));
         EXPECT_NE(Read(d / "out.txt").find("Hi"), std::string::npos) << "not the text screen";
       }},
      // Past the file size limit the write fails with its file named and
      // leaves no temporary behind, where SIGXFSZ would end the run.
      {"a file size limit", [](const fs::path&) {}, 2,
       "script line 2: cannot write out.txt: cannot write: File too large\n",
       [](const fs::path& d) {
         std::vector<std::string> names;
         for (const auto& entry : fs::directory_iterator(d))
           names.push_back(entry.path().filename().string());
         EXPECT_EQ(names, std::vector<std::string>{"script"});
       },
       "ulimit -f 0; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pattern = (fs::temp_directory_path() / "pcrun_capture_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path d = pattern;
    std::ofstream(d / "script") << "type Hi\ntext out.txt\nkey Enter\n";
    c.plant(d);
    Ran ran = Pcrun("--script script typist", d.string(), c.limits);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.output, c.output);
    c.check(d);
    fs::remove_all(d);
  }
}

// What a script asks of memory is bounded, and what is still too much for
// the machine is said, never an abort. Each case runs under an address
// space cap of its own, set in its shell alone.
TEST(Pcrun, AScriptThatAsksForTooMuchMemoryIsRefusedInWords) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address space cap";
#else
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(std::ofstream&)> script;
    const char* limits;
    std::string firstLine;
    size_t lines;  // of standard error
    int gifs;      // recordings written
  } cases[] = {
      {"a thousand recordings at once",
       [](std::ofstream& out) {
         for (int i = 1; i <= 1000; ++i) out << "record r" << i << ".gif 5\n";
         out << "frames 6\n";
       },
       "ulimit -v 2500000; ",
       "script line 9: record: 8 recordings are running already, the most there may be at once",
       992, 8},
      {"a script that does not fit",
       [](std::ofstream& out) {
         for (int i = 0; i < 150000; ++i) out << "# " << std::string(97, 'x') << "\n";
         out << "frames 1\n";
       },
       "ulimit -v 24000; ",
       "pcrun: out of memory: the script asks for more than this machine can give", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pattern = (fs::temp_directory_path() / "pcrun_memory_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path d = pattern;
    {
      std::ofstream out(d / "script");
      c.script(out);
    }
    Ran ran = Pcrun("--script script typist", d.string(), c.limits);
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.output.substr(0, ran.output.find('\n')), c.firstLine)
        << ran.output.substr(0, 500);
    EXPECT_EQ(size_t(std::count(ran.output.begin(), ran.output.end(), '\n')), c.lines);
    int gifs = 0;
    for (const auto& entry : fs::directory_iterator(d)) gifs += entry.path().extension() == ".gif";
    EXPECT_EQ(gifs, c.gifs);
    fs::remove_all(d);
  }
#endif
}

}  // namespace
