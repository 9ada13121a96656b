#include "pc/host/program_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace pc {
namespace {

namespace fs = std::filesystem;

struct Folders {
  std::string root;
  Folders() {
    std::string pattern = (fs::temp_directory_path() / "program_folder_test.XXXXXX").string();
    root = mkdtemp(pattern.data()) ? pattern : "";
    for (const char* f : {"here", "bin", "share"}) fs::create_directory(root + "/" + f);
  }
  ~Folders() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  std::vector<std::string> Candidates() const {
    return {root + "/here", root + "/bin", root + "/share"};
  }
};

TEST(ProgramFolder, TheFirstFolderThatHoldsTheFileAsDosWouldOpenIt) {
  struct Case {
    std::vector<std::string> files;  // folder/name
    std::string chosen;              // folder, or "." for the fallback
  };
  const Case cases[] = {
      {{"here/drunk.dat", "bin/drunk.dat", "share/drunk.dat"}, "here"},
      {{"here/DRUNK.DAT", "share/drunk.dat"}, "here"},  // any case of letters
      {{"bin/Drunk.Dat", "share/drunk.dat"}, "bin"},
      {{"share/drunk.dat"}, "share"},
      {{"here/drunk.da", "here/drunk.dat.gz"}, "."},  // nothing: met where the user is
      {{}, "."},
  };
  for (const Case& c : cases) {
    Folders f;
    for (const std::string& file : c.files) std::ofstream(f.root + "/" + file) << "GIF89a";
    SCOPED_TRACE(c.chosen);
    std::string want = c.chosen == "." ? "." : f.root + "/" + c.chosen;
    EXPECT_EQ(ChooseProgramFolder("drunk.dat", f.Candidates()), want);
  }
}

TEST(ProgramFolder, AFolderOfTheFilesNameDoesNotCount) {
  Folders f;
  fs::create_directory(f.root + "/here/drunk.dat");
  std::ofstream(f.root + "/bin/drunk.dat") << "GIF89a";
  EXPECT_EQ(ChooseProgramFolder("drunk.dat", f.Candidates()), f.root + "/bin");
  // A program that opens nothing runs where it was started.
  EXPECT_EQ(ChooseProgramFolder(nullptr, f.Candidates()), ".");
}

TEST(ProgramFolder, TheCandidatesAreHereThenBesideTheBinaryThenTheInstalledFolder) {
  std::vector<std::string> c = ProgramFolderCandidates();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], ".");
  EXPECT_EQ(c[1], fs::canonical("/proc/self/exe").parent_path().string());
  EXPECT_EQ(c[2], (fs::path(c[1]).parent_path() / "share" / "quaffmeter").string());
}

}  // namespace
}  // namespace pc
