// The test server itself: both shares answer smbclient, the test user's password is
// needed for "data", and a stopped server comes back on the same port.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdio>
#include <fstream>
#include <string>
#include "support/samba.h"

namespace {

// smbclient's output and exit status for one command on a share.
int SmbClient(const testsamba::Server& server, const std::string& share,
              const std::string& auth, const std::string& command, std::string& out) {
  std::string line = "smbclient -p " + std::to_string(server.Port()) + " //127.0.0.1/" +
                     share + " " + auth + " -c '" + command + "' 2>&1";
  out.clear();
  FILE* p = popen(line.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SambaFixture, SharesAnswerAndTheServerComesBack) {
  testsamba::Server server;
  std::string why;
  if (!server.Start(why)) GTEST_SKIP() << why;
  std::ofstream(server.DataDir() + "/seen.txt") << "x";
  std::ofstream(server.GuestDir() + "/guest.txt") << "y";
  const std::string auth = "-A " + server.AuthFile();
  std::string out;
  ASSERT_EQ(SmbClient(server, "data", auth, "ls", out), 0) << out;
  EXPECT_NE(out.find("seen.txt"), std::string::npos) << out;
  EXPECT_NE(SmbClient(server, "data", "-N", "ls", out), 0) << out;
  ASSERT_EQ(SmbClient(server, "guest", "-N", "ls", out), 0) << out;
  EXPECT_NE(out.find("guest.txt"), std::string::npos) << out;

  const int port = server.Port();
  server.Stop();
  EXPECT_NE(SmbClient(server, "data", auth, "ls", out), 0) << out;
  ASSERT_TRUE(server.Restart());
  EXPECT_EQ(server.Port(), port);
  EXPECT_EQ(SmbClient(server, "data", auth, "ls", out), 0) << out;
}

}  // namespace
