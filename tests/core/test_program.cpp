// The start-up's command-line rule on real directories of a temporary drive map, and
// the error box on the headless screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/errors.h"
#include "core/input.h"
#include "core/keys.h"
#include "app/program.h"
#include "platform/terminal/console.h"
#include "platform/files/drives.h"
#include "support/headless.h"
#include "tui/screen.h"

namespace fs = std::filesystem;

namespace {

std::string Upper(std::string text) { return ToUpperText(text); }

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qor-cmdline-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "c" / "Sub" / "Deeper");
    fs::create_directories(root_ / "d" / "Logs");
    if (const char* old = std::getenv("QOR_DRIVES")) oldDrives_ = old;
    std::string map = "C=" + (root_ / "c").string() + ",D=" + (root_ / "d").string();
    setenv("QOR_DRIVES", map.c_str(), 1);
    DrivesInit();
  }
  void TearDown() override {
    if (oldDrives_) setenv("QOR_DRIVES", oldDrives_->c_str(), 1);
    else unsetenv("QOR_DRIVES");
    DrivesInit();
    fs::remove_all(root_);
  }
  // Starts on drive C: in \SUB with D: in \LOGS, as a user would have left them.
  static void StartIn() {
    DosSelectDisk(4);
    DosChDir("\\Logs");
    DosSelectDisk(3);
    DosChDir("\\Sub");
  }
  static void Apply(std::optional<std::string> argument) {
    std::string program = "qor";
    std::string arg = argument.value_or("");
    char* argv[] = {program.data(), arg.data(), nullptr};
    ApplyCommandLine(argument ? 2 : 1, argv);
  }

  fs::path root_;
  std::optional<std::string> oldDrives_;
};

TEST_F(CommandLine, ArgumentGivesDirectoryAndMask) {
  struct Case {
    std::optional<std::string> argument;
    u16 drive;
    const char* directory;  // compared without regard to case
    const char* mask;
  };
  const Case cases[] = {
      {std::nullopt, 3, "SUB", "*"},
      {"*.exe", 3, "SUB", "*.EXE"},               // only a mask: the current directory
      {"C:\\Sub\\Deeper\\", 3, "SUB\\DEEPER", "*"},  // no name part: mask "*"
      {"c:\\sub\\deeper\\*.txt", 3, "SUB\\DEEPER", "*.TXT"},
      {"C:\\*.C", 3, "", "*.C"},                  // the root
      {"D:*.LOG", 4, "LOGS", "*.LOG"},            // the current directory of D:
      {"D:", 4, "LOGS", "*"},
      {"C:\\NOPE\\*.X", 3, "", "*.X"},            // a missing directory leaves the root
  };
  for (const Case& c : cases) {
    StartIn();
    Apply(c.argument);
    std::string label = c.argument.value_or("(none)");
    EXPECT_EQ(startListing.drive, c.drive) << label;
    EXPECT_EQ(Upper(startListing.directory), c.directory) << label;
    EXPECT_EQ(startListing.fileMask, c.mask) << label;
  }
}

TEST_F(CommandLine, TheStartArgumentIsCheckedWithoutChangingAnything) {
  std::ofstream(root_ / "c" / "Sub" / "file.txt") << "x";
  struct Case {
    const char* argument;
    ApiRet rc;
  };
  const Case cases[] = {
      {"C:\\Sub\\", NO_ERROR},
      {"C:\\", NO_ERROR},
      {"C:\\*.X", NO_ERROR},            // a mask need not match anything
      {"c:\\sub\\deeper", NO_ERROR},    // names in another case are found
      {"C:\\Sub\\file.txt", NO_ERROR},  // a file: its name is the mask
      {"D:", NO_ERROR},
      {"*.exe", NO_ERROR},
      {"C:\\nope\\", ERROR_PATH_NOT_FOUND},
      {"C:\\nope\\*.X", ERROR_PATH_NOT_FOUND},
      {"C:\\Sub\\file.txt\\", ERROR_PATH_NOT_FOUND},
      {"C:\\Sub\\missing.txt", ERROR_FILE_NOT_FOUND},
      {"Q:\\", ERROR_INVALID_DRIVE},
      {"Q:*.X", ERROR_INVALID_DRIVE},
  };
  for (const Case& c : cases) {
    StartIn();
    EXPECT_EQ(CheckStartArgument(c.argument), c.rc) << c.argument;
    std::string dir;
    DosQCurDir(0, dir);
    EXPECT_EQ(dir, "Sub") << c.argument << ": nothing changed";
  }
}

// The error box on the headless screen: closed by Esc or by Enter on its only button,
// it returns Esc and leaves the screen as it found it.
TEST(ErrorBoxScreen, ClosesWithEscAndRestoresTheScreen) {
  // The keys are pushed into the ring by hand: no input threads.
  headless::StartScreen();
  InitInputQueues();
  ClearScreen(palette.ScreenAttr);
  PutText("underneath", 12, 35);
  ScreenImage before;
  SaveScreen(before);

  // A key that no button takes is ignored; the box waits for the next one.
  const std::pair<std::vector<std::pair<u8, u8>>, const char*> cases[] = {
      {{{27, 0x01}}, "Esc"},
      {{{13, 0x1C}}, "Enter"},
      {{{'x', 0x2D}, {0, 0x3B}, {27, 0x01}}, "other keys, then Esc"},
  };
  for (const auto& [keys, name] : cases) {
    for (auto [ch, scan] : keys) PushKey(ch, scan);
    EXPECT_EQ(ErrorBox(ERROR_FILE_NOT_FOUND, "C:\\DIR\\FILE.TXT"), KeyEsc) << name;
    EXPECT_FALSE(KeyPending()) << name;
    ScreenImage after;
    SaveScreen(after);
    // The restore redraws the clock on row 0; everything else is as it was.
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (i >= 63 * 2 && i < 80 * 2) continue;
      ASSERT_EQ(before[i], after[i]) << name << ": row " << i / 160 << " column " << i % 160 / 2;
    }
  }
}

}  // namespace
