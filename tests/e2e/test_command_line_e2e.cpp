// The command-line argument given as a Linux path: absolute, relative, a bare mask, a
// directory; each lists the directory it names with the mask it ends in.
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

struct Case {
  const char* name;
  std::string argument;  // "{root}" stands for the sandbox root
  std::string workDir;   // relative to the root; empty: the root
  const char* pathLine;  // row 22 starts with this
  const char* listed;    // a name that is listed
  const char* hidden;    // a name the mask hides ("" for none)
};

TEST(CommandLine, LinuxPathsBecomeTheStartingDirectoryAndMask) {
  const Case cases[] = {
      {"absolute with a mask", "{root}/c/logs/*.log", "", "C:\\logs\\*.LOG", "app.log", "notes.txt"},
      {"relative with a mask", "logs/*.log", "c", "C:\\logs\\*.LOG", "app.log", "notes.txt"},
      {"bare mask", "*.txt", "c/logs", "C:\\logs\\*.TXT", "notes.txt", "app.log"},
      {"directory", "{root}/c/logs", "", "C:\\logs\\*", "app.log", ""},
      {"drive form kept", "C:\\LOGS\\*.LOG", "", "C:\\logs\\*.LOG", "app.log", "notes.txt"},
      {"relative drive form", "LOGS\\*.LOG", "c", "C:\\logs\\*.LOG", "app.log", "notes.txt"},
  };
  for (const Case& c : cases) {
    e2e::Sandbox box;
    box.Write("c/logs/app.log", "x");
    box.Write("c/logs/notes.txt", "y");
    e2e::Options options;
    std::string argument = c.argument;
    if (auto at = argument.find("{root}"); at != std::string::npos)
      argument.replace(at, 6, box.Root().string());
    options.args = {argument};
    if (!c.workDir.empty()) options.workDir = box.Root() / c.workDir;
    e2e::Run run = e2e::RunQor(box, e2e::ShowScreen, options);
    ASSERT_TRUE(run.Ended()) << c.name << run.Report();
    ASSERT_EQ(run.screens.size(), 1u) << c.name << run.Report();
    const e2e::Screen& screen = run.screens[0];
    EXPECT_EQ(screen.Row(22).substr(0, std::string(c.pathLine).size()), c.pathLine)
        << c.name << "\n" << screen.Dump();
    EXPECT_TRUE(screen.Contains(c.listed)) << c.name << "\n" << screen.Dump();
    if (*c.hidden) {
      EXPECT_FALSE(screen.Contains(c.hidden)) << c.name << "\n" << screen.Dump();
    }
  }
}

}  // namespace
