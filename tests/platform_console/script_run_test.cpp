// The whole program under a QOR_SCRIPT run: screens on standard output, problems on
// standard error, and the program ended by the end of the script.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "platform/terminal/console_script.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out, err;
};

RunResult RunScript(const std::string& script, const std::string& env = "") {
  fs::path dir = fs::temp_directory_path() / ("qor-script-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "script.txt") << script;
  std::string cmd = "cd '" + dir.string() + "' && " + env + " QOR_SCRIPT=script.txt timeout 60 '" +
                    std::string(QOR_BINARY) + "' >out.txt 2>err.txt";
  RunResult r;
  r.status = std::system(cmd.c_str());
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  r.out = slurp(dir / "out.txt");
  r.err = slurp(dir / "err.txt");
  fs::remove_all(dir);
  return r;
}

// The blocks of output between separator lines.
std::vector<std::vector<std::string>> Blocks(const std::string& out) {
  std::vector<std::vector<std::string>> blocks(1);
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line == ScriptSeparator) blocks.emplace_back();
    else blocks.back().push_back(line);
  }
  blocks.pop_back();
  return blocks;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

TEST(ScriptRun, ScreensFollowTheKeysAndTheEndQuits) {
  RunResult r = RunScript(
      "# the quit question, opened and declined\n"
      "screen\n"
      "Esc\n"
      "screen\n"
      "attrs\n"
      "Frobnicate\n"
      "N\n"
      "print -- declined --\n"
      "screen\n");
  ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
  auto blocks = Blocks(r.out);
  ASSERT_EQ(blocks.size(), 4u) << r.out;
  ASSERT_FALSE(blocks[3].empty());
  EXPECT_EQ(blocks[3][0], "-- declined --");
  blocks[3].erase(blocks[3].begin());
  for (size_t i : {0, 1, 3}) {
    ASSERT_EQ(blocks[i].size(), 25u) << i;
    // Row 1: the rule, joined by the status area's frame at column 59.
    std::string rule;
    for (int k = 0; k < 80; ++k) rule += k == 59 ? "\u252C" : "\u2500";
    EXPECT_EQ(blocks[i][1], rule) << i;
  }
  EXPECT_FALSE(Contains(blocks[0], "Quit QOR /2"));
  EXPECT_TRUE(Contains(blocks[1], "Quit QOR /2"));  // after Esc, not one key late
  ASSERT_EQ(blocks[2].size(), 25u);
  EXPECT_EQ(blocks[2][0].size(), 80u * 3 - 1);
  EXPECT_FALSE(Contains(blocks[3], "Quit QOR /2"));
  EXPECT_NE(r.err.find("QOR_SCRIPT line 6: unknown key or command \"Frobnicate\""),
            std::string::npos) << r.err;
}

// A program that does not come to wait for input (here: a button held down on the
// header, whose release it waits for) is not ended by the end of the script; with
// QOR_SCRIPT_TIMEOUT the run fails instead, without an Alt-X.
TEST(ScriptRun, TimeOutIsAFailureNotAnEnd) {
  RunResult r = RunScript("press 2 10\n", "QOR_SCRIPT_TIMEOUT=1");
  ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
  EXPECT_EQ(WEXITSTATUS(r.status), 124) << r.err;
  EXPECT_NE(r.err.find("QOR_SCRIPT line 1: the program did not come to wait for input within 1 s"),
            std::string::npos)
      << r.err;
  // Released, the program waits again and the end of the script ends it.
  r = RunScript("press 2 10\nrelease 2 10\n", "QOR_SCRIPT_TIMEOUT=1");
  ASSERT_TRUE(WIFEXITED(r.status)) << r.err;
  EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.err;
}

TEST(ScriptRun, MissingScriptFailsTheRun) {
  fs::path dir = fs::temp_directory_path() / ("qor-noscript-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string cmd = "cd '" + dir.string() + "' && QOR_SCRIPT=absent.txt timeout 60 '" +
                    std::string(QOR_BINARY) + "' >/dev/null 2>err.txt";
  int status = std::system(cmd.c_str());
  std::ifstream in(dir / "err.txt");
  std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(err.find("cannot read absent.txt"), std::string::npos) << err;
}

}  // namespace
