// The drive picker (L), the selection of a drive and the volume label (Alt-L), as a
// user meets them on the file screen with a drive map of their own.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;

// A drive map of the letters C to C + count - 1, each a directory of the sandbox.
std::string DriveMap(const e2e::Sandbox& box, int count) {
  std::string map;
  for (int i = 0; i < count; ++i) {
    const char letter = char('C' + i);
    const fs::path dir = box.Root() / std::string(1, char(letter + 32));
    fs::create_directories(dir);
    if (!map.empty()) map += ',';
    map += std::string(1, letter) + "=" + dir.string();
  }
  return map;
}

TEST(DrivePicker, TwoColumnsFromTheFourteenthDriveAndSelection) {
  e2e::Sandbox box;
  e2e::Options options;
  options.drives = DriveMap(box, 15);  // C: to Q:
  std::ofstream(box.Root() / "e" / "on-e.txt") << "e";
  e2e::Run run = e2e::RunQor(box,
                             std::string("L\n") + e2e::ShowScreen + "text E\n" + e2e::ShowScreen +
                                 "L Esc\n" + e2e::ShowScreen,
                             options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  const e2e::Screen& picker = run.screens[0];
  ASSERT_TRUE(picker.Contains("Set Current Drive")) << picker.Dump();
  ASSERT_TRUE(picker.Contains("Press a letter for selecting a drive"));
  // The first thirteen drives, C: to O:, fill the left column; P: heads the right one.
  int top = -1, left = -1;
  for (int row = 0; row < 25 && top < 0; ++row) {
    const std::string line = picker.Row(row);
    if (auto at = line.find("C: ("); at != std::string::npos) {
      top = row;
      left = int(e2e::FromUtf8(line.substr(0, at)).size());
    }
  }
  ASSERT_GE(top, 0) << picker.Dump();
  EXPECT_EQ(picker.Text(top + 12, left, 3), "O: ");
  EXPECT_EQ(picker.Text(top, left + 32, 3), "P: ");
  EXPECT_EQ(picker.Text(top + 1, left + 32, 3), "Q: ");

  // E picks drive E:, which the list then shows; Esc leaves the drive as it was.
  EXPECT_EQ(run.screens[1].Text(22, 0, 4), "E:\\*") << run.screens[1].Dump();
  EXPECT_TRUE(run.screens[1].Contains("on-e.txt"));
  EXPECT_EQ(run.screens[2].Text(22, 0, 4), "E:\\*") << run.screens[2].Dump();
}

TEST(VolumeLabel, ChangedKeptAndShownThenBlankedAndRefusedWhereItCannotBeWritten) {
  e2e::Sandbox box;
  e2e::Options options;
  options.drives = DriveMap(box, 2);  // C: and D:
  const fs::path d = box.Root() / "d";
  e2e::Run run = e2e::RunQor(box,
                             std::string("L\ntext D\nAlt-L\ntext archive 7\nEnter\nL\n") +
                                 e2e::ShowScreen + "Esc\n",
                             options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 1u) << run.Report();
  char value[32] = {};
  const ssize_t length = getxattr(d.c_str(), "user.VOLUME_LABEL", value, sizeof value - 1);
  if (length < 0) GTEST_SKIP() << "no user extended attributes on this file system";
  // The label field upper-cases what is typed.
  EXPECT_EQ(std::string(value, std::size_t(length)), "ARCHIVE 7");
  EXPECT_TRUE(run.screens[0].Contains("D: (") && run.screens[0].Contains("ARCHIVE 7"))
      << run.screens[0].Dump();

  // A blank label removes it.
  run = e2e::RunQor(box, "L\ntext D\nAlt-L\nHome Del Del Del Del Del Del Del Del Del Del Del Enter\n",
                    options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_LT(getxattr(d.c_str(), "user.VOLUME_LABEL", value, sizeof value - 1), 0);

  // A root that cannot take the label: the error box, and the old label stays.
  ASSERT_EQ(setxattr(d.c_str(), "user.VOLUME_LABEL", "OLD", 3, 0), 0);
  const bool root = geteuid() == 0;
  const std::string lock = root ? "chattr +i " : "chmod a-w ";
  const std::string unlock = root ? "chattr -i " : "chmod u+w ";
  if (std::system((lock + d.string() + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot make the drive's root read-only here";
  run = e2e::RunQor(box, std::string("L\ntext D\nAlt-L\ntext NEW\nEnter\n") + e2e::ShowScreen,
                    options);
  std::system((unlock + d.string()).c_str());
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 1u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("NEW")) << run.screens[0].Dump();
  EXPECT_FALSE(run.screens[0].Contains("Rename Volume Label")) << run.screens[0].Dump();
  const ssize_t kept = getxattr(d.c_str(), "user.VOLUME_LABEL", value, sizeof value - 1);
  EXPECT_EQ(std::string(value, std::size_t(std::max<ssize_t>(kept, 0))), "OLD");
}

}  // namespace
