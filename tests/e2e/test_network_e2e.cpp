// Network drives as a user meets them on the file screen: the attach form (J) with its
// free letters, the password asked in a hidden field, the attached drive listed, copied
// to and from, scanned, saved as a tree file and detached again (K), and the failures
// that leave no drive behind. The tests with a server start a Samba server of their
// own on a loopback port and are skipped where the machine cannot run one.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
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
  // The layout within the frame: its top left corner and bottom row.
  int top = -1, left = -1, bottom = -1;
  for (int row = 0; row < 25; ++row) {
    const std::size_t corner = form.rows[std::size_t(row)].find(U'\u2554');
    if (top < 0 && corner != std::u32string::npos) {
      top = row;
      left = int(corner);
    }
    if (top >= 0 && form.At(row, left) == U'\u255A') bottom = row;
  }
  ASSERT_GE(top, 0) << form.Dump();
  EXPECT_GE(bottom - top + 1, 16) << form.Dump();
  EXPECT_EQ(form.Text(top + 4, left + 25, 13), "FSD Name: LAN");
  EXPECT_EQ(form.Text(top + 7, left + 5, 8), "Drive: F");
  EXPECT_EQ(form.Text(top + 7, left + 16, 12), "Shared Name:");
  // "Unassigned: " and the letters, centred between the frame's borders.
  const std::u32string freeRow = form.rows[std::size_t(top + 10)];
  const int start = int(freeRow.find(U"Unassigned: "));
  const int end = int(freeRow.find(U"Z")) + 1;
  const int right = int(freeRow.find(U'\u2551', std::size_t(left + 1)));
  ASSERT_GT(start, left) << form.Dump();
  EXPECT_LE(std::abs((start - left - 1) - (right - end)), 1) << form.Dump();
  EXPECT_NE(form.Row(bottom - 2).find("Execute"), std::string::npos) << form.Dump();
  EXPECT_NE(form.Row(bottom - 2).find("Cancel"), std::string::npos) << form.Dump();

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

// ---- With a server ---------------------------------------------------------------------

std::string Xattr(const fs::path& path, const char* name) {
  char value[256];
  const ssize_t length = getxattr(path.c_str(), name, value, sizeof value);
  return length < 0 ? std::string() : std::string(value, std::size_t(length));
}

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts the cursor on the entry whose name contains text (the file screen's F).
std::string At(const std::string& text) { return "f\ntext " + text + "\nEnter\n"; }

// A Samba server for the tests of this program, started once; the tests skip with its
// reason where it cannot run.
struct SharedServer {
  testsamba::Server server;
  bool started = false;
  std::string why;
  SharedServer() { started = server.Start(why); }
};

SharedServer& Samba() {
  static SharedServer shared;
  return shared;
}

// The share of the test user ("\\qortest@127.0.0.1:PORT\data") as typed in the form.
std::string DataShare(const testsamba::Server& server) {
  return std::string("\\\\") + testsamba::Server::User + "@" + server.Address() + "\\data";
}

// The keys that attach a share as the next free drive: the form, its shared name
// blanked (it keeps the last one) and typed, and the password in the hidden field when
// one is given.
std::string AttachKeys(const std::string& share, const std::string& password) {
  std::string keys = "J\nCtrl-Y\ntext " + share + "\nEnter\n";
  if (!password.empty()) keys += "text " + password + "\nEnter\n";
  return keys;
}

TEST(NetworkDrive, AttachedListedCopiedBothWaysScannedSavedAndDetached) {
  SharedServer& samba = Samba();
  if (!samba.started) GTEST_SKIP() << samba.why;
  const testsamba::Server& server = samba.server;
  const fs::path share = server.DataDir();
  for (const auto& entry : fs::directory_iterator(share)) fs::remove_all(entry.path());
  fs::create_directories(share / "sub");
  std::ofstream(share / "remote.txt") << "remote data";
  std::ofstream(share / "sub" / "inner.txt") << "inner";
  ASSERT_EQ(setxattr((share / "remote.txt").c_str(), "user.ORIGIN", "far", 3, 0), 0);

  e2e::Sandbox box;
  e2e::Options options;
  options.drives = DriveMap(box, "CD");  // E: is the first free letter
  box.Write("c/local.txt", "local data");
  ASSERT_EQ(setxattr((box.Drive('C') / "local.txt").c_str(), "user.NOTE", "near", 4, 0), 0);

  const std::string password = testsamba::Server::Password;
  const std::string script =
      "J\ntext " + DataShare(server) + "\nEnter\n" + e2e::ShowScreen +  // 0
      "text " + password + "\n" + e2e::ShowScreen +                                    // 1
      "Enter\n" + e2e::ShowScreen +                                                    // 2
      // From the share to C:, a directory made and one made and deleted on it.
      At("REMOTE.TXT") + "c\ntext C:\\\nEnter\n" +
      "F8\ntext made\nEnter\nF8\ntext gone\nEnter\n" + At("GONE") + "d\ny\n" +
      e2e::ShowScreen +                                                                // 3
      // Its tree, saved to a file on C:.
      "Alt-T\n" + e2e::ShowScreen +                                                    // 4
      "Alt-W\ntext C:\\NET.QT\nEnter\nEsc\n" +
      // From C: to the share.
      "L\ntext c\n" + At("LOCAL.TXT") + "c\ntext E:\\\nEnter\n" + e2e::ShowScreen +  // 5
      "K\n" + e2e::ShowScreen +                                                        // 6
      "text e\n" + e2e::ShowScreen +                                                   // 7
      "L\n" + e2e::ShowScreen + "Esc\n";                                               // 8
  e2e::Run run = e2e::RunQor(box, script, options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 9u) << run.Report();
  for (const e2e::Screen& screen : run.screens)
    ASSERT_FALSE(screen.Contains(password)) << screen.Dump();
  EXPECT_EQ(run.output.find(password), std::string::npos);
  EXPECT_EQ(run.errors.find(password), std::string::npos);

  // The share needs a password: it is asked in a field that shows only its mask.
  const e2e::Screen& asked = run.screens[1];
  const int prompt = RowOf(asked, "Password:");
  ASSERT_GE(prompt, 0) << run.screens[0].Dump();
  const std::u32string row = asked.rows[std::size_t(prompt)];
  const std::size_t field = row.find(U"Password:") + 10;
  EXPECT_EQ(e2e::Utf8(row.substr(field, password.size() + 1)),
            std::string(password.size(), '*') + " ")
      << asked.Dump();
  // Nothing but the mask from the field to the box's border.
  const std::size_t border = row.find(U'\u2551', field);
  ASSERT_NE(border, std::u32string::npos) << asked.Dump();
  EXPECT_EQ(row.substr(field, border - field).find_first_not_of(U"* "), std::u32string::npos)
      << asked.Dump();

  // Attached as E: and read at once.
  const e2e::Screen& listed = run.screens[2];
  EXPECT_EQ(listed.Text(22, 0, 4), "E:\\*") << listed.Dump();
  EXPECT_TRUE(listed.Contains("remote.txt") && listed.Contains("sub")) << listed.Dump();

  // Data and EAs travel both ways.
  EXPECT_EQ(Content(box.Drive('C') / "remote.txt"), "remote data");
  EXPECT_EQ(Xattr(box.Drive('C') / "remote.txt", "user.ORIGIN"), "far");
  EXPECT_EQ(Content(share / "local.txt"), "local data") << run.screens[5].Dump();
  EXPECT_EQ(Xattr(share / "local.txt", "user.NOTE"), "near");
  EXPECT_TRUE(fs::is_directory(share / "made")) << run.screens[3].Dump();
  EXPECT_FALSE(fs::exists(share / "gone")) << run.screens[3].Dump();

  // The tree screen shows the share's directories; the tree file names its origin.
  EXPECT_TRUE(run.screens[4].Contains("sub") || run.screens[4].Contains("SUB"))
      << run.screens[4].Dump();
  const std::string treeFile = Content(box.Drive('C') / "NET.QT");
  EXPECT_NE(treeFile.find("E:  (LAN)  \\\\"), std::string::npos) << treeFile.substr(0, 64);

  // The detach picker describes the drive by its driver and its remote name, cut with
  // " ..." where it is long; after the detach the letter is free again.
  const e2e::Screen& picker = run.screens[6];
  const int line = RowOf(picker, "E: (LAN)  \\\\");
  ASSERT_GE(line, 0) << picker.Dump();
  EXPECT_NE(picker.Row(line).find(" ..."), std::string::npos) << picker.Dump();
  EXPECT_FALSE(run.screens[7].Contains("Detach Drive")) << run.screens[7].Dump();
  EXPECT_EQ(PickerLetters(run.screens[8]), "CD") << run.screens[8].Dump();
}

TEST(NetworkDrive, FailuresAreToldAndLeaveNoDrive) {
  SharedServer& samba = Samba();
  if (!samba.started) GTEST_SKIP() << samba.why;
  const testsamba::Server& server = samba.server;
  struct Case {
    const char* name;
    std::string keys;
    const char* text;  // the error box's text; empty: no box at all
  };
  const std::vector<Case> cases = {
      {"wrong password", AttachKeys(DataShare(server), "not-the-one"),
       "Access on Network Resource Denied"},
      // Told before any password is asked.
      {"unknown share",
       AttachKeys(std::string("\\\\") + testsamba::Server::User + "@" + server.Address() +
                      "\\nosuch",
                  ""),
       "Network name not found"},
      {"unknown server", AttachKeys("\\\\127.0.0.1:1\\data", ""), "Network path not found"},
      {"Esc in the password box", "J\ntext " + DataShare(server) + "\nEnter\nEsc\n", ""},
  };
  std::vector<std::string> scripts;
  for (const Case& c : cases)
    scripts.push_back(c.keys + e2e::ShowScreen + (*c.text ? "Enter\n" : "") + "L\n" +
                      e2e::ShowScreen + "Esc\n");
  const std::vector<e2e::Run> runs = e2e::RunEach(scripts);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const e2e::Run& run = runs[i];
    ASSERT_TRUE(run.Ended()) << run.Report();
    ASSERT_EQ(run.screens.size(), 2u) << run.Report();
    if (*cases[i].text) {
      EXPECT_TRUE(run.screens[0].Contains(cases[i].text)) << run.screens[0].Dump();
    } else {
      EXPECT_FALSE(run.screens[0].Contains("Assign Drive")) << run.screens[0].Dump();
      EXPECT_FALSE(run.screens[0].Contains("Password")) << run.screens[0].Dump();
    }
    EXPECT_EQ(PickerLetters(run.screens[1]), "C") << run.screens[1].Dump();
  }
}

TEST(NetworkDrive, ADriveWhoseServerWentAwayIsNotReadyAndCanStillBeDetached) {
  SharedServer& samba = Samba();
  if (!samba.started) GTEST_SKIP() << samba.why;
  testsamba::Server& server = samba.server;
  e2e::Sandbox box;
  e2e::Options options;
  options.drives = DriveMap(box, "CD");
  // The server stops while the program, back on C:, waits for a shell (O) that ends
  // only once the server is gone: the keys after it find the server away, whatever the
  // machine's load.
  const fs::path going = box.Root() / "going", gone = box.Root() / "gone";
  const fs::path shell = box.Root() / "shell.sh";
  std::ofstream(shell) << "#!/bin/sh\ntouch '" << going.string() << "'\nwhile [ ! -e '"
                       << gone.string() << "' ]; do sleep 0.01; done\n";
  fs::permissions(shell, fs::perms::owner_all);
  options.env["SHELL"] = shell.string();
  std::atomic<bool> stopped{false};
  options.whileRunning = [&](pid_t, const std::atomic<bool>& ended) {
    while (!ended && !fs::exists(going)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (ended) return;
    server.Stop();
    stopped = true;
    std::ofstream(gone) << "";
  };
  const std::string script = AttachKeys(DataShare(server), testsamba::Server::Password) +
                             "L\ntext c\nO\nK\n" +
                             e2e::ShowScreen + "Esc\nK\n" + e2e::ShowScreen +  // 0, 1
                             "text e\nL\n" + e2e::ShowScreen + "Esc\n";       // 2
  e2e::Run run = e2e::RunQor(box, script, options);
  const bool restarted = server.Restart();
  ASSERT_TRUE(stopped) << run.Report();
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  EXPECT_GE(RowOf(run.screens[0], "E: Not Ready ?"), 0) << run.screens[0].Dump();
  // Once it failed, the drive is not asked again: the picker shows "???".
  EXPECT_GE(RowOf(run.screens[1], "E: ???"), 0) << run.screens[1].Dump();
  EXPECT_EQ(PickerLetters(run.screens[2]), "CD") << run.screens[2].Dump();
  EXPECT_TRUE(restarted);
}

TEST(NetworkDrive, ALetterAttachedAgainShowsItsNewShareNotTheTreeOfTheOldOne) {
  SharedServer& samba = Samba();
  if (!samba.started) GTEST_SKIP() << samba.why;
  const testsamba::Server& server = samba.server;
  fs::create_directories(fs::path(server.DataDir()) / "onlydata");
  fs::create_directories(fs::path(server.GuestDir()) / "onlyguest");
  e2e::Sandbox box;
  e2e::Options options;
  options.drives = DriveMap(box, "CD");
  // The user's share as E:, its tree scanned; detached; the guest share as E:.
  const std::string script =
      AttachKeys(DataShare(server), testsamba::Server::Password) + "Alt-T\n" +
      e2e::ShowScreen + "Esc\nL\ntext c\nK\ntext e\n" +                            // 0
      AttachKeys("\\\\" + server.Address() + "\\guest", "") + e2e::ShowScreen +  // 1
      "Alt-T\n" + e2e::ShowScreen + "Esc\nL\ntext c\nK\ntext e\n";                // 2
  e2e::Run run = e2e::RunQor(box, script, options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("onlydata")) << run.screens[0].Dump();
  EXPECT_EQ(run.screens[1].Text(22, 0, 4), "E:\\*") << run.screens[1].Dump();
  EXPECT_TRUE(run.screens[2].Contains("onlyguest")) << run.screens[2].Dump();
  EXPECT_FALSE(run.screens[2].Contains("onlydata")) << run.screens[2].Dump();
}

}  // namespace

namespace {

// Without the client library (hidden here by a /dev/null mounted over it, in a mount
// namespace of the program's own) J says the driver is not available, and everything
// else works: the program never needs the library to start.
TEST(NetworkDrive, WithoutTheClientLibraryTheDriverIsNotAvailableAndTheRestWorks) {
  const fs::path library = "/usr/lib/x86_64-linux-gnu/libsmbclient.so.0";
  if (geteuid() != 0 || !fs::exists(library) ||
      std::system("command -v unshare >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, unshare and " << library;
  e2e::Sandbox box;
  const fs::path wrapper = box.Root() / "without-library.sh";
  std::ofstream(wrapper) << "#!/bin/sh\nexec unshare -m sh -c 'mount --bind /dev/null "
                         << library.string() << " && exec \"$0\" \"$@\"' " << QOR_BINARY
                         << " \"$@\"\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  e2e::Options options;
  options.binary = wrapper.string();
  const std::string script = AttachKeys("\\\\127.0.0.1:1\\data", "") + e2e::ShowScreen +
                             "Enter\nF8\ntext made\nEnter\n" + e2e::ShowScreen;
  e2e::Run run = e2e::RunQor(box, script, options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("File System Driver Not Available")) << run.screens[0].Dump();
  EXPECT_TRUE(fs::is_directory(box.Drive('C') / "made"));
}

}  // namespace
