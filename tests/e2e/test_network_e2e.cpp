// Network drives as a user meets them on the file screen: the attach form (J) with its
// free letters, the password asked in a hidden field, the attached drive listed, copied
// to and from, scanned, saved as a tree file and detached again (K), and the failures
// that leave no drive behind. The tests with a server start a Samba server of their
// own on a loopback port and are skipped where the machine cannot run one.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "support/samba.h"

namespace {

namespace fs = std::filesystem;

// A drive map of the given letters, each a directory of the sandbox named after it.
std::string DriveMap(const e2e::Sandbox& box, std::string_view letters) {
  std::string map;
  for (char letter : letters) {
    const fs::path dir = box.Root() / std::string(1, char(letter + 32));
    fs::create_directories(dir);
    if (!map.empty()) map += ',';
    map += std::string(1, letter) + "=" + dir.string();
  }
  return map;
}

// The row of the first line holding the text, or -1.
int RowOf(const e2e::Screen& screen, std::string_view text) {
  for (int row = 0; row < 25; ++row)
    if (screen.Row(row).find(text) != std::string::npos) return row;
  return -1;
}

// The letters the drive picker of the screen lists ("C: ", "D: " ...), in order.
std::string PickerLetters(const e2e::Screen& screen) {
  std::string letters;
  for (int row = 0; row < 25; ++row) {
    const std::u32string& line = screen.rows[std::size_t(row)];
    for (std::size_t column = 1; column + 2 < line.size(); ++column)
      if (line[column] >= U'A' && line[column] <= U'Z' && line[column + 1] == U':' &&
          line[column + 2] == U' ' && line[column - 1] == U' ' &&
          (column < 2 || line[column - 2] == U' '))
        letters += char(line[column]);
  }
  return letters;
}

TEST(AttachForm, OffersOnlyFreeLettersKeepsItsTextsAndEscAttachesNothing) {
  e2e::Sandbox box;
  e2e::Options options;
  options.drives = DriveMap(box, "CDE");
  // The form starts in the shared name; Shift-Tab goes to the drive letter, where a
  // letter in use is refused and a free one taken. A driver that does not exist is
  // refused by the system; the form keeps what was typed for the next time.
  const std::string script = std::string("J\n") + e2e::ShowScreen +
                             "Shift-Tab\ntext d\n" + e2e::ShowScreen + "text h\n" +
                             e2e::ShowScreen + "Shift-Tab\ntext nosuch\nTab\nTab\n" +
                             "text \\\\server\\share\nEnter\n" + e2e::ShowScreen +
                             "Enter\nJ\n" + e2e::ShowScreen + "Esc\n" + e2e::ShowScreen +
                             "L\n" + e2e::ShowScreen + "Esc\n";
  e2e::Run run = e2e::RunQor(box, script, options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 7u) << run.Report();

  const e2e::Screen& form = run.screens[0];
  const int title = RowOf(form, "Assign Drive To Remote File System");
  ASSERT_GE(title, 0) << form.Dump();
  const int fsdRow = RowOf(form, "FSD Name: LAN");
  const int driveRow = RowOf(form, "Drive: F   Shared Name:");
  ASSERT_GE(fsdRow, 0) << form.Dump();
  ASSERT_EQ(driveRow, fsdRow + 3) << form.Dump();
  // A and B, the floppy letters, are not offered; C to E are in use.
  EXPECT_GE(RowOf(form, "Unassigned:  F G H I J K L M N O P Q R S T U V W X Y Z"), 0)
      << form.Dump();
  const int driveColumn = int(e2e::FromUtf8(form.Row(driveRow)).find(U"Drive: ")) + 7;

  EXPECT_EQ(run.screens[1].Text(driveRow, driveColumn, 1), "F") << "D: is in use";
  EXPECT_EQ(run.screens[2].Text(driveRow, driveColumn, 1), "H") << run.screens[2].Dump();

  // The unknown driver's error box over the form.
  EXPECT_TRUE(run.screens[3].Contains("Invalid FSD Name")) << run.screens[3].Dump();
  // The form again, with the texts of the last time, upper-cased as typed.
  const e2e::Screen& again = run.screens[4];
  EXPECT_GE(RowOf(again, "FSD Name: NOSUCH"), 0) << again.Dump();
  EXPECT_GE(RowOf(again, "Shared Name: \\\\SERVER\\SHARE"), 0) << again.Dump();
  EXPECT_GE(RowOf(again, "Drive: F "), 0) << "the first free letter again";
  // Esc: the file screen as it was, and no new drive.
  EXPECT_FALSE(run.screens[5].Contains("Assign Drive")) << run.screens[5].Dump();
  EXPECT_EQ(run.screens[5].Text(22, 0, 4), "C:\\*");
  EXPECT_EQ(PickerLetters(run.screens[6]), "CDE") << run.screens[6].Dump();
}

TEST(AttachForm, NoFreeLetterIsTold) {
  e2e::Sandbox box;
  e2e::Options options;
  options.drives = DriveMap(box, "CDEFGHIJKLMNOPQRSTUVWXYZ");
  e2e::Run run = e2e::RunQor(box, std::string("J\n") + e2e::ShowScreen + "Enter\n" + e2e::ShowScreen,
                             options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("No Unassigned Drive Available")) << run.screens[0].Dump();
  EXPECT_FALSE(run.screens[0].Contains("Assign Drive To Remote File System"));
  EXPECT_FALSE(run.screens[1].Contains("No Unassigned Drive Available")) << run.screens[1].Dump();
}

TEST(DetachDrive, RefusesTheCurrentDriveAndADriveThatIsNotAttached) {
  e2e::Sandbox box;
  e2e::Options options;
  options.drives = DriveMap(box, "CD");
  const std::string script = std::string("K\n") + e2e::ShowScreen + "text c\n" + e2e::ShowScreen +
                             "Enter\n" + e2e::ShowScreen + "text d\n" + e2e::ShowScreen +
                             "Enter\n" + e2e::ShowScreen + "Esc\n" + e2e::ShowScreen + "L\n" +
                             e2e::ShowScreen + "Esc\n";
  e2e::Run run = e2e::RunQor(box, script, options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 7u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Detach Drive")) << run.screens[0].Dump();
  EXPECT_EQ(PickerLetters(run.screens[0]), "CD") << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[1].Contains("Can't detach current drive")) << run.screens[1].Dump();
  // After the notice the picker comes again.
  EXPECT_TRUE(run.screens[2].Contains("Detach Drive")) << run.screens[2].Dump();
  EXPECT_FALSE(run.screens[2].Contains("Can't detach"));
  // A local drive is attached to no driver: the error box, then the picker again.
  EXPECT_TRUE(run.screens[3].Contains("(15)") || run.screens[3].Contains("Invalid Drive"))
      << run.screens[3].Dump();
  EXPECT_TRUE(run.screens[4].Contains("Detach Drive")) << run.screens[4].Dump();
  EXPECT_FALSE(run.screens[5].Contains("Detach Drive")) << run.screens[5].Dump();
  EXPECT_EQ(PickerLetters(run.screens[6]), "CD") << "both drives are still there";
}

}  // namespace
