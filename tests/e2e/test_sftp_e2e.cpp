// SFTP drives as a user meets them on the file screen: the attach form (J) with the
// driver SFTP and a server path typed in its own case, the password asked in the
// hidden field, the question about an unknown host key, a changed key refused, copies
// both ways and the detach (K). Each test starts an SSH server of its own on a loopback
// port and is skipped where the machine cannot run one.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "support/sshd.h"

namespace {

namespace fs = std::filesystem;
using testsshd::Server;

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

int RowOf(const e2e::Screen& screen, std::string_view text) {
  for (int row = 0; row < 25; ++row)
    if (screen.Row(row).find(text) != std::string::npos) return row;
  return -1;
}

std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string At(const std::string& text) { return "f\ntext " + text + "\nEnter\n"; }

// The form with the driver SFTP and the shared name typed over the last one.
std::string AttachKeys(const std::string& share) {
  return "J\nShift-Tab\nShift-Tab\nCtrl-Y\ntext sftp\nTab\nTab\nCtrl-Y\ntext " + share +
         "\nEnter\n";
}

class SftpE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server.Start(why)) GTEST_SKIP() << why;
    options.drives = DriveMap(box, "CD");  // E: is the first free letter
    options.env["HOME"] = server.Home();
    options.env["SSH_AUTH_SOCK"] = "";
  }

  void ServerWrite(const std::string& rel, const std::string& content) const {
    const fs::path path = fs::path(server.Data()) / rel;
    std::ofstream(path, std::ios::binary) << content;
    const passwd* pw = getpwnam(Server::User);
    ASSERT_EQ(chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0);
  }

  Server server;
  e2e::Sandbox box;
  e2e::Options options;
};

TEST_F(SftpE2e, AttachedWithAPasswordListedCopiedBothWaysAndDetached) {
  ASSERT_TRUE(server.RemoveUserKey());
  ServerWrite("Remote.txt", "remote data");
  ServerWrite("old.txt", "old data");
  const fs::path sub = fs::path(server.Data()) / "Sub";
  fs::create_directory(sub);
  const passwd* pw = getpwnam(Server::User);
  ASSERT_EQ(chown(sub.c_str(), pw->pw_uid, pw->pw_gid), 0);
  box.Write("c/local.txt", "local data");
  box.Write("c/old.txt", "new data");
  const std::string share = server.ShareName(server.Data());
  const std::string password = Server::Password;
  const std::string script =
      AttachKeys(share) + e2e::ShowScreen +                                          // 0
      "text " + password + "\n" + e2e::ShowScreen +                                 // 1
      "Enter\n" + e2e::ShowScreen +                                                 // 2
      At("REMOTE.TXT") + "V\n" + e2e::ShowScreen + "Esc\n" +                       // 3
      "Alt-T\n" + e2e::ShowScreen + "Esc\n" +                                       // 4
      At("REMOTE.TXT") + "c\ntext C:\\\nEnter\n" +
      "L\ntext c\n" + At("LOCAL.TXT") + "c\ntext E:\\\nEnter\n" +
      At("OLD.TXT") + "c\ntext E:\\\nEnter\ny\n" + e2e::ShowScreen +                // 5
      "K\n" + e2e::ShowScreen +                                                     // 6
      "text e\nL\n" + e2e::ShowScreen + "Esc\n" +                                   // 7
      "J\n" + e2e::ShowScreen + "Esc\n";                                            // 8
  e2e::Run run = e2e::RunQor(box, script, options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 9u) << run.Report();
  for (const e2e::Screen& screen : run.screens)
    ASSERT_FALSE(screen.Contains(password)) << screen.Dump();
  EXPECT_EQ(run.output.find(password), std::string::npos);
  EXPECT_EQ(run.errors.find(password), std::string::npos);

  // The key is gone: the password is asked, shown only as its mask.
  const e2e::Screen& asked = run.screens[1];
  const int prompt = RowOf(asked, "Password:");
  ASSERT_GE(prompt, 0) << run.screens[0].Dump() << asked.Dump();
  EXPECT_NE(asked.Row(prompt).find(std::string(password.size(), '*')), std::string::npos)
      << asked.Dump();
  // Attached as E: and listed in the server's own case.
  const e2e::Screen& listed = run.screens[2];
  EXPECT_EQ(listed.Text(22, 0, 4), "E:\\*") << listed.Dump();
  EXPECT_TRUE(listed.Contains("Remote.txt") && listed.Contains("old.txt")) << listed.Dump();
  // The viewer shows the server's file.
  EXPECT_TRUE(run.screens[3].Contains("remote data")) << run.screens[3].Dump();
  // The tree screen scans the server's directories.
  EXPECT_TRUE(run.screens[4].Contains("Sub")) << run.screens[4].Dump();
  EXPECT_EQ(Content(box.Drive('C') / "Remote.txt"), "remote data") << run.screens[5].Dump();
  EXPECT_EQ(Content(fs::path(server.Data()) / "local.txt"), "local data") << run.screens[5].Dump();
  // The file replaced on the server, and nothing left beside it.
  EXPECT_EQ(Content(fs::path(server.Data()) / "old.txt"), "new data") << run.screens[5].Dump();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(server.Data())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Remote.txt", "Sub", "local.txt", "old.txt"}));
  // The detach picker names the driver and the server.
  EXPECT_GE(RowOf(run.screens[6], "E: (SFTP) qorsftp@127.0.0.1 ..."), 0) << run.screens[6].Dump();
  EXPECT_FALSE(run.screens[7].Contains("E: (SFTP)")) << run.screens[7].Dump();
  // The form keeps the driver and the name as typed, in their case.
  EXPECT_GE(RowOf(run.screens[8], "FSD Name: SFTP"), 0) << run.screens[8].Dump();
  EXPECT_GE(RowOf(run.screens[8], "Shared Name: \\\\qorsftp@127.0.0.1:"), 0) << run.screens[8].Dump();
}

TEST_F(SftpE2e, AnUnknownHostKeyIsShownAndAddedOnlyOnYes) {
  ServerWrite("here.txt", "here");
  ASSERT_TRUE(server.KnowHost(false));
  const std::string share = server.ShareName(server.Data());
  // No: nothing attached, nothing added. Yes: added and attached (the user key lets in).
  const std::string script = AttachKeys(share) + e2e::ShowScreen + "text n\nL\n" +  // 0
                             e2e::ShowScreen + "Esc\n" +                            // 1
                             AttachKeys(share) + "text y\n" + e2e::ShowScreen;      // 2
  e2e::Run run = e2e::RunQor(box, script, options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  const std::string fingerprint = server.HostFingerprint();
  ASSERT_FALSE(fingerprint.empty());
  EXPECT_TRUE(run.screens[0].Contains("Unknown")) << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[0].Contains(fingerprint)) << run.screens[0].Dump();
  EXPECT_FALSE(run.screens[1].Contains("E: (SFTP)")) << run.screens[1].Dump();
  EXPECT_EQ(run.screens[2].Text(22, 0, 4), "E:\\*") << run.screens[2].Dump();
  EXPECT_TRUE(run.screens[2].Contains("here.txt")) << run.screens[2].Dump();
  const std::string known = Content(server.KnownHosts());
  EXPECT_NE(known.find(std::to_string(server.Port())), std::string::npos) << known;
}

TEST_F(SftpE2e, AChangedHostKeyRefusesTheAttach) {
  ASSERT_TRUE(server.KnowAnotherKey());
  const std::string before = Content(server.KnownHosts());
  const std::string script = AttachKeys(server.ShareName(server.Data())) + e2e::ShowScreen +
                             "Enter\nL\n" + e2e::ShowScreen + "Esc\n";
  e2e::Run run = e2e::RunQor(box, script, options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Host Key Changed: Not Connected")) << run.screens[0].Dump();
  EXPECT_FALSE(run.screens[0].Contains("Password")) << run.screens[0].Dump();
  EXPECT_FALSE(run.screens[1].Contains("E: (SFTP)")) << run.screens[1].Dump();
  EXPECT_EQ(Content(server.KnownHosts()), before);
}

TEST_F(SftpE2e, ADriveWhoseServerWentAwayIsNotReadyAndCanStillBeDetached) {
  // The server stops while the program waits for a shell (O) that ends only once the
  // server is gone: the keys after it find the server away, whatever the machine's load.
  const fs::path going = box.Root() / "going", stopped = box.Root() / "stopped";
  const fs::path shell = box.Root() / "shell.sh";
  std::ofstream(shell) << "#!/bin/sh\ntouch '" << going.string() << "'\nwhile [ ! -e '"
                       << stopped.string() << "' ]; do sleep 0.01; done\n";
  fs::permissions(shell, fs::perms::owner_all);
  options.env["SHELL"] = shell.string();
  options.whileRunning = [&](pid_t, const std::atomic<bool>& ended) {
    while (!ended && !fs::exists(going)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (ended) return;
    server.Stop();
    std::ofstream(stopped) << "";
  };
  const std::string script = AttachKeys(server.ShareName(server.Data())) + "L\ntext c\nO\nK\n" +
                             e2e::ShowScreen + "Esc\nK\n" + e2e::ShowScreen +  // 0, 1
                             "text e\nL\n" + e2e::ShowScreen + "Esc\n";       // 2
  e2e::Run run = e2e::RunQor(box, script, options);
  ASSERT_TRUE(fs::exists(stopped)) << run.Report();
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  EXPECT_GE(RowOf(run.screens[0], "E: Not Ready ?"), 0) << run.screens[0].Dump();
  // Once it failed, the drive is not asked again: the picker shows "???".
  EXPECT_GE(RowOf(run.screens[1], "E: ???"), 0) << run.screens[1].Dump();
  EXPECT_FALSE(run.screens[2].Contains("E: ")) << run.screens[2].Dump();
}

}  // namespace
