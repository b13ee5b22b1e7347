// Programs, the shell and the editor as the file screen starts them: Enter on a file
// with parameters, the Execute form (Alt-Enter), the shell (O) and the editor (E),
// each checked on the files the child left and on the screens around it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;

void Executable(const fs::path& path, const std::string& script) {
  std::ofstream(path) << "#!/bin/sh\n" << script;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The child programs of these runs see no terminal multiplexer and no display, so the
// editor runs in this session.
e2e::Options Plain() {
  e2e::Options options;
  options.env["TMUX"] = "";
  options.env["DISPLAY"] = "";
  options.env["WAYLAND_DISPLAY"] = "";
  return options;
}

TEST(RunProgram, EnterRunsTheFileWithItsParametersAndWaitsForAKey) {
  e2e::Sandbox box;
  // A name the shell would otherwise split at ";" and run the rest of.
  Executable(box.Drive('C') / "go;touch pwned", "printf '%s|' \"$@\" > out.txt\n");
  e2e::Run run = e2e::RunQor(box,
                             std::string("Enter\n") + e2e::ShowScreen + "text one 'two three'\nEnter\n" +
                                 e2e::ShowScreen + "Enter\n" + e2e::ShowScreen,
                             Plain());
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  EXPECT_TRUE(run.screens[0].Contains("Starting: go;touch pwned")) << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[0].Contains("Parameter:"));
  EXPECT_EQ(run.screens[1].Text(0, 0, 21), "Ended: go;touch pwned") << run.screens[1].Dump();
  EXPECT_EQ(run.screens[1].Text(24, 0, 28), "Press any key to continue...");
  EXPECT_FALSE(run.screens[2].Contains("Ended:")) << run.screens[2].Dump();
  // The parameters pass as typed (the shell splits and unquotes them); the name is the
  // file's and nothing else.
  EXPECT_EQ(Slurp(box.Drive('C') / "out.txt"), "one|two three|");
  EXPECT_FALSE(fs::exists(box.Drive('C') / "pwned"));
  EXPECT_FALSE(fs::exists(box.Root() / "pwned"));
}

TEST(RunProgram, AProgramThatCannotStartStillShowsItsEndAndTheError) {
  e2e::Sandbox box;
  e2e::Options options = Plain();
  options.env["SHELL"] = (box.Root() / "no-such-shell").string();
  box.Write("c/data.txt", "x");
  e2e::Run run = e2e::RunQor(box, std::string("Enter Enter\n") + e2e::ShowScreen + "Enter\n" +
                                      e2e::ShowScreen,
                             options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 2u) << run.Report();
  EXPECT_EQ(run.screens[0].Text(0, 0, 15), "Ended: data.txt") << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[1].Contains("Ended: data.txt")) << run.screens[1].Dump();
  EXPECT_TRUE(run.screens[1].Contains("File Not Found")) << run.screens[1].Dump();
}

TEST(ExecuteForm, ArgumentsAroundTheFileName) {
  struct Case {
    const char* before;
    const char* after;
    const char* expected;
  };
  const Case cases[] = {
      {"", "", "data file.txt|"},
      {"-v", "", "-v|data file.txt|"},
      {"", "--end", "data file.txt|--end|"},
      {"-a -b", "tail", "-a|-b|data file.txt|tail|"},
  };
  for (const Case& c : cases) {
    e2e::Sandbox box;
    box.Write("c/data file.txt", "x");
    Executable(box.Drive('C') / "args.sh", "printf '%s|' \"$@\" > out.txt\n");
    // Rows: args.sh, data file.txt. The form's fields: program, before, after.
    std::string script = "Down Alt-Enter\ntext ./args.sh\nTab\n";
    if (*c.before) script += std::string("text ") + c.before + "\n";
    script += "Tab\n";
    if (*c.after) script += std::string("text ") + c.after + "\n";
    script += std::string("Enter\n") + e2e::ShowScreen + "Enter\n";
    e2e::Run run = e2e::RunQor(box, script, Plain());
    ASSERT_TRUE(run.Ended()) << run.Report();
    ASSERT_EQ(run.screens.size(), 1u) << run.Report();
    EXPECT_EQ(run.screens[0].Text(0, 0, 16), "Ended: ./args.sh") << run.screens[0].Dump();
    EXPECT_EQ(Slurp(box.Drive('C') / "out.txt"), c.expected) << c.before << "/" << c.after;
  }
}

// A file whose name starts with "-" reaches the program as a file, never as an option.
TEST(ExecuteForm, ANameStartingWithADashIsNoOption) {
  e2e::Sandbox box;
  box.Write("c/-rf", "x");
  Executable(box.Drive('C') / "args.sh", "printf '%s|' \"$@\" > out.txt\n");
  // Rows: -rf, args.sh.
  e2e::Run run = e2e::RunQor(box, "Alt-Enter\ntext ./args.sh\nEnter\nEnter\n", Plain());
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_EQ(Slurp(box.Drive('C') / "out.txt"), "./-rf|");
  EXPECT_TRUE(fs::exists(box.Drive('C') / "-rf"));
}

TEST(Shell, RunsWithTheMarkedPromptAndGivesTheScreenBack) {
  e2e::Sandbox box;
  const fs::path shell = box.Root() / "shell.sh";
  const fs::path seen = box.Root() / "seen.txt";
  Executable(shell, "printf '%s|%s|%s' \"$PROMPT\" \"$PS1\" \"$#\" > '" + seen.string() + "'\n");
  e2e::Options options = Plain();
  options.env["SHELL"] = shell.string();
  options.env["PROMPT"] = "$P$G";
  options.env["PS1"] = "\\w$ ";
  box.Write("c/keep.txt", "x");
  e2e::Run run = e2e::RunQor(box, std::string("O\n") + e2e::ShowScreen, options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 1u) << run.Report();
  EXPECT_EQ(Slurp(seen), "QOR /2 $P$G|QOR /2 \\w$ |0");
  EXPECT_FALSE(run.screens[0].Contains("RETURN WITH EXIT")) << run.screens[0].Dump();
  EXPECT_TRUE(run.screens[0].Contains("keep.txt"));

  // Without a PROMPT variable none is made up.
  options.env["PROMPT"] = "";
  run = e2e::RunQor(box, "O\n", options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  EXPECT_EQ(Slurp(seen).substr(0, 1), "|");
}

// bash and sh set their prompt in their own start files (~/.bashrc, the file of ENV);
// the mark goes in front of the prompt they set. Names of those files that a shell
// would expand come to it as data: nothing in them runs.
TEST(Shell, TheMarkGoesInFrontOfThePromptTheStartFilesSet) {
  struct Case {
    const char* shell;
    bool bash;
  };
  const Case cases[] = {{"/bin/bash", true}, {"/bin/sh", false}};
  for (const Case& c : cases) {
    if (!fs::exists(c.shell)) continue;
    e2e::Sandbox box;
    const fs::path seen = box.Root() / "seen.txt";
    // At its end the shell tells the prompt it had.
    const std::string start = "PS1='mine$ '\ntrap 'printf %s \"$PS1\" > " + seen.string() + "' EXIT\n";
    e2e::Options options = Plain();
    options.env["SHELL"] = c.shell;
    const std::string odd = "x'$(touch pwned)'";
    if (c.bash) {
      const fs::path home = box.Root() / odd;
      fs::create_directories(home);
      std::ofstream(home / ".bashrc") << start;
      options.env["HOME"] = home.string();
    } else {
      const fs::path env = box.Root() / (odd + ".sh");
      std::ofstream(env) << start;
      options.env["ENV"] = env.string();
    }
    e2e::Run run = e2e::RunQor(box, "O\n", options);
    ASSERT_TRUE(run.Ended()) << c.shell << run.Report();
    EXPECT_EQ(Slurp(seen), "QOR /2 mine$ ") << c.shell;
    EXPECT_FALSE(fs::exists(box.Root() / "pwned")) << c.shell;
    EXPECT_FALSE(fs::exists(box.Drive('C') / "pwned")) << c.shell;
  }
}

TEST(Editor, StartsTheNamedEditorOnTheFileAndAsksAboveHalfAMegabyte) {
  e2e::Sandbox box;
  const fs::path editor = box.Root() / "editor.sh";
  const fs::path seen = box.Root() / "seen.txt";
  Executable(editor, "printf '%s|' \"$@\" > '" + seen.string() + "'\n");
  e2e::Options options = Plain();
  box.Write("c/a small.txt", std::string(500000, 'x'));
  box.Write("c/b large.txt", std::string(500001, 'x'));
  options.env["RADIVAZ"] = editor.string();
  e2e::Run run = e2e::RunQor(box, std::string("E\n") + e2e::ShowScreen + "Down E\n" +
                                      e2e::ShowScreen + "text N\n" + e2e::ShowScreen,
                             options);
  ASSERT_TRUE(run.Ended()) << run.Report();
  ASSERT_EQ(run.screens.size(), 3u) << run.Report();
  // 500,000 bytes: no question; the editor got the file's whole path.
  EXPECT_FALSE(run.screens[0].Contains("Filesize greater than 500 KB")) << run.screens[0].Dump();
  EXPECT_EQ(Slurp(seen), (box.Drive('C') / "a small.txt").string() + "|");
  // 500,001 bytes: the question; No starts nothing.
  EXPECT_TRUE(run.screens[1].Contains("Filesize greater than 500 KB")) << run.screens[1].Dump();
  EXPECT_FALSE(run.screens[2].Contains("Filesize greater")) << run.screens[2].Dump();
  EXPECT_EQ(Slurp(seen), (box.Drive('C') / "a small.txt").string() + "|");
}

}  // namespace
