// The drive picker (L), the selection of a drive and the volume label (Alt-L), as a
// user meets them on the file screen with a drive map of their own.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

// The row of the picker that begins with the drive's letter, from the letter on.
std::string PickerLine(const e2e::Screen& screen, char letter) {
  const std::string start = std::string(1, letter) + ": ";
  for (int row = 0; row < 25; ++row) {
    const std::u32string& cells = screen.rows[std::size_t(row)];
    for (std::size_t column = 0; column + 3 <= cells.size(); ++column)
      if (screen.Text(row, int(column), 3) == start && (column == 0 || cells[column - 1] == U' '))
        return screen.Text(row, int(column), 31);
  }
  return {};
}

// Each line shows the directory a letter stands for behind its type: whole where it
// fits, else its start and end around " ...".
TEST(DrivePicker, EachLocalDriveShowsItsDirectory) {
  e2e::Sandbox box;
  char shortRoot[] = "/tmp/qXXXXXX";
  ASSERT_NE(mkdtemp(shortRoot), nullptr);
  const fs::path longRoot = box.Root() / "a-directory-with-a-long-name" / "data";
  fs::create_directories(longRoot);
  e2e::Options options;
  options.drives = "C=" + box.Drive('C').string() + ",D=" + shortRoot + ",E=" + longRoot.string();
  e2e::Run run = e2e::RunQor(box, std::string("L\n") + e2e::ShowScreen + "Esc\n", options);
  fs::remove(shortRoot);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 1u) << run.Report();
  const e2e::Screen& picker = run.screens[0];

  const std::string d = PickerLine(picker, 'D');
  ASSERT_EQ(d.substr(0, 4), "D: (") << picker.Dump();
  const std::size_t typeEnd = d.find(") ");
  ASSERT_NE(typeEnd, std::string::npos) << d;
  EXPECT_EQ(d.substr(typeEnd + 2, std::strlen(shortRoot) + 1), std::string(shortRoot) + " ") << d;

  // 31 columns: "E: (type) " and the directory shortened in its middle to the rest.
  const std::string e = PickerLine(picker, 'E');
  ASSERT_EQ(e.substr(0, 4), "E: (") << picker.Dump();
  const std::size_t shownAt = e.find(") ") + 2;
  const std::string shown = e.substr(shownAt);
  EXPECT_EQ(shown.size(), 31 - shownAt) << e;
  EXPECT_EQ(shown.substr(0, 5), "/tmp/") << e;
  EXPECT_NE(shown.find(" ... "), std::string::npos) << e;
  EXPECT_EQ(shown.substr(shown.size() - 5), "/data") << e;
}

// The directory of a drive goes while the program runs: the picker says the drive is
// not ready, and choosing it names the drive in the error box and keeps the old one.
TEST(DrivePicker, ADriveWhoseDirectoryWentIsNotReady) {
  e2e::Sandbox box;
  const fs::path gone = box.Drive('C') / "gone";
  fs::create_directories(gone);
  // The program keeps a drive's root from being deleted; a program it runs removes it.
  const fs::path zap = box.Drive('C') / "zap.sh";
  std::ofstream(zap) << "#!/bin/sh\nrmdir gone\n";
  fs::permissions(zap, fs::perms::owner_all);
  e2e::Options options;
  options.drives = "C=" + box.Drive('C').string() + ",D=" + gone.string();
  // C:\ lists GONE and ZAP.SH: Enter on the script, Enter for no parameters, a key after.
  e2e::Run run = e2e::RunQor(box,
                             std::string("Down Enter\nEnter\nEnter\nL\n") + e2e::ShowScreen + "text D\n" +
                                 e2e::ShowScreen + "Enter\n" + e2e::ShowScreen + "Esc\n" +
                                 e2e::ShowScreen,
                             options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_FALSE(fs::exists(gone));
  ASSERT_EQ(run.screens.size(), 4u) << run.Report();
  EXPECT_EQ(PickerLine(run.screens[0], 'D').substr(0, 14), "D: Not Ready ?") << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[1].Contains("  Drive D:  ")) << run.screens[1].Dump();
  // The picker again, the drive's failure remembered; Esc keeps drive C:.
  EXPECT_EQ(PickerLine(run.screens[2], 'D').substr(0, 6), "D: ???") << run.screens[2].Dump();
  EXPECT_EQ(run.screens[3].Text(22, 0, 3), "C:\\") << run.screens[3].Dump();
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
