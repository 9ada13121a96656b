#include "pc/host/launcher/window_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace pc {
namespace {

namespace fs = std::filesystem;

TEST(WindowSettings, ThePathFollowsTheXdgRules) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string want;
  } cases[] = {
      {"/cfg", "/home/u", "/cfg/quaffmeter/settings.toml"},
      {"/cfg/", "/home/u", "/cfg/quaffmeter/settings.toml"},
      {nullptr, "/home/u", "/home/u/.config/quaffmeter/settings.toml"},
      {"", "/home/u", "/home/u/.config/quaffmeter/settings.toml"},
      {"relative/cfg", "/home/u", "/home/u/.config/quaffmeter/settings.toml"},
      {nullptr, nullptr, ""},
      {nullptr, "not/absolute", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowSettingsPath(c.xdg, c.home), c.want)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(WindowSettings, TheFileAsItIsReadOrRefused) {
  struct Case {
    const char* text;
    bool ok;
    WindowSettings want;  // when ok
    std::string error;    // the start of the reason, when not
  } cases[] = {
      {"", true, {}, ""},
      {"[window]\nscale = 2\nfullscreen = true\ninteger_scaling = true\n",
       true,
       {2, true, true},
       ""},
      {"[window]\nintegeR_scaling = true\n", false, {}, "2:1: unknown setting 'integeR_scaling'"},
      {"[window]\nfullscreen = true\n", true, {0, true, false}, ""},
      {"[window]\nscale = 9\n", false, {}, "2:9: scale takes a whole number from 0 to 8"},
      {"[window]\nscale = -1\n", false, {}, "2:9: scale takes"},
      {"[window]\nscale = 2.5\n", false, {}, "2:9: scale takes"},
      {"[window]\nfullscreen = \"yes\"\n", false, {}, "2:14: true or false expected"},
      {"scale = 2\n", false, {}, "1:1: unknown setting 'scale'"},
      {"window = 3\n", false, {}, "1:1: unknown setting 'window'"},
      {"[window\nscale = 2\n", false, {}, "1:"},
      {"\xff\xfe garbage", false, {}, "1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WindowSettings s{5, false, false};
    std::string error;
    ASSERT_EQ(ParseWindowSettings(c.text, s, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(s, c.want);
    } else {
      EXPECT_EQ(error.substr(0, c.error.size()), c.error);
      EXPECT_EQ(error.find('\n'), std::string::npos) << "not one line: " << error;
    }
  }
}

TEST(WindowSettings, WhatIsWrittenReadsBackTheSame) {
  for (const WindowSettings& s :
       {WindowSettings{}, WindowSettings{3, true, false}, WindowSettings{8, false, true}}) {
    WindowSettings back;
    std::string error;
    ASSERT_TRUE(ParseWindowSettings(FormatWindowSettings(s), back, error)) << error;
    EXPECT_EQ(back, s);
  }
}

TEST(WindowSettings, TheCommandLineWinsAndOnlyWhatTheUserChangedIsKept) {
  WindowSettings file{2, true, true};
  LaunchOptions none;
  LaunchOptions scaled;
  scaled.scale = 4;
  WindowOptions w = WindowOptionsFor(none, file);
  EXPECT_EQ(w.scale, 2);
  EXPECT_TRUE(w.fullScreen);
  EXPECT_TRUE(w.integerScaling);
  EXPECT_TRUE(w.scaleRemembered);
  EXPECT_EQ(WindowOptionsFor(scaled, file).scale, 4);
  EXPECT_FALSE(WindowOptionsFor(scaled, file).scaleRemembered);
  LaunchOptions full;
  full.fullScreen = true;
  EXPECT_TRUE(WindowOptionsFor(full, WindowSettings{}).fullScreen);

  // A run with --scale 4 that changed nothing leaves the file as it was.
  EXPECT_EQ(Remembered(file, {}), file);
  WindowChanges changes;
  changes.fullScreen = false;
  EXPECT_EQ(Remembered(file, changes), (WindowSettings{2, false, true}));
  changes.scale = 1;
  changes.integerScaling = false;
  EXPECT_EQ(Remembered(file, changes), (WindowSettings{1, false, false}));
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "window_settings_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = WindowSettingsPath((dir_ + "/config").c_str(), nullptr);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string dir_, path_;
};

TEST_F(SettingsFile, SavedInFoldersMadeForItAndLoadedBack) {
  LoadedSettings none = LoadWindowSettings(path_);
  EXPECT_EQ(none.settings, WindowSettings{});
  EXPECT_TRUE(none.writable);
  EXPECT_EQ(none.warning, "") << "a missing file is no fault";

  std::string error;
  ASSERT_TRUE(SaveWindowSettings(path_, {3, true, false}, error)) << error;
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  LoadedSettings back = LoadWindowSettings(path_);
  EXPECT_EQ(back.settings, (WindowSettings{3, true, false}));
  EXPECT_EQ(back.warning, "");
  // Written over atomically, nothing left beside it.
  ASSERT_TRUE(SaveWindowSettings(path_, {1, false, false}, error)) << error;
  EXPECT_EQ(LoadWindowSettings(path_).settings, (WindowSettings{1, false, false}));
  int names = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(path_).parent_path()))
    ++names;
  EXPECT_EQ(names, 1);
}

TEST_F(SettingsFile, AFileThatCannotBeUsedIsNamedAndLeftAlone) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string warning;  // after the path
  } cases[] = {
      {"broken", [&] { std::ofstream(path_) << "[window]\nscale = \"lots\"\n"; },
       ":2:9: scale takes a whole number from 0 to 8"},
      {"a folder", [&] { fs::create_directory(path_); }, ": "},
      {"too big", [&] { std::ofstream(path_) << std::string(100000, '#'); }, ": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ + "/config");
    fs::create_directories(fs::path(path_).parent_path());
    c.make();
    LoadedSettings loaded = LoadWindowSettings(path_);
    EXPECT_EQ(loaded.settings, WindowSettings{});
    EXPECT_FALSE(loaded.writable);
    EXPECT_EQ(loaded.warning.substr(0, path_.size() + c.warning.size()), path_ + c.warning);
    EXPECT_EQ(loaded.warning.find('\n'), std::string::npos);
  }
}

TEST_F(SettingsFile, AKeeperWritesOnlyItsOwnChangesIntoTheFileAsItIsNow) {
  std::string error;
  SettingsKeeper keeper(path_, true);
  WindowChanges full;
  full.fullScreen = true;
  ASSERT_TRUE(keeper.Keep(full, error)) << error;
  EXPECT_EQ(LoadWindowSettings(path_).settings, (WindowSettings{0, true, false}));
  // Another window writes its own change meanwhile.
  ASSERT_TRUE(SaveWindowSettings(path_, {2, true, true}, error)) << error;
  WindowChanges more = full;
  more.fullScreen = false;
  ASSERT_TRUE(keeper.Keep(more, error)) << error;
  EXPECT_EQ(LoadWindowSettings(path_).settings, (WindowSettings{2, false, true}));

  // Not over a file that is being mended, but once it is mended.
  std::ofstream(path_) << "[window]\nscale = \n";
  more.scale = 3;
  EXPECT_FALSE(keeper.Keep(more, error));
  EXPECT_EQ(error.rfind(path_ + ":2:", 0), 0u) << error;
  std::ofstream(path_) << "[window]\ninteger_scaling = true\n";
  ASSERT_TRUE(keeper.Keep(more, error)) << error;
  EXPECT_EQ(LoadWindowSettings(path_).settings, (WindowSettings{3, false, true}));

  // Nor where it could not be used when the run began.
  fs::remove(path_);
  SettingsKeeper unwritable(path_, false);
  EXPECT_TRUE(unwritable.Keep(full, error));
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(SettingsFile, AFolderThatCannotTakeItGivesAReason) {
  // Something that is not a folder where the configuration folder goes.
  std::ofstream(dir_ + "/config") << "a file";
  std::string error;
  EXPECT_FALSE(SaveWindowSettings(path_, {2, false, false}, error));
  EXPECT_EQ(error, dir_ + "/config: not a folder");
}

}  // namespace
}  // namespace pc
